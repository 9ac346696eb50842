/*
 * Drives InsertNrmlWidgetDialog as an operator would and checks the property text it returns. Data
 * rows give stored properties, field edits and the expected outcome; helpers from propertyscript
 * apply the edits and report what the dialog did. The round-trip rows compare the exact text and
 * the entries read back from it, the enabling rows inspect a dialog object directly, and the OK
 * rows check which field gets the focus when OK is refused. Rows that name image files rely on the
 * folder filled at the start of the run.
 */
#include "dialogdriver.h"
#include "insertnrmlwidgetdialog.h"
#include "propertyscript.h"
#include "subscription.h"
#include "tempdir.h"

#include <QLineEdit>
#include <QListWidget>
#include <QtTest>

using propertyscript::runDialog;

// Qt Test runs the private slots in the order declared here and finds the rows for roundTrip() in
// roundTrip_data() by name. Rename both or neither, or the test loses its rows.
class TestInsertNrmlWidgetDialog : public QObject
{
    Q_OBJECT
private slots:
    // Runs before the tests. If its check fails, Qt Test skips them, so no row meets a folder that
    // could not be created.
    void initTestCase();
    void roundTrip_data();
    void roundTrip();
    void enabling_data();
    void enabling();
    void okChecks_data();
    void okChecks();
    void cancelGivesEmptyText();
    void returnKeyDoesNotPressOk();
    void selectorFillsTagName();

private:
    // "@" in test data stands for the folder that holds the test images.
    QString subst(QString s) const { return s.replace(QLatin1Char('@'), images.path()); }
    // The path ends up inside quoted property text, so it must itself pass the dialog's text
    // checks. The round-trip and OK rows cannot use "@" as a literal character, because it is
    // replaced in their strings.
    tarntest::TempDir images;
};

void TestInsertNrmlWidgetDialog::initTestCase()
{
    QVERIFY(images.isValid());
    // Do not add a file named missing.png here: the row "stored boolean with logic" needs that
    // path to lead nowhere.
    images.write(QStringLiteral("on.png"), "png");
    images.write(QStringLiteral("off.png"), "png");
    // The quote in this name is the point: the file exists, so when OK refuses its path the reason
    // is the character and not a missing image.
    images.write(QStringLiteral("it's.png"), "png");
}

