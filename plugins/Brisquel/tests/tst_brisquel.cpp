// The colour instrument plugin run as the host runs it, against the
// instrument simulator: the datagrams its setpoints send, its start, the
// dispatch of flags and actions, the replies it stores, and the forms of its
// first parameter line.
#include <QtTest>

#include "changelog.h"
#include "instrumentsimulator.h"
#include "loopback.h"
#include "pluginclass.h"
#include "pluginrun.h"
#include "publicationregistration.h"
#include "signalwaiter.h"

#include <cmath>

using namespace tarntest;
using tarn::StatusKind;

namespace {

QString plugin()
{
    return PluginRun::pluginFile(QStringLiteral("Brisquel"));
}

// The source tag of the tests' own writes. It differs from the "local" that the device puts on its
// writes, so repliesFillFeedbacks can tell the two apart.
const QVariant kBrowser(QStringLiteral("browser"));

ZentVArray filled(int size, const QVariant &value)
{
    ZentVArray out(size);
    for (int i = 0; i < size; ++i)
        out[i] = value;
    return out;
}

// Wraps the values in a ZentVArray, which makes write() take its array branch. The array may be
// shorter than the publication: two values written to a curve of 113 leave the other 111 as they
// are.
QVariant arrayValue(const QVariantList &values)
{
    ZentVArray out(values.size());
    for (int i = 0; i < values.size(); ++i)
        out[i] = values.at(i);
    return QVariant::fromValue(out);
}

// Builds the unchanged rest of an array command: after two given values, repeat(";000,00", 111)
// completes the 113 fields of a curve.
QByteArray repeat(const QByteArray &part, int times)
{
    QByteArray out;
    for (int i = 0; i < times; ++i)
        out += part;
    return out;
}

// Writes like a display page: one value, or an array from index.
void write(const QString &name, const QVariant &value, int index = 0)
{
    // The subscription lives for this one write only. With an array, index is where its first
    // element goes; with a single value, it is the element that changes.
    Subscription sub(name);
    if (value.userType() == qMetaTypeId<ZentVArray>())
        sub.Update(value.value<ZentVArray>(), index, kBrowser);
    else
        sub.Update(value, index, kBrowser);
}

// Copies the whole publication into a QVariantList, so its length is compared along with its
// values.
QVariantList contentOf(const QString &name)
{
    Subscription sub(name);
    const ZentVArray values = sub.RequestAllValues(0);
    QVariantList out;
    for (const QVariant &v : values)
        out << v;
    return out;
}

bool exists(const QString &name)
{
    return GetAllPublicationNames().contains(name);
}

// Equal values of equal types.
bool sameTyped(const QVariantList &actual, const QVariantList &expected, QString *why)
{
    if (actual.size() != expected.size()) {
        *why = QStringLiteral("%1 values, expected %2").arg(actual.size()).arg(expected.size());
        return false;
    }
    for (int i = 0; i < actual.size(); ++i) {
        // The type is checked separately because QVariant compares numbers by value: an int 42
        // equals an unsigned 42, and only userType() tells them apart.
        if (actual.at(i) != expected.at(i) || actual.at(i).userType() != expected.at(i).userType()) {
            *why = QStringLiteral("value %1 is %2 (%3), expected %4 (%5)")
                       .arg(i)
                       .arg(actual.at(i).toString(), QLatin1String(actual.at(i).typeName()))
                       .arg(expected.at(i).toString(), QLatin1String(expected.at(i).typeName()));
            return false;
        }
    }
    return true;
}

// The instrument's items: name, kind (setting, action, query), size, default.
struct Item
{
    const char *name;
    // Decides which publications startQueriesAndDefaults expects: 's' has setpoint, query and
    // feedback, 'a' only the setpoint, 'q' only query and feedback.
    char kind;
    int size;
    QVariant value;
};

// The explicit types matter, since the defaults are compared with sameTyped: an int 0 where float
// 0 is listed would fail. For arrays the one value stands for each of the elements.
QVector<Item> items()
{
    const QVariant off(false), f0(float(0)), i0(int(0));
    return {
        {"StreamModeSwitch", 's', 1, off},
        {"StreamModeConfiguration", 's', 1, int(1)},
        {"StartTeachLimit", 's', 1, int(65535)},
        {"VisibleLightSwitch", 's', 1, off},
        {"UVLightSwitch", 's', 1, off},
        {"IntegrationTime", 's', 1, int(30000)},
        {"DoCalibration", 'a', 1, off},
        {"IpAddress", 's', 1, QStringLiteral("127.0.0.1")},
        {"EthernetPort", 's', 1, int(5000)},
        {"LightRefMeasFreq", 's', 1, i0},
        {"IntegrationTimeLight", 's', 1, int(30000)},
        {"DoLightFeedbackCalibration", 's', 1, off},
        {"UseLightFeedbackCorrectionSwitch", 's', 1, off},
        {"LightFeedbackCorrectionShift", 's', 1, i0},
        {"TeachCommandAdGoal", 's', 1, int(30000)},
        {"D65DaylightCurve", 's', 113, f0},
        {"WhiteLight8LedPwmValues", 's', 4, f0},
        {"CancelTeach", 'a', 1, off},
        {"WhiteTileReflectionCurve", 's', 113, f0},
        {"GetHighestADValueOfLastMeasurement", 'q', 1, i0},
        {"GetColorValue", 'q', 6, f0},
        {"GetSpectrumOfObject", 'q', 113, f0},
        {"GetPixelWavelengthsOfObjectSpectro", 'q', 113, f0},
        {"GetPixelWavelenghthOfLightFeedbackSpectro", 'q', 113, f0},
        {"GetSpectrumOfObjectRaw", 'q', 113, i0},
        {"GetSpectrumOfLightFeedbackRaw", 'q', 113, i0},
        {"GetX9InstrumentSerialNumber", 'q', 1, i0},
        {"GetX9InstrumentFirmwareVersion", 'q', 1, f0},
        {"GetX9TemperatureCelsius", 'q', 1, f0},
        {"GetCurrentFeedbackCorrectionFactor", 'q', 113, f0},
    };
}

// In sending order, with C208 last although its number is lower. startDevice relies on this: once
// C208 is in, the whole start sequence has been received.
const QList<QByteArray> kStartQueries{"C201", "C202", "C203", "C204", "C205", "C206", "C261", "C262", "C263",
                                      "C264", "C265", "C266", "C267", "C268", "C269", "C270", "C272", "C208"};

} // namespace

