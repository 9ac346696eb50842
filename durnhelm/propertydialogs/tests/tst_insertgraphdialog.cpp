/*
 * Checks the dialog that edits the properties of a graph element and returns them as script text.
 * The round-trip rows open it new or from stored properties, look at the fields, apply edits,
 * press OK and compare the text both literally and as evaluated script. Other tests cover which
 * fields each graph kind enables, which inputs make OK refuse, cancelling, and picking a tag from
 * the publication list. The static calls run a modal dialog, so whatever is to happen inside it is
 * handed over before the call is made.
 */
#include "dialogdriver.h"
#include "insertgraphdialog.h"
#include "propertyscript.h"
#include "subscription.h"

#include <QtTest>

using propertyscript::runDialog;

class TestInsertGraphDialog : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test finds the rows for a slot by the suffix _data and runs the slot once per row, so the
    // two names of a pair must change together.
    void roundTrip_data();
    void roundTrip();
    void kindSwitching_data();
    void kindSwitching();
    void okChecks_data();
    void okChecks();
    void cancelGivesEmptyText();
    void selectorFillsTagName();
};

// Each row reads as a story: how the dialog is opened, the fields expected at that moment, the
// edits in the order they are made, and what OK returns. The properties column has an effect only
// when preset is true; an empty form column means that no field is checked at opening.
void TestInsertGraphDialog::roundTrip_data()
{
    QTest::addColumn<bool>("preset");
    QTest::addColumn<QVariantMap>("properties");
    QTest::addColumn<QVariantMap>("form");
    QTest::addColumn<Pairs>("edits");
    QTest::addColumn<QString>("text");
    QTest::addColumn<Pairs>("entries");

    // The doubled backslash puts two characters, a backslash and an n, into the expected text, not
    // a line break. The keys stand in the order the dialog writes them, and moving one fails the
    // row. Rows that switch off zero suppression, draw bars or make a colour map cannot use this
    // head and spell out their own.
    const QString head = "'DIndex':0,\\n'Accuracy':1,\\n'FontSize':'11px',\\n'curveColor':'000000',\\n"
                         "'IgnoreZeros':1,\\n'lineOrBar':'line',\\n";
    // The same keys as head, as evaluated values. Integers are good enough here, since numbers are
    // compared by value although the script yields doubles.
    const Pairs headEntries = {{"DIndex", 0}, {"Accuracy", 1}, {"FontSize", "11px"}, {"curveColor", "000000"},
                               {"IgnoreZeros", 1}, {"lineOrBar", "line"}};

    // Only the tag is filled in, so the rest of the text shows the opening defaults, such as a
    // span of 5 and 200 for NbrDBXs. Options that are off leave no key at all instead of a 0:
    // there is no YAutoScale or SwapData here. Width is missing as well, because the default width
    // is still ticked.
    QTest::newRow("new profile")
        << false << QVariantMap()
        << QVariantMap{{"radio_Profile", true}, {"backColor", "ffffff"}, {"curveColor", "000000"},
                       {"autoZoneColor", ""}, {"comboBox_HUnit", "px"}, {"combo_TimeUnit", "minutes"},
                       {"lineEdit_AvgPrfNum", "5"}}
        << Pairs{{"lineEdit_Tag", "N"}}
        << head + "'Xlabel1':'dev',\\n'BackColor':'ffffff',\\n'Height':'100px',\\n'curveTitle':'',\\n'Span':5,\\n"
                  "'enableSpanBtn':1,\\n'profileTagname':'N',\\n'NbrDBXs':200,\\n"
        << headEntries + Pairs{{"Xlabel1", "dev"}, {"BackColor", "ffffff"}, {"Height", "100px"}, {"curveTitle", ""},
                               {"Span", 5}, {"enableSpanBtn", 1}, {"profileTagname", "N"}, {"NbrDBXs", 200}};

    // Moves the options away from their defaults, so keys that were present vanish (IgnoreZeros,
    // enableSpanBtn) and absent ones appear. Number and unit fields are joined: 50 with the
    // untouched width unit gives '50%', and 80 with the unit changed from px gives '80%'. The
    // colour typed as FF0000 comes back in lower case, and 2.5 is written as a number without
    // quotes.
    QTest::newRow("new profile, every option")
        << false << QVariantMap() << QVariantMap()
        << Pairs{{"lineEdit_Tag", "N"}, {"checkBox_Default", false}, {"lineEdit_Width", "50"},
                 {"lineEdit_Height", "80"}, {"comboBox_HUnit", "%"}, {"checkBox_Ignore0", false},
                 {"checkBox_Bar", true}, {"checkBox_BarBtn", true}, {"checkBox_FreezeBtn", true},
                 {"checkBox_RvrsData", true}, {"checkBox_RvrsFrame", true}, {"checkBox_AutoScale", true},
                 {"checkBox_SpanBtn", false}, {"lineEdit_graphName", "Moisture"}, {"curveColor", "FF0000"},
                 {"backColor", "101010"}, {"lineEdit_NumDBX", "120"}, {"lineEdit_Span", "2.5"}}
        << "'DIndex':0,\\n'Accuracy':1,\\n'FontSize':'11px',\\n'curveColor':'ff0000',\\n'lineOrBar':'bar',\\n"
           "'Xlabel1':'dev',\\n'enableBarBtn':1,\\n'BackColor':'101010',\\n'Width':'50%',\\n'Height':'80%',\\n"
           "'curveTitle':'Moisture',\\n'Span':2.5,\\n'YAutoScale':1,\\n'profileTagname':'N',\\n'NbrDBXs':120,\\n"
           "'SwapData':1,\\n'SwapFrame':1,\\n'enableFrozenBtn':1,\\n"
        << Pairs{{"DIndex", 0}, {"Accuracy", 1}, {"FontSize", "11px"}, {"curveColor", "ff0000"}, {"lineOrBar", "bar"},
                 {"Xlabel1", "dev"}, {"enableBarBtn", 1}, {"BackColor", "101010"}, {"Width", "50%"},
                 {"Height", "80%"}, {"curveTitle", "Moisture"}, {"Span", 2.5}, {"YAutoScale", 1},
                 {"profileTagname", "N"}, {"NbrDBXs", 120}, {"SwapData", 1}, {"SwapFrame", 1},
                 {"enableFrozenBtn", 1}};

    // The kind is picked first because that enables the time fields. Picking it also sets the
    // legend to "value" and turns auto scale on, which is why Xlabel1 and YAutoScale differ from
    // the new profile without an edit of their own. The span 2 and the unit hours become the
    // single text '2hours', and NbrDBXs is not written for this kind.
    QTest::newRow("new trend")
        << false << QVariantMap() << QVariantMap()
        << Pairs{{"radio_Trend", true}, {"lineEdit_Tag", "T"}, {"lineEdit_TimeSpan", "2"}, {"combo_TimeUnit", "hours"}}
        << head + "'Xlabel1':'value',\\n'BackColor':'ffffff',\\n'Height':'100px',\\n'curveTitle':'',\\n'Span':5,\\n"
                  "'YAutoScale':1,\\n'enableSpanBtn':1,\\n'tndTagname':'T',\\n'tndDateLength':'2hours',\\n"
                  "'enableTndXRangeBtn':1,\\n"
        << headEntries + Pairs{{"Xlabel1", "value"}, {"BackColor", "ffffff"}, {"Height", "100px"}, {"curveTitle", ""},
                               {"Span", 5}, {"YAutoScale", 1}, {"enableSpanBtn", 1}, {"tndTagname", "T"},
                               {"tndDateLength", "2hours"}, {"enableTndXRangeBtn", 1}};

    // A colour map draws no curve, so the keys of head and Xlabel1 are left out. The time length
    // comes from fields not edited here, 30 and minutes. Unticking checkBox_TSpanBtn removes
    // enableTndXRangeBtn, and the lower limit, left empty, gives no clrmapMinLmt while the upper
    // one is written as 100.
    QTest::newRow("new colour map")
        << false << QVariantMap() << QVariantMap()
        << Pairs{{"radio_Colormap", true}, {"lineEdit_Tag", "C"}, {"lineEdit_CenterV", "50"},
                 {"lineEdit_clrMax", "100"}, {"checkBox_ReverseColor", true}, {"checkBox_TSpanBtn", false}}
        << "'BackColor':'ffffff',\\n'Height':'100px',\\n'curveTitle':'',\\n'Span':5,\\n'YAutoScale':1,\\n"
           "'enableSpanBtn':1,\\n'colorMapTagname':'C',\\n'NbrDBXs':200,\\n'tndDateLength':'30minutes',\\n"
           "'colorCenter':50,\\n'colorReverse':1,\\n'clrmapMaxLmt':100,\\n"
        << Pairs{{"BackColor", "ffffff"}, {"Height", "100px"}, {"curveTitle", ""}, {"Span", 5}, {"YAutoScale", 1},
                 {"enableSpanBtn", 1}, {"colorMapTagname", "C"}, {"NbrDBXs", 200}, {"tndDateLength", "30minutes"},
                 {"colorCenter", 50}, {"colorReverse", 1}, {"clrmapMaxLmt", 100}};

    // The choice in comboBox_ActurManual is given as the text "1" but written as a number. The
    // negative span keeps its sign, so -20 is stored as -20, and it stands next to the flag that
    // switches it on.
    QTest::newRow("new CD actuator")
        << false << QVariantMap() << QVariantMap()
        << Pairs{{"radio_CDActuator", true}, {"lineEdit_Tag", "A"}, {"autoZoneColor", "00ff00"},
                 {"comboBox_ActurManual", "1"}, {"lineEdit_AutoManualTag", "Act.Auto"}, {"lineEdit_ActSP", "Act.SP"},
                 {"checkBox_ActuNegative", true}, {"lineEdit_NegativeSpan", "-20"}}
        << head + "'Xlabel1':'dev',\\n'BackColor':'ffffff',\\n'Height':'100px',\\n'curveTitle':'',\\n'Span':5,\\n"
                  "'enableSpanBtn':1,\\n'CDActuatorTagname':'A',\\n'NbrDBXs':200,\\n'ActuatorAutoColor':'00ff00',\\n"
                  "'ActuatorManualEquals':1,\\n'ActuatorAutoManualTagname':'Act.Auto',\\n"
                  "'CDActuatorSPTagname':'Act.SP',\\n'ActuatorHasNegativePosition':1,\\n'negativeSpan':-20,\\n"
        << headEntries + Pairs{{"Xlabel1", "dev"}, {"BackColor", "ffffff"}, {"Height", "100px"}, {"curveTitle", ""},
                               {"Span", 5}, {"enableSpanBtn", 1}, {"CDActuatorTagname", "A"}, {"NbrDBXs", 200},
                               {"ActuatorAutoColor", "00ff00"}, {"ActuatorManualEquals", 1},
                               {"ActuatorAutoManualTagname", "Act.Auto"}, {"CDActuatorSPTagname", "Act.SP"},
                               {"ActuatorHasNegativePosition", 1}, {"negativeSpan", -20}};

    // The tag for the count and the fixed count are written side by side: naming P.Count does not
    // remove the 5 that the field opened with.
    QTest::newRow("new average profile")
        << false << QVariantMap() << QVariantMap()
        << Pairs{{"radio_AvgProfile", true}, {"lineEdit_Tag", "P"}, {"lineEdit_AvgPrfNumTag", "P.Count"}}
        << head + "'Xlabel1':'dev',\\n'BackColor':'ffffff',\\n'Height':'100px',\\n'curveTitle':'',\\n'Span':5,\\n"
                  "'enableSpanBtn':1,\\n'avgProfileTagname':'P',\\n'NbrDBXs':200,\\n'profileNumTag':'P.Count',\\n"
                  "'profileNumber':5,\\n"
        << headEntries + Pairs{{"Xlabel1", "dev"}, {"BackColor", "ffffff"}, {"Height", "100px"}, {"curveTitle", ""},
                               {"Span", 5}, {"enableSpanBtn", 1}, {"avgProfileTagname", "P"}, {"NbrDBXs", 200},
                               {"profileNumTag", "P.Count"}, {"profileNumber", 5}};

    // Properties shared by the stored rows. Numbers are doubles, yet must be written back without
    // a fraction: 4.0 becomes 4. Flags are mixed on purpose of coverage in the rows below, some as
    // true and some as 1.0, and both forms must open as ticked and be written as 1.
    const QVariantMap common = {{"DIndex", 1.0}, {"Accuracy", 2.0}, {"FontSize", "13px"}, {"curveColor", "0000ff"},
                                {"lineOrBar", "line"}, {"BackColor", "eeeeee"}, {"Width", "80%"},
                                {"Height", "300px"}, {"curveTitle", "G"}, {"Span", 4.0}};
    // Has no IgnoreZeros, unlike head, because the stored map lacks that key: on reopening, a
    // missing flag means off, even where a new graph starts with it on.
    const QString commonText = "'DIndex':1,\\n'Accuracy':2,\\n'FontSize':'13px',\\n'curveColor':'0000ff',\\n"
                               "'lineOrBar':'line',\\n";
    const Pairs commonEntries = {{"DIndex", 1}, {"Accuracy", 2}, {"FontSize", "13px"}, {"curveColor", "0000ff"},
                                 {"lineOrBar", "line"}};
    // Takes the base map by value, so common stays unchanged between rows. insert() replaces a
    // value under an existing key, so a row can override as well as add: the lineOrBar of "line"
    // becomes "bar" in one row, and the Width of "80%" becomes "wide" in another.
    auto with = [](QVariantMap m, const QVariantMap &more) {
        for (auto it = more.cbegin(); it != more.cend(); ++it)
            m.insert(it.key(), it.value());
        return m;
    };

    // Selecting the trend kind by hand sets the legend to "value" and turns auto scale on. When a
    // stored trend is opened, its own legend "dev" and its missing YAutoScale must win over that.
    // The row also splits joined values back into fields, "80%" into 80 and %, "2hours" into 2 and
    // hours, and expects OK to join them again without loss.
    QTest::newRow("stored trend keeps its scale and legend")
        << true
        << with(common, {{"Xlabel1", "dev"}, {"tndTagname", "T"}, {"tndDateLength", "2hours"},
                         {"enableTndXRangeBtn", 1.0}, {"enableSpanBtn", true}})
        << QVariantMap{{"radio_Trend", true}, {"checkBox_AutoScale", false}, {"lineEdit_Legend", "dev"},
                       {"lineEdit_TimeSpan", "2"}, {"combo_TimeUnit", "hours"}, {"checkBox_Default", false},
                       {"lineEdit_Width", "80"}, {"comboBox_WUnit", "%"}, {"lineEdit_Height", "300"},
                       {"comboBox_HUnit", "px"}, {"lineEdit_Tag", "T"}}
        << Pairs()
        << commonText + "'Xlabel1':'dev',\\n'BackColor':'eeeeee',\\n'Width':'80%',\\n'Height':'300px',\\n"
                        "'curveTitle':'G',\\n'Span':4,\\n'enableSpanBtn':1,\\n'tndTagname':'T',\\n"
                        "'tndDateLength':'2hours',\\n'enableTndXRangeBtn':1,\\n"
        << commonEntries + Pairs{{"Xlabel1", "dev"}, {"BackColor", "eeeeee"}, {"Width", "80%"}, {"Height", "300px"},
                                 {"curveTitle", "G"}, {"Span", 4}, {"enableSpanBtn", 1}, {"tndTagname", "T"},
                                 {"tndDateLength", "2hours"}, {"enableTndXRangeBtn", 1}};

    // The stored map still holds the curve keys from common, but the colour map kind drops them on
    // writing. A centre of 0 is a real value and must be written, not treated as missing, and the
    // limits 10 and -10 keep their signs. With no enableTndXRangeBtn stored, the time span button
    // opens unticked, although a new graph has it ticked.
    QTest::newRow("stored colour map")
        << true
        << with(common, {{"colorMapTagname", "C"}, {"NbrDBXs", 100.0}, {"colorCenter", 0.0}, {"YAutoScale", 1.0},
                         {"isContourClrmap", true}, {"clrmapSelfRanging", 1.0}, {"clrmapMaxLmt", 10.0},
                         {"clrmapMinLmt", -10.0}, {"tndDateLength", "3days"}, {"SwapData", 1.0}})
        << QVariantMap{{"radio_Colormap", true}, {"checkBox_AutoScale", true}, {"combo_TimeUnit", "days"},
                       {"lineEdit_TimeSpan", "3"}, {"checkBox_TSpanBtn", false}}
        << Pairs()
        << "'BackColor':'eeeeee',\\n'Width':'80%',\\n'Height':'300px',\\n'curveTitle':'G',\\n'Span':4,\\n"
           "'YAutoScale':1,\\n'colorMapTagname':'C',\\n'NbrDBXs':100,\\n'SwapData':1,\\n'tndDateLength':'3days',\\n"
           "'colorCenter':0,\\n'isContourClrmap':1,\\n'clrmapSelfRanging':1,\\n'clrmapMaxLmt':10,\\n"
           "'clrmapMinLmt':-10,\\n"
        << Pairs{{"BackColor", "eeeeee"}, {"Width", "80%"}, {"Height", "300px"}, {"curveTitle", "G"}, {"Span", 4},
                 {"YAutoScale", 1}, {"colorMapTagname", "C"}, {"NbrDBXs", 100}, {"SwapData", 1},
                 {"tndDateLength", "3days"}, {"colorCenter", 0}, {"isContourClrmap", 1}, {"clrmapSelfRanging", 1},
                 {"clrmapMaxLmt", 10}, {"clrmapMinLmt", -10}};

    // With tags for two kinds present, the profile wins: its tag fills the tag field, and the
    // trend tag is gone from the result. Pressing OK therefore reduces such an element to one
    // kind.
    QTest::newRow("stored profile and trend opens as profile")
        << true
        << with(common, {{"profileTagname", "P"}, {"tndTagname", "T"}, {"NbrDBXs", 50.0}, {"IgnoreZeros", 1.0},
                         {"lineOrBar", "bar"}, {"Xlabel1", "dev"}, {"SwapFrame", true}})
        << QVariantMap{{"radio_Profile", true}, {"lineEdit_Tag", "P"}, {"checkBox_Bar", true}}
        << Pairs()
        << "'DIndex':1,\\n'Accuracy':2,\\n'FontSize':'13px',\\n'curveColor':'0000ff',\\n'IgnoreZeros':1,\\n"
           "'lineOrBar':'bar',\\n'Xlabel1':'dev',\\n'BackColor':'eeeeee',\\n'Width':'80%',\\n'Height':'300px',\\n"
           "'curveTitle':'G',\\n'Span':4,\\n'profileTagname':'P',\\n'NbrDBXs':50,\\n'SwapFrame':1,\\n"
        << Pairs{{"DIndex", 1}, {"Accuracy", 2}, {"FontSize", "13px"}, {"curveColor", "0000ff"}, {"IgnoreZeros", 1},
                 {"lineOrBar", "bar"}, {"Xlabel1", "dev"}, {"BackColor", "eeeeee"}, {"Width", "80%"},
                 {"Height", "300px"}, {"curveTitle", "G"}, {"Span", 4}, {"profileTagname", "P"}, {"NbrDBXs", 50},
                 {"SwapFrame", 1}};

    // The stored 1.0 has to select the entry that the form reports as "1", and the upper-case
    // colour is turned into lower case both in the field and in the text. No set-point tag is
    // stored, so its field stays empty and CDActuatorSPTagname is left out.
    QTest::newRow("stored CD actuator")
        << true
        << with(common, {{"CDActuatorTagname", "A"}, {"NbrDBXs", 40.0}, {"Xlabel1", "pos"},
                         {"ActuatorAutoColor", "00FF00"}, {"ActuatorManualEquals", 1.0},
                         {"ActuatorAutoManualTagname", "A.Mode"}, {"ActuatorHasNegativePosition", 1.0},
                         {"negativeSpan", 15.0}})
        << QVariantMap{{"radio_CDActuator", true}, {"comboBox_ActurManual", "1"}, {"label_curveColor", "Manual Zone"},
                       {"autoZoneColor", "00ff00"}}
        << Pairs()
        << commonText + "'Xlabel1':'pos',\\n'BackColor':'eeeeee',\\n'Width':'80%',\\n'Height':'300px',\\n"
                        "'curveTitle':'G',\\n'Span':4,\\n'CDActuatorTagname':'A',\\n'NbrDBXs':40,\\n"
                        "'ActuatorAutoColor':'00ff00',\\n'ActuatorManualEquals':1,\\n"
                        "'ActuatorAutoManualTagname':'A.Mode',\\n'ActuatorHasNegativePosition':1,\\n"
                        "'negativeSpan':15,\\n"
        << commonEntries + Pairs{{"Xlabel1", "pos"}, {"BackColor", "eeeeee"}, {"Width", "80%"}, {"Height", "300px"},
                                 {"curveTitle", "G"}, {"Span", 4}, {"CDActuatorTagname", "A"}, {"NbrDBXs", 40},
                                 {"ActuatorAutoColor", "00ff00"}, {"ActuatorManualEquals", 1},
                                 {"ActuatorAutoManualTagname", "A.Mode"}, {"ActuatorHasNegativePosition", 1},
                                 {"negativeSpan", 15}};

    // An empty count tag is read without complaint but not written back, so the result holds
    // profileNumber alone. This is the one key from the stored map that does not survive the trip.
    QTest::newRow("stored average profile")
        << true
        << with(common, {{"avgProfileTagname", "P"}, {"NbrDBXs", 60.0}, {"Xlabel1", "avg"}, {"enableFrozenBtn", 1.0},
                         {"profileNumber", 8.0}, {"profileNumTag", ""}})
        << QVariantMap{{"radio_AvgProfile", true}, {"lineEdit_AvgPrfNum", "8"}, {"lineEdit_AvgPrfNumTag", ""}}
        << Pairs()
        << commonText + "'Xlabel1':'avg',\\n'BackColor':'eeeeee',\\n'Width':'80%',\\n'Height':'300px',\\n"
                        "'curveTitle':'G',\\n'Span':4,\\n'avgProfileTagname':'P',\\n'NbrDBXs':60,\\n"
                        "'enableFrozenBtn':1,\\n'profileNumber':8,\\n"
        << commonEntries + Pairs{{"Xlabel1", "avg"}, {"BackColor", "eeeeee"}, {"Width", "80%"}, {"Height", "300px"},
                                 {"curveTitle", "G"}, {"Span", 4}, {"avgProfileTagname", "P"}, {"NbrDBXs", 60},
                                 {"enableFrozenBtn", 1}, {"profileNumber", 8}};

    // Neither "wide" nor "tall" can be split into a number and a unit, so the fields keep 100 %
    // and 100 px. The mere presence of Width still unticks the default width, and '100%' is
    // written. "white" is not hex digits, so the background stays ffffff. The missing legend is
    // written as an empty text, not as the "dev" of a new graph.
    QTest::newRow("stored sizes without units keep the fields")
        << true
        << with(common, {{"Width", "wide"}, {"Height", "tall"}, {"profileTagname", "P"}, {"NbrDBXs", 10.0},
                         {"BackColor", "white"}})
        << QVariantMap{{"checkBox_Default", false}, {"lineEdit_Width", "100"}, {"comboBox_WUnit", "%"},
                       {"lineEdit_Height", "100"}, {"comboBox_HUnit", "px"}, {"backColor", "ffffff"}}
        << Pairs()
        << commonText + "'Xlabel1':'',\\n'BackColor':'ffffff',\\n'Width':'100%',\\n'Height':'100px',\\n"
                        "'curveTitle':'G',\\n'Span':4,\\n'profileTagname':'P',\\n'NbrDBXs':10,\\n"
        << commonEntries + Pairs{{"Xlabel1", ""}, {"BackColor", "ffffff"}, {"Width", "100%"}, {"Height", "100px"},
                                 {"curveTitle", "G"}, {"Span", 4}, {"profileTagname", "P"}, {"NbrDBXs", 10}};
}

