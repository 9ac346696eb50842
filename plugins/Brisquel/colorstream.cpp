/*
 * Turns method calls into the instrument's text datagrams and its reply datagrams back into an id
 * and a content string. The set methods format their argument, first limiting or refusing it where
 * it has a range, and the query methods go through SendQuery; both end in sendCommand, the one
 * place that writes to the socket. Replies enter through slotReadPendingDatagams, pass a sender
 * check and a form check, and reach the subclass through ReceiveData. Both directions depend on
 * m_usable, settled in the constructor, and share the timer m_replyDue, which a query starts and a
 * valid reply stops.
 */
#include "colorstream.h"
#include "linkoutage.h"

#include <QStringList>
#include <QTimer>

#include <cmath>

namespace {

// The gaps count: 207, 271, 303 and 311 to 319 are no queries. An id missing here is refused by
// SendQuery and starts no reply timer in sendCommand.
bool isQueryId(int id)
{
    return (id >= 201 && id <= 206) || id == 208 || (id >= 261 && id <= 270) || id == 272 || id == 301
           || id == 302 || (id >= 304 && id <= 310) || id == 320;
}

} // namespace

ColorStream::ColorStream(int local_port, QString remote_ip, int remote_port, QObject *parent)
    : QUdpSocket(parent), localPort(local_port), remoteIp(remote_ip), remotePort(remote_port)
{
    // A host name would need a look-up, and a fallback address could be a
    // different program: only a numeric address is taken.
    if (!remoteAddr.setAddress(remoteIp.trimmed())) {
        // A refused address also skips the bind below, so such a link takes no local port.
        remoteAddr.clear();
        m_linkError = QStringLiteral("the instrument address \"%1\" is not a numeric address").arg(remoteIp);
    } else if (!bind(QHostAddress(QHostAddress::Any), quint16(localPort))) {
        m_linkError = QStringLiteral("the local UDP port %1 cannot be bound: %2").arg(localPort).arg(errorString());
    }
    // Settled once: a port that becomes free later does not revive the link, a new object is
    // needed.
    m_usable = m_linkError.isEmpty();
    connect(this, &QUdpSocket::readyRead, this, &ColorStream::slotReadPendingDatagams);
    m_replyDue = new QTimer(this);
    m_replyDue->setSingleShot(true);
    m_replyDue->setInterval(ReplyDueMs);
    // Before tellOutages() there is no m_outage and the timeout passes untold. The timer is single
    // shot, so only a later query starts it again.
    connect(m_replyDue, &QTimer::timeout, this, [this] {
        if (m_outage)
            m_outage->lost(QStringLiteral("no reply to the query C%1 within %2 ms").arg(m_dueQuery).arg(ReplyDueMs));
    });
}

// Defined here because the header only declares LinkOutage, and unique_ptr needs the complete type
// to delete it.
ColorStream::~ColorStream() = default;

void ColorStream::tellOutages(const tarn::PluginStatus &status, const QString &instanceName)
{
    m_outage = std::make_unique<tarn::LinkOutage>(
        status, instanceName, QStringLiteral("the instrument at %1:%2").arg(remoteIp).arg(remotePort), 0);
}

void ColorStream::sendCommand(const QString &text)
{
    if (!m_usable)
        return;
    writeDatagram(text.toLatin1(), remoteAddr, quint16(remotePort));
    const QByteArray command = text.toLatin1();
    const int id = GetCommandID(command);
    // A running timer is not restarted, so the time counts from the oldest query since the last
    // reply. When 18 queries go out in a row, C201 starts it and the text names C201, not C208.
    if (!command.contains(';') && isQueryId(id) && !m_replyDue->isActive()) {
        m_dueQuery = id;
        m_replyDue->start();
    }
}

void ColorStream::QueryAllParameters()
{
    static const int ids[] = {201, 202, 203, 204, 205, 206, 261, 262, 263, 264, 265, 266, 267, 268, 269, 270, 272, 208};
    for (int id : ids)
        SendQuery(id);
}

bool ColorStream::SendQuery(int cmdID)
{
    if (!isQueryId(cmdID))
        return false;
    sendCommand(QStringLiteral("C%1").arg(cmdID));
    return true;
}

void ColorStream::SetStreamMode(bool on)
{
    sendCommand(on ? QStringLiteral("C101;1") : QStringLiteral("C101;0"));
}

void ColorStream::SetStreamModeCfg(unsigned mode)
{
    if (mode == 0)
        mode = 1;
    if (mode > 3)
        mode = 3;
    sendCommand(QString::asprintf("C102;%u", mode));
}