// Runs the plugin against a simulator on the loopback address. Qt Test calls init() before and
// cleanup() after each test function and each row of its _data function, so a row gets a new
// simulator, local port and prefix. Most tests then start the device, write publications or send
// replies, and compare the datagrams or the logged changes.
class tst_Brisquel : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void setpointsSendTheirCommands_data();
    void setpointsSendTheirCommands();
    void startQueriesAndDefaults();
    void flagsAndActions_data();
    void flagsAndActions();
    void repliesFillFeedbacks_data();
    void repliesFillFeedbacks();
    void firstLineForms_data();
    void firstLineForms();
    void prefixes_data();
    void prefixes();
    void oneDevicePerPluginObject();
    void refusedLinksReportAndSendNothing_data();
    void refusedLinksReportAndSendNothing();
    void silentInstrumentIsToldOnceEachWay();

private:
    // The plugin with an instance named P (its prefix) on the simulator.
    void startDevice();
    // Instrument address, instrument port, local port, in the order the plugin expects. It needs
    // the simulator and the port that init() sets up.
    QString firstLine() const
    {
        return QStringLiteral("127.0.0.1;%1;%2").arg(m_x9->port()).arg(m_local);
    }
    // What the device sent before a marker query (true into
    // GetX9TemperatureCelsius.query sends "C320").
    QList<QByteArray> sentBeforeMarker();

    // Ends in a dot because the device joins prefix and item name without a separator:
    // "flagsAndActions.7." leads to "flagsAndActions.7.CommandState".
    QString P;
    // Counts on over all functions and rows and is not reset, which is what keeps the prefixes
    // apart.
    int m_serial = 0;
    quint16 m_local = 0;
    std::unique_ptr<InstrumentSimulator> m_x9;
    // Declared after the simulator and so destroyed before it, the same order as in cleanup().
    std::unique_ptr<PluginRun> m_run;
};

void tst_Brisquel::init()
{
    // Publications outlive devices: every test function and row has a prefix
    // of its own.
    P = QStringLiteral("%1.%2.").arg(QLatin1String(QTest::currentTestFunction())).arg(++m_serial);
    m_x9.reset(new InstrumentSimulator);
    QVERIFY(m_x9->isBound());
    // Chosen before the plugin starts, because the first parameter line has to name it and replies
    // are sent to it.
    m_local = freeUdpPort();
    QVERIFY(m_local != 0);
}

void tst_Brisquel::cleanup()
{
    // The plugin goes first, while the instrument it talks to still has its port.
    m_run.reset();
    m_x9.reset();
}

void tst_Brisquel::startDevice()
{
    m_run.reset(new PluginRun(P, plugin(), {firstLine()}));
    QVERIFY2(m_run->isStarted(), qPrintable(m_run->errorString()));
    // Waiting for the last start query before clearing keeps late start datagrams out of what the
    // test compares afterwards.
    QVERIFY(m_x9->waitFor("C208"));
    m_x9->clear();
}

// Proves what was sent, and also that nothing was, without a fixed waiting time. The device sends
// the marker C320 after everything the test caused, so whatever lies before it in the log is the
// complete result.
QList<QByteArray> tst_Brisquel::sentBeforeMarker()
{
    write(P + "GetX9TemperatureCelsius.query", true);
    QList<QByteArray> before;
    if (!m_x9->takeUntil("C320", &before))
        before.append("(no marker)");
    return before;
}

