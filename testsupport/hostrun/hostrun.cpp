/*
 * Prepares and runs the host for tests that watch it from outside. configure and listed run
 * ostrelconf to its end, setPeerSettings writes the ini file directly, and start launches Ostrel
 * with an environment built here. As the host is a separate process, a test follows it through a
 * text file, which waitForLine polls by way of lines.
 */
#include "hostrun.h"
#include "signalwaiter.h"

#include <QFile>
#include <QSettings>
#include <QTcpServer>

namespace hostrun {

bool configure(const QString &dir, const QString &instance, const QString &file, const QStringList &lines)
{
    QString err;
    const int code = tarntest::runProgram(tarntest::ChildProcess::binary(QStringLiteral("ostrelconf")),
                                          QStringList{"-c", dir, "add", instance, file} + lines, nullptr, &err);
    if (code != 0)
        qWarning().noquote() << "ostrelconf:" << err;
    return code == 0;
}

QStringList listed(const QString &dir)
{
    QString out;
    tarntest::runProgram(tarntest::ChildProcess::binary(QStringLiteral("ostrelconf")), {"-c", dir, "list"}, &out);
    return out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void setPeerSettings(const QString &dir, quint16 port, const QStringList &peers)
{
    // The values are on disk once this object is destroyed on return, so call this before starting
    // the host.
    QSettings settings(dir + QStringLiteral("/Ostrel.ini"), QSettings::IniFormat);
    settings.setValue(QStringLiteral("peerPort"), port);
    // With a shared key the links say nothing about being unauthenticated.
    settings.setValue(QStringLiteral("peerKey"), QStringLiteral("host-test-key"));
    // An empty list leaves a "peers" entry from an earlier call in place.
    if (!peers.isEmpty())
        settings.setValue(QStringLiteral("peers"), peers);
}

quint16 freePort()
{
    // Port 0 lets the system choose. The socket closes on return, so the number should be used
    // soon, before another program gets it.
    QTcpServer server;
    server.listen(QHostAddress::Any, 0);
    return server.serverPort();
}

QProcessEnvironment environment(const QString &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    // If set, it would take precedence over the .config folder below HOME, and the host would use
    // the caller's settings.
    env.remove(QStringLiteral("XDG_CONFIG_HOME"));
    return env;
}

QProcessEnvironment withLoggingRules(const QString &home, const QString &rules)
{
    QProcessEnvironment env = environment(home);
    if (rules.isEmpty())
        env.remove(QStringLiteral("QT_LOGGING_RULES"));
    else
        env.insert(QStringLiteral("QT_LOGGING_RULES"), rules);
    return env;
}

bool start(tarntest::ChildProcess &host, const QString &home, const QStringList &arguments,
           const QProcessEnvironment &env)
{
    // An environment passed in is used as it is, so it has to carry the right HOME itself.
    host.setEnvironment(env.isEmpty() ? environment(home) : env);
    host.setWorkingDirectory(home);
    return host.start(tarntest::ChildProcess::binary(QStringLiteral("Ostrel")), arguments);
}

QStringList lines(const QString &file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(in.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

bool waitForLine(const QString &file, const QString &prefix, int timeoutMs)
{
    return tarntest::waitUntil(
        [&] {
            // The file is read from its start on each poll, so a matching line written before the
            // call counts too.
            for (const QString &line : lines(file)) {
                if (line.startsWith(prefix))
                    return true;
            }
            return false;
        },
        timeoutMs);
}

} // namespace hostrun