void ColorStream::AutoFindBestIntegrationTime(unsigned limit)
{
    sendCommand(QString::asprintf("C103;%05u", limit));
}

void ColorStream::SetVisibleLight(bool on)
{
    sendCommand(on ? QStringLiteral("C104;1") : QStringLiteral("C104;0"));
}

void ColorStream::SetUVLight(bool on)
{
    sendCommand(on ? QStringLiteral("C105;1") : QStringLiteral("C105;0"));
}

void ColorStream::SetIntegrationTime(unsigned interval)
{
    interval = qBound(10u, interval, 65535u);
    sendCommand(QString::asprintf("C106;%05u", interval));
}

void ColorStream::DoCalibration()
{
    sendCommand(QStringLiteral("C107"));
}

void ColorStream::SetIpAddress(QString addr)
{
    // A wrong address would leave the instrument out of reach: only four
    // decimal parts of 0 to 255 go out.
    const QStringList parts = addr.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return;
    int value[4];
    for (int i = 0; i < 4; ++i) {
        const QString &part = parts.at(i);
        // The split keeps empty parts, so "1..3.4" has four and is stopped here. The limit of
        // three characters also keeps toInt() far from an overflow.
        if (part.isEmpty() || part.size() > 3)
            return;
        for (QChar c : part) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return;
        }
        value[i] = part.toInt();
        if (value[i] > 255)
            return;
    }
    sendCommand(QString::asprintf("C161;%03d.%03d.%03d.%03d", value[0], value[1], value[2], value[3]));
}

void ColorStream::SetPortNumber(unsigned port)
{
    if (port > 65535u)
        port = 65535u;
    sendCommand(QString::asprintf("C162;%05u", port));
}

void ColorStream::SetLightRefMeasFreq(unsigned freq)
{
    // Out of range is refused here, not limited: 0 and 4 to 999 go out, 2 and 1000 send nothing.
    if (freq != 0 && (freq < 4 || freq > 999))
        return;
    sendCommand(QString::asprintf("C163;%03u", freq));
}

void ColorStream::SetIntegrationTimeLightFeedback(unsigned time)
{
    time = qBound(10u, time, 65535u);
    sendCommand(QString::asprintf("C164;%05u", time));
}

void ColorStream::DoLightFeedbackCalibration()
{
    sendCommand(QStringLiteral("C165;165"));
}

void ColorStream::SetLightFeedbackCorrection(bool on)
{
    sendCommand(on ? QStringLiteral("C166;1") : QStringLiteral("C166;0"));
}

void ColorStream::SetLightFeedbackCorrectionShift(int shift)
{
    shift = qBound(-20, shift, 20);
    // The width of three includes the sign, which is always printed: 5 gives "+05" and -7 gives
    // "-07".
    sendCommand(QString::asprintf("C167;%+03d", shift));
}

void ColorStream::SetTeachCommandAdGoal(unsigned ad)
{
    ad = qBound(10000u, ad, 65535u);
    sendCommand(QString::asprintf("C168;%05u", ad));
}

void ColorStream::SetD65DaylightCurve(ZentVArray varray)
{
    if (varray.size() != 113)
        return;
    // The width of six includes the decimal point, so 12.5 becomes ";012.50" and, after the
    // conversion, ";012,50".
    sendCommand(QStringLiteral("C169") + ZentVArray2QString(varray, QStringLiteral(";%06.2f"), 0, 500));
}

void ColorStream::SetWhiteLight8LedPwmValues(ZentVArray varray)
{
    if (varray.size() != 4)
        return;
    sendCommand(QStringLiteral("C170") + ZentVArray2QString(varray, QStringLiteral(";%07.3f"), 0, 200.999f));
}

void ColorStream::CancelTeach()
{
    sendCommand(QStringLiteral("C171"));
}

void ColorStream::SetWhiteTileReflectionCurve(ZentVArray varray)
{
    if (varray.size() != 113)
        return;
    sendCommand(QStringLiteral("C172") + ZentVArray2QString(varray, QStringLiteral(";%6.5f"), 0, 1));
}

