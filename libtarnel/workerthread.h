#pragma once
// A thread object through which a window starts external programs (the
// control-language IDE). Its thread idles; its slot runs in the thread that
// created it.
#include <QStringList>
#include <QThread>

class WorkerThread : public QThread
{
    Q_OBJECT
public:
    explicit WorkerThread(QObject *parent = nullptr);
    // Ends the idle thread when the owner has not done so.
    ~WorkerThread() override;

public slots:
    // Starts program with arguments in the process's current directory. The
    // program runs on by itself, also after this object and the window are
    // gone; a program that cannot be started is noted in the debug log.
    void SlotWorkerProcess(QString program, QStringList arguments);
};