void TestInsertNrmlWidgetDialog::roundTrip_data()
{
    // Chooses the entry point: true opens the dialog with GetPropertiesPreset(), false with
    // GetProperties().
    QTest::addColumn<bool>("preset");
    // Read only when preset is true; the rows for a new dialog leave it empty.
    QTest::addColumn<QVariantMap>("properties");
    QTest::addColumn<QVariantMap>("form");  // fields after the dialog is filled
    QTest::addColumn<Pairs>("edits");       // then changed by the operator
    QTest::addColumn<QString>("text");      // the exact result
    QTest::addColumn<Pairs>("entries");     // the result as the page reads it

    // The start of the text for a widget with tag N and otherwise the starting values. "\\n" in
    // the source is a backslash followed by the letter n, so the result holds those two characters
    // after each comma and not a line break. A row that changes the index, font size, bold or
    // border cannot build on this string.
    const QString fixedPart = "'tagname':'N',\\n'DIndex':0,\\n'FontSize':'12px',\\n'boldFont':0,\\n'borderOn':1,\\n";
    // The same five properties after reading: the quoted ones are strings, the bare ones numbers.
    // Keep it in step with fixedPart.
    const Pairs fixedEntries = {{"tagname", "N"}, {"DIndex", 0}, {"FontSize", "12px"}, {"boldFont", 0},
                                {"borderOn", 1}};

    // Only the tag is typed, so the rest comes from the starting values: font size 12 becomes
    // '12px' and the ticked border box becomes 1. The default width box is on, so no Width is
    // written, and radio_NotUsed leaves btnFunction out.
    QTest::newRow("new value widget")
        << false << QVariantMap()
        << QVariantMap{{"radio_Value", true}, {"lineEdit_Index", "0"}, {"lineEdit_Decimal", "1"},
                       {"lineEdit_FontSize", "12"}, {"checkBox_Border", true}, {"checkBox_DefaultW", true},
                       {"comboBox_WUnit", "%"}, {"radio_NotUsed", true}}
        << Pairs{{"lineEdit_Tag", "N"}} << fixedPart + "'Accuracy':1,\\n"
        << fixedEntries + Pairs{{"Accuracy", 1}};

    // Turning a default box off makes that size appear in the text. The width keeps its starting
    // 100 and %, giving '100%', while the edited height gives '40px'. Sizes come before Accuracy,
    // and btnFunction follows it.
    QTest::newRow("new width and height")
        << false << QVariantMap() << QVariantMap()
        << Pairs{{"lineEdit_Tag", "N"}, {"checkBox_DefaultW", false}, {"checkBox_DefaultH", false},
                 {"comboBox_HUnit", "px"}, {"lineEdit_Height", "40"}, {"radio_Enter", true}}
        << fixedPart + "'Width':'100%',\\n'Height':'40px',\\n'Accuracy':1,\\n'btnFunction':'enterable',\\n"
        << fixedEntries + Pairs{{"Width", "100%"}, {"Height", "40px"}, {"Accuracy", 1}, {"btnFunction", "enterable"}};

    // A boolean widget uses two rows, so the text of row 3, its colour, the image of row 4 and the
    // 7 in lineEdit_btnIfV3 must all vanish from the result. The text lists the state values
    // first, then labels, background colours, text colours and images, and the button logic last.
    // The typed colour 00FF00 comes out as 00ff00, and Accuracy is absent because it belongs to
    // value widgets.
    QTest::newRow("new boolean reads rows 1 and 2 only")
        << false << QVariantMap() << QVariantMap()
        << Pairs{{"lineEdit_Tag", "N"}, {"radio_Bool", true}, {"state1_Text", "Off"}, {"state2_Text", "On"},
                 {"state3_Text", "Three"}, {"state2_BackClr", "00FF00"}, {"state3_BackClr", "0000ff"},
                 {"state1_TextClr", "ffffff"}, {"state1_Img", "@/off.png"}, {"state4_Img", "@/on.png"},
                 {"BackColor", "123456"}, {"TextColor", "abcdef"}, {"radio_btnLogic", true},
                 {"lineEdit_btnIfV3", "7"}}
        << fixedPart + "'BackColor':'123456',\\n'FontColor':'abcdef',\\n'TextItem1':0,\\n'TextItem2':1,\\n"
                       "'TextItemLabel1':'Off',\\n'TextItemLabel2':'On',\\n'Bool_Cond_2_BackColor':'00ff00',\\n"
                       "'Bool_Cond_1_FontColor':'ffffff',\\n'Bool_Cond_1_Img':'@/off.png',\\n"
                       "'btnFunction':'btnOutLogic',\\n'btnIfValue1':0,\\n'btnIfValue2':1,\\n'btnOutValue1':1,\\n"
                       "'btnOutValue2':0,\\n'btnOutVDft':1,\\n"
        << fixedEntries + Pairs{{"BackColor", "123456"}, {"FontColor", "abcdef"}, {"TextItem1", 0}, {"TextItem2", 1},
                                {"TextItemLabel1", "Off"}, {"TextItemLabel2", "On"}, {"Bool_Cond_2_BackColor", "00ff00"},
                                {"Bool_Cond_1_FontColor", "ffffff"}, {"Bool_Cond_1_Img", "@/off.png"},
                                {"btnFunction", "btnOutLogic"}, {"btnIfValue1", 0}, {"btnIfValue2", 1},
                                {"btnOutValue1", 1}, {"btnOutValue2", 0}, {"btnOutVDft", 1}};

    // Rows start with values one below their number up to row 4, and row 5 starts empty. Clearing
    // row 4 therefore leaves 0, 1 and 2 as TextItem1 to TextItem3. Labels, colours and images do
    // not depend on the value: rows 5, 6 and 8 have none, yet their label, colour and image are
    // still written.
    QTest::newRow("new multi-state with rows 1 to 3")
        << false << QVariantMap() << QVariantMap{{"state3_Value", "2"}, {"state4_Value", "3"}, {"state5_Value", ""}}
        << Pairs{{"lineEdit_Tag", "N"}, {"radio_Multi", true}, {"state4_Value", ""}, {"state5_Text", "Five"},
                 {"state6_TextClr", "000000"}, {"state8_Img", "@/on.png"}}
        << fixedPart + "'TextItem1':0,\\n'TextItem2':1,\\n'TextItem3':2,\\n'TextItemLabel5':'Five',\\n"
                       "'Bool_Cond_6_FontColor':'000000',\\n'Bool_Cond_8_Img':'@/on.png',\\n"
        << fixedEntries + Pairs{{"TextItem1", 0}, {"TextItem2", 1}, {"TextItem3", 2}, {"TextItemLabel5", "Five"},
                                {"Bool_Cond_6_FontColor", "000000"}, {"Bool_Cond_8_Img", "@/on.png"}};

    // Nothing is edited, so the text must carry the stored properties over. Numbers arrive as
    // doubles and are written without a fraction, 3.0 as 3, and the stored false becomes 0.
    // "200px" is split into 200 and px for the form and joined again. The colour FF0000 is lowered
    // to ff0000, and the key the dialog does not know is dropped.
    QTest::newRow("stored value widget")
        << true
        << QVariantMap{{"tagname", "Line.Speed"}, {"DIndex", 3.0}, {"FontSize", "14px"}, {"boldFont", 1.0},
                       {"borderOn", false}, {"BackColor", "00ff00"}, {"FontColor", "FF0000"}, {"Width", "200px"},
                       {"Height", "50%"}, {"Accuracy", 2.0}, {"btnFunction", "enterable"}, {"unknown", "x"}}
        << QVariantMap{{"radio_Value", true}, {"radio_Enter", true}, {"checkBox_DefaultW", false},
                       {"lineEdit_Width", "200"}, {"comboBox_WUnit", "px"}, {"checkBox_DefaultH", false},
                       {"lineEdit_Height", "50"}, {"comboBox_HUnit", "%"}, {"lineEdit_FontSize", "14"},
                       {"TextColor", "ff0000"}}
        << Pairs()
        << "'tagname':'Line.Speed',\\n'DIndex':3,\\n'FontSize':'14px',\\n'boldFont':1,\\n'borderOn':0,\\n"
           "'BackColor':'00ff00',\\n'FontColor':'ff0000',\\n'Width':'200px',\\n'Height':'50%',\\n'Accuracy':2,\\n"
           "'btnFunction':'enterable',\\n"
        << Pairs{{"tagname", "Line.Speed"}, {"DIndex", 3}, {"FontSize", "14px"}, {"boldFont", 1}, {"borderOn", 0},
                 {"BackColor", "00ff00"}, {"FontColor", "ff0000"}, {"Width", "200px"}, {"Height", "50%"},
                 {"Accuracy", 2}, {"btnFunction", "enterable"}};

    // TextItem1 without TextItem3 opens as a boolean. The image path that leads to no file shows
    // as an empty field and is left out of the text, while the one for on.png is kept. The stored
    // Accuracy of 3 is not taken over for a boolean: the decimals field shows its starting 1, and
    // the text has no Accuracy.
    QTest::newRow("stored boolean with logic")
        << true
        << QVariantMap{{"tagname", "N"}, {"DIndex", 0.0}, {"FontSize", "12px"}, {"boldFont", 0.0}, {"borderOn", 1.0},
                       {"TextItem1", 0.0}, {"TextItem2", 1.0}, {"TextItemLabel2", "Run"},
                       {"Bool_Cond_1_BackColor", "ff0000"}, {"Bool_Cond_2_Img", "@/on.png"},
                       {"Bool_Cond_1_Img", "@/missing.png"}, {"btnFunction", "btnOutLogic"},
                       {"btnIfValue1", 0.0}, {"btnIfValue2", 1.0}, {"btnOutValue1", 1.0}, {"btnOutValue2", 0.0},
                       {"btnOutVDft", 5.0}, {"Accuracy", 3.0}}
        << QVariantMap{{"radio_Bool", true}, {"radio_btnLogic", true}, {"lineEdit_btnOutVDef", "5"},
                       {"lineEdit_Decimal", "1"}, {"state1_Img", ""}, {"checkBox_DefaultW", true}}
        << Pairs()
        << fixedPart + "'TextItem1':0,\\n'TextItem2':1,\\n'TextItemLabel2':'Run',\\n'Bool_Cond_1_BackColor':'ff0000',\\n"
                       "'Bool_Cond_2_Img':'@/on.png',\\n'btnFunction':'btnOutLogic',\\n'btnIfValue1':0,\\n"
                       "'btnIfValue2':1,\\n'btnOutValue1':1,\\n'btnOutValue2':0,\\n'btnOutVDft':5,\\n"
        << fixedEntries + Pairs{{"TextItem1", 0}, {"TextItem2", 1}, {"TextItemLabel2", "Run"},
                                {"Bool_Cond_1_BackColor", "ff0000"}, {"Bool_Cond_2_Img", "@/on.png"},
                                {"btnFunction", "btnOutLogic"}, {"btnIfValue1", 0}, {"btnIfValue2", 1},
                                {"btnOutValue1", 1}, {"btnOutValue2", 0}, {"btnOutVDft", 5}};

    // TextItem1 together with TextItem3 opens as multi-state. Fields without a stored property are
    // emptied and do not fall back to the starting values of a new dialog; otherwise the text
    // would gain entries such as btnIfValue2 that the widget never had. Gaps are kept: btnIfValue1
    // and btnIfValue4 are written with nothing between them. Negative and fractional values, -1
    // and 2.5, pass through unchanged.
    QTest::newRow("stored multi-state with logic")
        << true
        << QVariantMap{{"tagname", "N"}, {"DIndex", 0.0}, {"FontSize", "12px"}, {"boldFont", 0.0}, {"borderOn", 1.0},
                       {"TextItem1", -1.0}, {"TextItem2", 0.0}, {"TextItem3", 1.0}, {"TextItem4", 2.5},
                       {"TextItemLabel4", "High"}, {"Bool_Cond_4_FontColor", "0000ff"},
                       {"btnFunction", "btnOutLogic"}, {"btnIfValue1", 1.0}, {"btnIfValue4", 2.0},
                       {"btnOutValue4", 3.0}}
        << QVariantMap{{"radio_Multi", true}, {"radio_btnLogic", true}, {"state5_Value", ""},
                       {"lineEdit_btnIfV2", ""}, {"lineEdit_btnOutV1", ""}, {"lineEdit_btnOutVDef", ""}}
        << Pairs()
        << fixedPart + "'TextItem1':-1,\\n'TextItem2':0,\\n'TextItem3':1,\\n'TextItem4':2.5,\\n"
                       "'TextItemLabel4':'High',\\n'Bool_Cond_4_FontColor':'0000ff',\\n'btnFunction':'btnOutLogic',\\n"
                       "'btnIfValue1':1,\\n'btnIfValue4':2,\\n'btnOutValue4':3,\\n"
        << fixedEntries + Pairs{{"TextItem1", -1}, {"TextItem2", 0}, {"TextItem3", 1}, {"TextItem4", 2.5},
                                {"TextItemLabel4", "High"}, {"Bool_Cond_4_FontColor", "0000ff"},
                                {"btnFunction", "btnOutLogic"}, {"btnIfValue1", 1}, {"btnIfValue4", 2},
                                {"btnOutValue4", 3}};

    // TextItem3 does not make a state widget when TextItem1 is missing, so this opens as a value
    // widget and TextItem3 is lost. A Width key turns the default box off, but "200" has no unit,
    // so the field falls back to 100 and %. The other values come in unusual types: the number 12
    // still gives '12px', the text "false" gives 0 and the text "1" gives 1.
    QTest::newRow("stored width without unit, TextItem3 alone")
        << true
        << QVariantMap{{"tagname", "N"}, {"DIndex", "0"}, {"FontSize", 12.0}, {"boldFont", "false"},
                       {"borderOn", "1"}, {"Width", "200"}, {"TextItem3", 1.0}, {"Accuracy", "1"}}
        << QVariantMap{{"radio_Value", true}, {"checkBox_DefaultW", false}, {"lineEdit_Width", "100"},
                       {"comboBox_WUnit", "%"}, {"checkBox_DefaultH", true}}
        << Pairs()
        << fixedPart + "'Width':'100%',\\n'Accuracy':1,\\n"
        << fixedEntries + Pairs{{"Width", "100%"}, {"Accuracy", 1}};

    // Switching the type must also drop what belonged to the old one: neither the TextItem entries
    // nor the button logic may remain. The missing boldFont reads as 0, and 0 decimals is a real
    // value that is written, not treated as empty.
    QTest::newRow("stored boolean turned into value widget")
        << true
        << QVariantMap{{"tagname", "N"}, {"DIndex", 0.0}, {"FontSize", "12px"}, {"borderOn", true},
                       {"TextItem1", 0.0}, {"TextItem2", 1.0}, {"btnFunction", "btnOutLogic"}}
        << QVariantMap{{"radio_Bool", true}, {"radio_btnLogic", true}, {"lineEdit_Decimal", "1"}}
        << Pairs{{"radio_Value", true}, {"lineEdit_Decimal", "0"}}
        << fixedPart + "'Accuracy':0,\\n" << fixedEntries + Pairs{{"Accuracy", 0}};
}

