#pragma once
// The controller of a Pirrow instance: reads the "IOMaps" point map, makes one
// abSubscription per accepted "Subscription" entry (in map order, its
// children), and polls the readable ones every 1000 ms.
//
// Map entries are refused at reading, with a debug line and a text in
// "Alarms", and the rest still served: a "WordLen" outside DINT, REAL, INT,
// SINT, BOOL and LINT; a "Count" below 1; a "Tagname" that is empty or holds
// other characters than letters, digits, "_", ".", ":", "[", "]" and ","
// (it goes into the attribute string). Elements of other names inside a
// "Subscription" are skipped.
//
// The tags tell the device how each create, read and write went: a failure
// of the link itself (no connection, no gateway, no reply in time) is the
// controller's outage, told once through the LinkOutage given (the plugin's),
// and the next operation that succeeds is its end. A tag that the controller
// refuses (an unknown name, a wrong type) is no outage.
//
// Runs: in the host's event-loop thread.
#include <QList>
#include <QObject>
#include <QString>

class QTimer;
class abSubscription;
namespace tarn {
class LinkOutage;
}

class abdevice : public QObject
{
    Q_OBJECT
public:
    abdevice(QString prefix, QString address, QString cpu, QString cfgFile, unsigned int debug,
             tarn::LinkOutage *outage = nullptr, QObject *parent = nullptr);
    ~abdevice() override;

    const QList<abSubscription *> &tags() const { return abSubs; }
    // Why the point map could not be read (no file, not well-formed, another
    // root), else empty; the device then runs without tags.
    QString mapError() const { return m_mapError; }

    // Element size of a "WordLen" (any case), 0 outside the type table.
    static int elementSize(const QString &wordLen);
    // The tag layer's attribute string of one tag.
    static QString attributes(const QString &address, const QString &cpu, int elementSize, int count,
                              const QString &tagName, unsigned int debug);

    // A tag the layer cannot serve for its family: reported in "Alarms" once
    // per device.
    void reportUnsupported(const QString &tagName, const QString &reason);
    // How an operation of a tag layer call went (its status code): told to
    // the link's outage. A call that returned at once as pending tells nothing.
    void tagResult(int code);
    // Whether a status code means the link to the controller failed.
    static bool isLinkFailure(int code);

signals:
    void SignalReadData();

public slots:
    void timeoutRead();

private:
    void readCfgXml(const QString &path);
    QString m_mapError;
    void addEntry(const QString &tagName, const QString &count, const QString &wordLen, const QString &rw);
    void refuse(const QString &tagName, const QString &why);

    QString prefix;
    QString address;
    QString cpuT;
    unsigned int debugLV = 0;
    QTimer *timerRead = nullptr;
    QList<abSubscription *> abSubs;
    bool m_unsupportedReported = false;
    tarn::LinkOutage *m_outage = nullptr;
};
