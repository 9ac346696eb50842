/*
 * Tests two ends of edit mode: the bridge object, which turns calls from a page into signals, and
 * the two element scripts, which make those calls. The bridge is called directly from C++ and
 * watched with signal spies. The scripts are read from the program's resources and run in a bare
 * script engine, where a few lines of script play the browser: they collect log lines, timers,
 * event handlers and bridge calls, and each test compares what was collected with an expected
 * text.
 */
#include "editmodebridge.h"

#include <QFile>
#include <QJSEngine>
#include <QSignalSpy>
#include <QTest>

// The bridge's edit-mode members and the element scripts that call them from
// an edited page (run here in a script engine with a stand-in page).
class tst_EditModeBridge : public QObject
{
    Q_OBJECT

private:
    // An unreadable resource gives an empty text, which elementScripts checks for before it runs
    // anything.
    static QString resource(const QString &name)
    {
        QFile file(QStringLiteral(":/icons/") + name);
        if (!file.open(QIODevice::ReadOnly))
            return QString();
        return QString::fromUtf8(file.readAll());
    }

private slots:
    void members()
    {
        EditModeBridge bridge;
        QVERIFY(!bridge.editMode());
        bridge.setEditMode(true);
        QVERIFY(bridge.editMode());

        // The spies are attached before the calls, as a spy records only what is emitted after its
        // construction.
        QSignalSpy selected(&bridge, &EditModeBridge::SignalSelectedHtmlElement);
        QSignalSpy widget(&bridge, &EditModeBridge::SignalSWidgetProperty);
        QSignalSpy graph(&bridge, &EditModeBridge::SignalSGraphProperty);
        QSignalSpy report(&bridge, &EditModeBridge::SignalSRptItemProperty);
        const QVariantMap props{{"tagname", "A.B"}, {"DIndex", 3.0}};
        bridge.selectedHtmlElement(QStringLiteral("SWidget1"));
        bridge.sWidgetProperty(props);
        bridge.sGraphProperty(QVariantMap{{"tndTagname", "T"}});
        // A text in place of an object must still give a signal, with an empty map.
        bridge.sRptItemProperty(QVariant(QStringLiteral("not an object")));
        // Called before the counts are compared, so the single selection expected below also shows
        // that these two select nothing.
        bridge.loadEditModeJavascript();
        bridge.loadRptEditModeJavascript();
        QCOMPARE(selected.count(), 1);
        QCOMPARE(selected.at(0).at(0).toString(), QStringLiteral("SWidget1"));
        QCOMPARE(widget.at(0).at(0).toMap(), props);
        QCOMPARE(graph.at(0).at(0).toMap().value("tndTagname").toString(), QStringLiteral("T"));
        QVERIFY(report.at(0).at(0).toMap().isEmpty());
    }