// Rows give the value written and the datagrams expected for it. An empty list means the value is
// refused: the change is still handled, but nothing goes out.
void tst_Brisquel::setpointsSendTheirCommands_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("index");
    QTest::addColumn<QList<QByteArray>>("sent");

    using L = QList<QByteArray>;
    auto row = [](const char *tag, const char *item, const QVariant &value, const L &sent, int index = 0) {
        QTest::newRow(tag) << QString::fromLatin1(item) << value << index << sent;
    };
    row("switch on", "StreamModeSwitch", true, {"C101;1"});
    row("switch off", "StreamModeSwitch", false, {"C101;0"});
    row("mode 0", "StreamModeConfiguration", 0, {"C102;1"});
    row("mode 7", "StreamModeConfiguration", 7, {"C102;3"});
    // A negative number must act as one below the range. Taken over as unsigned, -5 would be
    // 4294967291 and give "C102;3" in place of "C102;1".
    row("mode -5", "StreamModeConfiguration", -5, {"C102;1"});
    row("teach limit", "StartTeachLimit", 1234, {"C103;01234"});
    // AutoFindBestIntegrationTime applies no limits of its own, so a negative value has to be
    // stopped before it gets there.
    row("teach limit -5", "StartTeachLimit", -5, {});
    row("integration 5", "IntegrationTime", 5, {"C106;00010"});
    row("integration 70000", "IntegrationTime", 70000, {"C106;65535"});
    row("integration 300", "IntegrationTime", 300, {"C106;00300"});
    // The number -5 and the text "-5" both have to end at the lower limit 10. Wrapped to unsigned
    // they would end at the upper one, 65535.
    row("integration -5", "IntegrationTime", -5, {"C106;00010"});
    row("integration text -5", "IntegrationTime", QStringLiteral("-5"), {"C106;00010"});
    row("integration 5e9", "IntegrationTime", 5e9, {"C106;65535"});
    row("port 70000", "EthernetPort", 70000, {"C162;65535"});
    // Too high is limited, but negative is refused: wrapped to unsigned, -1 would be sent as port
    // 65535.
    row("port -1", "EthernetPort", -1, {});
    row("ref freq 0", "LightRefMeasFreq", 0, {"C163;000"});
    row("ref freq 4", "LightRefMeasFreq", 4, {"C163;004"});
    row("ref freq 2", "LightRefMeasFreq", 2, {});
    row("ref freq 1000", "LightRefMeasFreq", 1000, {});
    // The next smaller kind of refusal after 2 and 1000: zero is the only value below 4 that goes
    // out.
    row("ref freq -3", "LightRefMeasFreq", -3, {});
    row("feedback time -5", "IntegrationTimeLight", -5, {"C164;00010"});
    row("feedback correction", "UseLightFeedbackCorrectionSwitch", true, {"C166;1"});
    row("shift 5", "LightFeedbackCorrectionShift", 5, {"C167;+05"});
    row("shift -7", "LightFeedbackCorrectionShift", -7, {"C167;-07"});
    row("shift 0", "LightFeedbackCorrectionShift", 0, {"C167;+00"});
    row("shift -50", "LightFeedbackCorrectionShift", -50, {"C167;-20"});
    // The lower limit here is 10000, so 0 and -5 both give the same datagram.
    row("ad goal 0", "TeachCommandAdGoal", 0, {"C168;10000"});
    row("ad goal -5", "TeachCommandAdGoal", -5, {"C168;10000"});
    row("address", "IpAddress", QStringLiteral("1.2.3.45"), {"C161;001.002.003.045"});
    row("address three parts", "IpAddress", QStringLiteral("1.2.3"), {});
    row("address part 255", "IpAddress", QStringLiteral("255.2.3.255"), {"C161;255.002.003.255"});
    row("address part 256", "IpAddress", QStringLiteral("1.2.3.256"), {});
    row("address part 300", "IpAddress", QStringLiteral("1.2.3.300"), {});
    row("address part no number", "IpAddress", QStringLiteral("1.2.x.4"), {});
    row("address empty part", "IpAddress", QStringLiteral("1..3.4"), {});
    // One write shows each treatment: 12.5 is padded, -1 is raised to 0, 250 is lowered to
    // 200.999, and 0.0004 rounds to zero at three decimals.
    row("led pwm", "WhiteLight8LedPwmValues", arrayValue({12.5, -1, 250, 0.0004}),
        {"C170;012,500;000,000;200,999;000,000"});
    // The set method wants exactly four values. A fifth makes it refuse the whole array; it does
    // not cut it.
    row("led pwm five values", "WhiteLight8LedPwmValues", arrayValue({1, 2, 3, 4, 5}), {});
    row("d65 curve", "D65DaylightCurve", arrayValue({12.5, 600}),
        {"C169;012,50;500,00" + repeat(";000,00", 111)});
    // One changed element sends the whole curve.
    row("d65 one element", "D65DaylightCurve", 7.5,
        {"C169" + repeat(";000,00", 5) + ";007,50" + repeat(";000,00", 107)}, 5);
    // The NaN at position 3 is sent as 0, so with the other defaults all 113 fields read 000,00.
    row("d65 nan", "D65DaylightCurve", std::nan(""), {"C169" + repeat(";000,00", 113)}, 3);
    // Index 113 is one past the last element of the curve, so the array has 114 values and is
    // refused.
    row("d65 114 values", "D65DaylightCurve", 1.0, {}, 113);
    // Five decimals are sent, so 0.246802 loses its last digit. With the 112 untouched zeros this
    // makes 113 fields.
    row("white tile", "WhiteTileReflectionCurve", 0.246802, {"C172;0,24680" + repeat(";0,00000", 112)});
}

