#pragma once
// An S7 device played by the test on a scripted peer (testsupport), on
// 127.0.0.N port 102: it confirms the ISO connection, grants a PDU of 480 and
// answers each read var with what the test scripts (by default the two
// bytes 01 02). Answers are written out by hand, apart from the code under
// test. Every request is in peer().requests() with its exact bytes.
#include "scriptedpeer.h"

#include <QMutex>
#include <QMutexLocker>

#include <functional>

inline QByteArray s7hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// A TPKT frame of a COTP data TPDU around an S7 PDU, written out by hand.
inline QByteArray s7frame(const QByteArray &pdu)
{
    const int length = 7 + pdu.size();
    return QByteArray("\x03\x00", 2) + char(length >> 8) + char(length & 0xFF) + s7hex("02 F0 80") + pdu;
}

inline QByteArray refBytes(quint16 reference)
{
    return QByteArray(1, char(reference >> 8)) + char(reference & 0xFF);
}

// An S7 device played by the test: confirms the connection, grants a PDU of
// 480 and answers each read var with what the test scripts.
class ScriptedS7
{
public:
    using Reply = std::function<QByteArray(quint16 reference)>;

    explicit ScriptedS7(tarntest::LoopbackAddress &own) : m_peer(own, 102)
    {
        m_peer.setFramer([](const QByteArray &pending) -> int {
            if (pending.size() < 4)
                return 0;
            const int length = (quint8(pending.at(2)) << 8) | quint8(pending.at(3));
            if (length < 4)
                return pending.size(); // out of rule: take it all
            return pending.size() >= length ? length : 0;
        });
        m_peer.setResponder([this](const QByteArray &request) { return respond(request); });
    }
    // The peer's thread answers through this object: stop it before the
    // members it writes to are gone.
    ~ScriptedS7() { m_peer.stop(); }
    bool start() { return m_peer.start(); }
    tarntest::ScriptedPeer &peer() { return m_peer; }

    void setConfirm(const QByteArray &frame)
    {
        QMutexLocker lock(&m_mutex);
        m_confirm = frame;
    }
    void setSetup(const Reply &reply)
    {
        QMutexLocker lock(&m_mutex);
        m_setup = reply;
    }
    void setRead(const Reply &reply)
    {
        QMutexLocker lock(&m_mutex);
        m_read = reply;
    }

private:
    QByteArray respond(const QByteArray &request)
    {
        QMutexLocker lock(&m_mutex);
        if (request.size() >= 6 && quint8(request.at(5)) == 0xE0)
            return m_confirm;
        if (request.size() < 18 || quint8(request.at(7)) != 0x32)
            return QByteArray();
        const quint16 reference = quint16((quint8(request.at(11)) << 8) | quint8(request.at(12)));
        switch (quint8(request.at(17))) {
        case 0xF0:
            return m_setup(reference);
        case 0x04:
            return m_read(reference);
        default:
            return QByteArray();
        }
    }

    tarntest::ScriptedPeer m_peer;
    QMutex m_mutex;
    QByteArray m_confirm = s7hex("03 00 00 16  11 D0 0001 0044 00  C0 01 0A  C1 02 0100  C2 02 0102");
    Reply m_setup = [](quint16 ref) {
        return s7frame(s7hex("32 03 0000") + refBytes(ref) + s7hex("0008 0000 00 00  F0 00 0001 0001 01E0"));
    };
    Reply m_read = [](quint16 ref) {
        return s7frame(s7hex("32 03 0000") + refBytes(ref) + s7hex("0002 0006 00 00  04 01  FF 04 0010 0102"));
    };
};

