/*
 * Runs real shell programs through a WorkerThread and checks that one keeps going after its worker
 * and window are gone, and that one which cannot start is only logged. Each test emits a signal on
 * a local window, which reaches the worker through the connection made in startWorker, then learns
 * the outcome from files the program wrote.
 */
#include <QDir>
#include <QFile>
#include <QtTest>

#include "signalwaiter.h"
#include "tempdir.h"
#include "workerthread.h"

namespace {

// Stands for a host window: it starts programs by emitting this signal.
class Window : public QObject
{
    Q_OBJECT
signals:
    void SignalWorkerProcess(QString program, QStringList arguments);
};

WorkerThread *startWorker(Window *window)
{
    auto *worker = new WorkerThread(window);
    worker->start(QThread::InheritPriority);
    while (!worker->isRunning())
        QThread::yieldCurrentThread();
    QObject::connect(window, &Window::SignalWorkerProcess, worker, &WorkerThread::SlotWorkerProcess);
    return worker;
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class tst_WorkerThread : public QObject
{
    Q_OBJECT
private slots:
    void programOutlivesWorkerAndWindow();
    void missingProgramIsLogged();
};

void tst_WorkerThread::programOutlivesWorkerAndWindow()
{
    tarntest::TempDir dir;
    const QString home = QDir::currentPath();
    // The program is expected to inherit this directory, so its relative files "started" and
    // "survived" land in the temporary one.
    QVERIFY(QDir::setCurrent(dir.path()));
    {
        Window window;
        WorkerThread *worker = startWorker(&window);
        emit window.SignalWorkerProcess(
            QStringLiteral("/bin/sh"),
            {QStringLiteral("-c"), QStringLiteral("pwd > started; sleep 0.5; echo alive > survived")});
        // A QThread must not be destroyed while it runs, so the worker ends before the window's
        // scope closes.
        worker->quit();
        worker->wait();
        // The window goes, and the worker with it, while the program still runs.
    }
    QVERIFY(QDir::setCurrent(home));
    // The shell creates the file before echo fills it, so the wait is for content, not existence;
    // readFile gives an empty array in both earlier states.
    QVERIFY(tarntest::waitUntil([&] { return !readFile(dir.filePath("survived")).isEmpty(); }, 10000));
    QCOMPARE(readFile(dir.filePath("survived")), QByteArray("alive\n"));
    QCOMPARE(QDir(QString::fromLocal8Bit(readFile(dir.filePath("started")).trimmed())).canonicalPath(),
             QDir(dir.path()).canonicalPath());
}

void tst_WorkerThread::missingProgramIsLogged()
{
    tarntest::TempDir dir;
    Window window;
    WorkerThread *worker = startWorker(&window);
    // QTest fails the test if this exact message never arrives, so this line is the check on the
    // logging.
    QTest::ignoreMessage(QtDebugMsg, "Process Not Started ./no-such-program");
    emit window.SignalWorkerProcess(QStringLiteral("./no-such-program"), {});
    // The worker goes on starting programs.
    const QString mark = dir.filePath(QStringLiteral("mark"));
    emit window.SignalWorkerProcess(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), "echo x > '" + mark + "'"});
    QVERIFY(tarntest::waitUntil([&] { return QFile::exists(mark); }, 10000));
    worker->quit();
    worker->wait();
}

QTEST_GUILESS_MAIN(tst_WorkerThread)
#include "tst_workerthread.moc"
