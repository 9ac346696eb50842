#pragma once
// The UDP link to one colour spectrophotometer. Every command is one
// datagram "C<id>[;<argument>]" (ASCII, no line end) sent to the instrument's
// address and port; every reply datagram "C<id><sep><content>" from the
// instrument's address reaches ReceiveData with its id and content. The link
// never waits for a reply and keeps no record of what it sent.
//
// The instrument address must be a numeric IPv4 or IPv6 address and the local
// port must bind; otherwise the link is not usable: linkError() says why and
// no command goes out. Datagrams from any other address are dropped.
//
// With tellOutages(), a query that has no reply datagram from the instrument
// within ReplyDueMs is told once in "Errors" as an outage, and the next reply
// once in "Messages" (tarn::LinkOutage); nothing is sent again by itself.
//
// Thread: the thread that makes it; replies are read by its event loop. See
// docs/brisquel.md for the commands and their argument limits.
#include "zentvarray.h"

#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <QUdpSocket>

#include <memory>

class QTimer;
namespace tarn {
class LinkOutage;
class PluginStatus;
}

class ColorStream : public QUdpSocket
{
    Q_OBJECT
public:
    // Binds to local_port on every local address (0: a port the system
    // chooses) and sends to remote_ip at the low 16 bits of remote_port.
    ColorStream(int local_port, QString remote_ip, int remote_port, QObject *parent = nullptr);
    ~ColorStream() override;
    static constexpr int ReplyDueMs = 3000;
    // Tells the instrument's outages with the plugin's texts for the
    // instance; status must outlive the link.
    void tellOutages(const tarn::PluginStatus &status, const QString &instanceName);

    // Called once per valid reply datagram from the instrument, in arrival order.
    virtual void ReceiveData(int cmdID, const QString &cmdContent) = 0;

    // False when the address did not parse or the port did not bind.
    bool isUsable() const { return m_usable; }
    QString linkError() const { return m_linkError; }
    QString getRemoteIp() const { return remoteIp; }

    // The 18 setting queries, 201 ... 272 and 208 last.
    void QueryAllParameters();

    // Set commands and actions.
    void SetStreamMode(bool on);
    void SetStreamModeCfg(unsigned mode);
    void AutoFindBestIntegrationTime(unsigned limit);
    void SetVisibleLight(bool on);
    void SetUVLight(bool on);
    void SetIntegrationTime(unsigned interval);
    void DoCalibration();
    // Only a dotted IPv4 address: four decimal parts, each 0 to 255.
    void SetIpAddress(QString addr);
    void SetPortNumber(unsigned port);
    void SetLightRefMeasFreq(unsigned freq);
    void SetIntegrationTimeLightFeedback(unsigned time);
    void DoLightFeedbackCalibration();
    void SetLightFeedbackCorrection(bool on);
    void SetLightFeedbackCorrectionShift(int shift);
    void SetTeachCommandAdGoal(unsigned ad);
    void SetD65DaylightCurve(ZentVArray varray);
    void SetWhiteLight8LedPwmValues(ZentVArray varray);
    void CancelTeach();
    void SetWhiteTileReflectionCurve(ZentVArray varray);

    // Queries.
    void GetStreamMode();
    void GetStreamModeCfg();
    void GetTeachLimitReadyStatus();
    void GetVisibleLight();
    void GetUVLight();
    void GetIntegrationTime();
    void GetHighestADValueOfLastMeasurement();
    void GetIpAddress();
    void GetPortNumber();
    void GetLightRefMeasFrq();
    void GetIntegrationTimeLightFeedback();
    void GetDoLightFeedbackCalibrationStatus();
    void GetLightFeedbackCorrection();
    void GetLightFeedbackCorrectionShift();
    void GetTeachCommandAdGoal();
    void GetD65DayLightCurve();
    void GetWhiteLight8LedPwmValues();
    void GetWhiteTileReflectionCurve();
    void GetColorValue();
    void GetSpectrumOfObject();
    void GetPixelWaveLengthsOfObjectSpectro();
    void GetPixelWaveLengthsOfLightFeedbackSpectro();
    void GetSpectrumOfObject_raw();
    void GetSpectrumOfLightFeedback_raw();
    void GetX9InstrumentSerialNumber();
    void GetX9InstrumentFirmwareVersion();
    void GetCurrentFeedbackCorrectionFactor();
    void GetX9TemperatureCelsius();
    // The query of that id ("C<id>"); false for an id that is no query.
    bool SendQuery(int cmdID);

    // The argument text of an array command: each value as a float (0 when
    // it is no number), limited to [min, max], printed with format (which
    // begins with ";"), and every "." made a ",".
    static QString ZentVArray2QString(ZentVArray &varray, QString format, float min, float max);

    // The reply path.
    void ProcessTheDatagram(const QByteArray &datagram);
    static bool IsCommandValid(const QByteArray &data);
    static int GetCommandID(const QByteArray &data);
    static QString GetCommandContent(const QByteArray &data);

public slots:
    void slotReadPendingDatagams();

protected:
    // Sends the command text as one datagram (nothing when the link is not usable).
    void sendCommand(const QString &text);

private:
    int localPort;
    QString remoteIp;
    int remotePort;
    QHostAddress remoteAddr;
    bool m_usable = false;
    QString m_linkError;
    std::unique_ptr<tarn::LinkOutage> m_outage;
    QTimer *m_replyDue = nullptr; // runs from a query until a reply comes
    int m_dueQuery = 0;           // the query it runs for
};
