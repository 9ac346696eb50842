/*
 * Moves one block of PLC memory to and from a publication. A poll reads the bytes, turns them into
 * bit or number values and updates the publication only on a change; a change made elsewhere
 * arrives at SlotEventOccured, which packs the publication's content and writes the whole block.
 * The read tag keeps the two directions apart, so a value just read is not written back. Both
 * directions go through readBlock and writeBlock, which take the shared lock, and a failure is
 * then sorted by whether the client is still connected.
 */
#include "s7subscription.h"
#include "kerrithlog.h"
#include "s7client.h"
#include "s7map.h"
#include "statusreport.h"

#include <QMutexLocker>
#include <QTimer>
#include <QtEndian>

#include <cstring>

namespace {

const QString ReadTag = QStringLiteral("read");

} // namespace

QRecursiveMutex &S7SubLock()
{
    // Built on the first call and shared by the blocks of all devices, so transfers to different
    // PLCs also wait for each other.
    static QRecursiveMutex lock;
    return lock;
}

// In the initialisers area and type mean the parameters, so the codes come from the texts passed
// in, not from the members of the same names.
S7Subscription::S7Subscription(QString name, TS7Client *client, QString area, int dbNum, int start, int amount,
                               QString type, QString rw, int filterMs, QObject *parent)
    : Subscription(name, parent, AttachLater),
      client(client),
      area(S7MapReader::areaCode(area)),
      dbNum(dbNum),
      start(start),
      amount(amount),
      type(type),
      wordLen(S7MapReader::wordLenCode(type)),
      byteLen(S7MapReader::byteLength(type)),
      rw(rw),
      filterMs(filterMs)
{
    m_filterTimer = new QTimer(this);
    m_filterTimer->setSingleShot(true);
    connect(m_filterTimer, &QTimer::timeout, this, &S7Subscription::filterElapsed);
}

S7Subscription::~S7Subscription() = default;

