/*
 * Collects the log texts of chosen categories while log objects live. The first log installs a
 * process-wide message handler and the last one to go puts the earlier handler back; in between,
 * the handler copies a text into each registered log of its category and then passes the message
 * on. One mutex guards the list of logs, the earlier handler and the logs' lines, because messages
 * may arrive from any thread.
 */
#include "loglines.h"
#include "signalwaiter.h"

#include <QList>
#include <QMutex>
#include <QMutexLocker>

namespace tarntest {

struct LogLinesHub
{
    static QMutex &mutex()
    {
        static QMutex m;
        return m;
    }
    static QList<LogLines *> &logs()
    {
        static QList<LogLines *> l;
        return l;
    }
    static QtMessageHandler &previous()
    {
        static QtMessageHandler p = nullptr;
        return p;
    }
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        QtMessageHandler next = nullptr;
        {
            QMutexLocker locker(&mutex());
            const QString category = QString::fromLatin1(context.category ? context.category : "");
            for (LogLines *log : logs()) {
                if (log->m_category == category)
                    log->m_lines << text;
            }
            // Taken under the lock but called after it: a next handler that logs something itself
            // would come back here and block on the non-recursive mutex.
            next = previous();
        }
        if (next)
            next(type, context, text);
    }
};

LogLines::LogLines(const QString &category) : m_category(category)
{
    QMutexLocker locker(&LogLinesHub::mutex());
    if (LogLinesHub::logs().isEmpty())
        LogLinesHub::previous() = qInstallMessageHandler(&LogLinesHub::handler);
    LogLinesHub::logs().append(this);
}

LogLines::~LogLines()
{
    QMutexLocker locker(&LogLinesHub::mutex());
    LogLinesHub::logs().removeAll(this);
    if (LogLinesHub::logs().isEmpty())
        qInstallMessageHandler(LogLinesHub::previous());
}

QStringList LogLines::lines() const
{
    QMutexLocker locker(&LogLinesHub::mutex());
    return m_lines;
}

int LogLines::count(const QString &part) const
{
    int n = 0;
    // lines() returns a copy, so the search runs without holding up threads that log.
    for (const QString &line : lines())
        n += line.contains(part);
    return n;
}

bool LogLines::waitFor(const QString &part, int timeoutMs) const
{
    return waitUntil([&] { return count(part) > 0; }, timeoutMs);
}

void LogLines::clear()
{
    QMutexLocker locker(&LogLinesHub::mutex());
    m_lines.clear();
}

} // namespace tarntest