void ColorStream::GetStreamMode() { SendQuery(201); }
void ColorStream::GetStreamModeCfg() { SendQuery(202); }
void ColorStream::GetTeachLimitReadyStatus() { SendQuery(203); }
void ColorStream::GetVisibleLight() { SendQuery(204); }
void ColorStream::GetUVLight() { SendQuery(205); }
void ColorStream::GetIntegrationTime() { SendQuery(206); }
void ColorStream::GetHighestADValueOfLastMeasurement() { SendQuery(208); }
void ColorStream::GetIpAddress() { SendQuery(261); }
void ColorStream::GetPortNumber() { SendQuery(262); }
void ColorStream::GetLightRefMeasFrq() { SendQuery(263); }
void ColorStream::GetIntegrationTimeLightFeedback() { SendQuery(264); }
void ColorStream::GetDoLightFeedbackCalibrationStatus() { SendQuery(265); }
void ColorStream::GetLightFeedbackCorrection() { SendQuery(266); }
void ColorStream::GetLightFeedbackCorrectionShift() { SendQuery(267); }
void ColorStream::GetTeachCommandAdGoal() { SendQuery(268); }
void ColorStream::GetD65DayLightCurve() { SendQuery(269); }
void ColorStream::GetWhiteLight8LedPwmValues() { SendQuery(270); }
void ColorStream::GetWhiteTileReflectionCurve() { SendQuery(272); }
void ColorStream::GetColorValue() { SendQuery(301); }
void ColorStream::GetSpectrumOfObject() { SendQuery(302); }
void ColorStream::GetPixelWaveLengthsOfObjectSpectro() { SendQuery(304); }
void ColorStream::GetPixelWaveLengthsOfLightFeedbackSpectro() { SendQuery(305); }
void ColorStream::GetSpectrumOfObject_raw() { SendQuery(306); }
void ColorStream::GetSpectrumOfLightFeedback_raw() { SendQuery(307); }
void ColorStream::GetX9InstrumentSerialNumber() { SendQuery(308); }
void ColorStream::GetX9InstrumentFirmwareVersion() { SendQuery(309); }
void ColorStream::GetCurrentFeedbackCorrectionFactor() { SendQuery(310); }
void ColorStream::GetX9TemperatureCelsius() { SendQuery(320); }

QString ColorStream::ZentVArray2QString(ZentVArray &varray, QString format, float min, float max)
{
    const QByteArray pattern = format.toLatin1();
    QString text;
    for (int i = 0; i < varray.size(); ++i) {
        bool ok = false;
        // NaN has to be caught before the limits: it compares false with both, would pass them
        // unchanged and be printed as "nan".
        float value = varray.at(i).toFloat(&ok);
        // No number, NaN included, counts as 0.
        if (!ok || std::isnan(value))
            value = 0;
        if (value > max)
            value = max;
        if (value < min)
            value = min;
        text += QString::asprintf(pattern.constData(), double(value));
    }
    // Fields are separated by ";", so the decimal points are the only dots in the text.
    text.replace(QLatin1Char('.'), QLatin1Char(','));
    return text;
}

void ColorStream::slotReadPendingDatagams()
{
    while (hasPendingDatagrams()) {
        QByteArray datagram;
        datagram.resize(int(qMax<qint64>(pendingDatagramSize(), 0)));
        QHostAddress sender;
        const qint64 read = readDatagram(datagram.data(), datagram.size(), &sender);
        if (read < 0)
            continue;
        datagram.resize(int(read));
        if (!m_usable || !sender.isEqual(remoteAddr, QHostAddress::ConvertV4MappedToIPv4))
            continue;
        ProcessTheDatagram(datagram);
    }
}

void ColorStream::ProcessTheDatagram(const QByteArray &datagram)
{
    if (!IsCommandValid(datagram))
        return;
    // Any valid reply ends the wait, whichever query it belongs to. The outage is ended before
    // ReceiveData, so the subclass handles the content with the link already told as back.
    m_replyDue->stop();
    if (m_outage)
        m_outage->back();
    ReceiveData(GetCommandID(datagram), GetCommandContent(datagram));
}

bool ColorStream::IsCommandValid(const QByteArray &data)
{
    return !data.isEmpty() && data.at(0) == 'C';
}

// Serves replies and outgoing commands alike. "C301;1.5" gives 301; "C12;1" gives 0, since its
// third character is no digit, and 0 is no query id.
int ColorStream::GetCommandID(const QByteArray &data)
{
    const QByteArray digits = data.mid(1, 3);
    if (digits.isEmpty())
        return 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return 0;
    }
    return digits.toInt();
}

QString ColorStream::GetCommandContent(const QByteArray &data)
{
    // Four characters of id and one separator, whatever it is, come before the content:
    // "C301;1.5;2;3" gives "1.5;2;3", and "C301;" gives a null string.
    if (data.size() <= 5)
        return QString();
    return QString::fromUtf8(data.mid(5));
}
