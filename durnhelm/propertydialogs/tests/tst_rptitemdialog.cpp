/*
 * Checks how RptItemDialog turns stored properties into form fields and the form back into
 * property text. Most tests hand a lambda that calls the static GetPropertiesPreset to a
 * propertyscript helper, which applies the row's edits and reports what the dialog showed and
 * returned. The enabling rules are checked on a dialog built directly, with no text produced. The
 * test class has no data members, so what a test needs comes from its own data rows or its locals.
 */
#include "dialogdriver.h"
#include "propertyscript.h"
#include "subscription.h"
#include "rptitemdialog.h"

#include <QtTest>

using propertyscript::runDialog;

// QtTest finds the private slots by name and runs them in declaration order. A slot ending in
// _data fills the table for the slot of the same name without that ending, so the two must be
// renamed together.
class TestRptItemDialog : public QObject
{
    Q_OBJECT
private slots:
    void roundTrip_data();
    void roundTrip();
    void typesAndSpecialTypes_data();
    void typesAndSpecialTypes();
    void okChecks_data();
    void okChecks();
    void cancelGivesEmptyText();
    void selectorFillsTagName();
};

void TestRptItemDialog::roundTrip_data()
{
    QTest::addColumn<QVariantMap>("properties");
    // Field values expected when the dialog opens, before the edits: the last row expects
    // radio_SingleReel here although its edits then select the colour map.
    QTest::addColumn<QVariantMap>("form");
    QTest::addColumn<Pairs>("edits");
    // The doubled backslash in the expected texts stands for two characters, a backslash and an n,
    // not a line break. The order of the entries counts too, and it is the dialog's own, since a
    // QVariantMap sorts by key.
    QTest::addColumn<QString>("text");
    QTest::addColumn<Pairs>("entries");

    QTest::newRow("single reel")
        << QVariantMap{{"rptTagname", "N"}, {"Accuracy", 2.0}}
        << QVariantMap{{"radio_SingleReel", true}, {"lineEdit_Decimal", "2"}} << Pairs()
        << "'rptTagname':'N',\\n'Accuracy':2,\\n" << Pairs{{"rptTagname", "N"}, {"Accuracy", 2}};
    // Flags may be stored as numbers: isIdx 1.0 ticks the box and comes back as true. The key
    // "other", which the dialog does not know, is missing from the result.
    QTest::newRow("reel list values with index and unit")
        << QVariantMap{{"rptTagname", "Reel.Weight"}, {"Accuracy", 0.0}, {"isReelList", true}, {"isIdx", 1.0},
                       {"unitStr", "kg"}, {"other", "x"}}
        << QVariantMap{{"radio_ReelListValue", true}, {"checkBox_Idx", true}, {"lineEdit_Unit", "kg"}} << Pairs()
        << "'rptTagname':'Reel.Weight',\\n'Accuracy':0,\\n'isIdx':true,\\n'isReelList':true,\\n'unitStr':'kg',\\n"
        << Pairs{{"rptTagname", "Reel.Weight"}, {"Accuracy", 0}, {"isIdx", true}, {"isReelList", true},
                 {"unitStr", "kg"}};
    // Loading ticks both boxes, but one special type at most is written: isInterval wins over
    // isPercent. The type flag is given as the string "true" and still selects the average.
    QTest::newRow("two special types write the first")
        << QVariantMap{{"rptTagname", "N"}, {"Accuracy", 1.0}, {"isReelListAvg", "true"}, {"isPercent", true},
                       {"isInterval", true}}
        << QVariantMap{{"radio_ReelListAvg", true}, {"checkBox_Interval", true}, {"checkBox_Pct", true}} << Pairs()
        << "'rptTagname':'N',\\n'Accuracy':1,\\n'isInterval':true,\\n'isReelListAvg':true,\\n"
        << Pairs{{"rptTagname", "N"}, {"Accuracy", 1}, {"isInterval", true}, {"isReelListAvg", true}};
    // Accuracy given as the string "3" is written as the number 3. The empty unit and the isText
    // key leave no entry; the text box is loaded from isString, as the rows of
    // typesAndSpecialTypes show.
    QTest::newRow("reel list sum")
        << QVariantMap{{"rptTagname", "N"}, {"Accuracy", "3"}, {"isReelListSum", 1.0}, {"isText", true},
                       {"unitStr", ""}}
        << QVariantMap{{"radio_ReelListSum", true}, {"lineEdit_Unit", ""}} << Pairs()
        << "'rptTagname':'N',\\n'Accuracy':3,\\n'isReelListSum':true,\\n"
        << Pairs{{"rptTagname", "N"}, {"Accuracy", 3}, {"isReelListSum", true}};
    // A colour map neither reads nor writes Accuracy and isIdx: the stored 5 is passed over, the
    // decimals field keeps its initial 2, and the index box stays off.
    QTest::newRow("colour map")
        << QVariantMap{{"rptTagname", "C"}, {"Accuracy", 5.0}, {"isIdx", true}, {"isClrMap", true},
                       {"NbrDBXs", 150.0}, {"SwapData", true}, {"Span", 6.0}, {"isContourClrmap", true},
                       {"gTitle", "Moisture map"}, {"Width", 400.0}, {"Height", 300.0}, {"unitStr", "%"}}
        << QVariantMap{{"radio_ClrMap", true}, {"lineEdit_Decimal", "2"}, {"checkBox_Idx", false}} << Pairs()
        << "'rptTagname':'C',\\n'isClrMap':true,\\n'NbrDBXs':150,\\n'SwapData':true,\\n'Span':6,\\n"
           "'isContourClrmap':true,\\n'gTitle':'Moisture map',\\n'Width':400,\\n'Height':300,\\n'unitStr':'%',\\n"
        << Pairs{{"rptTagname", "C"}, {"isClrMap", true}, {"NbrDBXs", 150}, {"SwapData", true}, {"Span", 6},
                 {"isContourClrmap", true}, {"gTitle", "Moisture map"}, {"Width", 400}, {"Height", 300},
                 {"unitStr", "%"}};
    // With both type flags set, the reel list wins the radio button, yet the colour map flag still
    // keeps Accuracy and isIdx from being read. The written Accuracy is therefore the field's
    // initial 2, not the stored 5.
    QTest::newRow("reel list and colour map flags")
        << QVariantMap{{"rptTagname", "N"}, {"Accuracy", 5.0}, {"isReelList", true}, {"isClrMap", true},
                       {"isIdx", true}}
        << QVariantMap{{"radio_ReelListValue", true}, {"lineEdit_Decimal", "2"}, {"checkBox_Idx", false}} << Pairs()
        << "'rptTagname':'N',\\n'Accuracy':2,\\n'isReelList':true,\\n"
        << Pairs{{"rptTagname", "N"}, {"Accuracy", 2}, {"isReelList", true}};
    // Changing the type does not untick a special type, so isIdx is still written under the
    // average, where its box is disabled.
    QTest::newRow("index kept after switching to average")
        << QVariantMap{{"rptTagname", "N"}, {"Accuracy", 1.0}, {"isReelList", true}, {"isIdx", true}}
        << QVariantMap() << Pairs{{"radio_ReelListAvg", true}}
        << "'rptTagname':'N',\\n'Accuracy':1,\\n'isIdx':true,\\n'isReelListAvg':true,\\n"
        << Pairs{{"rptTagname", "N"}, {"Accuracy", 1}, {"isIdx", true}, {"isReelListAvg", true}};
    // Databoxes 200 and span 4 are the form's initial values and are written without being edited.
    // An empty title is written as '', unlike an empty unit, which is left out. Accuracy and
    // isDateTime go once the type is a colour map.
    QTest::newRow("edited into a colour map")
        << QVariantMap{{"rptTagname", "N"}, {"Accuracy", 1.0}, {"isDateTime", true}}
        << QVariantMap{{"radio_SingleReel", true}, {"lineEdit_NbrDbx", "200"}, {"lineEdit_Span", "4"}}
        << Pairs{{"radio_ClrMap", true}, {"lineEdit_Width", "640"}, {"lineEdit_Height", "480"}}
        << "'rptTagname':'N',\\n'isClrMap':true,\\n'NbrDBXs':200,\\n'Span':4,\\n'gTitle':'',\\n'Width':640,\\n"
           "'Height':480,\\n"
        << Pairs{{"rptTagname", "N"}, {"isClrMap", true}, {"NbrDBXs", 200}, {"Span", 4}, {"gTitle", ""},
                 {"Width", 640}, {"Height", 480}};
}

