// The interpreter plugin loaded as the host loads it (PluginLoader), without
// a widget application: which parameter lines make which programs run, in
// which order; programs with timers and notifiers against the value bus; the
// end of an instance; the handles on the status publications.
#include <QDir>
#include <QFile>
#include <QtTest>

#include "changelog.h"
#include "loglines.h"
#include "pluginrun.h"
#include "publication.h"
#include "publicationregistration.h"
#include "signalwaiter.h"
#include "tlexfixture.h"

using tarntest::ChangeLog;
using tarntest::PluginRun;
using tarntest::StatusLog;
using namespace tlextest;

namespace {

QString plugin()
{
    return PluginRun::pluginFile(QStringLiteral("tlex"));
}

QList<int> ints(const ChangeLog &log)
{
    QList<int> values;
    for (const tarntest::Change &change : log.changes()) {
        for (const QVariant &v : change.values)
            values << v.toInt();
    }
    return values;
}

// Publishes k into the log name when it is loaded and 10 + k when it starts.
QString marker(int k, const QString &log)
{
    return QStringLiteral("@L INT [ 1 ] %1\n"
                          "ATTACH @L PO 0 1 \"%3\"\n"
                          "$main START\n"
                          "MOV @L, %2\n"
                          "UPDATE @L\n"
                          "EXIT\n"
                          "ENDPROC\n")
        .arg(k)
        .arg(10 + k)
        .arg(log);
}

// Counts COUNT from 1 to 5 every 100 ms (PRINTing each count); OUT is IN
// doubled whenever IN changes.
QString counter(const QString &count, const QString &in, const QString &out, int times = 5, int periodMs = 100)
{
    return QStringLiteral("@COUNT INT [ 1 ]\n"
                          "@IN INT [ 1 ]\n"
                          "@OUT INT [ 1 ]\n"
                          "ATTACH @COUNT PO 0 1 \"%1\"\n"
                          "ATTACH @IN SN 0 1 \"%2\"\n"
                          "ATTACH @OUT PO 0 1 \"%3\"\n"
                          "NOTIFY @IN\n"
                          "$double START\n"
                          "MOV @OUT, @IN\n"
                          "MUL @OUT, 2\n"
                          "UPDATE @OUT\n"
                          "RETURN\n"
                          "ENDPROC\n"
                          "$tick START\n"
                          "INC @COUNT\n"
                          "UPDATE @COUNT\n"
                          "PRINT @COUNT\n"
                          "RETURN\n"
                          "ENDPROC\n"
                          "$main START\n"
                          "MULTI_TIMER $tick, %4, %5\n"
                          "EXIT\n"
                          "ENDPROC\n")
        .arg(count, in, out)
        .arg(times)
        .arg(periodMs);
}

bool copy(const QString &from, const QString &to)
{
    QDir().mkpath(QFileInfo(to).absolutePath());
    QFile::remove(to);
    return QFile::copy(from, to);
}

int subscribers(const QString &name)
{
    Publication *publication = GetCloudInstance()->findPublication(name);
    return publication ? publication->subscriberCount() : -1;
}

} // namespace

