#pragma once
// The scanner simulator's window in the test process, its native settings
// redirected to a throw-away folder, read and driven through its publications
// as another program on the bus would.
#include "simulatormainwindow.h"
#include "signalwaiter.h"
#include "subscription.h"
#include "tempdir.h"

#include <QSettings>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>

class SimulatorFixture
{
public:
    SimulatorFixture()
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.path());
        QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, m_dir.filePath(QStringLiteral("system")));
    }

    // Settings of a test: loopback peers only (or none) and any free port for
    // the peer links. An empty prefix leaves the key out (default "prefix.").
    void writeSettings(const QString &prefix, const QStringList &peers = QStringList(),
                       const QString &key = QString())
    {
        QSettings settings(QStringLiteral("drom"), QStringLiteral("ferrow"));
        settings.clear();
        settings.setValue(QStringLiteral("peerPort"), 0);
        settings.setValue(QStringLiteral("peers"), peers);
        if (!prefix.isEmpty())
            settings.setValue(QStringLiteral("prefix"), prefix);
        if (!key.isEmpty())
            settings.setValue(QStringLiteral("peerKey"), key);
    }

    // Makes the window; unless keepTicking, its 10 ms tick is stopped so that
    // the test runs the ticks itself.
    SimulatorMainWindow *start(bool keepTicking = false)
    {
        m_window.reset(new SimulatorMainWindow);
        m_prefix = m_window->currentPrefix();
        if (!keepTicking)
            timer("timer")->stop();
        return m_window.get();
    }

    SimulatorMainWindow *window() { return m_window.get(); }
    void close() { m_window.reset(); }
    QTimer *timer(const char *name) { return m_window->findChild<QTimer *>(QString::fromLatin1(name)); }
    void setPrefix(const QString &prefix) { m_prefix = prefix; }

    // Another program's handle on "<prefix><name>".
    Subscription *sub(const QString &name)
    {
        const QString full = m_prefix + name;
        auto it = m_subs.find(full);
        if (it == m_subs.end())
            it = m_subs.emplace(full, std::make_unique<Subscription>(full)).first;
        return it->second.get();
    }
    QVariant value(const QString &name) { return sub(name)->getSnglValue(0); }
    bool on(const QString &name) { return value(name).toBool(); }
    ZentVArray values(const QString &name) { return sub(name)->RequestAllValues(0); }
    // Presses a button as another program does: the int 1 into its publication.
    void press(const QString &name) { sub(name)->Update(QVariant(1), 0, QVariant(QStringLiteral("browser"))); }

    // Ticks of dt ms until done() holds, at most maxTicks. With runPauses the
    // scan and homing pauses end after their interval of ticked time, as
    // their timers would.
    bool tickUntil(const std::function<bool()> &done, qint64 dt = 10, int maxTicks = 200000, bool runPauses = false)
    {
        qint64 paused = 0;
        for (int i = 0; i < maxTicks; ++i) {
            if (done())
                return true;
            m_window->tick(dt);
            if (!runPauses)
                continue;
            QTimer *pause = timer("scanTimer")->isActive() ? timer("scanTimer") : timer("offTimer");
            if (!pause->isActive()) {
                paused = 0;
            } else if ((paused += dt) >= pause->interval()) {
                paused = 0;
                endPause();
            }
        }
        return done();
    }

    // Ends a running scan or homing pause now, as its timer would.
    void endPause()
    {
        if (timer("scanTimer")->isActive()) {
            timer("scanTimer")->stop();
            m_window->scanTimerOut();
        }
        if (timer("offTimer")->isActive()) {
            timer("offTimer")->stop();
            m_window->offTimerOut();
        }
    }

    tarntest::TempDir &dir() { return m_dir; }

private:
    tarntest::TempDir m_dir;
    std::map<QString, std::unique_ptr<Subscription>> m_subs;
    std::unique_ptr<SimulatorMainWindow> m_window;
    QString m_prefix;
};
