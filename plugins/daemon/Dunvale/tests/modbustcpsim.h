#pragma once
// A Modbus TCP device played by the test, for the faults no real server
// makes: a ScriptedPeer that cuts requests by their MBAP length and answers
// reads and writes of coils, discrete inputs, input and holding registers
// (1000 of each, from address 0; beyond them exception 02). Its replies can
// be twisted on purpose (another function code, fewer values, an MBAP length
// that claims more bytes than the reply holds, no reply at all), and it makes
// floods of frames that answer no request.
//
//   ModbusTcpSim sim;
//   QVERIFY(sim.start());
//   sim.setRegisters(10, {1, 2, 3});
//   sim.twist(ModbusTcpSim::Twist::LongLength, 1);   // the next read reply
//   sim.peer().send(ModbusTcpSim::unaskedFrames(1000, 7));
//
// The responder runs in the peer's thread; the tables are under a lock.
#include "scriptedpeer.h"

#include <QMutex>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QVector>
#include <QtEndian>

class ModbusTcpSim
{
public:
    enum class Twist {
        None,
        RegistersForBits,  // a read of coils or inputs answered with holding registers (function 3)
        BitsForRegisters,  // a read of registers answered with coils (function 1)
        OtherRegisterKind, // holding registers answered as input registers (4), and the other way
        FewerValues,       // one register fewer, or one byte of bits fewer
        LongLength,        // the right reply, its MBAP length 4 bytes too long
        Silent,            // no reply
    };
    // The values a twisted reply carries: never what the device holds.
    static constexpr quint16 TwistedValue = 0x7777;
    static constexpr int TableSize = 1000;

    ModbusTcpSim() : m_peer(QHostAddress(QHostAddress::LocalHost), 0)
    {
        for (auto &table : m_tables)
            table.fill(0, TableSize);
        m_peer.setFramer([](const QByteArray &pending) {
            if (pending.size() < 6)
                return 0;
            const int total = 6 + qFromBigEndian<quint16>(pending.constData() + 4);
            return pending.size() < total ? 0 : total;
        });
        m_peer.setResponder([this](const QByteArray &request) { return answer(request); });
    }

    bool start() { return m_peer.start(); }
    quint16 port() const { return m_peer.port(); }
    tarntest::ScriptedPeer &peer() { return m_peer; }

    // Tables: 0 coils, 1 discrete inputs, 2 input registers, 3 holding registers.
    void setCoils(int address, const QVector<quint16> &bits) { set(0, address, bits); }
    void setInputs(int address, const QVector<quint16> &bits) { set(1, address, bits); }
    void setInputRegisters(int address, const QVector<quint16> &values) { set(2, address, values); }
    void setRegisters(int address, const QVector<quint16> &values) { set(3, address, values); }
    quint16 registerAt(int address) const
    {
        QMutexLocker locker(&m_mutex);
        return m_tables[3].value(address);
    }

    // The next times read replies meet the twist; with an address, only
    // replies to reads from that address.
    void twist(Twist twist, int times, int address = -1)
    {
        QMutexLocker locker(&m_mutex);
        m_twist = twist;
        m_twistsLeft = times;
        m_twistAddress = address;
    }
    // Read replies twisted so far.
    int twisted() const
    {
        QMutexLocker locker(&m_mutex);
        return m_twisted;
    }
    // Read requests of a function code from an address, as logged by the peer.
    int reads(int function, int address) const
    {
        int n = 0;
        for (const auto &r : m_peer.requests()) {
            if (r.bytes.size() >= 10 && quint8(r.bytes.at(7)) == function
                && qFromBigEndian<quint16>(r.bytes.constData() + 8) == address)
                ++n;
        }
        return n;
    }

    // count frames of a read-registers reply (11 bytes each) with transaction
    // ids drawn from seed: what a device flooding its client sends.
    static QByteArray unaskedFrames(int count, quint32 seed)
    {
        QRandomGenerator random(seed);
        QByteArray out;
        out.reserve(count * 11);
        for (int i = 0; i < count; ++i) {
            const quint16 tid = quint16(random.generate());
            const char frame[11] = {char(tid >> 8), char(tid & 0xFF), 0, 0, 0, 5, 1, 3, 2,
                                    char(random.bounded(256)), char(random.bounded(256))};
            out.append(frame, 11);
        }
        return out;
    }

private:
    void set(int table, int address, const QVector<quint16> &values)
    {
        QMutexLocker locker(&m_mutex);
        for (int i = 0; i < values.size(); ++i)
            m_tables[table][address + i] = values.at(i);
    }

