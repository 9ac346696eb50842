#pragma once
#include "platform_global.h"

#include <QThread>

// The thread base of the core library's worker threads.
class PLATFORM_EXPORT ZentThread : public QThread
{
    Q_OBJECT
public:
    explicit ZentThread(QObject *parent = nullptr);
    ~ZentThread() override;
};
