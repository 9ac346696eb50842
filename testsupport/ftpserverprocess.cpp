#include "ftpserverprocess.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <csignal>

namespace tarntest {

namespace {
const QString Python = QStringLiteral("/usr/bin/python3");

// True once a connection to address:port reads a "220" greeting.
bool greets(const QString &address, quint16 port)
{
    QTcpSocket probe;
    probe.connectToHost(QHostAddress(address), port);
    if (!probe.waitForConnected(500))
        return false;
    QByteArray seen;
    QDeadlineTimer deadline(2000);
    while (!seen.contains('\n') && !deadline.hasExpired()) {
        if (!probe.waitForReadyRead(200))
            continue;
        seen += probe.readAll();
    }
    probe.write("QUIT\r\n");
    probe.waitForBytesWritten(200);
    return seen.startsWith("220");
}
} // namespace

FtpServerProcess::~FtpServerProcess()
{
    stop();
}

bool FtpServerProcess::available()
{
    return runProgram(Python, {QStringLiteral("-c"), QStringLiteral("import pyftpdlib")}, nullptr, nullptr, 20000) == 0;
}

bool FtpServerProcess::start(const QString &root, const QString &user, const QString &password,
                             const QString &address, quint16 port, int timeoutMs)
{
    stop();
    m_error.clear();
    m_address = address;
    m_port = port ? port : freeTcpPort(address);
    m_process = new ChildProcess;
    const QStringList args{QStringLiteral("-m"), QStringLiteral("pyftpdlib"), QStringLiteral("-i"), address,
                           QStringLiteral("-p"), QString::number(m_port), QStringLiteral("-d"), root,
                           QStringLiteral("-u"), user, QStringLiteral("-P"), password, QStringLiteral("-w")};
    if (!m_process->start(Python, args)) {
        m_error = QStringLiteral("%1 does not start").arg(Python);
        return false;
    }
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (m_process->process().state() == QProcess::NotRunning) {
            m_process->waitForFinished(0);
            m_error = m_process->standardError() + m_process->standardOutput();
            return false;
        }
        if (greets(address, m_port))
            return true;
        QThread::msleep(50);
    }
    m_error = QStringLiteral("no greeting within %1 ms: %2").arg(timeoutMs).arg(m_process->standardError());
    return false;
}

void FtpServerProcess::stop()
{
    if (!m_process)
        return;
    m_process->signal(SIGTERM);
    if (!m_process->waitForFinished(5000)) {
        m_process->kill();
        m_process->waitForFinished(5000);
    }
    delete m_process;
    m_process = nullptr;
}

void FtpServerProcess::kill()
{
    if (!m_process)
        return;
    m_process->kill();
    m_process->waitForFinished(5000);
    delete m_process;
    m_process = nullptr;
}

bool FtpServerProcess::isRunning() const
{
    return m_process && m_process->process().state() != QProcess::NotRunning;
}

quint16 freeTcpPort(const QString &address)
{
    QTcpServer server;
    if (!server.listen(QHostAddress(address), 0))
        return 0;
    return server.serverPort();
}

} // namespace tarntest
