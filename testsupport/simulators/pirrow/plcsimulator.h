#pragma once
// An Allen-Bradley controller for tests: a scripted peer (testsupport) that
// speaks EtherNet/IP explicit messaging on its own 127.0.0.N at port 44818
// (start() draws another address while the port is taken there), written
// from the protocol apart from the layer under test.
//
//   LoopbackAddress own;
//   PlcSimulator plc(own);
//   plc.addTag("Speed", PlcSimulator::Dint, 10);          // zero values
//   plc.setDint("Speed", 3, 1234);
//   QVERIFY(plc.start());
//   ... "gateway=" + plc.gateway() ...
//   QCOMPARE(plc.count(PlcSimulator::ReadTag), 1);
//   plc.setFault(PlcSimulator::Fault::WrongType);          // next read replies
//   plc.restart();                                          // links dropped, sessions forgotten
//
// It serves RegisterSession, UnRegisterSession and SendRRData (a null
// address item and an unconnected data item); in the data item Read Tag,
// Read Tag Fragmented, Write Tag, Write Tag Fragmented on symbolic paths
// (dotted names against the table, one "[n]" element index), and Get
// Attribute All of the Identity object. A controller on a backplane
// ("lgx", the default) takes them only inside an Unconnected Send along the
// route 1,0 (port 1, slot 0) and refuses any other route; an unrouted one
// (setRouted(false), "micro800") takes them only as they are. Read replies
// carry at most replyLimit() data bytes (whole elements) and say "partial
// transfer" when more follow.
//
// Every request is logged (command, service, routed or not, tag, elements,
// offset, data) with the session it named.
#include "scriptedpeer.h"

#include <QHostAddress>
#include <QMap>
#include <QMutex>
#include <QVector>

class PlcSimulator
{
public:
    enum Type : quint16 { Bool = 0xC1, Sint = 0xC2, Int = 0xC3, Dint = 0xC4, Lint = 0xC5, Real = 0xCA };
    enum Service : quint8 {
        GetAttributeAll = 0x01,
        ReadTag = 0x4C,
        WriteTag = 0x4D,
        ReadTagFragmented = 0x52,
        WriteTagFragmented = 0x53,
    };
    enum Command : quint16 { RegisterSession = 0x65, UnRegisterSession = 0x66, SendRRData = 0x6F };

    // Faults of the replies to SendRRData (Mute: of every request, the
    // RegisterSession included).
    enum class Fault {
        None,
        Mute,            // no reply at all
        ShortData,       // a read reply one element short
        LongData,        // a read reply one element long
        WrongType,       // a read reply with another type code of the same size (INT for SINT... DINT<->REAL)
        WrongSession,    // the reply names another session handle
        OversizedLength, // the data item announces 100 bytes more than the frame holds
        ErrorStatus,     // CIP general status errorStatus() in place of the reply
    };

    struct Request
    {
        quint16 command = 0;
        quint32 session = 0;
        quint8 service = 0;    // of the tag service (inside an Unconnected Send when routed)
        bool routed = false;
        QByteArray route;      // the route of an Unconnected Send
        QString tag;           // dotted symbol names, "[n]" for an element index
        int elements = 0;
        quint32 offset = 0;
        quint16 type = 0;      // of a write
        QByteArray data;       // of a write
    };

    // own outlives the simulator; its address is the controller's once
    // started.
    explicit PlcSimulator(tarntest::LoopbackAddress &own, quint16 port = 44818);
    // The peer's thread answers through this object: stop it before the
    // members it writes to are gone.
    ~PlcSimulator() { m_peer.stop(); }

    bool start() { return m_peer.start(); }
    tarntest::ScriptedPeer &peer() { return m_peer; }
    // "127.0.0.N" (with ":port" when not 44818), for the gateway attribute;
    // known once started.
    QString gateway() const;

    void setRouted(bool routed);
    void setReplyLimit(int bytes);
    int replyLimit() const;

    void addTag(const QString &name, Type type, int count);
    void setBytes(const QString &name, const QByteArray &bytes);
    QByteArray bytes(const QString &name) const;
    void setDint(const QString &name, int index, qint32 value);
    qint32 dint(const QString &name, int index) const;

    // The fault of the next times SendRRData replies (-1: until cleared);
    // with a service, only of the replies to that tag service.
    void setFault(Fault fault, int times = -1, quint8 service = 0);
    void clearFault() { setFault(Fault::None); }
    void setErrorStatus(quint8 status);
    // Drops every link and forgets every session, as a controller that was
    // restarted; the listener stays.
    void restart();

    QVector<Request> requests() const;
    // Requests of a command (SendRRData: of a tag service too, 0 for any).
    int count(quint8 service) const;
    int registrations() const;
    void clearRequests();

private:
    struct Tag
    {
        Type type = Dint;
        int count = 0;
        QByteArray bytes;
    };

    QByteArray respond(const QByteArray &frame);
    QByteArray serve(const QByteArray &cip, Request &logged, bool routedOuter);
    QByteArray tagService(quint8 service, const QByteArray &path, const QByteArray &data, Request &logged);
    QByteArray identity() const;
    bool takeFault(Fault kind);

    tarntest::ScriptedPeer m_peer;
    mutable QMutex m_mutex;
    QMap<QString, Tag> m_tags;
    bool m_routed = true;
    int m_replyLimit = 480;
    Fault m_fault = Fault::None;
    int m_faultTimes = 0;
    quint8 m_faultService = 0;
    quint8 m_currentService = 0; // of the request being answered
    quint8 m_errorStatus = 0x0F;
    quint32 m_nextSession = 0x0100;
    QVector<quint32> m_sessions;
    QVector<Request> m_requests;
};