void tst_Brisquel::setpointsSendTheirCommands()
{
    QFETCH(QString, item);
    QFETCH(QVariant, value);
    QFETCH(int, index);
    QFETCH(QList<QByteArray>, sent);

    startDevice();
    // Created after startDevice(), so it holds only changes that come from the write below.
    ChangeLog state(P + "CommandState");
    write(P + item + ".setpoint", value, index);
    // Sent or not, the change was handled.
    QCOMPARE(state.last().values, QVariantList{"Sent"});
    // Has to follow the check of CommandState: the marker is itself a handled query and would set
    // "Sent" even if the setpoint had not.
    QCOMPARE(sentBeforeMarker(), sent);
    for (const QByteArray &datagram : sent)
        QVERIFY(!datagram.contains("nan"));
}

void tst_Brisquel::startQueriesAndDefaults()
{
    // Does not use startDevice(), which would clear the very datagrams this test compares.
    m_run.reset(new PluginRun(P, plugin(), {firstLine()}));
    QVERIFY2(m_run->isStarted(), qPrintable(m_run->errorString()));
    QVERIFY(m_x9->waitForCount(18));
    // Gives a surplus datagram time to arrive. A 19th would go unnoticed if the list were compared
    // as soon as 18 are in.
    settle(100);
    QCOMPARE(m_x9->datagrams(), kStartQueries);

    QStringList expected{P + "CommandState", P + "QueryAllParameters"};
    QString why;
    for (const Item &item : items()) {
        const QString base = P + QLatin1String(item.name);
        QVariantList start;
        for (int i = 0; i < item.size; ++i)
            start << item.value;
        if (item.kind != 'q') {
            expected << base + ".setpoint";
            QVERIFY2(sameTyped(contentOf(base + ".setpoint"), start, &why), qPrintable(base + ": " + why));
        }
        // Actions have no answer to ask for, so neither a query nor a feedback is expected for
        // them.
        if (item.kind != 'a') {
            expected << base + ".query" << base + ".feedback";
            QVERIFY2(sameTyped(contentOf(base + ".query"), {false}, &why), qPrintable(base + ": " + why));
            QVERIFY2(sameTyped(contentOf(base + ".feedback"), start, &why), qPrintable(base + ": " + why));
        }
    }
    // 17 settings with three names each make 51, two actions add 2, eleven queries with two names
    // each add 22, and the two names without an item bring it to 77.
    QCOMPARE(expected.size(), 77);
    QStringList present;
    for (const QString &name : GetAllPublicationNames()) {
        if (name.startsWith(P))
            present << name;
    }
    // Only the expected names are sorted, so the comparison relies on GetAllPublicationNames()
    // returning its names in sorted order. Comparing the full lists also catches a publication too
    // many.
    expected.sort();
    QCOMPARE(present, expected);
    // Still the start value: the queries sent at construction do not count as handled changes.
    QCOMPARE(contentOf(P + "CommandState"), QVariantList{"null"});
    QCOMPARE(contentOf(P + "QueryAllParameters"), QVariantList{false});
}

