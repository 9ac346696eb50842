#pragma once
#include "reportselector.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>

class QMainWindow;
class platformconnection;
struct WindowSettings;

// The MIS reports of a window: a report action loads its report page and
// opens the one report dock beside it (replacing an earlier dock); the
// options and the folder of the report pages are administrator tools.
class ReportDock : public QObject
{
    Q_OBJECT
public:
    struct Hooks
    {
        std::function<bool()> unlock;                // the lock grants access (may ask)
        std::function<bool()> editing;               // edit mode is on
        std::function<void(const QUrl &)> load;      // the window's one way to load an address
        std::function<bool()> pageLoaded;            // the page has finished loading
        std::function<void()> clearPageLoaded;
        std::function<void()> gotoHomePage;          // the dock's "Exit MIS"
    };

    ReportDock(QMainWindow *window, platformconnection *bridge, WindowSettings *settings, Hooks hooks);

    // A dock exists and is shown.
    bool isShown() const;
    reportselector *dock() const { return m_dock; }

    // Lets go of the bridge (it is about to go).
    void release();

public slots:
    void reelReport();
    void dayReport();
    void shiftReport();
    void misOptions();
    void reportPath();

private:
    void open(const QString &page, reportselector::reportType type, const QString &title);

    QMainWindow *m_window;
    QPointer<platformconnection> m_bridge;
    WindowSettings *m_settings;
    Hooks m_hooks;
    QPointer<reportselector> m_dock;
};
