#pragma once
// One block of S7 PLC memory mirrored into one publication.
//
// Bit blocks (areas PE and PA, and DB or MK with the word length "Byte" or
// "Bool") publish amount x 8 values, bit k of byte i at index 8i + k, as 0 or
// 1. Word blocks (DB or MK with "Word", "Int", "DWord", "DInt", "Real")
// publish amount values, each made of its bytes most significant first:
// 16-bit and 32-bit signed integers as int, "Real" as float.
//
// Reading (SlotReadData, from the device's poll): the block is read in one
// area call and published with the tag "read" only when it differs from the
// publication. A bit block of DB or MK with a filter time is read twice,
// filterMs apart (a single-shot timer, no waiting inside the call): bits that
// agree are published, bits that differ keep their published value.
// Writing (SlotEventOccured, from its own change signal): a change with any
// tag but "read" writes the whole block from the publication's content, when
// the publication holds the whole block.
//
// Failures: when a transfer leaves the client disconnected the block emits
// resError() (the device reconnects); a write while disconnected emits
// writeNotSent() and is dropped; an item the PLC refuses (a missing data
// block, an address out of range) is reported in "Errors" once, until the
// block's transfer works again, and the link stays up.
//
// Every transfer holds S7SubLock(). Create only as
// new Attached<S7Subscription>(...). Runs: in the host's event-loop thread,
// where its device and the client live.
#include "subscription.h"

#include <QByteArray>
#include <QRecursiveMutex>
#include <QString>

class QTimer;
class TS7Client;

// The process-wide lock held around each block transfer of every S7 block.
QRecursiveMutex &S7SubLock();

class S7Subscription : public Subscription
{
    Q_OBJECT
protected:
    // name: the publication name; area and type: the map's "Area" and
    // "WordLen" texts (a map reader has refused texts outside the tables).
    S7Subscription(QString name, TS7Client *client, QString area, int dbNum, int start, int amount, QString type,
                   QString rw, int filterMs, QObject *parent = nullptr);

public:
    ~S7Subscription() override;

    // The bytes a transfer of this block may take at most.
    static constexpr int BufferSize = 1024;

    // The float of four bytes, most significant first (IEEE-754 single).
    static float QByteArrayToFloat(const QByteArray &bytes);
    // The four bytes of a float, most significant first.
    static void FloatToByteArray(float value, unsigned char *out);

    int areaCode() const { return area; }
    int wordLenCode() const { return wordLen; }
    QString rwText() const { return rw; }
    bool isBitBlock() const;
    // Whether a filtered read waits for its second read.
    bool filterPending() const { return m_filterPending; }

signals:
    // A transfer failed and left the client disconnected.
    void resError();
    // A change was not written: the client was not connected.
    void writeNotSent(QString name);

public slots:
    void SlotReadData();
    void SlotEventOccured(qint16 index, qint16 count, QVariant tag);

private slots:
    void filterElapsed();

private:
    void readData();
    void readPLC();
    void readPLCDio();
    void writePLC();
    void writePLCDio();
    // The block's transfer: the area call with the lock held.
    int readBlock(QByteArray *bytes);
    int writeBlock(const QByteArray &bytes);
    int transferAmount() const;
    int transferWordLen() const;
    int transferBytes() const;
    void readFailed(int rc);
    void writeFailed(int rc);
    // Publishes the bits of two reads (the same bytes without a filter).
    void publishBits(const QByteArray &first, const QByteArray &second);
    void publishWords(const QByteArray &bytes);
    void publishIfChanged(const ZentVArray &values, const ZentVArray &old);
    // The bytes of a bit block from its publication; empty when it holds too few values.
    QByteArray packBits();
    QByteArray packWords();

    TS7Client *client;
    int area = -1;
    int dbNum = 0;
    int start = 0;
    int amount = 0;
    QString type;
    int wordLen = -1;
    int byteLen = 0;
    QString rw;
    int filterMs = 0;

    QTimer *m_filterTimer = nullptr;
    QByteArray m_firstRead;
    bool m_filterPending = false;
    bool m_readFaultReported = false;
    bool m_writeFaultReported = false;
};