// "after" is the value the publication holds once the write has been handled, and "sentStates" is
// how often CommandState is written on the way.
void tst_Brisquel::flagsAndActions_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QList<QByteArray>>("sent");
    QTest::addColumn<QVariant>("after");
    QTest::addColumn<int>("sentStates");

    using L = QList<QByteArray>;
    // A handled request is written back to false, which is a change as well:
    // "Sent" twice.
    QTest::newRow("colour query") << "GetColorValue.query" << QVariant(true) << L{"C301"} << QVariant(false) << 2;
    // The flag already is false, yet writing false again is handled as a change: one "Sent", no
    // datagram, and nothing to write back.
    QTest::newRow("query false") << "GetColorValue.query" << QVariant(false) << L{} << QVariant(false) << 1;
    QTest::newRow("setting query") << "StreamModeConfiguration.query" << QVariant(true) << L{"C202"}
                                   << QVariant(false) << 2;
    QTest::newRow("calibration") << "DoCalibration.setpoint" << QVariant(true) << L{"C107"} << QVariant(false) << 2;
    // An action is triggered by true alone. False is handled, hence the one "Sent", but starts no
    // calibration.
    QTest::newRow("calibration false") << "DoCalibration.setpoint" << QVariant(false) << L{} << QVariant(false) << 1;
    QTest::newRow("feedback calibration") << "DoLightFeedbackCalibration.setpoint" << QVariant(true)
                                          << L{"C165;165"} << QVariant(false) << 2;
    QTest::newRow("cancel teach") << "CancelTeach.setpoint" << QVariant(true) << L{"C171"} << QVariant(false) << 2;
    // Here a single "Sent" is expected, although the flag goes back to false as well.
    QTest::newRow("all settings") << "QueryAllParameters" << QVariant(true) << kStartQueries << QVariant(false) << 1;
    // The device does not react to writes on a feedback or on a name it does not know: no
    // datagram, no "Sent", and the written value stays.
    QTest::newRow("feedback written") << "GetColorValue.feedback" << QVariant(1.0) << L{} << QVariant(1.0) << 0;
    QTest::newRow("unknown name") << "StreamModeSwitch.other" << QVariant(true) << L{} << QVariant(true) << 0;
}

void tst_Brisquel::flagsAndActions()
{
    QFETCH(QString, name);
    QFETCH(QVariant, value);
    QFETCH(QList<QByteArray>, sent);
    QFETCH(QVariant, after);
    QFETCH(int, sentStates);

    startDevice();
    ChangeLog state(P + "CommandState");
    write(P + name, value);
    // Read straight after the write, with no waiting, so the test also needs the device to handle
    // a change within the write itself.
    QCOMPARE(Subscription(P + name).getSnglValue(0), after);
    QCOMPARE(state.count(), sentStates);
    if (sentStates > 0)
        QCOMPARE(state.last().values, QVariantList{"Sent"});
    // Comes last because the marker query changes CommandState too and would spoil the count
    // above.
    QCOMPARE(sentBeforeMarker(), sent);
}

void tst_Brisquel::repliesFillFeedbacks_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("fromStranger");
    QTest::addColumn<QString>("feedback");
    QTest::addColumn<QVariantList>("values"); // empty: the reply changes nothing

    // The expected values carry the type the feedback must have, as they are compared with
    // sameTyped: double here, unsigned or int in the rows below.
    QTest::newRow("colour value") << QByteArray("C301;1.5;2;3") << false << "GetColorValue.feedback"
                                  << QVariantList{1.5, 2.0, 3.0};
    QTest::newRow("switch 1") << QByteArray("C201;1") << false << "StreamModeSwitch.feedback" << QVariantList{true};
    // Only the content 1 means on; the 2 is stored as false.
    QTest::newRow("switch 2") << QByteArray("C201;2") << false << "StreamModeSwitch.feedback"
                              << QVariantList{false};
    // This command writes its decimals with a comma, so "001,50" has to come out as 1.5. The reply
    // has two values, and the logged change has just these two.
    QTest::newRow("comma array") << QByteArray("C269;001,50;002,25") << false << "D65DaylightCurve.feedback"
                                 << QVariantList{1.5, 2.25};
    // The empty field between the two separators counts as 0 and keeps its place, so the 7 stays
    // the third value.
    QTest::newRow("int array") << QByteArray("C306;5;;7") << false << "GetSpectrumOfObjectRaw.feedback"
                               << QVariantList{5, 0, 7};
    // The feedback starts as an int 30000 but holds an unsigned number after a reply.
    QTest::newRow("unsigned") << QByteArray("C206;300") << false << "IntegrationTime.feedback"
                              << QVariantList{300u};
    // Text that is no number is stored as 0, and the reply still counts as one: the test expects
    // "ReplyOK" for it.
    QTest::newRow("unsigned no number") << QByteArray("C208;abc") << false
                                        << "GetHighestADValueOfLastMeasurement.feedback" << QVariantList{0u};
    QTest::newRow("signed") << QByteArray("C267;-7") << false << "LightFeedbackCorrectionShift.feedback"
                            << QVariantList{-7};
    QTest::newRow("text") << QByteArray("C261;127.0.0.9") << false << "IpAddress.feedback"
                          << QVariantList{"127.0.0.9"};
    QTest::newRow("double") << QByteArray("C320;21.5") << false << "GetX9TemperatureCelsius.feedback"
                            << QVariantList{21.5};
    // An answer to a set command is no answer to a query: it changes neither the setpoint nor
    // CommandState.
    QTest::newRow("set command id") << QByteArray("C107;OK") << false << "DoCalibration.setpoint" << QVariantList{};
    QTest::newRow("unknown id") << QByteArray("C999;1") << false << "StreamModeSwitch.feedback" << QVariantList{};
    QTest::newRow("not C") << QByteArray("X201;1") << false << "StreamModeSwitch.feedback" << QVariantList{};
    QTest::newRow("other sender") << QByteArray("C201;1") << true << "StreamModeSwitch.feedback"
                                  << QVariantList{};
}