class TestTlexPlugin : public QObject
{
    Q_OBJECT

private:
    tarntest::TempDir m_dir;
    QString m_log;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Relative paths in parameter lines and lists are the process's.
        QVERIFY(QDir::setCurrent(m_dir.path()));
        m_log = uniqueName(QStringLiteral("Plugin.Log"));
        for (int k = 1; k <= 5; ++k) {
            const QString path = build(m_dir, marker(k, m_log), QStringLiteral("p%1.tlv").arg(k));
            QVERIFY(!path.isEmpty());
        }
        // " p.co" is p2, "p.co" is p1: a trimmed path would load the wrong one.
        QVERIFY(copy(m_dir.filePath("p2.co"), m_dir.filePath(" p.co")));
        QVERIFY(copy(m_dir.filePath("p1.co"), m_dir.filePath("p.co")));
        QVERIFY(copy(m_dir.filePath("p3.co"), m_dir.filePath("app-data/p3.co")));
        const QString p1 = m_dir.filePath("p1.co");
        const QString p2 = m_dir.filePath("p2.co");
        m_dir.write("lf.tolvlst", (p1 + "\n" + p2 + "\n").toUtf8());
        m_dir.write("crlf.tolvlst", (p1 + "\r\n" + p2 + "\r\n").toUtf8());
        m_dir.write("gaps.tolvlst", (p1 + "\n" + m_dir.filePath("missing.co") + "\n\n" + p2).toUtf8());
        m_dir.write("three.tolvlst", QStringLiteral("%1\n%2\n%3\n")
                                         .arg(p2, m_dir.filePath("p3.co"), m_dir.filePath("p4.co"))
                                         .toUtf8());
        m_dir.write("empty.co", QByteArray());
        m_dir.write("tlex/list.tolvlst",
                    QStringLiteral("%1\n%2\n").arg(m_dir.filePath("p4.co"), m_dir.filePath("p5.co")).toUtf8());
    }

    // Which lines make programs, and in which order they load (k) and
    // start (10 + k). What cannot run is told in "Errors", one text a file
    // (each text starts as given); an instance of which no program loaded
    // is marked as not started.
    void parameterLines_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QList<int>>("published");
        QTest::addColumn<QStringList>("errors");
        QTest::addColumn<bool>("failed");
        const QString d = m_dir.path() + QLatin1Char('/');
        const QString missing = QStringLiteral("No such file or directory");
        const QString in = QStringLiteral("TLex: instance \"lines\": ");
        QTest::newRow("lower-case key") << QStringList{"tlex=" + d + "p1.co"} << QList<int>{1, 11} << QStringList()
                                        << false;
        QTest::newRow("blank after = kept") << QStringList{"TLEX= p.co"} << QList<int>{2, 12} << QStringList() << false;
        QTest::newRow("list, LF") << QStringList{"TOLVLST=" + d + "lf.tolvlst"} << QList<int>{1, 2, 11, 12}
                                  << QStringList() << false;
        QTest::newRow("list, CR LF") << QStringList{"TolvLst=" + d + "crlf.tolvlst"} << QList<int>{1, 2, 11, 12}
                                     << QStringList() << false;
        QTest::newRow("list, unreadable told and empty lines skipped")
            << QStringList{"TOLVLST=" + d + "gaps.tolvlst"} << QList<int>{1, 2, 11, 12}
            << QStringList{in + "program " + d + "missing.co of link list " + d + "gaps.tolvlst not read: " + missing}
            << false;
        QTest::newRow("two programs and a list of three")
            << QStringList{"TLEX=" + d + "p1.co", "TOLVLST=" + d + "three.tolvlst", "MyTLEX=" + d + "p5.co"}
            << QList<int>{1, 2, 3, 4, 5, 11, 12, 13, 14, 15} << QStringList() << false;
        QTest::newRow("program under app-data runs at once") << QStringList{"TLEX=" + d + "app-data/p3.co"}
                                                             << QList<int>{3, 13} << QStringList() << false;
        QTest::newRow("list under a folder tlex is a list") << QStringList{"TOLVLST=" + d + "tlex/list.tolvlst"}
                                                            << QList<int>{4, 5, 14, 15} << QStringList() << false;
        QTest::newRow("missing program file, then a good one")
            << QStringList{"TLEX=" + d + "missing.co", "TLEX=" + d + "p1.co"} << QList<int>{1, 11}
            << QStringList{in + "program " + d + "missing.co (TLEX) not loaded: " + missing} << false;
        QTest::newRow("missing program file alone")
            << QStringList{"TLEX=" + d + "missing.co"} << QList<int>{}
            << QStringList{in + "program " + d + "missing.co (TLEX) not loaded: " + missing} << true;
        // One text, not one line per byte that is no record.
        QTest::newRow("source file as the program")
            << QStringList{"TLEX=" + d + "p1.tlv"} << QList<int>{}
            << QStringList{in + "program " + d + "p1.tlv (TLEX) not loaded: Not A Program File: "} << true;
        QTest::newRow("empty file as the program")
            << QStringList{"TLEX=" + d + "empty.co"} << QList<int>{}
            << QStringList{in + "program " + d + "empty.co (TLEX) not loaded: Not A Program File: the file is empty"}
            << true;
        // A line that names no program is told as no setting, first.
        const auto unknown = [](const QString &line) {
            return "lines: setting line \"" + line + "\" is not one of this plugin's settings";
        };
        QTest::newRow("lines without = and other keys")
            // Relative paths here: a line without "=" is all key, and a temporary
            // folder named "...-d..." would make it a debug request.
            << QStringList{"TLEX", "TOLVLST", "TLEX p1.co", "CONFIG=" + d + "p1.co", "p1.co",
                           "TOLVLST=" + d + "missing.tolvlst"}
            << QList<int>{}
            << QStringList{unknown("TLEX"),
                           unknown("TOLVLST"),
                           unknown("TLEX p1.co"),
                           unknown("CONFIG=" + d + "p1.co"),
                           unknown("p1.co"),
                           in + "link list " + d + "missing.tolvlst not read: " + missing}
            << true;
        QTest::newRow("no program line") << QStringList{"CONFIG=x"} << QList<int>{}
                                         << QStringList{unknown("CONFIG=x"),
                                                        in + "no TLEX or TOLVLST line names a program; nothing runs"}
                                         << true;
        QTest::newRow("a misspelt key beside a program") << QStringList{"TLX=" + d + "p1.co", "TLEX=" + d + "p1.co"}
                                                         << QList<int>{1, 11}
                                                         << QStringList{unknown("TLX=" + d + "p1.co")} << false;
    }
    void parameterLines()
    {
        QFETCH(QStringList, lines);
        QFETCH(QList<int>, published);
        QFETCH(QStringList, errors);
        QFETCH(bool, failed);
        StatusLog status;
        ChangeLog log(m_log);
        tarntest::LogLines debug(QStringLiteral("tarn.tlex"));
        PluginRun run(QStringLiteral("lines"), plugin(), lines);
        QVERIFY2(run.isStarted(), qPrintable(run.errorString()));
        QCOMPARE(ints(log), published);
        QCOMPARE(log.count(QStringLiteral("local")), log.count());
        QCOMPARE(status.errors().size(), errors.size());
        for (int i = 0; i < errors.size(); ++i)
            QVERIFY2(status.errors().at(i).startsWith(errors.at(i)), qPrintable(status.errors().at(i)));
        QCOMPARE(status.messages(), QStringList{QStringLiteral("TLex Started")});
        QCOMPARE(run.loader().startFailed(), failed);
        QVERIFY(debug.lines().filter(QStringLiteral("Unknown Line")).isEmpty());
    }

    // A timer counts a published value 1 to 5 every 100 ms; a notifier
    // publishes its input doubled before the input's writer returns. A
    // debug line in a process without windows is reported and changes
    // nothing else.
    void programRuns_data()
    {
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<QStringList>("errors");
        QTest::newRow("program") << QStringList{} << QStringList{};
        QTest::newRow("debug line without windows")
            << QStringList{"--debug"}
            << QStringList{QStringLiteral("TLex: no window in service mode, running without it")};
    }
    void programRuns()
    {
        QFETCH(QStringList, extra);
        QFETCH(QStringList, errors);
        const QString count = uniqueName(QStringLiteral("Plugin.Count"));
        const QString in = uniqueName(QStringLiteral("Plugin.In"));
        const QString out = uniqueName(QStringLiteral("Plugin.Out"));
        const QString path = build(m_dir, counter(count, in, out), QStringLiteral("counter.tlv"));
        QVERIFY(!path.isEmpty());
        StatusLog status;
        ChangeLog counts(count);
        ChangeLog outs(out);
        PluginRun run(QStringLiteral("counter"), plugin(), extra + QStringList{"TLEX=" + path});
        QVERIFY(run.isStarted());
        QVERIFY(counts.waitFor([](const tarntest::Change &c) { return c.values.value(0).toInt() == 5; }, 10000));
        tarntest::settle(300);
        // The value the program published when it was loaded, then its counts.
        QCOMPARE(ints(counts), (QList<int>{0, 1, 2, 3, 4, 5}));
        QCOMPARE(counts.count(QStringLiteral("local")), 6);
        const QVector<tarntest::Change> changes = counts.changes();
        QVERIFY2(changes.last().ms - changes.at(1).ms >= 300, qPrintable(QString::number(changes.last().ms)));

        ChangeLog inLog(in);
        outs.clear();
        inLog.subscription().Update(QVariant(21), 0, QVariant(QStringLiteral("test")));
        // No event loop turned since the write.
        QCOMPARE(outs.count(), 1);
        QCOMPARE(outs.last().values, QVariantList{42});
        QCOMPARE(outs.last().tag, QStringLiteral("local"));
        QCOMPARE(status.errors(), errors);
    }

    // unload deletes the programs, those of a list included: their timers
    // stop and their names reach no program any more.
    void unloadEndsThePrograms_data()
    {
        QTest::addColumn<bool>("listed");
        QTest::newRow("TLEX line") << false;
        QTest::newRow("link list") << true;
    }
    void unloadEndsThePrograms()
    {
        QFETCH(bool, listed);
        const QString count = uniqueName(QStringLiteral("Plugin.Count"));
        const QString in = uniqueName(QStringLiteral("Plugin.In"));
        const QString out = uniqueName(QStringLiteral("Plugin.Out"));
        const QString path = build(m_dir, counter(count, in, out, 100000, 20), QStringLiteral("endless.tlv"));
        QVERIFY(!path.isEmpty());
        const QString list = m_dir.write(QStringLiteral("endless.tolvlst"), path.toUtf8());
        ChangeLog counts(count);
        ChangeLog outs(out);
        ChangeLog inLog(in);
        PluginRun run(QStringLiteral("endless"), plugin(), {listed ? "TOLVLST=" + list : "TLEX=" + path});
        QVERIFY(counts.waitForCount(3, 10000));
        inLog.subscription().Update(QVariant(4), 0, QVariant(QStringLiteral("test")));
        QCOMPARE(outs.last().values, QVariantList{8});

        run.stop();
        const int counted = counts.count();
        outs.clear();
        inLog.subscription().Update(QVariant(5), 0, QVariant(QStringLiteral("test")));
        tarntest::settle(200);
        QCOMPARE(counts.count(), counted);
        QCOMPARE(outs.count(), 0);
    }

    // "TLex Started" for every load, also without programs; the plugin holds
    // no subscriptions on the status publications (its texts and those of
    // its Interpreters go through its status), and ReleasePlugin changes
    // nothing.
    void statusHandles()
    {
        StatusLog status;
        const QStringList names{QStringLiteral("Alarms"), QStringLiteral("Errors"), QStringLiteral("Messages")};
        QList<int> before;
        for (const QString &name : names)
            before << subscribers(name);
        {
            PluginRun first(QStringLiteral("empty"), plugin(), {});
            QVERIFY(first.isStarted());
            const int children = first.plugin()->objectReference()->children().size();
            QCOMPARE(status.messages(), QStringList{QStringLiteral("TLex Started")});
            QCOMPARE(first.plugin()->objectReference()->children().size(), children);
            for (int i = 0; i < names.size(); ++i)
                QCOMPARE(subscribers(names.at(i)), before.at(i));
            QVERIFY(QMetaObject::invokeMethod(first.plugin(), "ReleasePlugin", Q_ARG(int, first.uniqueId())));
            for (int i = 0; i < names.size(); ++i)
                QCOMPARE(subscribers(names.at(i)), before.at(i));
            QString description;
            QVERIFY(QMetaObject::invokeMethod(first.plugin(), "RequestLocalPluginDesc",
                                              Q_RETURN_ARG(QString, description)));
            QCOMPARE(description, QStringLiteral("General TLex Control Executive"));
        }
        PluginRun second(QStringLiteral("empty"), plugin(), {});
        for (int i = 0; i < names.size(); ++i)
            QCOMPARE(subscribers(names.at(i)), before.at(i));
        QCOMPARE(status.messages().size(), 2);
    }
};

QTEST_GUILESS_MAIN(TestTlexPlugin)
#include "tst_tlexplugin.moc"
