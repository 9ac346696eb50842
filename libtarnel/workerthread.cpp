#include "workerthread.h"

#include <QDebug>
#include <QProcess>

WorkerThread::WorkerThread(QObject *parent) : QThread(parent)
{
}

WorkerThread::~WorkerThread()
{
    quit();
    wait();
}

void WorkerThread::SlotWorkerProcess(QString program, QStringList arguments)
{
    // Detached: a child process object would end the program (an IDE with
    // unsaved edits) when the window that owns this object closes.
    if (!QProcess::startDetached(program, arguments))
        qDebug().noquote() << "Process Not Started" << program;
}