void TestInsertGraphDialog::roundTrip()
{
    QFETCH(bool, preset);
    QFETCH(QVariantMap, properties);
    QFETCH(QVariantMap, form);
    QFETCH(Pairs, edits);
    QFETCH(QString, text);
    QFETCH(Pairs, entries);
    // The lambda holds references to the fetched columns, which is fine because checkRun is
    // finished with it before this function returns. The exact text catches changes in order and
    // format, while the entries show that a script reads the same values from it.
    const QString failure = propertyscript::checkRun(
        [&] {
            return preset ? InsertGraphDialog::GetPropertiesPreset(properties, nullptr)
                          : InsertGraphDialog::GetProperties(nullptr);
        },
        form, edits, text, entries);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

// The clicks are made in sequence on a freshly built form, and only the state after the last one
// is checked. Fields in neither list are left open, so a row pins down just what it names.
void TestInsertGraphDialog::kindSwitching_data()
{
    QTest::addColumn<Pairs>("clicks");
    QTest::addColumn<QStringList>("enabled");
    QTest::addColumn<QStringList>("disabled");
    QTest::addColumn<QVariantMap>("state");

    // The starting point for the other rows. The fields of the other kinds are disabled, and so
    // are the width fields, as long as the default width is ticked.
    QTest::newRow("opens as profile")
        << Pairs()
        << QStringList{"lineEdit_NumDBX", "checkBox_RvrsData", "checkBox_RvrsFrame", "checkBox_Bar", "lineEdit_Index",
                       "curveColor", "checkBox_FreezeBtn"}
        << QStringList{"autoZoneColor", "label_autoZone", "lineEdit_Width", "label_Width", "comboBox_WUnit",
                       "lineEdit_TimeSpan", "label_TimeSpan", "combo_TimeUnit", "checkBox_TSpanBtn", "lineEdit_CenterV",
                       "label_CenterV", "comboBox_ActurManual", "lineEdit_AutoManualTag", "checkBox_Contour",
                       "lineEdit_ActSP", "checkBox_ActuNegative", "lineEdit_NegativeSpan", "lineEdit_clrMin",
                       "lineEdit_clrMax", "label_clrMax", "checkBox_SelfRanging", "checkBox_ReverseColor",
                       "lineEdit_AvgPrfNumTag", "lineEdit_AvgPrfNum", "label_AvgPrfNum"}
        << QVariantMap{{"checkBox_AutoScale", false}, {"lineEdit_Legend", "dev"}, {"label_curveColor", "Curve Color"}};
    QTest::newRow("default width off")
        << Pairs{{"checkBox_Default", false}} << QStringList{"lineEdit_Width", "label_Width", "comboBox_WUnit"}
        << QStringList() << QVariantMap();
    QTest::newRow("trend")
        << Pairs{{"radio_Trend", true}}
        << QStringList{"lineEdit_TimeSpan", "label_TimeSpan", "combo_TimeUnit", "checkBox_TSpanBtn"}
        << QStringList{"lineEdit_NumDBX", "label_NumDBX", "checkBox_RvrsData", "checkBox_RvrsFrame",
                       "checkBox_FreezeBtn"}
        << QVariantMap{{"checkBox_AutoScale", true}, {"lineEdit_Legend", "value"}};
    // Going back is not a full reset: auto scale is turned off again, but the legend stays at
    // "value" and does not return to the "dev" the form opened with.
    QTest::newRow("trend, then profile")
        << Pairs{{"radio_Trend", true}, {"radio_Profile", true}}
        << QStringList{"lineEdit_NumDBX", "checkBox_RvrsData", "checkBox_RvrsFrame", "checkBox_FreezeBtn"}
        << QStringList{"lineEdit_TimeSpan", "checkBox_TSpanBtn"}
        << QVariantMap{{"checkBox_AutoScale", false}, {"lineEdit_Legend", "value"}};
    // The legend field is disabled for a colour map but keeps its text, so the value set by the
    // trend is still there. NumDBX, which the trend had switched off, is enabled again.
    QTest::newRow("trend, then colour map")
        << Pairs{{"radio_Trend", true}, {"radio_Colormap", true}}
        << QStringList{"lineEdit_TimeSpan", "checkBox_TSpanBtn", "lineEdit_NumDBX", "checkBox_RvrsData",
                       "lineEdit_CenterV", "checkBox_Contour", "lineEdit_clrMin", "checkBox_SelfRanging"}
        << QStringList{"lineEdit_FontSize", "lineEdit_Index", "label_Decimal", "curveColor", "checkBox_Ignore0",
                       "checkBox_Bar", "checkBox_RvrsFrame", "checkBox_FreezeBtn", "checkBox_BarBtn", "lineEdit_Legend"}
        << QVariantMap{{"checkBox_AutoScale", true}, {"lineEdit_Legend", "value"}};
    // The reverse of the row above: the trend has to give back the curve fields that the colour
    // map disabled, while RvrsFrame and FreezeBtn stay off because a trend does not use them.
    QTest::newRow("colour map, then trend")
        << Pairs{{"radio_Colormap", true}, {"radio_Trend", true}}
        << QStringList{"lineEdit_TimeSpan", "checkBox_TSpanBtn", "lineEdit_Index", "checkBox_Bar", "lineEdit_Legend"}
        << QStringList{"lineEdit_NumDBX", "checkBox_RvrsData", "lineEdit_CenterV", "checkBox_Contour",
                       "checkBox_RvrsFrame", "checkBox_FreezeBtn"}
        << QVariantMap{{"checkBox_AutoScale", true}};
    // The enabled set depends on the path taken and not just on the final kind. A form that opens
    // as a profile has NumDBX and RvrsData enabled, and so has one coming back from a trend, but
    // after a colour map both are disabled. A change to the switching code has to be checked
    // against each of these paths.
    QTest::newRow("colour map, then profile")
        << Pairs{{"radio_Colormap", true}, {"radio_Profile", true}}
        << QStringList{"lineEdit_Index", "curveColor", "checkBox_Ignore0", "checkBox_RvrsFrame"}
        << QStringList{"checkBox_RvrsData", "lineEdit_NumDBX", "lineEdit_TimeSpan", "lineEdit_CenterV"}
        << QVariantMap{{"checkBox_AutoScale", false}};
    QTest::newRow("CD actuator")
        << Pairs{{"radio_CDActuator", true}}
        << QStringList{"autoZoneColor", "label_autoZone", "comboBox_ActurManual", "label_ActurManual",
                       "lineEdit_AutoManualTag", "lineEdit_ActSP", "label_ActSP", "checkBox_Ignore0",
                       "checkBox_ActuNegative", "lineEdit_NegativeSpan", "label_NegativeSpan", "checkBox_RvrsData",
                       "checkBox_RvrsFrame"}
        << QStringList{"checkBox_Bar", "checkBox_AutoScale", "checkBox_SpanBtn", "checkBox_BarBtn", "checkBox_FreezeBtn"}
        << QVariantMap{{"label_curveColor", "Manual Zone"}};
    // Another path to the profile kind with its own outcome: the bar, scale and button options
    // come back, whereas both reverse boxes and Ignore0 end up disabled. The colour label must
    // return to "Curve Color", since the actuator had renamed it.
    QTest::newRow("CD actuator, then profile")
        << Pairs{{"radio_CDActuator", true}, {"radio_Profile", true}}
        << QStringList{"checkBox_Bar", "checkBox_AutoScale", "checkBox_SpanBtn", "checkBox_FreezeBtn"}
        << QStringList{"checkBox_RvrsData", "checkBox_RvrsFrame", "checkBox_Ignore0", "autoZoneColor",
                       "lineEdit_ActSP"}
        << QVariantMap{{"label_curveColor", "Curve Color"}};
    QTest::newRow("average profile, then trend")
        << Pairs{{"radio_AvgProfile", true}, {"radio_Trend", true}}
        << QStringList{"lineEdit_TimeSpan"} << QStringList{"lineEdit_AvgPrfNumTag", "lineEdit_AvgPrfNum"}
        << QVariantMap();
    QTest::newRow("average profile")
        << Pairs{{"radio_AvgProfile", true}}
        << QStringList{"lineEdit_AvgPrfNumTag", "label_AvgPrfNumTag", "lineEdit_AvgPrfNum", "label_AvgPrfNum"}
        << QStringList() << QVariantMap();
}

void TestInsertGraphDialog::kindSwitching()
{
    QFETCH(Pairs, clicks);
    QFETCH(QStringList, enabled);
    QFETCH(QStringList, disabled);
    QFETCH(QVariantMap, state);
    // Built directly instead of through a static call, so no modal loop runs and the clicks can be
    // made in plain sequence.
    InsertGraphDialog dialog;
    const QString failure = propertyscript::checkForm(&dialog, clicks, enabled, disabled, state);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

// The focus column carries the whole verdict: a name means that OK refuses and puts the cursor in
// that field, an empty text that it accepts. The general pattern is that a field is checked when
// the chosen kind writes it.
void TestInsertGraphDialog::okChecks_data()
{
    QTest::addColumn<bool>("preset");
    QTest::addColumn<Pairs>("edits");
    QTest::addColumn<QString>("focus"); // empty: OK accepts

    // Put in front of other edits because an empty tag is itself refused and would take the focus
    // before the field under test is reached.
    const Pairs tag = {{"lineEdit_Tag", "N"}};
    QTest::newRow("tag empty") << false << Pairs() << "lineEdit_Tag";
    QTest::newRow("tag only") << false << tag << "";
    // A new graph starts with numbers filled in, so the tag alone is enough there. Opened from an
    // empty property map, the number fields have nothing in them, and OK stops at lineEdit_Index.
    QTest::newRow("reopened without keys needs numbers") << true << tag << "lineEdit_Index";
    QTest::newRow("quote in tag") << false << Pairs{{"lineEdit_Tag", "N'"}} << "lineEdit_Tag";
    // The C++ literal holds a single backslash, which would start an escape sequence once the name
    // is inside a script string.
    QTest::newRow("backslash in graph name") << false << tag + Pairs{{"lineEdit_graphName", "a\\b"}}
                                             << "lineEdit_graphName";
    // The values are written between single quotes, but the finished text must also survive inside
    // a double-quoted script string, so both kinds of quote are refused.
    QTest::newRow("quote in legend") << false << tag + Pairs{{"lineEdit_Legend", "\"x\""}} << "lineEdit_Legend";
    // The bad legend is typed while the profile kind still has that field enabled, then the kind
    // is changed. As a colour map writes no Xlabel1, the leftover text must not block OK. The
    // centre is filled in because it would otherwise be the reason for a refusal.
    QTest::newRow("legend not written for a colour map")
        << false << tag + Pairs{{"lineEdit_Legend", "\"x\""}, {"radio_Colormap", true}, {"lineEdit_CenterV", "0"}}
        << "";
    QTest::newRow("colour map needs its centre") << false << tag + Pairs{{"radio_Colormap", true}}
                                                 << "lineEdit_CenterV";
    QTest::newRow("colour map limit not a number")
        << false << tag + Pairs{{"radio_Colormap", true}, {"lineEdit_CenterV", "0"}, {"lineEdit_clrMax", "max"}}
        << "lineEdit_clrMax";
    QTest::newRow("trend time span not a number")
        << false << tag + Pairs{{"radio_Trend", true}, {"lineEdit_TimeSpan", "half"}} << "lineEdit_TimeSpan";
    // The counterpart of the row above: the same bad time span passes, since a profile writes no
    // tndDateLength.
    QTest::newRow("time span not written for a profile") << false << tag + Pairs{{"lineEdit_TimeSpan", "half"}} << "";
    // The span field is empty at first, and ticking the box makes it required; the new CD actuator
    // row of roundTrip_data shows the accepted case with -20.
    QTest::newRow("negative span needed when on")
        << false << tag + Pairs{{"radio_CDActuator", true}, {"checkBox_ActuNegative", true}} << "lineEdit_NegativeSpan";
    QTest::newRow("set-point tag with angle bracket")
        << false << tag + Pairs{{"radio_CDActuator", true}, {"lineEdit_ActSP", "<b>"}} << "lineEdit_ActSP";
    QTest::newRow("average count empty")
        << false << tag + Pairs{{"radio_AvgProfile", true}, {"lineEdit_AvgPrfNum", ""}} << "lineEdit_AvgPrfNum";
    // The whole text has to be a number. "1e" here and "5;" below both begin with a valid digit,
    // so a check that reads just the leading part would let them through.
    QTest::newRow("height not a number") << false << tag + Pairs{{"lineEdit_Height", "1e"}} << "lineEdit_Height";
    QTest::newRow("span not a number") << false << tag + Pairs{{"lineEdit_Span", "5;"}} << "lineEdit_Span";
}

void TestInsertGraphDialog::okChecks()
{
    QFETCH(bool, preset);
    QFETCH(Pairs, edits);
    QFETCH(QString, focus);
    const auto run = runDialog(
        [&] {
            return preset ? InsertGraphDialog::GetPropertiesPreset({}, nullptr) : InsertGraphDialog::GetProperties(nullptr);
        },
        {}, edits);
    // A run that did not open has the same empty focus and false stayedOpen as an accepted one, so
    // this is checked before the rest. The three comparisons then tie the outcome together: a
    // refused OK names a field, keeps the dialog open and, after the cancel that follows, returns
    // an empty text.
    QVERIFY(run.opened);
    QCOMPARE(run.focus, focus);
    QCOMPARE(run.stayedOpen, !focus.isEmpty());
    QCOMPARE(run.result.isEmpty(), !focus.isEmpty());
}

void TestInsertGraphDialog::cancelGivesEmptyText()
{
    // Starts from a stored tag that shows up in the form, so the empty result comes from
    // cancelling and not from a form that had nothing to write.
    const auto run = runDialog([] { return InsertGraphDialog::GetPropertiesPreset({{"profileTagname", "P"}}, nullptr); },
                               {"lineEdit_Tag"}, Pairs(), QStringLiteral("pushButton_Cancel"));
    QVERIFY(run.opened);
    QCOMPARE(run.seen.value("lineEdit_Tag").toString(), QStringLiteral("P"));
    QCOMPARE(run.result, QString());
}

void TestInsertGraphDialog::selectorFillsTagName()
{
    // Made before the dialog opens and alive until the end of the function, so that the name is
    // there for the publication list to offer while the dialog runs.
    Subscription published(QStringLiteral("Scan.Profile"), nullptr);
    bool clicked = false;
    QString tagAfterClick;
    // The callback records its findings and leaves the checking for later. A failing QVERIFY in
    // here would return from the lambda before OK is pressed, leaving the modal dialog open.
    tarntest::whenDialogOpens([&](QDialog *dialog) {
        clicked = propertyscript::clickPublication(dialog, QStringLiteral("Scan.Profile"));
        tagAfterClick = propertyscript::formField(dialog, QStringLiteral("lineEdit_Tag")).toString();
        tarntest::grab(dialog, QStringLiteral("insertgraphdialog"));
        tarntest::clickButton(dialog, QStringLiteral("pushButton_Ok"));
    });
    // Returns after the callback has pressed OK, so clicked and tagAfterClick hold their final
    // values from here on.
    const QString text = InsertGraphDialog::GetProperties(nullptr);
    QVERIFY(!tarntest::dialogMissed());
    QVERIFY(clicked);
    QCOMPARE(tagAfterClick, QStringLiteral("Scan.Profile"));
    // Looks for the tag entry alone, as the full text of a new profile is already compared in
    // roundTrip; the trailing backslash-n pair makes sure that the entry ends there.
    QVERIFY2(text.contains(QStringLiteral("'profileTagname':'Scan.Profile',\\n")), qPrintable(text));
}

QTEST_MAIN(TestInsertGraphDialog)
#include "tst_insertgraphdialog.moc"