    // Clicks select, double-clicks ask for the dialog of the element's kind;
    // template objects and elements without tags do nothing.
    void elementScripts_data()
    {
        // The second column is the list of bridge calls in order, joined by blanks. An empty text
        // means that neither click reached the bridge.
        QTest::addColumn<QString>("construct");
        QTest::addColumn<QString>("calls");
        QTest::newRow("value widget") << "new STagObject('SWidget1', {'tagname':'A.B','DIndex':0})"
                                      << "selected:SWidget1 widget:A.B";
        QTest::newRow("trend graph") << "new STagObject('SGraph2', {'tndTagname':'T'})" << "selected:SGraph2 graph:T";
        // This graph has a set point tag and none of the keys that lead to a dialog, so the click
        // selects and the double-click stays silent.
        QTest::newRow("CD set point only") << "new STagObject('SGraph3', {'CDActuatorSPTagname':'C'})"
                                           << "selected:SGraph3";
        QTest::newRow("template") << "new STagObject('SWidget4', {'tagname':'A','IsTemplateObj':true})" << "";
        // A number as tagname is enough for selecting but not for opening the dialog.
        QTest::newRow("tag not a text") << "new STagObject('SWidget5', {'tagname':5})" << "selected:SWidget5";
        // The page below answers null for SWidget6, so there is no element to attach handlers to.
        QTest::newRow("missing element") << "new STagObject('SWidget6', {'tagname':'A'})" << "";
        QTest::newRow("report item") << "new ReportItem('SRpt7', {'rptTagname':'length'})"
                                     << "selected:SRpt7 report:length";
    }
    void elementScripts()
    {
        QFETCH(QString, construct);
        QFETCH(QString, calls);
        const QString tags = resource(QStringLiteral("STagObject.editMode.js"));
        const QString reports = resource(QStringLiteral("ReportItem.editMode.js"));
        QVERIFY(!tags.isEmpty());
        QVERIFY(!reports.isEmpty());
        QVERIFY(QFile::exists(QStringLiteral(":/icons/STagObject.editMode.js")));

        QJSEngine js;
        // The script engine has no page, console or timers of its own. Timers are kept in a list
        // and not run, and handlers are stored under id and event, such as 'SWidget1:click', so
        // that the test decides when either happens.
        js.evaluate(QStringLiteral(
            "var log = [], calls = [], timers = [], handlers = {};"
            "var console = { log: function(t) { log.push(t); } };"
            "function setTimeout(f, ms) { timers.push(f); }"
            "var qt = { webChannelTransport: {} };"
            "var bridge = { selectedHtmlElement: function(id) { calls.push('selected:' + id); },"
            "  sWidgetProperty: function(j) { calls.push('widget:' + j.tagname); },"
            "  sGraphProperty: function(j) { calls.push('graph:' + j.tndTagname); },"
            "  sRptItemProperty: function(j) { calls.push('report:' + j.rptTagname); } };"
            "function QWebChannel(t, ready) { ready({ objects: { platformConnection: bridge } }); }"
            "var document = { getElementById: function(id) { if (id === 'SWidget6') return null;"
            "  return { addEventListener: function(type, f) { handlers[id + ':' + type] = f; } }; } };"));
        QJSValue r = js.evaluate(tags);
        QVERIFY2(!r.isError(), qPrintable(r.toString()));
        r = js.evaluate(reports);
        QVERIFY2(!r.isError(), qPrintable(r.toString()));
        // Compared before the timers run: each script must log its line while it is being loaded.
        QCOMPARE(js.evaluate(QStringLiteral("log.join('|')")).toString(), QStringLiteral("load ok|rpt JS load ok"));
        // Runs what the scripts put off, before an element is built and clicked.
        js.evaluate(QStringLiteral("timers.forEach(function(f) { f(); });"));
        r = js.evaluate(QStringLiteral("var element = ") + construct + QLatin1Char(';'));
        QVERIFY2(!r.isError(), qPrintable(r.toString()));
        // The click comes first and the double-click second, which fixes the order in the expected
        // text; a handler that was not attached is skipped.
        js.evaluate(QStringLiteral("var id = element.uniqueId;"
                                   "if (handlers[id + ':click']) handlers[id + ':click']();"
                                   "if (handlers[id + ':dblclick']) handlers[id + ':dblclick']();"));
        QCOMPARE(js.evaluate(QStringLiteral("calls.join(' ')")).toString(), calls);
    }

    // The channel connects but offers no platformConnection object. The script must log the
    // failure and not throw.
    void bridgeMissing()
    {
        QJSEngine js;
        js.evaluate(QStringLiteral("var log = []; var console = { log: function(t) { log.push(t); } };"
                                   "var timers = []; function setTimeout(f) { timers.push(f); }"
                                   "function QWebChannel(t, ready) { ready({ objects: {} }); }"
                                   "var qt = { webChannelTransport: {} };"));
        js.evaluate(resource(QStringLiteral("STagObject.editMode.js")));
        js.evaluate(QStringLiteral("timers.forEach(function(f) { f(); });"));
        QCOMPARE(js.evaluate(QStringLiteral("log.join('|')")).toString(),
                 QStringLiteral("load ok|Establish Bridge Failed"));
    }
};

// A core application without a window system is enough here, so the test runs without a display.
QTEST_GUILESS_MAIN(tst_EditModeBridge)
#include "tst_editmodebridge.moc"