void TestInsertNrmlWidgetDialog::roundTrip()
{
    QFETCH(bool, preset);
    QFETCH(QVariantMap, properties);
    QFETCH(QVariantMap, form);
    QFETCH(Pairs, edits);
    QFETCH(QString, text);
    QFETCH(Pairs, entries);

    for (auto it = properties.begin(); it != properties.end(); ++it) {
        // Only strings are touched. Passing every value through toString() would turn numbers and
        // booleans into text and change what the row tests.
        if (it.value().type() == QVariant::String)
            it.value() = subst(it.value().toString());
    }
    for (auto &e : edits) {
        if (e.second.type() == QVariant::String)
            e.second = subst(e.second.toString());
    }
    for (auto &e : entries) {
        if (e.second.type() == QVariant::String)
            e.second = subst(e.second.toString());
    }

    // The form map is passed as it is, without replacing "@", so rows must not use an image path
    // there. The call sits in a lambda because checkRun() has to prepare its work on the dialog
    // before the dialog opens.
    const QString failure = propertyscript::checkRun(
        [&] {
            return preset ? InsertNrmlWidgetDialog::GetPropertiesPreset(properties, nullptr)
                          : InsertNrmlWidgetDialog::GetProperties(nullptr);
        },
        form, edits, subst(text), entries);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

// The clicks are listed in the order they are meant to happen, which matters where a later choice
// undoes an earlier one.
void TestInsertNrmlWidgetDialog::enabling_data()
{
    QTest::addColumn<QVariantMap>("properties"); // empty: a new dialog
    QTest::addColumn<Pairs>("clicks");
    QTest::addColumn<QStringList>("enabled");
    QTest::addColumn<QStringList>("disabled");
    QTest::addColumn<QVariantMap>("state");

    // A new dialog starts as a value widget: it may be enterable and has decimals, but no states
    // and no button logic. The size fields are off because both default boxes are on.
    QTest::newRow("opens empty")
        << QVariantMap() << Pairs()
        << QStringList{"radio_Enter", "lineEdit_Decimal", "label_Decimal"}
        << QStringList{"groupBox_States", "radio_btnLogic", "groupBox_btnLogic", "lineEdit_Width", "label_Width",
                       "comboBox_WUnit", "lineEdit_Height", "label_Height", "comboBox_HUnit"}
        << QVariantMap{{"radio_Value", true}};
    QTest::newRow("size boxes off")
        << QVariantMap() << Pairs{{"checkBox_DefaultW", false}, {"checkBox_DefaultH", false}}
        << QStringList{"lineEdit_Width", "label_Width", "comboBox_WUnit", "lineEdit_Height", "label_Height",
                       "comboBox_HUnit"}
        << QStringList() << QVariantMap();
    // radio_Enter is chosen first on purpose. It is disabled for a boolean, so the switch has to
    // move the choice to radio_NotUsed; otherwise a disabled button would stay selected. Rows 3 to
    // 8 are off, and the logic fields wait until radio_btnLogic is chosen.
    QTest::newRow("boolean")
        << QVariantMap() << Pairs{{"radio_Enter", true}, {"radio_Bool", true}}
        << QStringList{"groupBox_States", "state1_Value", "state2_Img", "radio_btnLogic"}
        << QStringList{"radio_Enter", "lineEdit_Decimal", "label_Decimal", "state3_Value", "state3_Equals",
                       "state5_Text", "state6_BackClr", "state7_TextClr", "state8_Img", "groupBox_btnLogic"}
        << QVariantMap{{"radio_NotUsed", true}};
    // Unlike a boolean, this type opens the rows beyond the second, and with the logic chosen the
    // output fields are available up to number 8 and the default.
    QTest::newRow("multi-state with logic")
        << QVariantMap() << Pairs{{"radio_Multi", true}, {"radio_btnLogic", true}}
        << QStringList{"groupBox_States", "state3_Value", "state3_Equals", "state8_Img", "groupBox_btnLogic",
                       "lineEdit_btnOutV8", "lineEdit_btnOutVDef"}
        << QStringList{"radio_Enter", "lineEdit_Decimal"} << QVariantMap();
    // The reverse of the boolean case: radio_btnLogic is not available to a value widget, so it
    // must be deselected as well as disabled.
    QTest::newRow("back to value drops the logic")
        << QVariantMap() << Pairs{{"radio_Multi", true}, {"radio_btnLogic", true}, {"radio_Value", true}}
        << QStringList{"radio_Enter", "lineEdit_Decimal"}
        << QStringList{"groupBox_States", "radio_btnLogic", "groupBox_btnLogic"}
        << QVariantMap{{"radio_NotUsed", true}, {"radio_btnLogic", false}};
    // Loading has to set the enabled state without any click. TextItem1 alone is enough for a
    // boolean; TextItem2 is not needed.
    QTest::newRow("reopened boolean with logic")
        << QVariantMap{{"tagname", "N"}, {"TextItem1", 0}, {"btnFunction", "btnOutLogic"}} << Pairs()
        << QStringList{"groupBox_States", "radio_btnLogic", "groupBox_btnLogic"}
        << QStringList{"state3_Value", "radio_Enter", "lineEdit_Decimal"}
        << QVariantMap{{"radio_Bool", true}, {"radio_btnLogic", true}};
    // With no btnFunction stored, the logic can be chosen but its fields stay off.
    QTest::newRow("reopened multi-state")
        << QVariantMap{{"tagname", "N"}, {"TextItem1", 0}, {"TextItem3", 2}} << Pairs()
        << QStringList{"groupBox_States", "state3_Value", "radio_btnLogic"}
        << QStringList{"groupBox_btnLogic", "radio_Enter"}
        << QVariantMap{{"radio_Multi", true}, {"radio_NotUsed", true}};
    QTest::newRow("reopened enterable value")
        << QVariantMap{{"tagname", "N"}, {"btnFunction", "enterable"}} << Pairs()
        << QStringList{"radio_Enter"} << QStringList{"groupBox_States", "radio_btnLogic"}
        << QVariantMap{{"radio_Value", true}, {"radio_Enter", true}};
}

void TestInsertNrmlWidgetDialog::enabling()
{
    QFETCH(QVariantMap, properties);
    QFETCH(Pairs, clicks);
    QFETCH(QStringList, enabled);
    QFETCH(QStringList, disabled);
    QFETCH(QVariantMap, state);

    InsertNrmlWidgetDialog dialog;
    // An empty map leaves the dialog as its constructor made it, so these rows also test the
    // starting state without a call to setProperties_All().
    if (!properties.isEmpty())
        dialog.setProperties_All(properties);
    const QString failure = propertyscript::checkForm(&dialog, clicks, enabled, disabled, state);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

void TestInsertNrmlWidgetDialog::okChecks_data()
{
    QTest::addColumn<Pairs>("edits");
    QTest::addColumn<QString>("focus"); // empty: OK accepts

    // Most rows add this to their edits, because an empty tag would be refused first and hide the
    // field under test.
    const Pairs tag = {{"lineEdit_Tag", "N"}};
    QTest::newRow("tag empty") << Pairs() << "lineEdit_Tag";
    QTest::newRow("tag only") << tag << "";
    QTest::newRow("boolean row 1 empty") << tag + Pairs{{"radio_Bool", true}, {"state1_Value", ""}, {"state2_Value", ""}}
                                         << "state1_Value";
    QTest::newRow("boolean row 2 empty") << tag + Pairs{{"radio_Bool", true}, {"state2_Value", ""}} << "state2_Value";
    // Accepted, since a boolean reads only rows 1 and 2. The next row makes the same edit for
    // multi-state, where row 3 is required.
    QTest::newRow("boolean row 3 empty") << tag + Pairs{{"radio_Bool", true}, {"state3_Value", ""}} << "";
    QTest::newRow("multi row 3 empty") << tag + Pairs{{"radio_Multi", true}, {"state3_Value", ""}} << "state3_Value";
    QTest::newRow("tag checked before rows") << Pairs{{"radio_Multi", true}, {"state1_Value", ""}} << "lineEdit_Tag";
    QTest::newRow("value: empty decimals ignored for boolean")
        << tag + Pairs{{"lineEdit_Decimal", ""}, {"radio_Bool", true}} << "";
    // Values the page could not read.
    QTest::newRow("quote in tag") << Pairs{{"lineEdit_Tag", "a'b"}} << "lineEdit_Tag";
    // Script text is refused for its angle brackets.
    QTest::newRow("script in tag") << Pairs{{"lineEdit_Tag", "<script>"}} << "lineEdit_Tag";
    QTest::newRow("backslash in label")
        << tag + Pairs{{"radio_Bool", true}, {"state2_Text", "a\\"}} << "state2_Text";
    QTest::newRow("line break in label")
        << tag + Pairs{{"radio_Multi", true}, {"state6_Text", "a\nb"}} << "state6_Text";
    // Row 6 is not read for a boolean, so its quote never reaches the text and must not block OK.
    QTest::newRow("unread label not checked")
        << tag + Pairs{{"radio_Bool", true}, {"state6_Text", "it's"}} << "";
    // Numbers are written without quotes. Accepted as typed, this would give 'DIndex':1,x:2 and so
    // add a second property.
    QTest::newRow("index not a number") << tag + Pairs{{"lineEdit_Index", "1,x:2"}} << "lineEdit_Index";
    QTest::newRow("index empty") << tag + Pairs{{"lineEdit_Index", ""}} << "lineEdit_Index";
    QTest::newRow("font size not a number") << tag + Pairs{{"lineEdit_FontSize", "12pt"}} << "lineEdit_FontSize";
    QTest::newRow("decimals not a number") << tag + Pairs{{"lineEdit_Decimal", "one"}} << "lineEdit_Decimal";
    // The default width box is still on, so the width is not written and its bad content does not
    // matter. The next row turns the box off and the same content is refused.
    QTest::newRow("width checked when written")
        << tag + Pairs{{"lineEdit_Width", "wide"}} << "";
    QTest::newRow("width not a number")
        << tag + Pairs{{"checkBox_DefaultW", false}, {"lineEdit_Width", "wide"}} << "lineEdit_Width";
    // Row 5 may be left empty, but once filled it has to be a number.
    QTest::newRow("state value not a number")
        << tag + Pairs{{"radio_Multi", true}, {"state5_Value", "x"}} << "state5_Value";
    QTest::newRow("button value not a number")
        << tag + Pairs{{"radio_Bool", true}, {"radio_btnLogic", true}, {"lineEdit_btnOutV2", "on"}}
        << "lineEdit_btnOutV2";
    // Empty button values are allowed and simply not written, unlike the required state values.
    QTest::newRow("empty button values left out")
        << tag + Pairs{{"radio_Bool", true}, {"radio_btnLogic", true}, {"lineEdit_btnOutV2", ""},
                       {"lineEdit_btnOutVDef", ""}}
        << "";
    QTest::newRow("image path with a quote")
        << tag + Pairs{{"radio_Bool", true}, {"state2_Img", "@/it's.png"}} << "state2_Img";
    QTest::newRow("image of an unread row not checked")
        << tag + Pairs{{"radio_Bool", true}, {"state3_Img", "@/it's.png"}} << "";
    // The decimals are edited first, yet the focus goes to the font size, because FontSize comes
    // before Accuracy in the text. The order of the edits plays no part.
    QTest::newRow("first refused field in text order")
        << Pairs{{"lineEdit_Tag", "N"}, {"lineEdit_Decimal", "x"}, {"lineEdit_FontSize", "x"}}
        << "lineEdit_FontSize";
}

void TestInsertNrmlWidgetDialog::okChecks()
{
    QFETCH(Pairs, edits);
    QFETCH(QString, focus);
    for (auto &e : edits) {
        if (e.second.type() == QVariant::String)
            e.second = subst(e.second.toString());
    }
    // Each row starts from a new dialog, so fields it does not edit keep valid starting values;
    // only the tag starts empty.
    const auto run = runDialog([] { return InsertNrmlWidgetDialog::GetProperties(nullptr); }, {}, edits);
    QVERIFY(run.opened);
    // One column settles all three checks: a field name means that OK kept the dialog open, put
    // the focus there and gave no text; an empty string means the opposite.
    QCOMPARE(run.stayedOpen, !focus.isEmpty());
    QCOMPARE(run.focus, focus);
    QCOMPARE(run.result.isEmpty(), !focus.isEmpty());
}

void TestInsertNrmlWidgetDialog::cancelGivesEmptyText()
{
    const auto run = runDialog(
        [] { return InsertNrmlWidgetDialog::GetPropertiesPreset({{"tagname", "N"}}, nullptr); }, {"lineEdit_Tag"},
        Pairs(), QStringLiteral("pushButton_Cancel"));
    QVERIFY(run.opened);
    // Shows that the stored tag reached the form, so the empty result below comes from Cancel and
    // not from a preset that was never loaded.
    QCOMPARE(run.seen.value("lineEdit_Tag").toString(), QStringLiteral("N"));
    QCOMPARE(run.result, QString());
}

void TestInsertNrmlWidgetDialog::returnKeyDoesNotPressOk()
{
    bool openAfterReturn = false;
    // Registered before GetProperties() is called, because that call returns only once the dialog
    // has been closed from inside this handler.
    tarntest::whenDialogOpens([&](QDialog *dialog) {
        auto *tag = tarntest::child<QLineEdit>(dialog, QStringLiteral("lineEdit_Tag"));
        // The tag must be filled. With an empty tag OK would refuse and the dialog would stay open
        // even if Return did press it, so the test could not tell the difference.
        tag->setText(QStringLiteral("N"));
        tag->setFocus();
        QTest::keyClick(tag, Qt::Key_Return);
        openAfterReturn = dialog->isVisible();
        // Closes the dialog after the state has been noted; without it GetProperties() would not
        // return.
        QTest::keyClick(tag, Qt::Key_Escape);
    });
    QCOMPARE(InsertNrmlWidgetDialog::GetProperties(nullptr), QString());
    QVERIFY(!tarntest::dialogMissed());
    QVERIFY(openAfterReturn);
}

void TestInsertNrmlWidgetDialog::selectorFillsTagName()
{
    bool clicked = false;
    QString tagAfterClick;
    tarntest::whenDialogOpens([&](QDialog *dialog) {
        // A name that appears while the dialog is open is listed too.
        Subscription late(QStringLiteral("Reel.Moisture"), nullptr);
        auto *list = tarntest::child<QListWidget>(dialog, QStringLiteral("listWidgetNames"));
        (void)QTest::qWaitFor([list] { return list && !list->findItems(QStringLiteral("Reel.Moisture"), Qt::MatchExactly).isEmpty(); });
        clicked = propertyscript::clickPublication(dialog, QStringLiteral("Reel.Moisture"));
        // Read before OK is pressed, while the dialog and its fields still exist.
        tagAfterClick = propertyscript::formField(dialog, QStringLiteral("lineEdit_Tag")).toString();
        tarntest::grab(dialog, QStringLiteral("insertnrmlwidgetdialog"));
        tarntest::clickButton(dialog, QStringLiteral("pushButton_Ok"));
    });
    const QString text = InsertNrmlWidgetDialog::GetProperties(nullptr);
    QVERIFY(!tarntest::dialogMissed());
    QVERIFY(clicked);
    QCOMPARE(tagAfterClick, QStringLiteral("Reel.Moisture"));
    QVERIFY2(text.contains(QStringLiteral("'tagname':'Reel.Moisture',\\n")), qPrintable(text));
}

// The class is declared in this source file, so the moc output has to be included below it for the
// Q_OBJECT parts to be defined.
QTEST_MAIN(TestInsertNrmlWidgetDialog)
#include "tst_insertnrmlwidgetdialog.moc"