float S7Subscription::QByteArrayToFloat(const QByteArray &bytes)
{
    // The bytes 41 20 00 00 give 0x41200000, which is 10.0; fewer than four bytes give 0.
    if (bytes.size() < 4)
        return 0.0f;
    const quint32 bits = qFromBigEndian<quint32>(bytes.constData());
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void S7Subscription::FloatToByteArray(float value, unsigned char *out)
{
    quint32 bits;
    // Copying the bits avoids reading a float through an integer pointer. The caller provides four
    // bytes at out; 1.0 becomes 3F 80 00 00.
    std::memcpy(&bits, &value, sizeof bits);
    qToBigEndian(bits, out);
}

bool S7Subscription::isBitBlock() const
{
    return area == S7AreaPE || area == S7AreaPA || wordLen == S7WLByte;
}

// Inputs and outputs are moved as amount bytes whatever the word length:
// their blocks unpack and pack amount bytes, and a longer write would clear
// the outputs behind the block.
int S7Subscription::transferAmount() const
{
    return amount;
}

int S7Subscription::transferWordLen() const
{
    return (area == S7AreaPE || area == S7AreaPA) ? S7WLByte : wordLen;
}

int S7Subscription::transferBytes() const
{
    // A PE block of 4 Words moves 4 bytes, a DB block of 4 Words moves 8.
    return (area == S7AreaPE || area == S7AreaPA) ? amount : amount * byteLen;
}

void S7Subscription::SlotReadData()
{
    readData();
}

void S7Subscription::readData()
{
    if (area == S7AreaPE || area == S7AreaPA)
        readPLCDio();
    else
        readPLC();
}

int S7Subscription::readBlock(QByteArray *bytes)
{
    const int size = transferBytes();
    // Bad codes, or a size the stack buffer cannot hold, end here before the client is called.
    if (area < 0 || wordLen < 0 || size < 1 || size > BufferSize)
        return errS7InvalidParams;
    char buffer[BufferSize];
    QMutexLocker lock(&S7SubLock());
    const int rc = client->ReadArea(area, dbNum, start, transferAmount(), transferWordLen(), buffer);
    if (rc == 0)
        *bytes = QByteArray(buffer, size);
    return rc;
}

int S7Subscription::writeBlock(const QByteArray &bytes)
{
    // The bytes must fill the block exactly, because the client is given amount and word length,
    // not the size of the array.
    if (area < 0 || wordLen < 0 || bytes.size() != transferBytes() || bytes.size() > BufferSize)
        return errS7InvalidParams;
    char buffer[BufferSize];
    std::memcpy(buffer, bytes.constData(), size_t(bytes.size()));
    QMutexLocker lock(&S7SubLock());
    return client->WriteArea(area, dbNum, start, transferAmount(), transferWordLen(), buffer);
}

void S7Subscription::readFailed(int rc)
{
    qCDebug(lcKerrith).noquote() << text() + QStringLiteral(" R error: ") + QString::number(rc);
    // The link state after the call decides, not the code: a broken link is left to the device,
    // and a failure on a standing link is reported here.
    if (!client->Connected()) {
        emit resError();
        return;
    }
    if (m_readFaultReported)
        return;
    m_readFaultReported = true;
    tarn::reportError(QStringLiteral("S7 read of \"%1\" failed: %2 (code 0x%3)")
                          .arg(text(), QString::fromLatin1(s7ErrorText(rc)))
                          .arg(rc, 0, 16),
                      lcKerrith());
}

void S7Subscription::writeFailed(int rc)
{
    qCDebug(lcKerrith).noquote() << text() + QStringLiteral(" W error: ") + QString::number(rc);
    if (!client->Connected()) {
        emit resError();
        return;
    }
    if (m_writeFaultReported)
        return;
    m_writeFaultReported = true;
    tarn::reportError(QStringLiteral("S7 write of \"%1\" failed: %2 (code 0x%3)")
                          .arg(text(), QString::fromLatin1(s7ErrorText(rc)))
                          .arg(rc, 0, 16),
                      lcKerrith());
}

void S7Subscription::readPLC()
{
    // A filtered read waits for its second read: this poll is left out.
    if (m_filterPending)
        return;
    QByteArray bytes;
    const int rc = readBlock(&bytes);
    if (rc != 0) {
        readFailed(rc);
        return;
    }
    if (wordLen != S7WLByte) {
        m_readFaultReported = false;
        publishWords(bytes);
        return;
    }
    // Passing the same bytes twice makes every bit agree, so publishBits also serves the
    // unfiltered case.
    if (filterMs < 1) {
        m_readFaultReported = false;
        publishBits(bytes, bytes);
        return;
    }
    // The fault flag stays as it is here; it is cleared only when the second read works too.
    m_firstRead = bytes;
    m_filterPending = true;
    m_filterTimer->start(filterMs);
}

void S7Subscription::filterElapsed()
{
    // Cleared before the read, so that a failed second read does not hold back later polls.
    m_filterPending = false;
    QByteArray second;
    const int rc = readBlock(&second);
    if (rc != 0) {
        readFailed(rc);
        return;
    }
    m_readFaultReported = false;
    publishBits(m_firstRead, second);
}

void S7Subscription::readPLCDio()
{
    QByteArray bytes;
    const int rc = readBlock(&bytes);
    if (rc != 0) {
        readFailed(rc);
        return;
    }
    m_readFaultReported = false;
    publishBits(bytes, bytes);
}

void S7Subscription::publishBits(const QByteArray &first, const QByteArray &second)
{
    const int count = amount * 8;
    const ZentVArray old = RequestValues(0, count);
    ZentVArray values(count);
    for (int i = 0; i < amount; ++i) {
        const quint8 a = quint8(first.at(i));
        const quint8 b = quint8(second.at(i));
        for (int k = 0; k < 8; ++k) {
            // Bit 3 of byte 1 has index 11. With a = 0x05 and b = 0x04, bit 2 is published as 1
            // and bit 0 keeps its old value, or becomes an invalid QVariant where the publication
            // was shorter.
            const int index = 8 * i + k;
            const uint bitA = (a >> k) & 1u;
            const uint bitB = (b >> k) & 1u;
            if (bitA == bitB)
                values[index] = QVariant(bitA);
            else
                values[index] = index < old.size() ? old.at(index) : QVariant();
        }
    }
    publishIfChanged(values, old);
}

void S7Subscription::publishWords(const QByteArray &bytes)
{
    ZentVArray values(amount);
    const char *at = bytes.constData();
    for (int j = 0; j < amount; ++j, at += byteLen) {
        switch (wordLen) {
        case S7WLWord:
        case S7WLInt:
            // The bytes FF FE become -2; a Word is signed as well, so FF FF is published as -1.
            values[j] = QVariant(int(qFromBigEndian<qint16>(at)));
            break;
        case S7WLDWord:
        case S7WLDInt:
            values[j] = QVariant(int(qFromBigEndian<qint32>(at)));
            break;
        case S7WLReal:
            values[j] = QVariant(QByteArrayToFloat(QByteArray::fromRawData(at, 4)));
            break;
        default:
            break;
        }
    }
    publishIfChanged(values, RequestValues(0, amount));
}

void S7Subscription::publishIfChanged(const ZentVArray &values, const ZentVArray &old)
{
    // Comparing sizes first keeps at(i) within both arrays, and a publication of another size
    // counts as changed.
    bool changed = values.size() != old.size();
    for (int i = 0; !changed && i < values.size(); ++i)
        changed = values.at(i) != old.at(i);
    if (changed)
        Update(values, 0, QVariant(ReadTag));
}

void S7Subscription::SlotEventOccured(qint16 index, qint16 count, QVariant tag)
{
    // The whole block is written whichever part changed, so the range is not needed.
    Q_UNUSED(index)
    Q_UNUSED(count)
    if (tag.toString() == ReadTag)
        return;
    if (area == S7AreaPE || area == S7AreaPA)
        writePLCDio();
    else
        writePLC();
}

QByteArray S7Subscription::packBits()
{
    const ZentVArray values = RequestValues(0, amount * 8);
    if (values.size() < amount * 8)
        return QByteArray();
    QByteArray bytes(amount, '\0');
    for (int i = 0; i < amount; ++i) {
        // Bits 0 and 3 set give 1 + 8 = 9.
        uint byte = 0;
        for (int k = 0; k < 8; ++k)
            byte += uint(values.at(8 * i + k).toInt()) << k;
        bytes[i] = char(byte & 0xFF);
    }
    return bytes;
}

QByteArray S7Subscription::packWords()
{
    const ZentVArray values = RequestValues(0, amount);
    if (values.size() < amount)
        return QByteArray();
    // An element whose value does not convert keeps these zero bytes, because the switch then
    // leaves them alone.
    QByteArray bytes(amount * byteLen, '\0');
    unsigned char *at = reinterpret_cast<unsigned char *>(bytes.data());
    for (int j = 0; j < amount; ++j, at += byteLen) {
        const QVariant &v = values.at(j);
        bool ok = false;
        switch (wordLen) {
        case S7WLWord:
        case S7WLInt: {
            // Only the low 16 bits go out: -2 becomes FF FE, and 70000 goes out as 4464.
            const int n = v.toInt(&ok);
            if (ok)
                qToBigEndian(quint16(n & 0xFFFF), at);
            break;
        }
        case S7WLDWord:
        case S7WLDInt: {
            const int n = v.toInt(&ok);
            if (ok)
                qToBigEndian(quint32(n), at);
            break;
        }
        case S7WLReal: {
            const float f = v.toFloat(&ok);
            if (ok)
                FloatToByteArray(f, at);
            break;
        }
        default:
            break;
        }
    }
    return bytes;
}

void S7Subscription::writePLC()
{
    const QByteArray bytes = wordLen == S7WLByte ? packBits() : packWords();
    // Empty means the publication holds fewer values than the block needs, so nothing is sent.
    if (bytes.isEmpty())
        return;
    // Asked before the transfer, so a write during an outage is dropped as not sent instead of
    // raising resError.
    if (!client->Connected()) {
        emit writeNotSent(text());
        return;
    }
    const int rc = writeBlock(bytes);
    if (rc != 0) {
        writeFailed(rc);
        return;
    }
    m_writeFaultReported = false;
}

void S7Subscription::writePLCDio()
{
    // Inputs and outputs are packed as bits whatever their word length, matching what readPLCDio
    // publishes.
    const QByteArray bytes = packBits();
    if (bytes.isEmpty())
        return;
    if (!client->Connected()) {
        emit writeNotSent(text());
        return;
    }
    const int rc = writeBlock(bytes);
    if (rc != 0) {
        writeFailed(rc);
        return;
    }
    m_writeFaultReported = false;
}
