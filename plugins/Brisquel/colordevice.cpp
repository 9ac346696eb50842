/*
 * Links the instrument's numbered commands to named publications. InitTags() makes up to three
 * items for a quantity: a setpoint that sends a value, a query flag that asks for one and a
 * feedback that shows the reply. A change of a setpoint or flag reaches SlotNamedEventOccured(),
 * which finds its command number in parameters, and dispatch() calls the method for that number.
 * Replies enter at ReceiveData(), which finds the feedback by reply number and publishes the
 * converted text.
 */
#include "colordevice.h"
#include "subscription.h"

#include <QStringList>

#include <cmath>
#include <limits>

namespace {

const QVariant kLocal(QStringLiteral("local"));

ZentVArray filled(int size, const QVariant &value)
{
    ZentVArray array(size);
    for (int i = 0; i < size; ++i)
        array[i] = value;
    return array;
}

// A value as a whole number (rounded), saturated to 64 bits; 0 when it is no
// number.
qint64 wholeNumber(const QVariant &value)
{
    bool ok = false;
    switch (int(value.userType())) {
    case QMetaType::Double:
    case QMetaType::Float:
        break;
    // toLongLong() would turn a value above the signed range negative, so it is capped here.
    case QMetaType::ULongLong: {
        const qulonglong u = value.toULongLong();
        return u > qulonglong(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max() : qint64(u);
    }
    default: {
        const qlonglong whole = value.toLongLong(&ok);
        if (ok)
            return whole;
        break;
    }
    }
    const double d = value.toDouble(&ok);
    if (!ok || std::isnan(d))
        return 0;
    // llround() has no defined result outside 64 bits. 9.2e18 lies just under the limit of about
    // 9.223e18, so what passes both tests can be rounded.
    if (d >= 9.2e18)
        return std::numeric_limits<qint64>::max();
    if (d <= -9.2e18)
        return std::numeric_limits<qint64>::min();
    return qint64(std::llround(d));
}

// Caps only the upper end; n must not be negative. dispatch() returns or puts 0 for a negative
// value before calling.
unsigned asUnsigned(qint64 n)
{
    return n > qint64(std::numeric_limits<unsigned>::max()) ? std::numeric_limits<unsigned>::max() : unsigned(n);
}

int asInt(qint64 n)
{
    return int(qBound<qint64>(std::numeric_limits<int>::min(), n, std::numeric_limits<int>::max()));
}

} // namespace

ColorDevice::ColorDevice(QString prfx, int local_port, QString remote_ip, int remote_port, QObject *parent)
    : ColorStream(local_port, remote_ip, remote_port, parent), prefix(prfx)
{
    // The items come first: ReceiveData() drops a reply whose number has no feedback yet.
    InitTags();
    QueryAllParameters();
}

ColorDevice::~ColorDevice()
{
    ClearTags();
}

void ColorDevice::InitTags()
{
    subCmdState = new Subscription(prefix + QStringLiteral("CommandState"));
    // CommandState goes from "null" to "Sent" when a known item was handled, and to "ReplyOK" when
    // a reply was published.
    subCmdState->Update(QVariant(QStringLiteral("null")), 0, kLocal);
    subQueryAllParameters = new Subscription(prefix + QStringLiteral("QueryAllParameters"));
    subQueryAllParameters->Update(QVariant(false), 0, kLocal);
    connect(subQueryAllParameters, &Subscription::SignalNamedEventOccured, this, &ColorDevice::SlotNamedEventOccured);

    const QVariant off(false);
    const QVariant zeroF(float(0));
    const QVariant zeroI(int(0));
    // The first number is the setpoint's command, the second both the query for the value and the
    // number its reply carries. So 106 and 206 give IntegrationTime.setpoint, .query and .feedback
    // behind the prefix. A new number without its own case is taken as a query by dispatch() and
    // as a float array by ReceiveData().
    AddSettingSingleTag(101, 201, QStringLiteral("StreamModeSwitch"), off);
    AddSettingSingleTag(102, 202, QStringLiteral("StreamModeConfiguration"), int(1));
    AddSettingSingleTag(103, 203, QStringLiteral("StartTeachLimit"), int(65535));
    AddSettingSingleTag(104, 204, QStringLiteral("VisibleLightSwitch"), off);
    AddSettingSingleTag(105, 205, QStringLiteral("UVLightSwitch"), off);
    AddSettingSingleTag(106, 206, QStringLiteral("IntegrationTime"), int(30000));
    // A setpoint only: writing true starts the action, and there is no value to ask for or show.
    AddNoFeedTag(107, QStringLiteral("DoCalibration"), off);
    // The instrument's address starts as the one the device talks to.
    AddSettingSingleTag(161, 261, QStringLiteral("IpAddress"), getRemoteIp());
    AddSettingSingleTag(162, 262, QStringLiteral("EthernetPort"), int(5000));
    AddSettingSingleTag(163, 263, QStringLiteral("LightRefMeasFreq"), zeroI);
    AddSettingSingleTag(164, 264, QStringLiteral("IntegrationTimeLight"), int(30000));
    AddSettingSingleTag(165, 265, QStringLiteral("DoLightFeedbackCalibration"), off);
    AddSettingSingleTag(166, 266, QStringLiteral("UseLightFeedbackCorrectionSwitch"), off);
    AddSettingSingleTag(167, 267, QStringLiteral("LightFeedbackCorrectionShift"), zeroI);
    AddSettingSingleTag(168, 268, QStringLiteral("TeachCommandAdGoal"), int(30000));
    AddSettingArrayTag(169, 269, QStringLiteral("D65DaylightCurve"), 113, zeroF);
    AddSettingArrayTag(170, 270, QStringLiteral("WhiteLight8LedPwmValues"), 4, zeroF);
    AddNoFeedTag(171, QStringLiteral("CancelTeach"), off);
    AddSettingArrayTag(172, 272, QStringLiteral("WhiteTileReflectionCurve"), 113, zeroF);
    // Values that can only be asked for have no setpoint, and query and reply share one number.
    AddQuerySingleTag(208, 208, QStringLiteral("GetHighestADValueOfLastMeasurement"), zeroI);
    AddQueryArrayTag(301, 301, QStringLiteral("GetColorValue"), 6, zeroF);
    AddQueryArrayTag(302, 302, QStringLiteral("GetSpectrumOfObject"), 113, zeroF);
    AddQueryArrayTag(304, 304, QStringLiteral("GetPixelWavelengthsOfObjectSpectro"), 113, zeroF);
    AddQueryArrayTag(305, 305, QStringLiteral("GetPixelWavelenghthOfLightFeedbackSpectro"), 113, zeroF);
    AddQueryArrayTag(306, 306, QStringLiteral("GetSpectrumOfObjectRaw"), 113, zeroI);
    AddQueryArrayTag(307, 307, QStringLiteral("GetSpectrumOfLightFeedbackRaw"), 113, zeroI);
    AddQuerySingleTag(308, 308, QStringLiteral("GetX9InstrumentSerialNumber"), zeroI);
    AddQuerySingleTag(309, 309, QStringLiteral("GetX9InstrumentFirmwareVersion"), zeroF);
    AddQuerySingleTag(320, 320, QStringLiteral("GetX9TemperatureCelsius"), zeroF);
    AddQueryArrayTag(310, 310, QStringLiteral("GetCurrentFeedbackCorrectionFactor"), 113, zeroF);
}

void ColorDevice::ClearTags()
{
    // The map's values are pairs, so qDeleteAll() cannot be used as it is for feedbacks. This
    // class owns the subscriptions in both containers.
    for (const auto &entry : qAsConst(parameters))
        delete entry.second;
    parameters.clear();
    qDeleteAll(feedbacks);
    feedbacks.clear();
    delete subCmdState;
    subCmdState = nullptr;
    delete subQueryAllParameters;
    subQueryAllParameters = nullptr;
}

Subscription *ColorDevice::addSetpoint(int cmdID, const QString &name, const ZentVArray &values)
{
    const QString full = prefix + name + QStringLiteral(".setpoint");
    auto *sub = new Subscription(full);
    // The full name is the key because SlotNamedEventOccured() is told only by name which item
    // changed.
    parameters.insert(full, qMakePair(cmdID, sub));
    // The start value goes in before the connection: it sends nothing.
    sub->Update(values, 0, kLocal);
    connect(sub, &Subscription::SignalNamedEventOccured, this, &ColorDevice::SlotNamedEventOccured);
    return sub;
}

Subscription *ColorDevice::addFlag(int cmdID, const QString &name)
{
    const QString full = prefix + name + QStringLiteral(".query");
    auto *sub = new Subscription(full);
    // The number kept with a flag is the query itself; dispatch() has no case for it and sends it
    // in its default branch.
    parameters.insert(full, qMakePair(cmdID, sub));
    sub->Update(QVariant(false), 0, kLocal);
    connect(sub, &Subscription::SignalNamedEventOccured, this, &ColorDevice::SlotNamedEventOccured);
    return sub;
}

void ColorDevice::addFeedback(int retID, const QString &name, const ZentVArray &values)
{
    // Not connected to the slot, so publishing a reply does not come back as a command.
    auto *sub = new Subscription(prefix + name + QStringLiteral(".feedback"));
    feedbacks.insert(retID, sub);
    sub->Update(values, 0, kLocal);
}

void ColorDevice::AddSettingSingleTag(int cmdID, int retID, QString name, QVariant defaultVal)
{
    addSetpoint(cmdID, name, {defaultVal});
    addFlag(retID, name);
    addFeedback(retID, name, {defaultVal});
}

void ColorDevice::AddSettingArrayTag(int cmdID, int retID, QString name, int size, QVariant defaultVal)
{
    const ZentVArray array = filled(size, defaultVal);
    addSetpoint(cmdID, name, array);
    addFlag(retID, name);
    addFeedback(retID, name, array);
}

void ColorDevice::AddNoFeedTag(int cmdID, QString name, QVariant defaultVal)
{
    addSetpoint(cmdID, name, {defaultVal});
}

void ColorDevice::AddQuerySingleTag(int cmdID, int retID, QString name, QVariant defaultVal)
{
    addFlag(cmdID, name);
    addFeedback(retID, name, {defaultVal});
}

void ColorDevice::AddQueryArrayTag(int cmdID, int retID, QString name, int size, QVariant defaultVal)
{
    addFlag(cmdID, name);
    addFeedback(retID, name, filled(size, defaultVal));
}

void ColorDevice::SlotNamedEventOccured(QString name, qint16 index, qint16 count, QVariant src)
{
    Q_UNUSED(index)
    Q_UNUSED(count)
    Q_UNUSED(src)
    if (!subCmdState)
        return;
    // The device's own flag, by its whole name: a prefix that happens to
    // contain "QueryAllParameters" leaves the other items working.
    if (subQueryAllParameters && name == subQueryAllParameters->text()) {
        if (subQueryAllParameters->getSnglValue(0).toBool()) {
            QueryAllParameters();
            // This reset may enter the slot again; the flag is then false and the test above ends
            // it.
            subQueryAllParameters->Update(QVariant(false), 0, kLocal);
            subCmdState->Update(QVariant(QStringLiteral("Sent")), 0, kLocal);
        }
        return;
    }
    const auto it = parameters.constFind(name);
    if (it == parameters.constEnd())
        return;
    dispatch(it->first, it->second);
    subCmdState->Update(QVariant(QStringLiteral("Sent")), 0, kLocal);
}

void ColorDevice::dispatch(int id, Subscription *sub)
{
    const QVariant value = sub->getSnglValue(0);
    switch (id) {
    case 101:
        SetStreamMode(value.toBool());
        return;
    case 104:
        SetVisibleLight(value.toBool());
        return;
    case 105:
        SetUVLight(value.toBool());
        return;
    case 166:
        SetLightFeedbackCorrection(value.toBool());
        return;
    case 102:
    case 103:
    case 106:
    case 162:
    case 163:
    case 164:
    case 168: {
        const qint64 n = wholeNumber(value);
        // A negative value takes the command's lower bound where it has one,
        // and sends nothing where it has none.
        if (n < 0 && (id == 103 || id == 162 || id == 163))
            return;
        // With -5, command 106 gets 0, while 103 has already returned; 5000000000 becomes
        // 4294967295, the largest unsigned value, instead of wrapping to a small one.
        const unsigned u = n < 0 ? 0u : asUnsigned(n);
        switch (id) {
        case 102:
            SetStreamModeCfg(u);
            break;
        case 103:
            AutoFindBestIntegrationTime(u);
            break;
        case 106:
            SetIntegrationTime(u);
            break;
        case 162:
            SetPortNumber(u);
            break;
        case 163:
            SetLightRefMeasFreq(u);
            break;
        case 164:
            SetIntegrationTimeLightFeedback(u);
            break;
        // Only 168 is left of the outer case's numbers.
        default:
            SetTeachCommandAdGoal(u);
            break;
        }
        return;
    }
    case 167:
        // The shift may be negative, so it is held within int at both ends instead of being cut at
        // 0.
        SetLightFeedbackCorrectionShift(asInt(wholeNumber(value)));
        return;
    case 161:
        SetIpAddress(value.toString());
        return;
    case 169:
        SetD65DaylightCurve(sub->RequestAllValues(0));
        return;
    case 170:
        SetWhiteLight8LedPwmValues(sub->RequestAllValues(0));
        return;
    case 172:
        SetWhiteTileReflectionCurve(sub->RequestAllValues(0));
        return;
    case 107:
    case 165:
    case 171:
        // These act as buttons: true runs the command and the item falls back to false. The event
        // of that reset, should one come, stops here.
        if (!value.toBool())
            return;
        if (id == 107)
            DoCalibration();
        else if (id == 165)
            DoLightFeedbackCalibration();
        else
            CancelTeach();
        sub->Update(QVariant(false), 0, kLocal);
        return;
    default:
        // The remaining numbers are queries. The flag returns to false only when SendQuery() gives
        // true; otherwise it stays set.
        if (value.toBool() && SendQuery(id))
            sub->Update(QVariant(false), 0, kLocal);
        return;
    }
}

void ColorDevice::ReceiveData(int cmdID, const QString &cmdContent)
{
    // A number without a feedback gives null, and the reply is dropped without touching
    // CommandState.
    Subscription *sub = feedbacks.value(cmdID);
    if (!sub)
        return;
    switch (cmdID) {
    case 201:
    case 204:
    case 205:
    case 265:
    case 266:
        // Only the number 1 means on; text that is no number reads as 0 and gives false.
        sub->Update(QVariant(cmdContent.toUInt() == 1u), 0, kLocal);
        break;
    case 202:
    case 203:
    case 206:
    case 208:
    case 262:
    case 263:
    case 264:
    case 268:
    case 308:
        sub->Update(QVariant(cmdContent.toUInt()), 0, kLocal);
        break;
    case 267:
        sub->Update(QVariant(cmdContent.toInt()), 0, kLocal);
        break;
    case 261:
        sub->Update(QVariant(cmdContent), 0, kLocal);
        break;
    case 309:
    case 320:
        sub->Update(QVariant(cmdContent.toDouble()), 0, kLocal);
        break;
    case 269:
    case 270:
    case 272:
        UpdateCommaArray(sub, cmdContent);
        break;
    case 306:
    case 307:
        UpdateIntArray(sub, cmdContent);
        break;
    default: // 301, 302, 304, 305, 310
        UpdateFloatArray(sub, cmdContent);
        break;
    }
    subCmdState->Update(QVariant(QStringLiteral("ReplyOK")), 0, kLocal);
}

void ColorDevice::UpdateCommaArray(Subscription *sub, QString str)
{
    str.replace(QLatin1Char(','), QLatin1Char('.'));
    UpdateFloatArray(sub, str);
}

void ColorDevice::UpdateFloatArray(Subscription *sub, const QString &str)
{
    const QStringList parts = str.split(QLatin1Char(';'));
    // The array takes its size from the reply, not from the size given in InitTags(). A part that
    // is no number becomes 0.
    ZentVArray values(parts.size());
    for (int i = 0; i < parts.size(); ++i)
        values[i] = QVariant(parts.at(i).toDouble());
    sub->Update(values, 0, kLocal);
}

void ColorDevice::UpdateIntArray(Subscription *sub, const QString &str)
{
    const QStringList parts = str.split(QLatin1Char(';'));
    ZentVArray values(parts.size());
    // toInt() takes whole numbers only, so a part such as "12.5" becomes 0.
    for (int i = 0; i < parts.size(); ++i)
        values[i] = QVariant(parts.at(i).toInt());
    sub->Update(values, 0, kLocal);
}
