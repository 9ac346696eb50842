/*
 * Runs the report actions and the two report settings of a window. The three actions differ only
 * in page, type and title and all go through open(), which loads the page, waits for it and then
 * builds the dock. The wait handles events, so the state checked before it is checked again after
 * it. The page folder is read from the settings each time, so a newly chosen one counts from the
 * next report on.
 */
#include "reportdock.h"

#include "browsersettings.h"
#include "misoptionsdialog.h"
#include "platformconnection.h"
#include "windowsettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMainWindow>

ReportDock::ReportDock(QMainWindow *window, platformconnection *bridge, WindowSettings *settings, Hooks hooks)
    : QObject(window), m_window(window), m_bridge(bridge), m_settings(settings), m_hooks(std::move(hooks))
{
}

void ReportDock::release()
{
    m_bridge = nullptr;
}

bool ReportDock::isShown() const
{
    return m_dock && m_dock->isVisible();
}

void ReportDock::open(const QString &page, reportselector::reportType type, const QString &title)
{
    // In edit mode, loading a report would replace the page being edited.
    if (m_hooks.editing() || !m_bridge)
        return;
    // Forgotten first, so that a report action started while the page loads
    // cannot delete it again.
    delete m_dock.data();
    m_dock = nullptr;
    // Cleared before the load; the flag left by the page shown until now would end the wait below
    // at once.
    m_hooks.clearPageLoaded();
    QString directory;
    {
        // The block ends the settings object's life before the page is loaded.
        BrowserSettings settings;
        directory = settings->value(QStringLiteral("misHtmlPath"), QString()).toString();
    }
    // The page name brings its own leading slash, so a folder ending in "mis" gives
    // "mis/DayReport.html".
    m_hooks.load(QUrl::fromUserInput(QFileInfo(directory + page).absoluteFilePath()));
    while (!m_hooks.pageLoaded())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    // Events were handled during the wait, and release() may have been among what they led to.
    if (!m_bridge)
        return;
    auto *dock = new reportselector(m_bridge->mis(), m_window);
    m_dock = dock;
    m_window->addDockWidget(Qt::LeftDockWidgetArea, dock);
    connect(dock, &reportselector::signalGotoHomePage, this, [this] { m_hooks.gotoHomePage(); });
    dock->setReportType(type);
    dock->setReportTitle(title);
    dock->show();
}

void ReportDock::reelReport()
{
    open(QStringLiteral("/ReelReport.html"), reportselector::reelReport, tr("Reel Report List"));
}

void ReportDock::dayReport()
{
    open(QStringLiteral("/DayReport.html"), reportselector::dayReport, tr("Day Report List"));
}

void ReportDock::shiftReport()
{
    open(QStringLiteral("/ShiftReport.html"), reportselector::shiftReport, tr("Shift Report List"));
}

void ReportDock::misOptions()
{
    // The lock may ask the operator, so the bridge is looked at only after the answer.
    if (!m_hooks.unlock() || !m_bridge)
        return;
    // The keys that report pages use to find their values.
    m_bridge->getKey(QStringLiteral("reelNumTag"), QStringLiteral("Scanner1.CurrentReelNumber"));
    m_bridge->getKey(QStringLiteral("reelSpdTag"), QStringLiteral("IOCabinet.ReelSpeedMV"));
    m_bridge->getKey(QStringLiteral("sheetWidthTag"), QStringLiteral("Scanner1.SheetWidth"));
    m_bridge->getKey(QStringLiteral("bwTag"), QStringLiteral("Scanner1.BWLastScanAverage"));
    WindowSettings &s = *m_settings;
    if (misoptionsdialog::GetInformation(s.misDayStrTime, s.misShift1StrTime, s.mistwoShiftPerDay, s.misDbName,
                                         m_window))
        s.save();
}

void ReportDock::reportPath()
{
    if (!m_hooks.unlock())
        return;
    QString start;
    {
        BrowserSettings settings;
        // The home folder is only where the dialog starts while no folder is stored; a cancelled
        // dialog leaves the setting as it was.
        start = settings->value(QStringLiteral("misHtmlPath"), QDir::homePath()).toString();
    }
    const QString directory = QFileDialog::getExistingDirectory(
        m_window, tr("Open Directory"), start, QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    if (directory.isEmpty())
        return;
    BrowserSettings settings;
    settings->setValue(QStringLiteral("misHtmlPath"), QFileInfo(directory).absoluteFilePath());
}
