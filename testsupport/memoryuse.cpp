/*
 * Reads memory figures of a process from the status file in /proc and asks the C library for the
 * heap in use. The /proc readers share one line parser and give 0 when the file or the field is
 * missing.
 */
#include "memoryuse.h"

#include <QFile>

#include <cstdlib>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tarntest {

namespace {
long statusField(const char *name, const QString &process = QStringLiteral("self"))
{
    QFile status(QStringLiteral("/proc/%1/status").arg(process));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray key = QByteArray(name) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        // The colon in the key keeps a name from matching a longer one. From "VmRSS:   1234 kB"
        // trimming and splitting leave "1234", so the result is 1234.
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLong();
    }
    return 0;
}
} // namespace

long residentKiB()
{
    return statusField("VmRSS");
}

long residentKiB(qint64 pid)
{
    return pid > 0 ? statusField("VmRSS", QString::number(pid)) : 0;
}

long peakResidentKiB(qint64 pid)
{
    return pid > 0 ? statusField("VmHWM", QString::number(pid)) : 0;
}

long peakResidentKiB()
{
    return statusField("VmHWM");
}

void resetPeakResident()
{
    // "5" resets the peak resident set size to the current one.
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

long heapInUseKiB()
{
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
    const struct mallinfo2 info = mallinfo2();
    // Blocks that malloc maps on their own are not part of uordblks and are added from hblkhd.
    return long((info.uordblks + info.hblkhd) / 1024);
#else
    return 0;
#endif
}

bool residentMeaningful()
{
#if defined(__SANITIZE_ADDRESS__)
    return false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return false;
#else
    return true;
#endif
#else
    return true;
#endif
}

} // namespace tarntest