void TestRptItemDialog::roundTrip()
{
    QFETCH(QVariantMap, properties);
    QFETCH(QVariantMap, form);
    QFETCH(Pairs, edits);
    QFETCH(QString, text);
    QFETCH(Pairs, entries);
    // The call sits in a lambda so that checkRun can start the dialog itself. An empty return
    // means that everything matched; otherwise it is the message to print.
    const QString failure = propertyscript::checkRun(
        [&] { return RptItemDialog::GetPropertiesPreset(properties, nullptr); }, form, edits, text, entries);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

void TestRptItemDialog::typesAndSpecialTypes_data()
{
    QTest::addColumn<QVariantMap>("properties"); // empty: the dialog as constructed
    QTest::addColumn<Pairs>("clicks");
    QTest::addColumn<QStringList>("enabled");
    QTest::addColumn<QStringList>("disabled");
    QTest::addColumn<QVariantMap>("state");

    const QStringList all = {"checkBox_Idx", "checkBox_Interval", "checkBox_DateTime", "checkBox_Pct", "checkBox_Text"};
    // Before setProperties no type is selected, so the special types and the colour map group are
    // all disabled. The + binds tighter than <<, so the joined list is one column value.
    QTest::newRow("constructed")
        << QVariantMap() << Pairs() << QStringList() << all + QStringList{"groupBox_ClrMap"}
        << QVariantMap{{"radio_SingleReel", false}, {"radio_ClrMap", false}, {"lineEdit_Decimal", "2"},
                       {"lineEdit_NbrDbx", "200"}, {"lineEdit_Span", "4"}};
    // A map without a type flag selects the single reel, in contrast to the dialog as constructed.
    // The index box is the one special type it does not offer.
    QTest::newRow("single reel")
        << QVariantMap{{"rptTagname", "N"}} << Pairs()
        << QStringList{"checkBox_Interval", "checkBox_DateTime", "checkBox_Pct", "checkBox_Text"}
        << QStringList{"checkBox_Idx", "groupBox_ClrMap"} << QVariantMap{{"radio_SingleReel", true}};
    QTest::newRow("reel list values") << QVariantMap{{"isReelList", true}} << Pairs() << all
                                      << QStringList{"groupBox_ClrMap"} << QVariantMap();
    QTest::newRow("reel list average")
        << QVariantMap{{"isReelListAvg", true}} << Pairs() << QStringList{"checkBox_Interval", "checkBox_Pct"}
        << QStringList{"checkBox_Idx", "checkBox_DateTime", "checkBox_Text", "groupBox_ClrMap"} << QVariantMap();
    QTest::newRow("average, then sum")
        << QVariantMap{{"isReelListAvg", true}} << Pairs{{"radio_ReelListSum", true}}
        << QStringList{"checkBox_Interval", "checkBox_Pct"} << QStringList{"checkBox_Idx"} << QVariantMap();
    QTest::newRow("colour map") << QVariantMap{{"isClrMap", true}} << Pairs() << QStringList{"groupBox_ClrMap"}
                                << all << QVariantMap();
    QTest::newRow("colour map, then values")
        << QVariantMap{{"isClrMap", true}} << Pairs{{"radio_ReelListValue", true}} << all
        << QStringList{"groupBox_ClrMap"} << QVariantMap();
    // Disabling a box leaves its tick in place; the round trip row that switches to the average
    // relies on this to keep isIdx.
    QTest::newRow("index stays on, disabled, under average")
        << QVariantMap{{"isReelList", true}, {"isIdx", true}} << Pairs{{"radio_ReelListAvg", true}}
        << QStringList() << QStringList{"checkBox_Idx"} << QVariantMap{{"checkBox_Idx", true}};
    // Loading does not enforce one special type at a time, so two stored flags tick two boxes. The
    // exclusion in the next row comes from a click.
    QTest::newRow("stored with two on keeps both")
        << QVariantMap{{"isReelList", true}, {"isIdx", true}, {"isText", true}, {"isString", true}} << Pairs()
        << all << QStringList() << QVariantMap{{"checkBox_Idx", true}, {"checkBox_Text", true}};
    // Index and text are both ticked after loading; ticking percent clears them.
    QTest::newRow("turning one on turns the others off")
        << QVariantMap{{"isReelList", true}, {"isIdx", true}, {"isString", true}} << Pairs{{"checkBox_Pct", true}}
        << all << QStringList()
        << QVariantMap{{"checkBox_Idx", false}, {"checkBox_Pct", true}, {"checkBox_Text", false},
                       {"checkBox_Interval", false}};
    // Unticking must not trigger the exclusion, or the text box would be cleared along with the
    // index box.
    QTest::newRow("turning one off leaves the others")
        << QVariantMap{{"isReelList", true}, {"isIdx", true}, {"isString", true}} << Pairs{{"checkBox_Idx", false}}
        << all << QStringList() << QVariantMap{{"checkBox_Idx", false}, {"checkBox_Text", true}};
}

void TestRptItemDialog::typesAndSpecialTypes()
{
    QFETCH(QVariantMap, properties);
    QFETCH(Pairs, clicks);
    QFETCH(QStringList, enabled);
    QFETCH(QStringList, disabled);
    QFETCH(QVariantMap, state);
    RptItemDialog dialog;
    // Calling setProperties with an empty map could already select a type, so the "constructed"
    // row has to skip the call.
    if (!properties.isEmpty())
        dialog.setProperties(properties);
    const QString failure = propertyscript::checkForm(&dialog, clicks, enabled, disabled, state);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

void TestRptItemDialog::okChecks_data()
{
    QTest::addColumn<QVariantMap>("properties");
    QTest::addColumn<Pairs>("edits");
    // Otherwise the field that must hold the focus after OK is refused.
    QTest::addColumn<QString>("focus"); // empty: OK accepts

    const QVariantMap single = {{"rptTagname", "N"}, {"Accuracy", 2.0}};
    // Has the four numbers a colour map needs, so that a row spoiling one field is refused for
    // that field alone.
    const QVariantMap map = {{"rptTagname", "N"}, {"isClrMap", true}, {"NbrDBXs", 200.0}, {"Span", 4.0},
                             {"Width", 400.0}, {"Height", 300.0}};
    QTest::newRow("tag empty") << QVariantMap() << Pairs() << "lineEdit_tag";
    QTest::newRow("tag emptied") << single << Pairs{{"lineEdit_tag", ""}} << "lineEdit_tag";
    QTest::newRow("single reel") << single << Pairs() << "";
    QTest::newRow("decimals not a number") << single << Pairs{{"lineEdit_Decimal", "two"}} << "lineEdit_Decimal";
    // The same text that is refused for a single reel passes here, because a colour map writes no
    // Accuracy.
    QTest::newRow("decimals not read for a colour map") << map << Pairs{{"lineEdit_Decimal", "two"}} << "";
    QTest::newRow("unit with angle bracket") << single << Pairs{{"lineEdit_Unit", "<i>"}} << "lineEdit_Unit";
    QTest::newRow("tag with quote") << single << Pairs{{"lineEdit_tag", "N\""}} << "lineEdit_tag";
    QTest::newRow("colour map title with quote") << map << Pairs{{"lineEdit_Title", "Reel's"}} << "lineEdit_Title";
    QTest::newRow("colour map without width") << map << Pairs{{"lineEdit_Width", ""}} << "lineEdit_Width";
    // The whole text must be a number; leading digits, as in "300px", are not enough.
    QTest::newRow("colour map height not a number") << map << Pairs{{"lineEdit_Height", "300px"}} << "lineEdit_Height";
    QTest::newRow("colour map databoxes not a number") << map << Pairs{{"lineEdit_NbrDbx", "x"}} << "lineEdit_NbrDbx";
}

void TestRptItemDialog::okChecks()
{
    QFETCH(QVariantMap, properties);
    QFETCH(Pairs, edits);
    QFETCH(QString, focus);
    // The empty braces ask for no field values, since this test looks at the outcome of OK alone.
    const auto run = runDialog([&] { return RptItemDialog::GetPropertiesPreset(properties, nullptr); }, {}, edits);
    QVERIFY(run.opened);
    QCOMPARE(run.focus, focus);
    // A refusal shows in three ways at once: focus on the faulty field, a dialog still open, and
    // no text returned. For "lineEdit_Width" both comparisons expect true, for an empty focus both
    // expect false.
    QCOMPARE(run.stayedOpen, !focus.isEmpty());
    QCOMPARE(run.result.isEmpty(), !focus.isEmpty());
}

void TestRptItemDialog::cancelGivesEmptyText()
{
    const auto run = runDialog([] { return RptItemDialog::GetPropertiesPreset({{"rptTagname", "N"}}, nullptr); },
                               {"lineEdit_tag"}, Pairs(), QStringLiteral("pushButton_Cancel"));
    QVERIFY(run.opened);
    // Shows that the tag had been loaded, so the empty result below comes from Cancel and not from
    // an empty form.
    QCOMPARE(run.seen.value("lineEdit_tag").toString(), QStringLiteral("N"));
    QCOMPARE(run.result, QString());
}

void TestRptItemDialog::selectorFillsTagName()
{
    // Gives the chooser a publication to offer. It must outlive the dialog, so it is a local of
    // the whole test.
    Subscription published(QStringLiteral("Reel.Weight"), nullptr);
    bool clicked = false;
    QString tagAfterClick;
    // Has to be set up before GetPropertiesPreset, which does not return until the dialog closes.
    // The lambda stores its findings in locals that are checked afterwards, because a failing
    // QVERIFY inside it would leave the lambda and not the test.
    tarntest::whenDialogOpens([&](QDialog *dialog) {
        clicked = propertyscript::clickPublication(dialog, QStringLiteral("Reel.Weight"));
        tagAfterClick = propertyscript::formField(dialog, QStringLiteral("lineEdit_tag")).toString();
        tarntest::grab(dialog, QStringLiteral("rptitemdialog"));
        tarntest::clickButton(dialog, QStringLiteral("pushButton_Ok"));
    });
    // No rptTagname is passed in, so the tag in the result can come from the click alone.
    const QString text = RptItemDialog::GetPropertiesPreset({{"Accuracy", 1.0}}, nullptr);
    // Checked first, since without a dialog the lambda never ran and the later checks would fail
    // with a misleading message.
    QVERIFY(!tarntest::dialogMissed());
    QVERIFY(clicked);
    QCOMPARE(tagAfterClick, QStringLiteral("Reel.Weight"));
    QVERIFY2(text.contains(QStringLiteral("'rptTagname':'Reel.Weight',\\n")), qPrintable(text));
}

QTEST_MAIN(TestRptItemDialog)
#include "tst_rptitemdialog.moc"
