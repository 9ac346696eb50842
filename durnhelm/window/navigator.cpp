/*
 * Moves the web view between pages and keeps the window title and address line in step with it.
 * Typed addresses, chosen files, the home page, help pages and bookmarks all meet in load(), while
 * back and forward trigger the view's own history actions. Hooks supplied at construction can
 * refuse a move first. In the other direction, progress is stored and shown in the title, and a
 * finished load is announced to an open bookmark window. After release() the view pointer is null,
 * hence the tests for it.
 */
#include "navigator.h"

#include "bookmarks.h"
#include "browsersettings.h"

#include <QAction>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QIcon>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPixmap>
#include <QWebEngineView>

Navigator::Navigator(QMainWindow *window, QWebEngineView *view, QLineEdit *address, Hooks hooks)
    : QObject(window), m_window(window), m_view(view), m_address(address), m_hooks(std::move(hooks))
{
}

Navigator::~Navigator()
{
    release();
}

void Navigator::release()
{
    // The bookmark window has no parent to delete it, so it goes here; the view is only forgotten,
    // not deleted.
    delete m_bookMarks.data();
    m_view = nullptr;
}

void Navigator::load(const QUrl &url)
{
    // The suffix is compared in upper case, so "plan.pdf" and "plan.PDF" both open in the
    // desktop's viewer and leave the current page in place.
    if (QFileInfo(url.path()).suffix().toUpper().startsWith(QLatin1String("PDF")))
        QDesktopServices::openUrl(url);
    else if (m_view)
        m_view->load(url);
}

void Navigator::adjustLocation()
{
    if (m_view)
        m_address->setText(m_view->url().toString());
}

void Navigator::adjustTitle()
{
    if (!m_view)
        return;
    // At 40 a page titled "Pumps" shows as "Pumps (40%)"; at 0 or 100 the title stands alone.
    if (m_progress <= 0 || m_progress >= 100)
        m_window->setWindowTitle(m_view->title());
    else
        m_window->setWindowTitle(QStringLiteral("%1 (%2%)").arg(m_view->title()).arg(m_progress));
}

void Navigator::setProgress(int p)
{
    m_progress = p;
    adjustTitle();
}

void Navigator::finishLoading(bool)
{
    m_loaded = true;
    // Set for a failed load too, so the title does not keep a stale percentage.
    m_progress = 100;
    adjustTitle();
    if (m_view)
        emit signalNewHtml(m_view->title(), m_view->url());
}

void Navigator::changeLocation()
{
    if (!m_hooks.unlock() || m_hooks.reportShown())
        return;
    m_hooks.flush();
    load(QUrl::fromUserInput(m_address->text()));
    if (m_view)
        m_view->setFocus();
}

void Navigator::goBack()
{
    if (m_view && !m_hooks.reportShown())
        m_view->pageAction(QWebEnginePage::Back)->trigger();
}

void Navigator::goForward()
{
    if (m_view && !m_hooks.reportShown())
        m_view->pageAction(QWebEnginePage::Forward)->trigger();
}

void Navigator::gotoHomePage()
{
    if (!m_view || m_hooks.reportShown())
        return;
    QUrl home;
    {
        BrowserSettings settings;
        home = settings->value(QStringLiteral("homepage"), m_view->url()).toUrl();
    }
    // Right after the first load the view may not know its address yet; an
    // empty address would leave the start page for a blank one.
    if (!home.isEmpty())
        load(home);
}

void Navigator::setHomePage()
{
    if (!m_hooks.unlock() || m_hooks.reportShown() || !m_view)
        return;
    BrowserSettings settings;
    settings->setValue(QStringLiteral("homepage"), m_view->url());
}

void Navigator::loadFile()
{
    if (!m_hooks.unlock() || m_hooks.editing() || !m_view)
        return;
    QString startDir;
    {
        // This block ends the settings object before the modal dialog opens; a second one is made
        // for writing afterwards.
        BrowserSettings settings;
        const QUrl home = settings->value(QStringLiteral("homepage"), m_view->url()).toUrl();
        startDir = settings->value(QStringLiteral("lastloadpath"), home.path()).toString();
    }
    const QString fileName =
        QFileDialog::getOpenFileName(m_window, tr("Open File"), startDir, tr("Images (*.htm *.html *.pdf)"));
    // A cancelled dialog changes neither the page nor the remembered folder.
    if (fileName.isEmpty())
        return;
    load(QUrl::fromUserInput(fileName));
    BrowserSettings settings;
    settings->setValue(QStringLiteral("lastloadpath"), QFileInfo(fileName).absolutePath());
}

void Navigator::help()
{
    load(QUrl(QStringLiteral("qrc:/icons/durnhelm.html")));
}

void Navigator::copyright()
{
    load(QUrl(QStringLiteral("qrc:/icons/drom.html")));
}

void Navigator::aboutQt()
{
    QMessageBox box(m_window);
    box.setWindowTitle(tr("About Qt"));
    box.setWindowIcon(QIcon(QStringLiteral(":/icons/QtIcon")));
    box.setIconPixmap(QPixmap(QStringLiteral(":/icons/QtIcon")));
    box.setInformativeText(tr("Qt Version running is") + QLatin1Char(' ') + QLatin1String(qVersion()));
    box.exec();
}

void Navigator::addBookMark()
{
    if (!m_view)
        return;
    delete m_bookMarks.data();
    m_bookMarks = new BookMarks(nullptr);
    // The top left corner goes to the window's middle: at (100, 50) with size 800 by 600, that is
    // (500, 350).
    m_bookMarks->move(m_window->pos() + QPoint(m_window->width() / 2, m_window->height() / 2));
    connect(this, &Navigator::signalNewHtml, m_bookMarks.data(), &BookMarks::slotNewhtml);
    connect(m_bookMarks.data(), &BookMarks::signalNewhtml, this, &Navigator::load);
    m_bookMarks->show();
    // Emitted after connecting, so the new window gets the current page at once instead of waiting
    // for the next load.
    emit signalNewHtml(m_view->title(), m_view->url());
}
