#pragma once
// The retention store of a program: the retained values of every resident
// name in one file of its own, written whole through the checked save
// (filesave.h), so a crash or a full disk never leaves a file that cannot be
// read. Values keep their types. Changes are gathered and written at most
// every WriteDelayMs. A write that fails keeps the file as it was and the
// values in memory, and is tried again every RetryDelayMs; "Errors" is told
// once when writing starts failing and once when it works again.
#include "retain.h"

#include <QHash>
#include <QMutex>
#include <QTimer>

#include <atomic>

class PLATFORM_EXPORT PersistenceSettingRetention : public Retain
{
    Q_OBJECT
public:
    static constexpr int WriteDelayMs = 200;
    static constexpr int RetryDelayMs = 5000;
    static constexpr quint32 Magic = 0x54524E52; // "TRNR"
    // Version 2 keeps every type a value stream keeps; files of version 1
    // are still read (and written again as version 2).
    static constexpr quint16 Version = 2;

    // The store named name (the hosts pass the program's name followed by
    // ".Retension"), kept in directory, or in the default directory when
    // directory is empty.
    PersistenceSettingRetention(QString name, QString directory, QObject *parent = nullptr);
    ~PersistenceSettingRetention() override;

    // The directory for stores made with an empty directory; by default the
    // program's configuration directory.
    static void setDefaultDirectory(const QString &directory);
    static QString defaultDirectory();

    QString fileName() const { return m_fileName; }

    bool HasRetained(const QString &name) override;
    ZentVArray Retrieve(const QString &name) override;
    void Store(const QString &name, const ZentVArray &values) override;
    void Remove(const QString &name) override;

    // Writes pending changes now; false when the file could not be written.
    bool flush();

    // The file form of a set of retained values, and back (false, with the
    // reason in error, for a file that cannot be read).
    static QByteArray encode(const QHash<QString, ZentVArray> &values);
    static bool decode(const QByteArray &data, QHash<QString, ZentVArray> &values, QString *error = nullptr);

    // The texts told in "Errors" when writing the file starts failing and
    // when it works again.
    static QString failingText(const QString &fileName, const QString &why);
    static QString writtenAgainText(const QString &fileName);

private:
    void changed();
    void retryLater();
    void load();

    QString m_fileName;
    QMutex m_writeMutex;
    bool m_failing = false; // under m_writeMutex: the last write failed and was told
    QMutex m_mutex; // guards the fields below
    QHash<QString, ZentVArray> m_values;
    bool m_dirty = false;
    std::atomic<bool> m_scheduled{false};
    QTimer m_timer;
};
