// Program data bound to named values: the "GLOBAL@" marker, the first
// exchange at load, which changes notify, the echo of a published range,
// RULES data, programs without an entry, and changes written in another
// thread.
#include <QtTest>

#include <thread>

#include "publication.h"
#include "publicationregistration.h"
#include "signalwaiter.h"
#include "tlexfixture.h"

using namespace tlextest;

// rules_data() has columns of this type, and QTest::addColumn needs every column type known to the
// meta-type system.
Q_DECLARE_METATYPE(QVariantList)

namespace {

// Each element keeps the QVariant type it has in the list, so array({1, 0}) holds ints and
// array({true, true}) holds bools. rules() relies on that when it compares types.
ZentVArray array(const QVariantList &values)
{
    ZentVArray out;
    for (const QVariant &v : values)
        out.append(v);
    return out;
}

// Makes count ints rising by one: counting(204, 6) is 204 to 209. Distinct values at each place
// let a comparison show a shifted range as well as a wrong length.
ZentVArray counting(int from, int count)
{
    ZentVArray out;
    for (int i = 0; i < count; ++i)
        out.append(QVariant(from + i));
    return out;
}

} // namespace

class TestTlexBinding : public QObject
{
    Q_OBJECT

private:
    tarntest::TempDir m_dir;

private slots:
    // QtTest runs this before the first test and skips the tests if it fails, so the builds below
    // can count on the folder.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void globalMarker_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<bool>("global");
        QTest::newRow("no marker") << QString() << false;
        QTest::newRow("marker") << QStringLiteral("GLOBAL@") << true;
        // The marker is found whatever its case.
        QTest::newRow("marker in mixed case") << QStringLiteral("gLoBaL@") << true;
        // The marker need not open the text. What stands before it is dropped along with it, since
        // the test expects the bare name afterwards.
        QTest::newRow("marker after an area") << QStringLiteral("//area/GLOBAL@") << true;
    }
    void globalMarker()
    {
        QFETCH(QString, prefix);
        QFETCH(bool, global);
        // Each row takes its own name because the cloud instance is shared by the whole process; a
        // publication left by an earlier row could otherwise decide local or global for this one.
        const QString name = uniqueName(QStringLiteral("Binding.temp"));
        // The two-argument arg() fills %1 and %2 in one pass, so a percent sign in the first text
        // would not be taken for a placeholder of the second.
        const QString path = build(m_dir, QStringLiteral("@A INT [ 1 ]\n"
                                                         "ATTACH @A SN 0 1 \"%1%2\"\n")
                                              .arg(prefix, name));
        QVERIFY(!path.isEmpty());
        Interpreter interpreter;
        QVERIFY(interpreter.ReadExeFile(path));
        // Attachment 0 is the program's single ATTACH line. Its name must be free of the prefix,
        // or other programs could not meet it under the plain name.
        QCOMPARE(interpreter.attachment(0).getPublicationName(), name);
        Publication *publication = GetCloudInstance()->findPublication(name);
        QVERIFY(publication);
        // The property text and isGlobal() are two separate views of the same choice, so both are
        // compared with the row's flag.
        QCOMPARE(publication->getProperty().toString(),
                 global ? QStringLiteral("Global from TLex")
                        : QStringLiteral("Local from TLex, unless someone globally has it"));
        QCOMPARE(GetCloudInstance()->isGlobal(name), global);
    }

    // At load a PO writes only its range; an SN takes the name's values
    // from its first article on.
    void firstExchange()
    {
        const QString po = uniqueName(QStringLiteral("Binding.PO"));
        const QString sn = uniqueName(QStringLiteral("Binding.SN"));
        const QString all = uniqueName(QStringLiteral("Binding.All"));
        // The three names hold values before the program is loaded. Only then can the test tell
        // what the load overwrites and what it takes over.
        Subscription poName(po);
        poName.Update(counting(100, 10), 0, QVariant(QStringLiteral("test")));
        Subscription snName(sn);
        snName.Update(counting(200, 10), 0, QVariant(QStringLiteral("test")));
        Subscription allName(all);
        allName.Update(counting(300, 50), 0, QVariant(QStringLiteral("test")));

        const QString path = build(m_dir, QStringLiteral("@A INT [ 6 ] 1 2 3 4 5 6\n"
                                                         "@B INT [ 7 ]\n"
                                                         "@C INT [ 10 ]\n"
                                                         "ATTACH @A PO 2 3 \"%1\"\n"
                                                         "ATTACH @B SN 4 3 \"%2\"\n"
                                                         "ATTACH @C SN 0 10 \"%3\"\n")
                                              .arg(po, sn, all));
        QVERIFY(!path.isEmpty());
        Interpreter interpreter;
        QVERIFY(interpreter.ReadExeFile(path));
        // A PO uses the same offset on both sides: elements 2 to 4 of @A, which are 3, 4 and 5,
        // replace 102, 103 and 104. The places around the range keep the earlier values.
        QCOMPARE(poName.RequestAllValues(0), array({100, 101, 3, 4, 5, 105, 106, 107, 108, 109}));
        QCOMPARE(interpreter.findGlobal(QStringLiteral("@A"))->getHeapPtr(), array({1, 2, 3, 4, 5, 6}));
        // Article 4 gives the start, but neither the bound count 3 nor the declared length 7
        // limits the load: the name's places 4 to 9 arrive, and @B ends with six elements.
        QCOMPARE(interpreter.findGlobal(QStringLiteral("@B"))->getHeapPtr(), counting(204, 6));
        // The datum grows as well: @C is declared with 10 elements and holds all 50 values of the
        // name after the load.
        QCOMPARE(interpreter.findGlobal(QStringLiteral("@C"))->getHeapPtr(), counting(300, 50));
    }

    // An SN range as long as its datum, far into the name (ATTACH @S SN 4 4
    // on @S INT [ 4 ]): the linker takes it, and the range [4, 8) of the
    // name lands at the datum's element 0 and reaches its notifier.
    void snRangeAsLongAsTheDatum()
    {
        const QString name = uniqueName(QStringLiteral("Binding.Full"));
        Subscription writer(name);
        // The name is exactly as long as the end of the bound range, so the load brings places 4
        // to 7 and fills @S without changing its length.
        writer.Update(counting(0, 8), 0, QVariant(QStringLiteral("test")));
        const QString source = QStringLiteral("@S INT [ 4 ]\n"
                                              "ATTACH @S SN 4 4 \"%1\"\n"
                                              "NOTIFY @S\n"
                                              "$n START\n"
                                              "PRINT_LINE_NBR // n\n"
                                              "RETURN\n"
                                              "ENDPROC\n")
                                   .arg(name);
        const QString path = build(m_dir, source);
        QVERIFY(!path.isEmpty());
        TracingInterpreter interpreter;
        QVERIFY(interpreter.ReadExeFile(path));
        QCOMPARE(interpreter.findGlobal(QStringLiteral("@S"))->getHeapPtr(), counting(4, 4));
        interpreter.Go(true);
        writer.Update(counting(60, 4), 4, QVariant(QStringLiteral("test")));
        // The count covers the whole test. One run means that the exchange at load did not run the
        // notifier and the later write ran it once.
        QCOMPARE(interpreter.count(lineOf(source, QStringLiteral("// n"))), 1);
        QCOMPARE(interpreter.findGlobal(QStringLiteral("@S"))->getHeapPtr(), counting(60, 4));
    }

    // A change notifies when it overlaps the bound range [4, 8); the datum
    // takes the range's values whether or not it is notified. A reset
    // changes every value.
    void overlap_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("notified");
        // This write covers places 2 and 3. The end of a change is exclusive, so it only touches
        // the range that starts at 4.
        QTest::newRow("(2,2) ends where the range starts") << 2 << 2 << false;
        QTest::newRow("(6,1) inside") << 6 << 1 << true;
        QTest::newRow("(0,20) around") << 0 << 20 << true;
        // Place 8 is the first one behind the range, whose end is exclusive too.
        QTest::newRow("(8,1) just after") << 8 << 1 << false;
        // The write covers places 3 and 4. Sharing the single place 4 is enough to notify.
        QTest::newRow("(3,2) into the start") << 3 << 2 << true;
        // Index -1 is this table's sign for ResetArray, which takes no index.
        QTest::newRow("reset") << -1 << 20 << true;
    }
    void overlap()
    {
        QFETCH(int, index);
        QFETCH(int, count);
        QFETCH(bool, notified);
        const QString name = uniqueName(QStringLiteral("Binding.Range"));
        Subscription writer(name);
        // Place p starts with the value p, and both kinds of change below write 50 + p there.
        // Every place that was written can therefore be told from one that was not.
        writer.Update(counting(0, 20), 0, QVariant(QStringLiteral("test")));
        const QString source = QStringLiteral("@D INT [ 8 ]\n"
                                              "ATTACH @D SN 4 4 \"%1\"\n"
                                              "NOTIFY @D\n"
                                              "$n START\n"
                                              "PRINT_LINE_NBR // n\n"
                                              "RETURN\n"
                                              "ENDPROC\n")
                                   .arg(name);
        const QString path = build(m_dir, source);
        QVERIFY(!path.isEmpty());
        TracingInterpreter interpreter;
        QVERIFY(interpreter.ReadExeFile(path));
        interpreter.Go(true);
        // Row (3,2) writes 53 and 54 at places 3 and 4, for example, so the bound range becomes
        // 54, 5, 6, 7. The reset puts 50 to 69 in all twenty places.
        if (index < 0)
            writer.ResetArray(counting(50, count), QVariant(QStringLiteral("test")));
        else
            writer.Update(counting(50 + index, count), index, QVariant(QStringLiteral("test")));
        QCOMPARE(interpreter.count(lineOf(source, QStringLiteral("// n"))), notified ? 1 : 0);
        // Comparing with the name itself covers all rows with one check. The datum then holds just
        // the four values of its range, although it is declared with 8 elements.
        QCOMPARE(interpreter.findGlobal(QStringLiteral("@D"))->getHeapPtr(), writer.RequestValues(4, 4));
    }

    // A PO's own range coming back is copied into its place; the datum
    // keeps its length.
    void publishedRangeEcho()
    {
        const QString name = uniqueName(QStringLiteral("Binding.Echo"));
        // The bound places are 2 to 4, holding 3, 4 and 5 after the load. The write below hits the
        // middle one.
        const QString source = QStringLiteral("@A INT [ 6 ] 1 2 3 4 5 6\n"
                                              "ATTACH @A PO 2 3 \"%1\"\n"
                                              "NOTIFY @A\n"
                                              "$n START\n"
                                              "PRINT_LINE_NBR // n\n"
                                              "RETURN\n"
                                              "ENDPROC\n")
                                   .arg(name);
        const QString path = build(m_dir, source);
        QVERIFY(!path.isEmpty());
        TracingInterpreter interpreter;
        QVERIFY(interpreter.ReadExeFile(path));
        interpreter.Go(true);
        Subscription writer(name);
        writer.Update(QVariant(99), 3, QVariant(QStringLiteral("test")));
        // Place 3 of the name is element 3 of the datum, so 4 becomes 99 there. An SN datum is
        // replaced by the incoming values, but here the elements outside the change must survive.
        QCOMPARE(interpreter.findGlobal(QStringLiteral("@A"))->getHeapPtr(), array({1, 2, 3, 99, 5, 6}));
        // NOTIFY works on a PO as well: a change to its range made by someone else runs the
        // notifier.
        QCOMPARE(interpreter.count(lineOf(source, QStringLiteral("// n"))), 1);
    }

    // A RULES datum notifies only when every element is true, and is then
    // cleared; values that arrive as text never notify.
    void rules_data()
    {
        QTest::addColumn<QVariantList>("written");
        QTest::addColumn<QVariantList>("after");
        QTest::addColumn<int>("runs");
        // One false element is enough to keep the datum as it was written and the notifier idle.
        QTest::newRow("(1,0) stays") << QVariantList{1, 0} << QVariantList{1, 0} << 0;
        QTest::newRow("(1,1) clears and runs") << QVariantList{1, 1} << QVariantList{0, 0} << 1;
        // Clearing keeps the element type: flags become false and the doubles in the next row
        // become 0.0, not the integer 0.
        QTest::newRow("flags") << QVariantList{true, true} << QVariantList{false, false} << 1;
        // Any value other than zero counts as true, so 0.5 is not cut down to 0 first.
        QTest::newRow("doubles") << QVariantList{0.5, 2.0} << QVariantList{0.0, 0.0} << 1;
        QTest::newRow("a zero double") << QVariantList{0.5, 0.0} << QVariantList{0.5, 0.0} << 0;
        QTest::newRow("text never") << QVariantList{QStringLiteral("1"), QStringLiteral("1")}
                                    << QVariantList{QStringLiteral("1"), QStringLiteral("1")} << 0;
    }
    void rules()
    {
        QFETCH(QVariantList, written);
        QFETCH(QVariantList, after);
        QFETCH(int, runs);
        const QString name = uniqueName(QStringLiteral("Binding.Rules"));
        const QString source = QStringLiteral("@R RULES [ 2 ]\n"
                                              "ATTACH @R SN 0 2 \"%1\"\n"
                                              "NOTIFY @R\n"
                                              "$r START\n"
                                              "PRINT_LINE_NBR // r\n"
                                              "RETURN\n"
                                              "ENDPROC\n")
                                   .arg(name);
        const QString path = build(m_dir, source);
        QVERIFY(!path.isEmpty());
        TracingInterpreter interpreter;
        QVERIFY(interpreter.ReadExeFile(path));
        interpreter.Go(true);
        Subscription writer(name);
        writer.Update(array(written), 0, QVariant(QStringLiteral("test")));
        const ZentVArray values = interpreter.findGlobal(QStringLiteral("@R"))->getHeapPtr();
        QCOMPARE(values, array(after));
        // QVariant's equality converts between numeric types, so false and 0 would compare equal
        // above. The types are compared on their own to catch a clear that changes them.
        for (int i = 0; i < values.size(); ++i)
            QCOMPARE(values.at(i).userType(), after.at(i).userType());
        QCOMPARE(interpreter.count(lineOf(source, QStringLiteral("// r"))), runs);
    }

    // A program without $main acts through its notifiers once started;
    // before it is started its notifications are held.
    void programWithoutEntry()
    {
        const QString name = uniqueName(QStringLiteral("Binding.NoMain"));
        const QString source = QStringLiteral("@D INT [ 1 ]\n"
                                              "ATTACH @D SN 0 1 \"%1\"\n"
                                              "NOTIFY @D\n"
                                              "$n START\n"
                                              "PRINT_LINE_NBR // n\n"
                                              "RETURN\n"
                                              "ENDPROC\n")
                                   .arg(name);
        const QString path = build(m_dir, source);
        QVERIFY(!path.isEmpty());
        TracingInterpreter interpreter;
        QVERIFY(interpreter.ReadExeFile(path));
        // -1 is the entry address of a program that has no $main.
        QCOMPARE(interpreter.mainAddress(), -1);
        Subscription writer(name);
        writer.Update(QVariant(1), 0, QVariant(QStringLiteral("test")));
        QCOMPARE(interpreter.count(lineOf(source, QStringLiteral("// n"))), 0);
        // Notifiers are held by their code address. $n is the only procedure here, and it starts
        // at address 0.
        QCOMPARE(interpreter.heldNotifiers(), QList<int>{0});
        interpreter.Go(true);
        writer.Update(QVariant(2), 0, QVariant(QStringLiteral("test")));
        // Two writes were made but the line ran once in all: the one held before the start does
        // not add a second run.
        QCOMPARE(interpreter.count(lineOf(source, QStringLiteral("// n"))), 1);
    }

    // A write from another thread runs the notifier on the Interpreter's
    // thread with the written values; a write on the Interpreter's thread
    // runs it before Update returns.
    void writesFromThreads()
    {
        const QString name = uniqueName(QStringLiteral("Binding.Thread"));
        const QString source = QStringLiteral("@D INT [ 2 ]\n"
                                              "ATTACH @D SN 0 2 \"%1\"\n"
                                              "NOTIFY @D\n"
                                              "$n START\n"
                                              "PRINT_LINE_NBR // n\n"
                                              "RETURN\n"
                                              "ENDPROC\n")
                                   .arg(name);
        const QString path = build(m_dir, source);
        QVERIFY(!path.isEmpty());
        TracingInterpreter interpreter;
        // Each recorded step carries the values that @D had at that moment, which is how the
        // checks below see what the notifier saw.
        interpreter.watch(QStringLiteral("@D"));
        QVERIFY(interpreter.ReadExeFile(path));
        interpreter.Go(true);

        const int n = lineOf(source, QStringLiteral("// n"));
        // The Subscription is created inside the thread, so the whole exchange happens there.
        // Capturing the name by reference holds only because the thread is joined before the name
        // goes out of scope.
        std::thread writer([&name] {
            Subscription subscription(name);
            subscription.Update(array({7, 8}), 0, QVariant(QStringLiteral("thread")));
        });
        writer.join();
        // The write has finished, but its notification still has to reach the Interpreter's
        // thread. A check made at once could come too early, so the test waits for the count.
        QVERIFY(tarntest::waitUntil([&] { return interpreter.count(n) == 1; }));
        QCOMPARE(interpreter.steps.first().line, n);
        QCOMPARE(interpreter.steps.first().thread, QThread::currentThread());
        QCOMPARE(interpreter.steps.first().watched, array({7, 8}));

        // Clearing the steps makes count() and first() speak only of the local write that follows.
        interpreter.steps.clear();
        Subscription local(name);
        local.Update(array({9, 10}), 0, QVariant(QStringLiteral("local")));
        // There is no waiting here on purpose: the run must be finished when Update returns.
        QCOMPARE(interpreter.count(n), 1);
        QCOMPARE(interpreter.steps.first().watched, array({9, 10}));
        // Leaves time for a second, queued delivery of the same write to show itself. The count
        // must still be 1 afterwards.
        tarntest::settle(50);
        QCOMPARE(interpreter.count(n), 1);
    }
};

// Creates a QCoreApplication, which gives the notifications from the other thread an event loop
// without needing a display.
QTEST_GUILESS_MAIN(TestTlexBinding)
#include "tst_tlexbinding.moc"