void tst_Brisquel::repliesFillFeedbacks()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, fromStranger);
    QFETCH(QString, feedback);
    QFETCH(QVariantList, values);

    startDevice();
    InstrumentSimulator stranger(QHostAddress(QStringLiteral("127.0.0.2")));
    QVERIFY(stranger.isBound());
    // The logs begin after the start, so the defaults written at construction are not counted.
    ChangeLog state(P + "CommandState"), log(P + feedback), serial(P + "GetX9InstrumentSerialNumber.feedback");
    (fromStranger ? stranger : *m_x9).reply(reply, m_local);
    // A reply behind it shows that the first was taken in.
    m_x9->reply("C308;42", m_local);
    QVERIFY(serial.waitForCount(1));
    QCOMPARE(serial.last().values, QVariantList{42u});

    if (values.isEmpty()) {
        QCOMPARE(log.count(), 0);
        QCOMPARE(state.count(), 1); // the marker's
    } else {
        // A reply makes one change, even when it fills an array.
        QCOMPARE(log.count(), 1);
        QString why;
        QVERIFY2(sameTyped(log.last().values, values, &why), qPrintable(why));
        QCOMPARE(log.last().index, 0);
        QCOMPARE(log.last().tag, QStringLiteral("local"));
        // One for the tested reply and one for the marker. The first entry is the one that belongs
        // to the tested reply.
        QCOMPARE(state.count(), 2);
        QCOMPARE(state.changes().at(0).values, QVariantList{"ReplyOK"});
    }
}

// Rows with "device" false must be refused, with an error text, no datagram and no publications.
void tst_Brisquel::firstLineForms_data()
{
    QTest::addColumn<QString>("line"); // %1 the instrument's port, %2 the local port
    QTest::addColumn<bool>("device");

    QTest::newRow(";") << "127.0.0.1;%1;%2" << true;
    QTest::newRow(",") << "127.0.0.1,%1,%2" << true;
    QTest::newRow(":") << "127.0.0.1:%1:%2" << true;
    // Separators may be mixed within a line, and blanks or tabs around the parts are ignored.
    QTest::newRow("blanks") << " 127.0.0.1 ; %1 ,\t%2 " << true;
    // The closing separator opens a fourth, empty part, and exactly three are accepted.
    QTest::newRow("four parts") << "127.0.0.1;%1;%2;" << false;
    // The colon is a separator too, so an IPv6 address falls apart into too many parts.
    QTest::newRow("ipv6") << "::1;%1;%2" << false;
    QTest::newRow("two parts") << "127.0.0.1;%1" << false;
    QTest::newRow("key line first") << "brisquel=Lab." << false;
    QTest::newRow("empty") << "" << false;
}

void tst_Brisquel::firstLineForms()
{
    QFETCH(QString, line);
    QFETCH(bool, device);

    // Set up before the plugin starts, so that the texts told during the start are in it.
    StatusLog status;
    // Replaced as plain text, since some rows have one placeholder or none, and arg() would warn
    // about a missing one.
    line.replace(QLatin1String("%1"), QString::number(m_x9->port()));
    line.replace(QLatin1String("%2"), QString::number(m_local));
    m_run.reset(new PluginRun(P, plugin(), {line}));
    QVERIFY2(m_run->isStarted(), qPrintable(m_run->errorString()));
    // Two of these texts belong to one start, and they come even when the line is refused, so they
    // do not show that a device is running.
    QCOMPARE(status.count(StatusKind::Message, "Brisquel Started"), 2);
    if (!device) {
        // Told in "Errors"; the instance does not count as running.
        QCOMPARE(status.errors(), QStringList{QStringLiteral("Brisquel: instance \"%1\": the first parameter line \"%2\" is "
                                                             "no \"address;instrument port;local port\"; no instrument "
                                                             "is served")
                                                  .arg(P, line)});
        QVERIFY(m_run->loader().startFailed());
        // Time for a datagram that should not come; checked at once, the count would be 0 in any
        // case.
        settle(150);
        QCOMPARE(m_x9->count(), 0);
        QVERIFY(!exists(P + "CommandState"));
        return;
    }
    QVERIFY2(status.errors().isEmpty(), qPrintable(status.errors().join('\n')));
    QVERIFY(!m_run->loader().startFailed());
    QVERIFY(m_x9->waitForCount(18));
    // Replies reach it on the local port of the line.
    ChangeLog serial(P + "GetX9InstrumentSerialNumber.feedback");
    // Uses the same local port for the three accepted separators and the mixed line, so the reply
    // arrives only if the third part was read as the local port.
    m_x9->reply("C308;17", m_local);
    QVERIFY(serial.waitForCount(1));
    QCOMPARE(serial.last().values, QVariantList{17u});
}

