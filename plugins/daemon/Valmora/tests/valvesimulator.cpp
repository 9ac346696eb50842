/*
 * Plays the controller side of the valve protocol in tests. The constructor binds a scripted peer
 * to a local port and gives it respond() as the source of replies, which finds the addressed valve
 * and builds the answer, or returns an empty array for silence. The test sets up valves from its
 * own thread while the peer answers from another, so every access to m_valves holds m_mutex.
 */
#include "valvesimulator.h"

#include "loopback.h"

#include <QMutexLocker>
#include <cmath>

using tarntest::ScriptedPeer;

ValveSimulator::ValveSimulator(int remainder) : m_remainder(remainder)
{
    for (int attempt = 0; attempt < 50 && !m_started; ++attempt) {
        quint16 port = tarntest::freePort();
        if (m_remainder >= 0) {
            // Rounds down to a multiple of four and adds the remainder: 50003 with remainder 1
            // becomes 50001. That port was not the one found free, so start() may fail and the
            // loop tries again.
            port = quint16(port - port % 4 + m_remainder);
            if (port < 1024)
                port = quint16(port + 4);
        }
        m_peer.reset(new ScriptedPeer(QHostAddress(QHostAddress::LocalHost), port));
        m_peer->setLineMode(QByteArrayLiteral("\r"));
        m_peer->setResponder([this](const QByteArray &request) { return respond(request); });
        m_started = m_peer->start();
    }
}

QString ValveSimulator::hostText() const
{
    return QStringLiteral("127.0.0.1:%1").arg(m_peer->port());
}

void ValveSimulator::addValve(const QByteArray &address, double position)
{
    QMutexLocker locker(&m_mutex);
    // operator[] adds an unknown address; a known valve keeps its report, muted and acking
    // settings.
    m_valves[address].position = position;
}

void ValveSimulator::setPosition(const QByteArray &address, double position)
{
    addValve(address, position);
}

double ValveSimulator::position(const QByteArray &address) const
{
    QMutexLocker locker(&m_mutex);
    // An unknown address reads as 0.0 and is not added.
    return m_valves.value(address).position;
}

void ValveSimulator::setReport(const QByteArray &address, const QByteArray &reply)
{
    QMutexLocker locker(&m_mutex);
    m_valves[address].report = reply;
}

void ValveSimulator::setMuted(const QByteArray &address, bool muted)
{
    QMutexLocker locker(&m_mutex);
    m_valves[address].muted = muted;
}

void ValveSimulator::setAcking(const QByteArray &address, bool acking)
{
    QMutexLocker locker(&m_mutex);
    m_valves[address].acking = acking;
}

QVector<QByteArray> ValveSimulator::texts(const QByteArray &prefix) const
{
    QVector<QByteArray> found;
    for (const ScriptedPeer::Request &r : m_peer->requests(prefix))
        found << r.text;
    return found;
}

QByteArray ValveSimulator::respond(const QByteArray &request)
{
    // "[Dxx:VERB...]"
    if (!request.startsWith('[') || !request.endsWith(']'))
        return QByteArray();
    const QByteArray body = request.mid(1, request.size() - 2);
    const int colon = body.indexOf(':');
    if (colon < 0)
        return QByteArray();
    const QByteArray address = body.left(colon);
    const QByteArray verb = body.mid(colon + 1);

    QMutexLocker locker(&m_mutex);
    auto valve = m_valves.find(address);
    if (valve == m_valves.end() || valve->muted)
        return QByteArray();
    const QByteArray ack = "[" + address + ":ACK]\n";

    if (verb == "STATUS") {
        if (!valve->report.isEmpty())
            return valve->report;
        // Rounding keeps 12.3 at 123 tenths even if the product falls just short. The sign takes
        // one of the four places, so -2.5 pads 25 to three digits.
        const qlonglong tenths = qlonglong(std::llround(valve->position * 10.0));
        const QByteArray digits = QByteArray::number(tenths < 0 ? -tenths : tenths).rightJustified(tenths < 0 ? 3 : 4, '0');
        return "[" + address + ":POSITION:" + (tenths < 0 ? "-" : "") + digits + "]\n";
    }
    if (verb.startsWith("SET POINT:")) {
        bool ok = false;
        const int tenths = verb.mid(10).toInt(&ok);
        // The position moves even when the valve does not acknowledge, and a number that does not
        // parse is still acknowledged.
        if (ok)
            valve->position = tenths / 10.0;
        return valve->acking ? ack : QByteArray();
    }
    if (verb == "EDGE" || verb == "SetADC500" || verb == "SETUP:ON" || verb == "SETUP:OFF" || verb.startsWith("ADDRESS:"))
        return valve->acking ? ack : QByteArray();
    return QByteArray();
}
