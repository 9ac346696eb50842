/*
 * Builds small programs with the real compiler and linker and records what the interpreter does
 * with them. The build helpers share one routine that writes the source, runs both tools in the
 * test's directory and returns the program's path. Log lines are caught by a replaced Qt message
 * handler that finds its collector through a file-wide pointer, error texts through a
 * subscription, and single steps through an override that notes the state before asking the base
 * class.
 */
#include "tlexfixture.h"
#include "childprocess.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QtTest>

namespace tlextest {

namespace {
// The handler is a plain function without an object, so it reaches the collector through this
// pointer. It holds one collector, so captures must not overlap.
LogCapture *activeCapture = nullptr;
}


namespace {

// For t.tlv the compiler writes t.p1 and the linker turns that into t.co. Names are relative,
// since both tools run in dir.
QString compileAndLink(const tarntest::TempDir &dir, const QString &source, const QString &name, bool linkErrorsOk)
{
    dir.write(name, source.toUtf8());
    const QString stem = QFileInfo(name).completeBaseName();
    const QString intermediate = stem + QStringLiteral(".p1");
    const QString program = stem + QStringLiteral(".co");
    QString out;
    QString err;
    int rc = tarntest::runProgram(tarntest::ChildProcess::binary(QStringLiteral("qTLcc")),
                                  {QStringLiteral("-o") + intermediate, name}, &out, &err, 60000, dir.path());
    // The diagnostics are searched as well, so an error text fails the build even when the exit
    // code is 0.
    if (rc != 0 || err.contains(QLatin1String("error;"))) {
        QWARN(qPrintable(QStringLiteral("qTLcc failed (%1): %2").arg(rc).arg(err)));
        return QString();
    }
    rc = tarntest::runProgram(tarntest::ChildProcess::binary(QStringLiteral("qTLco")),
                              {QStringLiteral("-o") + program, intermediate}, &out, &err, 60000, dir.path());
    // Exit code 1 is tolerated on request; any other nonzero code still fails.
    if (rc != 0 && !(linkErrorsOk && rc == 1)) {
        QWARN(qPrintable(QStringLiteral("qTLco failed (%1): %2").arg(rc).arg(err)));
        return QString();
    }
    return dir.filePath(program);
}

} // namespace

QString build(const tarntest::TempDir &dir, const QString &source, const QString &name)
{
    return compileAndLink(dir, source, name, false);
}

QString buildDespiteLinkErrors(const tarntest::TempDir &dir, const QString &source, const QString &name)
{
    return compileAndLink(dir, source, name, true);
}

QByteArray buildBytes(const tarntest::TempDir &dir, const QString &source)
{
    const QString path = build(dir, source);
    if (path.isEmpty())
        return QByteArray();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

LogCapture::LogCapture()
{
    // Set before the handler is installed, because messages can arrive from other threads at once.
    // The destructor goes the opposite way.
    activeCapture = this;
    m_previous = qInstallMessageHandler(&LogCapture::handler);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(m_previous);
    activeCapture = nullptr;
}

void LogCapture::handler(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    LogCapture *capture = activeCapture;
    if (!capture)
        return;
    // Lines of other categories go on to the previous handler, so test output stays visible.
    if (context.category && qstrcmp(context.category, "tarn.tlex") == 0) {
        QMutexLocker locker(&capture->m_mutex);
        capture->m_lines << text;
        return;
    }
    if (capture->m_previous)
        capture->m_previous(type, context, text);
}

QStringList LogCapture::lines() const
{
    QMutexLocker locker(&m_mutex);
    return m_lines;
}

QList<int> LogCapture::printedLines() const
{
    static const QRegularExpression lineNumber(QStringLiteral(" Line # (-?\\d+)$"));
    QList<int> result;
    // lines() returns a copy made under the lock, so matching runs without holding it.
    for (const QString &line : lines()) {
        const QRegularExpressionMatch match = lineNumber.match(line);
        if (match.hasMatch())
            result << match.captured(1).toInt();
    }
    return result;
}

void LogCapture::clear()
{
    QMutexLocker locker(&m_mutex);
    m_lines.clear();
}

ErrorLog::ErrorLog() : m_errors(QStringLiteral("Errors"))
{
    // The direct connection runs the lambda in the emitting thread, so a text is stored before the
    // emit returns.
    QObject::connect(&m_errors, &Subscription::SignalEventOccured, &m_errors,
                     [this](qint16, qint16, QVariant) { texts << m_errors.getSnglValue(0).toString(); },
                     Qt::DirectConnection);
}

bool TracingInterpreter::shouldWeContinue()
{
    // Taken before the base call, so time and watched values are those on entry; the step is kept
    // only if the base lets it run.
    Step step{currentLine(), QThread::currentThread(), ZentVArray(), steadyMs()};
    if (!m_watch.isEmpty()) {
        if (TLEX_GLOBAL_DATA *datum = findGlobal(m_watch))
            step.watched = datum->getHeapPtr();
    }
    const bool run = Interpreter::shouldWeContinue();
    if (run)
        steps.append(step);
    return run;
}

int TracingInterpreter::count(int line) const
{
    int n = 0;
    for (const Step &step : steps)
        n += step.line == line ? 1 : 0;
    return n;
}

qint64 steadyMs()
{
    // Started by the first call, so times count from there.
    static const QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

int lineOf(const QString &source, const QString &text)
{
    const QStringList lines = source.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        if (lines.at(i).contains(text))
            return i + 1;
    }
    return -1;
}

QString uniqueName(const QString &stem)
{
    static int counter = 0;
    // The process id separates test programs running side by side, the counter separates calls
    // within one.
    return QStringLiteral("%1.%2.%3").arg(stem).arg(QCoreApplication::applicationPid()).arg(++counter);
}

} // namespace tlextest