// "null" in either spelling and an empty instance name fall back to "brisquel", without a dot: the
// names then begin like "brisquelStreamModeSwitch". A key line wins over the instance name.
void tst_Brisquel::prefixes_data()
{
    QTest::addColumn<QString>("instance");
    QTest::addColumn<QStringList>("lines"); // after the first line
    QTest::addColumn<QString>("prefix");

    QTest::newRow("null") << "null" << QStringList{} << "brisquel";
    QTest::newRow("Null") << "Null" << QStringList{} << "brisquel";
    QTest::newRow("empty") << "" << QStringList{} << "brisquel";
    QTest::newRow("instance name") << "Lab1" << QStringList{} << "Lab1";
    QTest::newRow("key line") << "Lab1" << QStringList{"brisquel=Lab."} << "Lab.";
    QTest::newRow("key line anywhere, any case") << "Lab1" << QStringList{"OTHER=1", "Brisquel=Kiln."} << "Kiln.";
    // A prefix holding the name of the query-all flag leaves the items working.
    QTest::newRow("prefix with QueryAllParameters") << "QueryAllParametersLab." << QStringList{}
                                                    << "QueryAllParametersLab.";
}

void tst_Brisquel::prefixes()
{
    QFETCH(QString, instance);
    QFETCH(QStringList, lines);
    QFETCH(QString, prefix);

    m_run.reset(new PluginRun(instance, plugin(), QStringList{firstLine()} + lines));
    QVERIFY2(m_run->isStarted(), qPrintable(m_run->errorString()));
    QVERIFY(m_x9->waitFor("C208"));
    m_x9->clear();
    write(prefix + "StreamModeSwitch.setpoint", true);
    // The 7 is limited to 3 on its way out, which explains the "C102;3" below.
    write(prefix + "StreamModeConfiguration.setpoint", 7);
    QVERIFY(m_x9->waitForCount(2));
    QCOMPARE(m_x9->datagrams(), (QList<QByteArray>{"C101;1", "C102;3"}));
    QVERIFY(exists(prefix + "CommandState"));
}

// Follows one device from its start through a refused second instance to its unload, and then
// starts a third on the same local port. The stages build on each other, so their order matters.
void tst_Brisquel::oneDevicePerPluginObject()
{
    StatusLog status;
    const QString first = P + "first.", second = P + "second.", third = P + "third.";
    auto one = std::make_unique<PluginRun>(first, plugin(), QStringList{firstLine()});
    QVERIFY2(one->isStarted(), qPrintable(one->errorString()));
    QVERIFY(m_x9->waitForCount(18));
    m_x9->clear();

    // The plugin file as the host loads it.
    QCOMPARE(one->loader().metaData().value(QStringLiteral("IID")).toString(),
             QStringLiteral("Brisquel.PluginClass.Brisquel/1.0"));
    // Asks for the interface by its id string and gets null when the plugin does not implement it.
    QVERIFY(one->loader().instance()->qt_metacast(PluginClass_iid));
    QString description;
    QVERIFY(QMetaObject::invokeMethod(one->plugin(), "RequestLocalPluginDesc", Q_RETURN_ARG(QString, description)));
    QCOMPARE(description, QStringLiteral("Brisquel Connects to QNX Drom Scanning Equipment"));

    // A second load makes no second device; it is told in "Errors" and
    // marked as not started.
    InstrumentSimulator other;
    const quint16 otherLocal = freeUdpPort();
    auto two = std::make_unique<PluginRun>(
        second, plugin(), QStringList{QStringLiteral("127.0.0.1;%1;%2").arg(other.port()).arg(otherLocal)});
    QVERIFY2(two->isStarted(), qPrintable(two->errorString()));
    // Both runs load the same file and get the same plugin object, which is why the second
    // instance meets the device of the first.
    QCOMPARE(two->plugin(), one->plugin());
    // Two texts for each start, the refused one included.
    QCOMPARE(status.count(StatusKind::Message, "Brisquel Started"), 4);
    QCOMPARE(status.errors(), QStringList{QStringLiteral("Brisquel: instance \"%1\" is not started, the plugin already "
                                                         "runs instance \"%2\"")
                                              .arg(second, first)});
    QVERIFY(two->loader().startFailed());
    QVERIFY(!one->loader().startFailed());
    settle(150);
    QCOMPARE(other.count(), 0);
    QVERIFY(!exists(second + "CommandState"));
    write(first + "StreamModeSwitch.setpoint", true);
    QVERIFY(m_x9->waitFor("C101;1"));

    // The refused instance's unload leaves the device alone.
    two->stop();
    m_x9->clear();
    write(first + "StreamModeSwitch.setpoint", false);
    QVERIFY(m_x9->waitFor("C101;0"));

    // Unloading the instance that made it deletes the device and frees its
    // port.
    one->stop();
    m_x9->clear();
    // The publications are still there after the unload, so these writes succeed; with the device
    // gone, nobody turns them into datagrams.
    write(first + "StreamModeSwitch.setpoint", true);
    write(first + "GetColorValue.query", true);
    settle(150);
    QCOMPARE(m_x9->count(), 0);

    // Takes the same local port as the first instance. Had that port not been released, the bind
    // would fail and the 18 start queries would not arrive.
    auto three = std::make_unique<PluginRun>(third, plugin(), QStringList{firstLine()});
    QVERIFY2(three->isStarted(), qPrintable(three->errorString()));
    QVERIFY(m_x9->waitForCount(18));
    ChangeLog serial(third + "GetX9InstrumentSerialNumber.feedback");
    m_x9->reply("C308;5", m_local);
    QVERIFY(serial.waitForCount(1));
    QVERIFY(!three->loader().startFailed());
    // Still only the refusal of the second instance; the third start added no error.
    QCOMPARE(status.errors().size(), 1);
}

