#include "smartsub.h"

#include <QThread>
#include <QTimer>

#include <cmath>
#include <limits>

namespace {
const QVariant kLocal(QStringLiteral("local"));
}

SmartSub::SmartSub(QString name, QObject *parent) : Subscription(name, parent, AttachLater)
{
    times = 0;
    inc = new Subscription(name + QStringLiteral(".increment"));
    inc->Update(QVariant(false), 0, kLocal);
    dec = new Subscription(name + QStringLiteral(".decrement"));
    dec->Update(QVariant(false), 0, kLocal);
    Update(QVariant(int(0)), 0, kLocal);
}

SmartSub::~SmartSub()
{
    // Attached<SmartSub> has detached already: no hook runs from here on.
    delete dec;
    delete inc;
}

int SmartSub::requestOf(const QVariant &value)
{
    constexpr int lowest = std::numeric_limits<int>::min();
    constexpr int highest = std::numeric_limits<int>::max();
    bool ok = false;
    switch (int(value.userType())) {
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        if (std::isnan(d))
            return 0;
        if (d <= double(lowest))
            return lowest;
        if (d >= double(highest))
            return highest;
        return int(std::lround(d));
    }
    case QMetaType::ULongLong: {
        const qulonglong u = value.toULongLong();
        return u > qulonglong(highest) ? highest : int(u);
    }
    default:
        break;
    }
    const qlonglong whole = value.toLongLong(&ok);
    if (ok)
        return whole < lowest ? lowest : whole > highest ? highest : int(whole);
    // A text such as "2.5e3" or "1e12".
    const double d = value.toDouble(&ok);
    if (!ok || std::isnan(d))
        return 0;
    if (d <= double(lowest))
        return lowest;
    if (d >= double(highest))
        return highest;
    return int(std::lround(d));
}

void SmartSub::UserEventOccured(qint16 index, qint16 count, QVariant src)
{
    Q_UNUSED(index)
    Q_UNUSED(count)
    Q_UNUSED(src)
    const int n = requestOf(getSnglValue(0));
    if (QThread::currentThread() == thread()) {
        startRequest(n);
        return;
    }
    // A timer started here would belong to a thread that may have no event
    // loop and never fire. The request is carried out in the channel's own
    // thread; it is dropped when the channel goes first.
    QMetaObject::invokeMethod(this, [this, n] { startRequest(n); }, Qt::QueuedConnection);
}

void SmartSub::startRequest(int n)
{
    if (n == 0) {
        dec->Update(QVariant(false), 0, kLocal);
        inc->Update(QVariant(false), 0, kLocal);
        return;
    }
    dec->Update(QVariant(n < 0), 0, kLocal);
    inc->Update(QVariant(n > 0), 0, kLocal);
    ++times;
    // The magnitude of the smallest int does not fit an int.
    const qint64 magnitude = n < 0 ? -qint64(n) : qint64(n);
    const int ms = int(qMin<qint64>(magnitude, std::numeric_limits<int>::max()));
    QTimer::singleShot(ms, Qt::PreciseTimer, this, &SmartSub::Timeout);
}

void SmartSub::Timeout()
{
    --times;
    if (times >= 1)
        return;
    times = 0;
    dec->Update(QVariant(false), 0, kLocal);
    inc->Update(QVariant(false), 0, kLocal);
    Update(QVariant(int(0)), 0, kLocal);
}
