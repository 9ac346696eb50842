#pragma once
// Stand-ins for the compiler and the linker in a test folder: shell scripts
// that record their working folder and arguments (one line per run,
// "name|folder|arg|arg...") and print fixed standard-error lines; a mode
// file makes one crash or outlive its time limit.
#include <QString>
#include <QStringList>

class StubTools
{
public:
    // Writes qTLcc and qTLco into <root>/tools.
    explicit StubTools(const QString &root);

    QString folder() const { return m_root + QStringLiteral("/tools"); }
    // Lines that the tool prints on standard error on each run.
    void setErrorLines(const QString &tool, const QStringList &lines) const;
    // "crash" (ends on SIGSEGV), "sleep" (runs 30 s), or empty.
    void setMode(const QString &tool, const QString &mode) const;
    void remove(const QString &tool) const;
    // The runs so far, and forgets them.
    QStringList takeCalls() const;

private:
    void writeTool(const QString &name) const;
    QString m_root;
};