void tst_Brisquel::refusedLinksReportAndSendNothing_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("takePort");
    QTest::addColumn<QString>("error");

    // "localhost" would reach the simulator if the device looked it up or
    // fell back to 127.0.0.1.
    QTest::newRow("host name") << "localhost" << false
                               << "Brisquel: instance \"<P>\": the instrument address \"localhost\" is not a numeric "
                                  "address; nothing is sent to the instrument";
    // The expected text stops before the reason, which comes from the system and differs between
    // platforms.
    QTest::newRow("taken port") << "127.0.0.1" << true
                                << "Brisquel: instance \"<P>\": the local UDP port %1 cannot be bound";
}

void tst_Brisquel::refusedLinksReportAndSendNothing()
{
    QFETCH(QString, address);
    QFETCH(bool, takePort);
    QFETCH(QString, error);

    // Holds the port for the whole test. It binds to any address without sharing, as the link's
    // own bind also asks for any address.
    QUdpSocket holder;
    if (takePort) {
        QVERIFY(holder.bind(QHostAddress(QHostAddress::Any), m_local, QAbstractSocket::DontShareAddress));
        error = error.arg(m_local);
    }
    error.replace(QStringLiteral("<P>"), P);
    StatusLog status;
    m_run.reset(new PluginRun(P, plugin(), {QStringLiteral("%1;%2;%3").arg(address).arg(m_x9->port()).arg(m_local)}));
    QVERIFY2(m_run->isStarted(), qPrintable(m_run->errorString()));
    QCOMPARE(status.count(StatusKind::Error, error), 1);
    QCOMPARE(status.errors().size(), 1);
    // The publications exist although the link is not usable, so the writes are handled as usual
    // and end in sendCommand, which returns before writing.
    write(P + "StreamModeSwitch.setpoint", true);
    write(P + "GetColorValue.query", true);
    settle(150);
    QCOMPARE(m_x9->count(), 0);
}

// The instrument answers none of the queries (stopped) and later answers
// again: one text when its replies stay away and one when a reply comes,
// naming the instance and the instrument, however many queries went
// unanswered; the feedback is fresh after it.
void tst_Brisquel::silentInstrumentIsToldOnceEachWay()
{
    StatusLog status;
    const OutageWatch told(status, QStringLiteral("Brisquel"), P,
                           QStringLiteral("the instrument at 127.0.0.1:%1").arg(m_x9->port()));
    // Begins before the device exists, so the start value may be logged as well. The wait further
    // down therefore looks for the value 42 and not for a number of changes.
    ChangeLog serial(P + "GetX9InstrumentSerialNumber.feedback");
    startDevice();
    // The 3000 ms after which the link gives up, and as much again as a margin for a slow machine.
    QVERIFY2(told.waitForLost(3000 + 3000), qPrintable(told.describe()));
    // C201 is the first of the start queries and the one that started the timer; the 17 after it
    // found it running.
    QVERIFY2(status.errors().at(0).startsWith(told.lostStart() + "no reply to the query C201 within 3000 ms)"),
             qPrintable(told.describe()));
    // More queries that go unanswered are the same outage.
    write(P + "GetX9InstrumentSerialNumber.query", true);
    QVERIFY(m_x9->waitFor("C308"));
    // Longer than the 3000 ms, so the timer started by this query runs out as well. The count must
    // stay at one all the same.
    settle(3500);
    QVERIFY2(told.lostCount() == 1 && told.backCount() == 0, qPrintable(told.describe()));

    m_x9->reply("C308;42", m_local);
    QVERIFY(serial.waitFor([](const Change &c) { return c.values == QVariantList{42u}; }));
    QVERIFY2(told.waitForBack(2000), qPrintable(told.describe()));
    QVERIFY2(told.toldOnceEachWay(), qPrintable(told.describe()));
}

// Sockets and timers need an application object with an event loop but no display, which this
// variant provides. The moc include below is needed because the Q_OBJECT class is declared in a
// source file.
QTEST_GUILESS_MAIN(tst_Brisquel)
#include "tst_brisquel.moc"
