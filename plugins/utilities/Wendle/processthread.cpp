/*
 * Builds a row of Attached<SmartSub> channels, none if count is zero or less, and deletes them in
 * its destructor.
 */
#include "processthread.h"
#include "attached.h"
#include "smartsub.h"

ProcessThread::ProcessThread(int count, const QString &base, QObject *parent) : QObject(parent)
{
    for (int i = 0; i < count; ++i)
        Subs.append(new Attached<SmartSub>(base + QLatin1Char('.') + QString::number(i), this));
}

ProcessThread::~ProcessThread()
{
    qDeleteAll(Subs);
    Subs.clear();
}
