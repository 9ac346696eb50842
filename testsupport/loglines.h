#pragma once
// The debug-log lines of one logging category, for tests that check what a
// component logs (refusals, failures to listen, dropped clients).
//
//   tarntest::LogLines log("tarn.pandrel");
//   ... run the component ...
//   QVERIFY(log.waitFor("cannot listen"));
//
// Lines are taken down in any thread; the previous message handler still
// receives every message. Several logs may live at once.
#include <QString>
#include <QStringList>

namespace tarntest {

class LogLines
{
public:
    explicit LogLines(const QString &category);
    ~LogLines();
    LogLines(const LogLines &) = delete;
    LogLines &operator=(const LogLines &) = delete;

    QStringList lines() const;
    // Lines that contain part.
    int count(const QString &part) const;
    // Spins the event loop until a line contains part.
    bool waitFor(const QString &part, int timeoutMs = 5000) const;
    void clear();

private:
    friend struct LogLinesHub;
    QString m_category;
    QStringList m_lines; // guarded by the hub's mutex
};

} // namespace tarntest
