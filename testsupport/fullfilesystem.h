#pragma once
// A small filesystem of a test's own that the test fills: the full disk of an
// installation, for the tests of every writer that must come through one
// (saved files stay whole, the failure is told, nothing reads as saved that
// was not).
//
// It is a tmpfs of 256 KiB mounted on a fresh folder. Mounting needs root,
// which the CI gives the tests; elsewhere isValid() is false and the test
// skips with reason():
//
//     tarntest::FullFilesystem fs;
//     if (!fs.isValid())
//         QSKIP(qPrintable(fs.reason()));
//     ... put the files the test needs into fs.path() ...
//     QVERIFY(fs.fill());   // not a byte left
//     ... the writer fails and tells it ...
//     fs.release();         // space again
//
// The filler is the hidden file ".filler" (a folder listing without hidden
// files does not show it). The filesystem is unmounted and its folder
// removed when the object goes.
#include <QString>
#include <QTemporaryDir>

namespace tarntest {

class FullFilesystem
{
public:
    static constexpr qint64 DefaultSize = 256 * 1024;

    // size in bytes (whole pages); options are more mount options, such as
    // "uid=N,mode=0700" for a folder that a server running as another user
    // writes into.
    explicit FullFilesystem(qint64 size = DefaultSize, const QString &options = QString());
    ~FullFilesystem();
    FullFilesystem(const FullFilesystem &) = delete;
    FullFilesystem &operator=(const FullFilesystem &) = delete;

    bool isValid() const { return m_mounted; }
    // Why there is no filesystem (not root, no tmpfs).
    QString reason() const { return m_reason; }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }
    // Writes content into a file below the folder (before fill()) and
    // returns its path; an empty path when it could not be written whole.
    QString write(const QString &name, const QByteArray &content) const;

    // Fills the filesystem until a write fails, then frees keepFree bytes
    // (whole pages: 4096 leaves room for one small file). True when it is
    // then as full as asked. May be called again to take what others freed
    // meanwhile.
    bool fill(qint64 keepFree = 0);
    // Removes the filler: the space is back. True when no filler is left.
    bool release();
    // The bytes still free.
    qint64 freeBytes() const;

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
    QString m_reason;
};

} // namespace tarntest
