/*
 * Plays an I/O module that answers short text commands ending in a carriage return. ScriptedPeer
 * hands each request to respond(), which checks the address and then chooses the answer by lead
 * character and model number. Tests preset inputs, analog values and read-back texts through the
 * setters, while commands change the outputs and read-backs. One mutex guards this state and the
 * model.
 */
#include "modulesimulator.h"

#include <QMutexLocker>

using tarntest::ScriptedPeer;

ModuleSimulator::ModuleSimulator(int model, const QByteArray &address) : m_address(address), m_model(model)
{
    m_peer.setLineMode(QByteArrayLiteral("\r"));
    m_peer.setResponder([this](const QByteArray &request) { return respond(request); });
}

QString ModuleSimulator::moduleLine() const
{
    return QStringLiteral("127.0.0.1:%1").arg(m_peer.port());
}

void ModuleSimulator::setModel(int model)
{
    QMutexLocker locker(&m_mutex);
    m_model = model;
}

void ModuleSimulator::setInputs(quint16 bits)
{
    QMutexLocker locker(&m_mutex);
    m_inputs = bits;
}

void ModuleSimulator::setAnalogInput(int channel, double value)
{
    QMutexLocker locker(&m_mutex);
    m_analog[channel] = value;
}

void ModuleSimulator::setReadBack(int channel, const QByteArray &text)
{
    QMutexLocker locker(&m_mutex);
    m_readBack[channel] = text;
}

quint16 ModuleSimulator::outputs() const
{
    QMutexLocker locker(&m_mutex);
    return m_outputs;
}

namespace {
// The digit count is a minimum: 0x1F with 4 digits gives "001F", but a longer value is not cut, so
// callers mask to a byte where they ask for 2.
QByteArray hex(unsigned value, int digits)
{
    return QByteArray::number(value, 16).toUpper().rightJustified(digits, '0');
}
} // namespace

QByteArray ModuleSimulator::respond(const QByteArray &request)
{
    QMutexLocker locker(&m_mutex);
    // With address "01", "$01M" splits into kind '$' and rest "M". A short request or another
    // address gets an empty answer, not the "?" reply.
    if (request.size() < 3 || request.mid(1, 2) != m_address)
        return QByteArray();
    const char kind = request.at(0);
    const QByteArray rest = request.mid(3);
    const QByteArray ok = QByteArrayLiteral(">\r");
    const QByteArray invalid = "?" + m_address + "\r";

    if (kind == '$' && rest == "M")
        return "!" + m_address + "ZA-" + QByteArray::number(m_model) + "\r";

    if (kind == '@' && rest.isEmpty()) {
        switch (m_model) {
        case 588:
        case 538:
            // Outputs come before inputs: outputs 0x05 and inputs 0xA0 read as ">05A0".
            return ">" + hex(m_outputs & 0xFFu, 2) + hex(m_inputs & 0xFFu, 2) + "\r";
        case 516:
            return ">" + hex(m_inputs, 4) + "\r";
        case 527:
            return ">" + hex(m_outputs, 4) + "\r";
        default:
            return invalid;
        }
    }

    // This model is answered completely here and never reaches the '#' branches below.
    if (m_model == 560) {
        if (kind == '$' && rest.size() == 2 && rest.at(0) == '6' && rest.at(1) >= '0' && rest.at(1) <= '3')
            return "!" + m_address + m_readBack[rest.at(1) - '0'] + "\r";
        if (kind == '#' && rest.size() > 1 && rest.at(0) >= '0' && rest.at(0) <= '3') {
            bool number = false;
            rest.mid(1).toDouble(&number);
            if (!number)
                return invalid;
            const double value = rest.mid(1).toDouble();
            // A negative number brings its own sign: 2 is stored as "+2.000", -1.5 as "-1.500".
            m_readBack[rest.at(0) - '0'] = (value >= 0 ? "+" : "") + QByteArray::number(value, 'f', 3);
            return ok;
        }
        return invalid;
    }

    if (kind == '#' && m_model == 549 && rest.size() == 1 && rest.at(0) >= '0' && rest.at(0) <= '7') {
        const double value = m_analog[rest.at(0) - '0'];
        // Width 7 includes the sign and is filled with zeros, so 1.5 becomes "+01.500".
        return ">" + QString::asprintf("%+07.3f", value).toLatin1() + "\r";
    }

    if (kind == '#' && rest.size() == 4 && (m_model == 588 || m_model == 538 || m_model == 527)) {
        bool number = false;
        const unsigned byte = rest.mid(2).toUInt(&number, 16);
        if (!number)
            return invalid;
        // Only the addressed byte changes. With outputs 0x1234, "00A5" gives 0x12A5 and "0BFF"
        // gives 0xFF34, the latter on model 527 alone.
        if (rest.startsWith("00"))
            m_outputs = quint16((m_outputs & 0xFF00u) | byte);
        else if (rest.startsWith("0B") && m_model == 527)
            m_outputs = quint16((m_outputs & 0x00FFu) | (byte << 8));
        else
            return invalid;
        return ok;
    }
    return invalid;
}
