/*
 * Runs one child process at a time as the far end of a test and turns its output into a readiness
 * check and a request log. start() saves what the old child printed, swaps in a new one and waits
 * until ready() holds or the child ends. Calls that signal or write to the child do nothing unless
 * isRunning(). The log joins saved lines with current ones, and clearing it only moves the m_skip
 * mark.
 */
#include "testpeer.h"
#include "signalwaiter.h"

#include <QDir>
#include <QStandardPaths>
#include <QTcpSocket>
#include <csignal>

namespace tarntest {

TestPeer::TestPeer() = default;

TestPeer::~TestPeer()
{
    kill();
}

QString TestPeer::python()
{
    return QStringLiteral("/usr/bin/python3");
}

QString TestPeer::node()
{
    return QStandardPaths::findExecutable(QStringLiteral("node"));
}

QString TestPeer::kitScript(const QString &name)
{
    return QDir(QStringLiteral(TARN_TESTSUPPORT_DIR "/peers")).absoluteFilePath(name);
}

void TestPeer::setCommand(const QString &program, const QStringList &arguments)
{
    m_program = program;
    m_arguments = arguments;
}

void TestPeer::setAddress(const QHostAddress &host, quint16 port)
{
    m_host = host;
    m_port = port;
}

void TestPeer::setReadyText(const QString &text)
{
    m_readyText = text;
}

bool TestPeer::ready()
{
    // A port outranks the ready text. The probe is a real connection, so the peer sees one link
    // open and drop for each try.
    if (m_port != 0) {
        QTcpSocket probe;
        probe.connectToHost(m_host, m_port);
        const bool ok = probe.waitForConnected(200);
        probe.abort();
        return ok;
    }
    if (!m_readyText.isEmpty())
        return m_child->standardOutput().contains(m_readyText);
    return true;
}

bool TestPeer::start(int timeoutMs)
{
    m_error.clear();
    // The reset below discards the old child's output, so it is saved first.
    if (m_child) {
        m_earlier += currentLines();
        m_stderrEarlier += m_child->standardError();
    }
    m_child.reset(new ChildProcess);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PYTHONUNBUFFERED"), QStringLiteral("1"));
    m_child->setEnvironment(env);
    if (!m_child->start(m_program, m_arguments)) {
        m_error = QStringLiteral("%1 does not start: %2").arg(m_program, m_child->process().errorString());
        return false;
    }
    bool ended = false;
    // A child that ends stops the wait early. Its state is read before ready(), so a port answered
    // by another program does not pass for a dead peer.
    const bool ok = waitUntil(
        [&] {
            ended = m_child->process().state() == QProcess::NotRunning;
            return ended || ready();
        },
        timeoutMs);
    if (!ok || ended) {
        m_error = QStringLiteral("%1 %2 is not ready%3: %4")
                      .arg(m_program, m_arguments.join(QLatin1Char(' ')),
                           ended ? QStringLiteral(" (it ended)") : QString(), m_child->standardError());
        return false;
    }
    return true;
}

void TestPeer::stop(int timeoutMs)
{
    if (!isRunning())
        return;
    m_child->signal(SIGTERM);
    // A stopped process keeps SIGTERM pending until it is continued.
    m_child->signal(SIGCONT);
    if (!m_child->waitForFinished(timeoutMs))
        kill();
}

void TestPeer::kill()
{
    if (!isRunning())
        return;
    m_child->kill();
    m_child->waitForFinished(5000);
}

void TestPeer::pause()
{
    if (isRunning())
        m_child->signal(SIGSTOP);
}

void TestPeer::resume()
{
    if (isRunning())
        m_child->signal(SIGCONT);
}

bool TestPeer::restart(int timeoutMs)
{
    stop();
    return start(timeoutMs);
}

bool TestPeer::isRunning() const
{
    return m_child && m_child->process().state() != QProcess::NotRunning;
}

void TestPeer::send(const QString &line)
{
    if (!isRunning())
        return;
    m_child->process().write((line + QLatin1Char('\n')).toUtf8());
    m_child->process().waitForBytesWritten(1000);
}

QStringList TestPeer::currentLines()
{
    if (!m_child)
        return QStringList();
    QString out = m_child->standardOutput();
    // A line still being written is not part of the log yet.
    const int end = out.lastIndexOf(QLatin1Char('\n'));
    // For "a\nb\npar" the last line end is at 3, which leaves "a\nb", two lines. Splitting an
    // empty text would give one empty line, hence the test below.
    out.truncate(end < 0 ? 0 : end);
    return out.isEmpty() ? QStringList() : out.split(QLatin1Char('\n'));
}

QStringList TestPeer::log()
{
    return (m_earlier + currentLines()).mid(m_skip);
}

int TestPeer::logCount(const QString &part)
{
    int n = 0;
    // A line counts once, however often it holds part.
    for (const QString &line : log())
        n += line.contains(part) ? 1 : 0;
    return n;
}

bool TestPeer::waitForLog(const QString &part, int count, int timeoutMs)
{
    return waitUntil([&] { return logCount(part) >= count; }, timeoutMs);
}

void TestPeer::clearLog()
{
    // The mark counts from the first run, so it survives a restart: 3 earlier and 2 current lines
    // make 5, and still 5 once start() has moved the 2 over.
    m_skip = m_earlier.size() + currentLines().size();
}

QString TestPeer::standardError()
{
    return m_stderrEarlier + (m_child ? m_child->standardError() : QString());
}

} // namespace tarntest
