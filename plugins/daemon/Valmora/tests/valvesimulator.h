#pragma once
// A valve controller endpoint for tests: a scripted peer (testsupport) in
// line mode on 127.0.0.1 that answers the bracketed valve commands for the
// valves it holds, by address, keeping each valve's position.
//
//   ValveSimulator controller(1);                 // a port with remainder 1 modulo 4
//   QVERIFY(controller.start());                  // it listens
//   controller.addValve("D05", 12.3);
//   ... "<Host>" + controller.hostText() + "</Host>" ...
//   controller.setAcking("D05", false);            // commands of D05 get no ACK
//   QVERIFY(controller.peer().waitForRequests("[D05:STATUS]", 2));
//
// Replies (every one ends with a line feed):
//   [Dxx:STATUS]            -> [Dxx:POSITION:dddd], the position in tenths, four
//                              digits ("-025" for -2.5), or the text of setReport()
//   [Dxx:SET POINT:n]       -> the position becomes n / 10; [Dxx:ACK]
//   [Dxx:EDGE], [Dxx:SetADC500], [Dxx:SETUP:ON], [Dxx:SETUP:OFF],
//   [Dxx:ADDRESS:n]         -> [Dxx:ACK]
// A muted valve answers nothing; one that does not acknowledge answers STATUS
// only; commands for an address the simulator does not hold get no reply.
// Faults, late replies, dropped links and the request log with times come
// from peer().
#include "scriptedpeer.h"

#include <QHash>
#include <QMutex>
#include <QString>
#include <memory>

class ValveSimulator
{
public:
    // Listens at once on a free port; remainder: the port's remainder
    // modulo 4, -1 for any.
    explicit ValveSimulator(int remainder = -1);
    // The peer's thread answers through this object: stop it before the
    // members it writes to are gone.
    ~ValveSimulator()
    {
        if (m_peer)
            m_peer->stop();
    }

    // Whether it listens (false when no port could be had).
    bool start() const { return m_started; }
    tarntest::ScriptedPeer &peer() { return *m_peer; }
    quint16 port() const { return m_peer->port(); }
    // "127.0.0.1:<port>", the group's Host text.
    QString hostText() const;

    void addValve(const QByteArray &address, double position);
    void setPosition(const QByteArray &address, double position);
    double position(const QByteArray &address) const;
    // The whole reply to STATUS in place of the position (empty: the position again).
    void setReport(const QByteArray &address, const QByteArray &reply);
    void setMuted(const QByteArray &address, bool muted);
    void setAcking(const QByteArray &address, bool acking);

    // The request texts (without the carriage return) whose text starts with prefix.
    QVector<QByteArray> texts(const QByteArray &prefix = QByteArray()) const;

private:
    struct Valve
    {
        double position = 0.0;
        QByteArray report;
        bool muted = false;
        bool acking = true;
    };
    QByteArray respond(const QByteArray &request);

    int m_remainder;
    bool m_started = false;
    std::unique_ptr<tarntest::ScriptedPeer> m_peer;
    mutable QMutex m_mutex;
    QHash<QByteArray, Valve> m_valves;
};
