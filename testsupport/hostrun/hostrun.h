#pragma once
// Helpers of the host's process tests: a settings directory configured with
// ostrelconf, and the host run in service mode on it.
#include <QProcessEnvironment>
#include <QStringList>

#include "childprocess.h"

namespace hostrun {

// Adds a plugin record with ostrelconf; false when the tool failed.
bool configure(const QString &dir, const QString &instance, const QString &file, const QStringList &lines);
// The records as ostrelconf lists them.
QStringList listed(const QString &dir);
// Writes peer-link keys into the host's settings file.
void setPeerSettings(const QString &dir, quint16 port, const QStringList &peers);
// A TCP port on which nothing listens right now.
quint16 freePort();
// The environment of a host: HOME in home, nothing else changed.
QProcessEnvironment environment(const QString &home);
// The same with QT_LOGGING_RULES set to rules, or without it when rules is
// empty: what the host's log holds does not depend on the caller's.
QProcessEnvironment withLoggingRules(const QString &home, const QString &rules);
// Starts Ostrel with the arguments, in environment(home) or in env when one
// is given.
bool start(tarntest::ChildProcess &host, const QString &home, const QStringList &arguments,
           const QProcessEnvironment &env = QProcessEnvironment());
// The lines of a file (none when it is missing).
QStringList lines(const QString &file);
// Waits until the file holds a line that starts with prefix.
bool waitForLine(const QString &file, const QString &prefix, int timeoutMs = 10000);

} // namespace hostrun
