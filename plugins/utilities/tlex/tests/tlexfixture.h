#pragma once
// Helpers of the interpreter tests: Tolv programs compiled and linked by the
// built qTLcc and qTLco, the interpreter's debug lines, the texts written to
// "Errors", and an Interpreter that records every instruction it is about to
// run.
#include "interpreter.h"
#include "subscription.h"
#include "tempdir.h"

#include <QMutex>
#include <QStringList>
#include <QThread>
#include <QVector>

namespace tlextest {

// Writes source as "name" into dir, compiles and links it there; returns the
// program file's path, or an empty string (with a test warning holding the
// diagnostics) when a step failed.
QString build(const tarntest::TempDir &dir, const QString &source, const QString &name = QStringLiteral("t.tlv"));
// The same for a program that the linker reports errors in (it still writes
// the program file): instructions whose first operand breaks the linker's
// rule, such as a constant target.
QString buildDespiteLinkErrors(const tarntest::TempDir &dir, const QString &source,
                               const QString &name = QStringLiteral("t.tlv"));
// The program file's bytes ("" when the build failed).
QByteArray buildBytes(const tarntest::TempDir &dir, const QString &source);

// Collects the interpreter's debug lines (category "tarn.tlex") while it lives.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    QStringList lines() const;
    // The "Line #" lines of PRINT_LINE_NBR, as their line numbers.
    QList<int> printedLines() const;
    void clear();

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &text);
    mutable QMutex m_mutex;
    QStringList m_lines;
    QtMessageHandler m_previous;
};

// The texts written to "Errors" while it lives.
class ErrorLog
{
public:
    ErrorLog();
    QStringList texts;

private:
    Subscription m_errors;
};

// One instruction an Interpreter ran (in a run the debugger may stop).
struct Step {
    int line;
    QThread *thread;
    ZentVArray watched; // values of the watched global datum at that moment
    qint64 atMs;        // steadyMs() when it ran
};

// Milliseconds of a steady clock shared by the tests.
qint64 steadyMs();

// The 1-based number of the first line of source that contains text.
int lineOf(const QString &source, const QString &text);

class TracingInterpreter : public Interpreter
{
public:
    using Interpreter::Interpreter;
    // Records the values of this global datum with every step.
    void watch(const QString &name) { m_watch = name; }
    bool shouldWeContinue() override;
    QVector<Step> steps;
    // How many recorded steps ran that line.
    int count(int line) const;

private:
    QString m_watch;
};

// A name no other test of the process uses.
QString uniqueName(const QString &stem);

} // namespace tlextest
