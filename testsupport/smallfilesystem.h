#pragma once
// A small filesystem of a test's own, for writers that meet a full disk: a
// tmpfs of a given size mounted on a new folder, which the test fills up
// (a filler file written until the kernel says "No space left on device")
// and frees again by removing the filler. Mounting needs root, which the
// tests have when they run as CI runs them; elsewhere the object says why it
// has no filesystem, and the test skips with that reason:
//
//     tarntest::SmallFilesystem disk(1024 * 1024);
//     if (!disk.isMounted())
//         QSKIP(qPrintable(disk.whyNot()));
//     ... write to disk.filePath("trend.db") ...
//     QVERIFY(disk.fill());    // full now
//     ...
//     QVERIFY(disk.release()); // the space is back
//
// Whatever keeps files open on it should end before the object goes: the
// destructor unmounts (lazily when something still holds it) and removes the
// folder.
#include <QString>

namespace tarntest {

class SmallFilesystem
{
public:
    // Mounts a tmpfs of `bytes` (rounded up to whole pages by the kernel) on
    // a new folder below the system's temporary folder. `options` are more
    // mount options, such as "uid=N,mode=0700" for a folder that a server
    // running as another user writes into.
    explicit SmallFilesystem(qint64 bytes, const QString &options = QString());
    ~SmallFilesystem();
    SmallFilesystem(const SmallFilesystem &) = delete;
    SmallFilesystem &operator=(const SmallFilesystem &) = delete;

    bool isMounted() const { return m_mounted; }
    // Why there is no filesystem (not root, mount failed).
    QString whyNot() const { return m_why; }
    QString path() const { return m_path; }
    QString filePath(const QString &name) const;

    // Writes to the filler file until a write fails for want of space, then
    // gives back `leaveFree` bytes of it (whole pages). True when the
    // filesystem was full; may be called again to take what others freed
    // meanwhile.
    bool fill(qint64 leaveFree = 0);
    // Removes the filler file: its space is free again.
    bool release();
    // Bytes free now.
    qint64 freeBytes() const;

private:
    QString m_path;
    QString m_why;
    bool m_mounted = false;
};

} // namespace tarntest
