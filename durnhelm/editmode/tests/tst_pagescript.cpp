/*
 * Checks the statements and markup built by PageScript in two ways: as exact texts, and by running
 * them in a script engine and reading back what they did. The simulated page has one known
 * element, SWidget7, a parent whose innerHTML can be read, and a list of the editing commands
 * received. Its alert function only counts, so a count of zero shows that no text from outside was
 * run as script.
 */
#include "pagescript.h"

#include <QJSEngine>
#include <QTest>

// Statements that edit mode puts into pages, run in a script engine with a
// small stand-in for the page: texts from outside arrive unchanged and run no
// script of their own.
class tst_PageScript : public QObject
{
    Q_OBJECT

private:
    // A page with the element objects' constructors and one element whose
    // parent records what is written into it.
    static void setUpPage(QJSEngine &js)
    {
        // The engine keeps these names between evaluate calls, which lets a test run a statement
        // and read its effect afterwards. 'window' is set to the global object, so an element
        // object declared with var can also be found as a property of window.
        js.evaluate(QStringLiteral(
            "var injected = 0; function alert() { injected++; }"
            "function STagObject(id, json) { this.kind = 'tag'; this.uniqueId = id; this.json = json; }"
            "function ReportItem(id, json) { this.kind = 'rpt'; this.uniqueId = id; this.json = json; }"
            "var commands = [];"
            "var parent = { innerHTML: 'old' };"
            "var document = { getElementById: function(id) { return id === 'SWidget7' ? { parentNode: parent } : null; },"
            "  execCommand: function(c, ui, a) { commands.push([c, a]); return true; } };"
            "var window = this;"));
    }

private slots:
    void ids_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("valid");
        QTest::newRow("widget") << "SWidget123" << true;
        QTest::newRow("rebuilt graph") << "SGraphM8" << true;
        QTest::newRow("report item") << "SRpt0" << true;
        QTest::newRow("rebuilt report item") << "SRptM42" << true;
        QTest::newRow("no number") << "SWidget" << false;
        QTest::newRow("injection") << "x');alert(1)//" << false;
        QTest::newRow("suffix") << "SWidget1;alert(1)" << false;
        // The whole id must match: in many regular expressions a closing '$' also accepts a line
        // break at the end.
        QTest::newRow("line break") << "SWidget1\n" << false;
        // SRptItem is the class name in a report item's markup, not an id prefix.
        QTest::newRow("other element") << "SRptItem1" << false;
        QTest::newRow("empty") << "" << false;
    }
    void ids()
    {
        QFETCH(QString, id);
        QFETCH(bool, valid);
        QCOMPARE(PageScript::isElementId(id), valid);
        QCOMPARE(PageScript::deleteStatement(id).isEmpty(), !valid);
        QCOMPARE(PageScript::copyStatement(id).isEmpty(), !valid);
        // An empty property text is allowed, so an empty result here can only come from the id.
        QCOMPARE(PageScript::constructStatement(PageScript::Widget, id, QString()).isEmpty(), !valid);
    }

    void propertyTexts_data()
    {
        QTest::addColumn<QString>("props");
        // The number of entries expected, or -1 for a text that must be refused.
        QTest::addColumn<int>("entries");
        // In these raw strings \n is two characters, a backslash and an n, as the property text
        // form wants it. The row has a text, a whole number, a flag and a number with sign and
        // exponent.
        QTest::newRow("dialog text") << R"('tagname':'A.B',\n'DIndex':0,\n'boldFont':true,\n'Span':-2.5e3,\n)" << 4;
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("escaped quote") << R"('TextItemLabel1':'it\'s \\ \u003c',\n)" << 1;
        QTest::newRow("no trailing escape") << R"('tagname':'A.B',)" << -1;
        QTest::newRow("statement as value") << R"('a':alert(1),\n)" << -1;
        // The value ends at the second quote. What follows is not the comma that must come there,
        // so the whole text is refused.
        QTest::newRow("quote ends early") << R"('a':'x');alert(1);//',\n)" << -1;
        // The entries are also saved inside a script element, which this tag would end early.
        QTest::newRow("script end tag") << R"('a':'</script>',\n)" << -1;
        // Here the C++ string puts a real line break inside the quotes, followed by the regular
        // two-character ending.
        QTest::newRow("real line break") << "'a':'x\ny',\\n" << -1;
        QTest::newRow("unquoted key") << R"(a:1,\n)" << -1;
        QTest::newRow("odd escape") << R"('a':'\x41',\n)" << -1;
        QTest::newRow("number ending in a point") << R"('a':1.,\n)" << 1;
    }
    void propertyTexts()
    {
        QFETCH(QString, props);
        QFETCH(int, entries);
        QList<PageScript::Entry> parsed;
        QCOMPARE(PageScript::parseProperties(props, &parsed), entries >= 0);
        if (entries >= 0)
            QCOMPARE(parsed.size(), entries);
        // elementHtml must refuse the same texts as parseProperties; a text with no entries still
        // gives markup.
        QCOMPARE(PageScript::elementHtml(PageScript::Graph, QStringLiteral("SGraph1"), props).isEmpty(), entries < 0);
    }

    // The element markup as it is inserted and saved.
    void markup()
    {
        // The two-character \n after each entry turns into a real line break in the markup, so the
        // saved file has one entry per line.
        const QString props = QStringLiteral(R"('tagname':'A.B',\n'DIndex':0,\n)");
        QCOMPARE(PageScript::elementHtml(PageScript::Widget, QStringLiteral("SWidget5"), props),
                 QStringLiteral("<div class='SWidget' id='SWidget5'>&nbsp;\n<script>var SWidget5=new "
                                "STagObject('SWidget5',\n{'tagname':'A.B',\n'DIndex':0,\n});</script></div>"));
        QCOMPARE(PageScript::elementHtml(PageScript::ReportItem, QStringLiteral("SRpt5"), QString()),
                 QStringLiteral("<div class='SRptItem' id='SRpt5'>&nbsp;\n<script>var SRpt5=new "
                                "ReportItem('SRpt5',\n{});</script></div>"));
    }

    // Copied maps as pasted: key order, bare numbers and flags, quoted
    // texts, hostile values kept exactly and harmless.
    void paste_data()
    {
        QTest::addColumn<QVariantMap>("map");
        QTest::addColumn<QString>("props");
        QTest::addColumn<int>("kind");
        // The map sorts its keys by character code, so capitals come first: DIndex, boldFont,
        // tagname. The value 0.0 is written as 0, and the number 1 stays 1 and does not become
        // true.
        QVariantMap widget{{"tagname", "A.B"}, {"DIndex", 0.0}, {"boldFont", 1}};
        QTest::newRow("widget") << widget << R"('DIndex':0,\n'boldFont':1,\n'tagname':'A.B',\n)"
                                << int(PageScript::Widget);
        // The empty text and the list have no text form and are left out, so one entry of three
        // remains.
        QVariantMap report{{"rptTagname", "length"}, {"empty", ""}, {"list", QVariantList{1, 2}}};
        QTest::newRow("report item") << report << R"('rptTagname':'length',\n)" << int(PageScript::ReportItem);
        QVariantMap graph{{"profileTagname", "P"}, {"IgnoreZeros", true}};
        QTest::newRow("graph") << graph << R"('IgnoreZeros':true,\n'profileTagname':'P',\n)"
                               << int(PageScript::Graph);
        QVariantMap hostile{{"tagname", "x');alert(1)//"}, {"a'b", "c\\d\"e</script>\n"}};
        QTest::newRow("hostile")
            << hostile << R"('a\'b':'c\\d\"e\u003c/script\u003e\u000a',\n'tagname':'x\');alert(1)//',\n)"
            << int(PageScript::Widget);
        // An empty map has neither of the two deciding keys, so it counts as a graph with an empty
        // property text.
        QTest::newRow("nothing selected") << QVariantMap() << QString() << int(PageScript::Graph);
    }
    void paste()
    {
        QFETCH(QVariantMap, map);
        QFETCH(QString, props);
        QFETCH(int, kind);
        QCOMPARE(PageScript::pasteProperties(map), props);
        QCOMPARE(int(PageScript::kindOf(map)), kind);

        // Built, run and read back, the object holds the map's values.
        QJSEngine js;
        setUpPage(js);
        // For the widget row this is SWidget77. The statement declares a global of that name,
        // which the lines below read.
        const QString id = PageScript::idPrefix(PageScript::Kind(kind), false) + QStringLiteral("77");
        const QString statement = PageScript::constructStatement(PageScript::Kind(kind), id, props);
        QVERIFY(!statement.isEmpty());
        const QJSValue result = js.evaluate(statement);
        QVERIFY2(!result.isError(), qPrintable(result.toString()));
        QCOMPARE(js.evaluate(QStringLiteral("injected")).toInt(), 0);
        QCOMPARE(js.evaluate(id + QStringLiteral(".uniqueId")).toString(), id);
        QCOMPARE(js.evaluate(id + QStringLiteral(".kind")).toString(),
                 kind == PageScript::ReportItem ? QStringLiteral("rpt") : QStringLiteral("tag"));
        const QVariantMap back = js.evaluate(id + QStringLiteral(".json")).toVariant().toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            // An empty text and a list both give an empty toString, and these are the values that
            // pasting leaves out. The others are compared as texts, because a number may come back
            // from the engine with another type.
            if (it.value().toString().isEmpty())
                QVERIFY(!back.contains(it.key()));
            else
                QCOMPARE(back.value(it.key()).toString(), it.value().toString());
        }
    }

    // Replacing, deleting, copying and editing commands in the stand-in page.
    void statements()
    {
        QJSEngine js;
        setUpPage(js);
        const QString props = QStringLiteral(R"('tagname':'A.B',\n'DIndex':0,\n)");
        QJSValue r = js.evaluate(PageScript::replaceStatement(PageScript::Widget, QStringLiteral("SWidget7"),
                                                              QStringLiteral("SWidgetM9"), props));
        QVERIFY2(!r.isError(), qPrintable(r.toString()));
        // The statement carries the markup as a script string, in which \n is an escape; once run,
        // it has become a line break. Unlike elementHtml, this form has no break after the blank
        // or the id.
        QCOMPARE(js.evaluate(QStringLiteral("parent.innerHTML")).toString(),
                 QStringLiteral("<div class='SWidget' id='SWidgetM9'>&nbsp;<script>var SWidgetM9=new "
                                "STagObject('SWidgetM9',{'tagname':'A.B',\n'DIndex':0,\n});</script></div>"));
        QVERIFY(PageScript::replaceStatement(PageScript::Widget, QStringLiteral("SWidget7"), QStringLiteral("SWidgetM9"),
                                             QStringLiteral("'a':alert(1),\\n"))
                    .isEmpty());

        r = js.evaluate(PageScript::deleteStatement(QStringLiteral("SWidget7")));
        QVERIFY(!r.isError());
        QCOMPARE(js.evaluate(QStringLiteral("parent.innerHTML")).toString(), QString());

        js.evaluate(PageScript::constructStatement(PageScript::Widget, QStringLiteral("SWidget8"), props));
        QCOMPARE(js.evaluate(PageScript::copyStatement(QStringLiteral("SWidget8"))).toVariant().toMap().value("tagname"),
                 QVariant(QStringLiteral("A.B")));
        // Asking for an object that was not built must give null and not a reference error.
        QVERIFY(js.evaluate(PageScript::copyStatement(QStringLiteral("SWidget99"))).isNull());

        // Both kinds of quote, a closing bracket, a backslash and a comment start: the path must
        // reach the command unchanged.
        const QString hostile = QStringLiteral("/tmp/a\"b');alert(1)//\\.html");
        r = js.evaluate(PageScript::execCommand(QStringLiteral("createLink"), hostile));
        QVERIFY(!r.isError());
        js.evaluate(PageScript::execCommandNoArg(QStringLiteral("bold")));
        QCOMPARE(js.evaluate(QStringLiteral("injected")).toInt(), 0);
        // Each recorded command is a pair of name and argument.
        const QVariantList commands = js.evaluate(QStringLiteral("commands")).toVariant().toList();
        QCOMPARE(commands.size(), 2);
        QCOMPARE(commands.at(0).toList().value(0).toString(), QStringLiteral("createLink"));
        QCOMPARE(commands.at(0).toList().value(1).toString(), hostile);
        QCOMPARE(commands.at(1).toList().value(0).toString(), QStringLiteral("bold"));
        // The angle brackets are escaped too, so the string cannot end a script element it stands
        // in.
        QCOMPARE(PageScript::jsonString(QStringLiteral("</script>")), QStringLiteral("\"\\u003c/script\\u003e\""));
    }
};

// The script engine needs an application object, but no window system.
QTEST_GUILESS_MAIN(tst_PageScript)
#include "tst_pagescript.moc"
