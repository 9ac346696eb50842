/*
 * Runs socat as a child process that creates two joined pseudo-terminals under link names chosen
 * at construction. Opening polls for both links, and closing ends socat; a failed opening cleans
 * up after itself and leaves a text in the error string.
 */
#include "ptypair.h"
#include "signalwaiter.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QFileInfo>
#include <csignal>

namespace tarntest {

namespace {
QAtomicInt g_pairs;
}

PtyPair::PtyPair()
{
    // Process id and counter keep names apart between processes and within one: the first pair of
    // process 4711 gets ttyTarn4711x0A and ttyTarn4711x0B.
    const QString stem = QStringLiteral("ttyTarn%1x%2").arg(QCoreApplication::applicationPid()).arg(g_pairs.fetchAndAddRelaxed(1));
    m_first = m_dir.filePath(stem + QLatin1Char('A'));
    m_second = m_dir.filePath(stem + QLatin1Char('B'));
}

PtyPair::~PtyPair()
{
    close();
}

bool PtyPair::open(int timeoutMs)
{
    const QString options = QStringLiteral("pty,raw,echo=0,link=%1");
    if (!m_socat.start(QStringLiteral("socat"), {QStringLiteral("-d"), options.arg(m_first), options.arg(m_second)})) {
        m_error = QStringLiteral("socat does not start: %1").arg(m_socat.process().errorString());
        return false;
    }
    const bool ready = waitUntil(
        [&] {
            // An early exit of socat also ends the wait, so a failure need not use up the timeout;
            // isOpen() below tells the two outcomes apart.
            return (QFileInfo::exists(m_first) && QFileInfo::exists(m_second))
                   || m_socat.process().state() == QProcess::NotRunning;
        },
        timeoutMs);
    if (!ready || !isOpen()) {
        m_error = QStringLiteral("socat made no pty pair: %1").arg(m_socat.standardError());
        close();
        return false;
    }
    return true;
}

bool PtyPair::isOpen()
{
    return m_socat.process().state() == QProcess::Running && QFileInfo::exists(m_first) && QFileInfo::exists(m_second);
}

void PtyPair::close()
{
    if (m_socat.process().state() != QProcess::NotRunning) {
        m_socat.signal(SIGTERM);
        if (!m_socat.waitForFinished(3000))
            m_socat.kill();
        m_socat.waitForFinished(3000);
    }
}

} // namespace tarntest