    static QByteArray bitBytes(const QVector<quint16> &bits)
    {
        QByteArray out((bits.size() + 7) / 8, 0);
        for (int i = 0; i < bits.size(); ++i) {
            if (bits.at(i))
                out[i / 8] = char(out.at(i / 8) | (1 << (i % 8)));
        }
        return out;
    }
    static QByteArray registerBytes(const QVector<quint16> &values)
    {
        QByteArray out;
        for (quint16 v : values)
            out.append(char(v >> 8)).append(char(v & 0xFF));
        return out;
    }
    static QByteArray frame(const QByteArray &request, const QByteArray &pdu, int extraLength = 0)
    {
        QByteArray out = request.left(4);
        const int length = pdu.size() + 1 + extraLength;
        out.append(char(length >> 8)).append(char(length & 0xFF)).append(request.at(6)).append(pdu);
        return out;
    }
    static int word(const QByteArray &pdu, int at) { return qFromBigEndian<quint16>(pdu.constData() + at); }

    QByteArray answer(const QByteArray &request)
    {
        const QByteArray pdu = request.mid(7);
        if (pdu.isEmpty())
            return QByteArray();
        const quint8 function = quint8(pdu.at(0));
        QMutexLocker locker(&m_mutex);
        auto exception = [&](int code) { return frame(request, QByteArray(1, char(function | 0x80)) + char(code)); };
        if (function >= 1 && function <= 4) {
            if (pdu.size() != 5)
                return exception(3);
            const int start = word(pdu, 1);
            const int count = word(pdu, 3);
            if (count < 1 || start + count > TableSize)
                return exception(2);
            const int table = function == 1 ? 0 : function == 2 ? 1 : function == 4 ? 2 : 3;
            QVector<quint16> values = m_tables[table].mid(start, count);
            const bool bits = function <= 2;
            Twist twist = Twist::None;
            if (m_twistsLeft > 0 && (m_twistAddress < 0 || m_twistAddress == start)) {
                twist = m_twist;
                --m_twistsLeft;
                ++m_twisted;
            }
            QByteArray data;
            quint8 answeredFunction = function;
            int extraLength = 0;
            switch (twist) {
            case Twist::None:
                data = bits ? bitBytes(values) : registerBytes(values);
                break;
            case Twist::RegistersForBits:
                answeredFunction = 3;
                data = registerBytes(QVector<quint16>(count, TwistedValue));
                break;
            case Twist::BitsForRegisters:
                answeredFunction = 1;
                data = bitBytes(QVector<quint16>(count, 1));
                break;
            case Twist::OtherRegisterKind:
                answeredFunction = function == 3 ? 4 : function == 4 ? 3 : function == 1 ? 2 : 1;
                data = bits ? bitBytes(QVector<quint16>(count, 1)) : registerBytes(QVector<quint16>(count, TwistedValue));
                break;
            case Twist::FewerValues:
                data = bits ? bitBytes(QVector<quint16>(count, 1)) : registerBytes(QVector<quint16>(count, TwistedValue));
                data.chop(bits ? 1 : 2);
                break;
            case Twist::LongLength:
                data = bits ? bitBytes(values) : registerBytes(values);
                extraLength = 4;
                break;
            case Twist::Silent:
                return QByteArray();
            }
            QByteArray reply(1, char(answeredFunction));
            reply.append(char(data.size())).append(data);
            return frame(request, reply, extraLength);
        }
        if (function == 5 || function == 6) {
            if (pdu.size() != 5)
                return exception(3);
            const int address = word(pdu, 1);
            if (address >= TableSize)
                return exception(2);
            const int value = word(pdu, 3);
            m_tables[function == 5 ? 0 : 3][address] = function == 5 ? quint16(value == 0xFF00) : quint16(value);
            return frame(request, pdu);
        }
        if (function == 15 || function == 16) {
            if (pdu.size() < 6)
                return exception(3);
            const int start = word(pdu, 1);
            const int count = word(pdu, 3);
            if (count < 1 || start + count > TableSize)
                return exception(2);
            if (pdu.size() < 6 + (function == 15 ? (count + 7) / 8 : 2 * count))
                return exception(3);
            for (int i = 0; i < count; ++i) {
                if (function == 15)
                    m_tables[0][start + i] = (quint8(pdu.at(6 + i / 8)) >> (i % 8)) & 1;
                else
                    m_tables[3][start + i] = quint16(word(pdu, 6 + 2 * i));
            }
            return frame(request, pdu.left(5));
        }
        return exception(1);
    }

    tarntest::ScriptedPeer m_peer;
    mutable QMutex m_mutex;
    QVector<quint16> m_tables[4];
    Twist m_twist = Twist::None;
    int m_twistsLeft = 0;
    int m_twistAddress = -1;
    int m_twisted = 0;
};
