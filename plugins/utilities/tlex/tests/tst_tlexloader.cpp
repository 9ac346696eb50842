// The program loader: linked programs load into the tables with their
// element types; malformed files (made with the linker tests' byte packer)
// and every cut-short form of a valid file are refused with one text in
// "Errors", leaving the Interpreter empty and the bus untouched.
#include <QSignalSpy>
#include <QtTest>

#include "linkfixture.h"
#include "publicationregistration.h"
#include "tlexfixture.h"

using linktest::Pack;
using namespace tlextest;

Q_DECLARE_METATYPE(QVariantList)

namespace {

void compareValues(const ZentVArray &actual, const QVariantList &expected)
{
    QCOMPARE(actual.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        QCOMPARE(actual.at(i).userType(), expected.at(i).userType());
        QCOMPARE(actual.at(i), expected.at(i));
    }
}

// The pieces of a small valid program file: one global datum @A (two INT
// values, one notifier) with an SN attachment, a procedure $n with one
// private datum, the label $main, and three instructions (PRINT_LINE_NBR,
// RETURN, GOTO $n). Each refusal case replaces one piece.
struct Parts {
    QByteArray header = Pack().header(1, 1, 2, 1, 1, 3, 1);
    QByteArray globals = Pack()
                             .global(10, 0, 0, 1, 2, 2, "@A", "p.tlv", 1)
                             .i32(1)
                             .i32(2)
                             .names()
                             .i32(0);
    QByteArray attachments = Pack().attachment(0, 0, 2, false, 2, "\"Refused.Name\"", "p.tlv");
    QByteArray labels = Pack()
                            .label(0, 0, 3, "$n", "p.tlv", 1)
                            .local(true, 0, 4, 2, "@x", 1)
                            .i32(5)
                            .label(1, 1, 5, "$main", "p.tlv", 0);
    QByteArray instructions = Pack()
                                  .instruction(1002, 0, 0, 6, "p.tlv", 0)
                                  .instruction(12, 1, 1, 7, "p.tlv", 0)
                                  .instruction(10, 2, 2, 8, "p.tlv", 1)
                                  .operand(102, 0);

    QByteArray bytes() const { return header + globals + attachments + labels + instructions; }
};

QByteArray twelveProcedures()
{
    Pack p;
    for (int i = 0; i < 12; ++i)
        p.label(0, i, 3, "$p" + QByteArray::number(i), "p.tlv", 1).local(true, 0, 4, 2, "@x", 1).i32(5);
    return p;
}

} // namespace

class TestTlexLoader : public QObject
{
    Q_OBJECT

private:
    tarntest::TempDir m_dir;

    // The Interpreter is empty and nothing of the program reached the bus.
    void verifyRefused(const QByteArray &bytes, const QString &message)
    {
        const QString path = m_dir.write(QStringLiteral("broken.co"), bytes);
        const QStringList namesBefore = GetAllPublicationNames();
        ErrorLog errors;
        LogCapture log;
        Interpreter interpreter;
        QSignalSpy files(&interpreter, &Interpreter::DisplayAllFiles);
        QVERIFY(!interpreter.ReadExeFile(path));
        QCOMPARE(errors.texts.size(), 1);
        QVERIFY2(errors.texts.first().startsWith(message), qPrintable(errors.texts.first()));
        QVERIFY(errors.texts.first().contains(path));
        QVERIFY(!interpreter.isLoaded());
        QCOMPARE(interpreter.globalCount(), 0);
        QCOMPARE(interpreter.instructionCount(), 0);
        QCOMPARE(interpreter.attachmentCount(), 0);
        QCOMPARE(interpreter.procedureCount(), 0);
        QCOMPARE(interpreter.mainAddress(), -1);
        QCOMPARE(files.count(), 0);
        QStringList namesAfter = GetAllPublicationNames();
        namesAfter.removeAll(QStringLiteral("Errors"));
        QStringList expected = namesBefore;
        expected.removeAll(QStringLiteral("Errors"));
        QCOMPARE(namesAfter, expected);
        // Nothing runs either.
        interpreter.Go(true);
        QVERIFY(log.printedLines().isEmpty());
    }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // Global data of every type, with their elements and types.
    void globals_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QVariantList>("values");
        QTest::addColumn<int>("type");

        QTest::newRow("CHAR bytes are unsigned") << "@C" << QVariantList{200, 253} << int(QMetaType::Int);
        QVariantList text;
        for (char c : QByteArray("     \"hello\""))
            text << int(c);
        QTest::newRow("ASC: one int per byte, typed as text") << "@T" << text << int(QMetaType::QString);
        QTest::newRow("DataLength 0: empty, no type") << "@E" << QVariantList{} << int(QMetaType::UnknownType);
        QTest::newRow("SHORT") << "@S" << QVariantList{7, -8} << int(QMetaType::Int);
        QTest::newRow("FLOAT") << "@F" << QVariantList{QVariant(1.5f)} << int(QMetaType::Float);
        QTest::newRow("DOUBLE") << "@D" << QVariantList{2.25, -1.0} << int(QMetaType::Double);
        QTest::newRow("RULES") << "@R" << QVariantList{1, 0} << int(QMetaType::Int);
        QTest::newRow("LONG, bound SN to a new name") << "@L" << QVariantList{1, 2, 3} << int(QMetaType::Int);
    }
    void globals()
    {
        QFETCH(QString, name);
        QFETCH(QVariantList, values);
        QFETCH(int, type);
        const QString source = QStringLiteral("@C CHAR [ 2 ] 200 -3\n"
                                              "@T ASC \"hello\"\n"
                                              "@E INT [ 0 ]\n"
                                              "@S SHORT [ 2 ] 7 -8\n"
                                              "@F FLOAT [ 1 ] 1.5\n"
                                              "@D DOUBLE [ 2 ] 2.25 -1\n"
                                              "@R RULES [ 2 ] 1 0\n"
                                              "@L LONG [ 3 ] 1 2 3\n"
                                              "ATTACH @L SN 0 3 \"%1\"\n"
                                              "NOTIFY @R\n"
                                              "$onr START\n"
                                              "RETURN\n"
                                              "ENDPROC\n")
                                   .arg(uniqueName(QStringLiteral("Loader.L")));
        static QString path; // one build for every row
        if (path.isEmpty())
            path = build(m_dir, source);
        QVERIFY(!path.isEmpty());
        Interpreter interpreter;
        QVERIFY(interpreter.ReadExeFile(path));
        TLEX_GLOBAL_DATA *datum = interpreter.findGlobal(name);
        QVERIFY(datum);
        compareValues(datum->getHeapPtr(), values);
        QCOMPARE(int(datum->getAtype()), type);
        QCOMPARE(datum->getNotifyWhen(), quint8(name == QLatin1String("@R") ? 20 : 10));
        QCOMPARE(datum->getNotifiers().size(), name == QLatin1String("@R") ? 1 : 0);
    }

    // Private data, reference parameters, the procedure table, the entry,
    // the attachment's name without its quotes and the file list.
    void proceduresEntryAndNames()
    {
        const QString bound = uniqueName(QStringLiteral("Loader.Q"));
        const QString source = QStringLiteral("@A INT [ 2 ] 4 5\n"
                                              "ATTACH @A PO 0 2 \"%1\"\n"
                                              "NOTIFY @A\n"
                                              "$onr START\n"
                                              "@rp [ INT ]\n"
                                              "@rc [ CHAR ]\n"
                                              "@rr [ RULES ]\n"
                                              "@t ASC \"text\"\n"
                                              "@c CHAR [ 2 ] 200 5\n"
                                              "RETURN\n"
                                              "ENDPROC\n"
                                              "$main START\n"
                                              "EXIT\n"
                                              "ENDPROC\n")
                                   .arg(bound);
        const QString path = build(m_dir, source);
        QVERIFY(!path.isEmpty());
        Interpreter interpreter;
        QSignalSpy files(&interpreter, &Interpreter::DisplayAllFiles);
        QVERIFY(interpreter.ReadExeFile(path));
        QCOMPARE(files.count(), 1);
        QCOMPARE(files.at(0).at(0).toStringList(), QStringList{QStringLiteral("t.tlv")});
        QCOMPARE(interpreter.instructionCount(), 2);
        QCOMPARE(interpreter.mainAddress(), 1);
        QCOMPARE(interpreter.globalData(0)->getNotifiers().at(0).address, 0);

        QCOMPARE(interpreter.procedureCount(), 1);
        const LOCAL_STACK_OPERATION_WHEN &procedure = interpreter.procedure(0);
        QCOMPARE(procedure.getSymbolName(), QStringLiteral("$onr"));
        QCOMPARE(procedure.getAbsAddress(), 0);
        QCOMPARE(procedure.NbrOperationsThisAddress(), 5);
        // Frame positions count from the last private datum written.
        const QStringList labels{"@c", "@t", "@rr", "@rc", "@rp"};
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(procedure.operation(i).getLabel(), labels.at(i));
            QCOMPARE(procedure.operation(i).getInsertStackPosition(), i);
            QCOMPARE(procedure.operation(i).getGenerateLocal(), i < 2 ? 1 : 0);
        }
        compareValues(procedure.operation(0).getHeapPtr(), QVariantList{-56, 5});
        compareValues(procedure.operation(1).getHeapPtr(), QVariantList{QStringLiteral("     \"text\"")});
        QCOMPARE(int(procedure.operation(1).getAtype()), int(QMetaType::QString));
        for (int i = 2; i < 5; ++i) {
            QVERIFY(procedure.operation(i).getHeapPtr().isEmpty());
            QCOMPARE(int(procedure.operation(i).getAtype()), int(QMetaType::UnknownType));
        }

        QCOMPARE(interpreter.attachmentCount(), 1);
        QCOMPARE(interpreter.attachment(0).getPublicationName(), bound);
        QVERIFY(interpreter.attachment(0).isPublication());
        QCOMPARE(interpreter.globalData(0)->getOptionalPDSRef(), 0);
        QVERIFY(GetCloudInstance()->findPublication(bound));
    }

    // A name with a quote only at its end loses that quote; one without
    // quotes stays as it is.
    void publicationNameQuotes()
    {
        for (const QByteArray &written : {QByteArray("Quote.End\""), QByteArray("Quote.None")}) {
            const QByteArray bytes = Pack().header(1, 0, 0, 0, 1, 0, -1).global(10, 0, 0, 1, 2, 1, "@A", "p.tlv", 0).i32(1).names().attachment(0, 0, 1, false, 2, written, "p.tlv");
            const QString path = m_dir.write(QStringLiteral("quotes.co"), bytes);
            Interpreter interpreter;
            QVERIFY(interpreter.ReadExeFile(path));
            QCOMPARE(interpreter.attachment(0).getPublicationName(), QString::fromLatin1(written).remove('"'));
        }
    }

    // An empty link: the header only. The linker refuses the empty
    // intermediate file (E152) but writes the program file all the same.
    void headerOnly()
    {
        const QString path = buildDespiteLinkErrors(m_dir, QString(), QStringLiteral("empty.tlv"));
        QVERIFY(!path.isEmpty());
        QCOMPARE(QFileInfo(path).size(), 35);
        Interpreter interpreter;
        QSignalSpy files(&interpreter, &Interpreter::DisplayAllFiles);
        QVERIFY(interpreter.ReadExeFile(path));
        QCOMPARE(interpreter.globalCount(), 0);
        QCOMPARE(interpreter.instructionCount(), 0);
        QCOMPARE(interpreter.procedureCount(), 0);
        QCOMPARE(interpreter.attachmentCount(), 0);
        QCOMPARE(interpreter.mainAddress(), -1);
        QCOMPARE(files.count(), 1);
        QVERIFY(files.at(0).at(0).toStringList().isEmpty());
    }

    // A file that cannot be opened only fails the load, without a text.
    void missingFile()
    {
        ErrorLog errors;
        Interpreter interpreter;
        QVERIFY(!interpreter.ReadExeFile(m_dir.filePath(QStringLiteral("none.co"))));
        QVERIFY(errors.texts.isEmpty());
    }

    void refused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");

        auto with = [](std::function<void(Parts &)> change) {
            Parts p;
            change(p);
            return p.bytes();
        };
        const QByteArray secondGlobal = Pack().global(10, 1, 1, 1, 2, 1, "@B", "p.tlv", 0).i32(7).names();

        QTest::newRow("global data without a count") << with([](Parts &p) { p.header = Pack().header(0, 1, 2, 1, 1, 3, 1); })
                                                    << "Global Data Error Missmatch";
        QTest::newRow("more global data than the header says") << with([&](Parts &p) { p.globals += secondGlobal; })
                                                               << "Global Data Error Missmatch";
        QTest::newRow("fewer global data than the header says")
            << with([](Parts &p) { p.header = Pack().header(2, 1, 2, 1, 1, 3, 1); }) << "Global Data Error Missmatch";
        QTest::newRow("global count beyond the file") << with([](Parts &p) { p.header = Pack().header(0x7fffffff, 1, 2, 1, 1, 3, 1); })
                                                      << "Global Data Error Missmatch";
        QTest::newRow("more instructions than the header says")
            << with([](Parts &p) { p.header = Pack().header(1, 1, 2, 1, 1, 2, 1); }) << "Instruction Count Missmatch";
        QTest::newRow("fewer instructions than the header says")
            << with([](Parts &p) { p.header = Pack().header(1, 1, 2, 1, 1, 4, 1); }) << "Instruction Count Missmatch";
        QTest::newRow("instruction count beyond the file")
            << with([](Parts &p) { p.header = Pack().header(1, 1, 2, 1, 1, 0x7fffffff, 1); }) << "Instruction Count Missmatch";
        QTest::newRow("more procedures than tag 12 + 10") << with([](Parts &p) {
            p.header = Pack().header(1, 1, 13, 1, 1, 3, 1);
            p.labels = twelveProcedures() + Pack().label(1, 1, 5, "$main", "p.tlv", 0).data();
        }) << "Local Stack Miss-Match";
        QTest::newRow("more attachments than the header says")
            << with([](Parts &p) { p.header = Pack().header(1, 1, 2, 1, 0, 3, 1); }) << "Pds Error Missmatch";
        QTest::newRow("fewer labels than the header says")
            << with([](Parts &p) { p.header = Pack().header(1, 1, 3, 1, 1, 3, 1); }) << "Label Count Missmatch";
        QTest::newRow("header without its notifier count") << with([](Parts &p) {
            p.header = Pack().u8(11).i32(1).u8(12).i32(1).u8(13).i32(2).u8(14).i32(1).u8(10).i32(3).u8(16).i32(1);
        }) << "Header Incomplete";
        QTest::newRow("unknown global type") << with([](Parts &p) {
            p.globals = Pack().global(10, 0, 0, 1, 5, 2, "@A", "p.tlv", 1).i32(1).i32(2).names().i32(0);
        }) << "Wrong Type";
        QTest::newRow("unknown private type") << with([](Parts &p) {
            p.labels = Pack().label(0, 0, 3, "$n", "p.tlv", 1).local(true, 0, 4, 9, "@x", 1).i32(5).label(1, 1, 5, "$main", "p.tlv", 0);
        }) << "Wrong Type";
        QTest::newRow("unknown type of a reference parameter") << with([](Parts &p) {
            p.labels = Pack().label(0, 0, 3, "$n", "p.tlv", 1).local(false, 0, 4, 6, "@x", 0).label(1, 1, 5, "$main", "p.tlv", 0);
        }) << "Wrong Type";
        QTest::newRow("operand kind 106") << with([](Parts &p) {
            p.instructions = Pack().instruction(1002, 0, 0, 6, "p.tlv", 1).operand(106, -1).instruction(12, 1, 1, 7, "p.tlv", 0)
                .instruction(10, 2, 2, 8, "p.tlv", 1).operand(102, 0);
        }) << "Instruction Error";
        QTest::newRow("operand kind 99") << with([](Parts &p) {
            p.instructions = Pack().instruction(1002, 0, 0, 6, "p.tlv", 1).operand(99, 0).instruction(12, 1, 1, 7, "p.tlv", 0)
                .instruction(10, 2, 2, 8, "p.tlv", 1).operand(102, 0);
        }) << "Instruction Error";
        QTest::newRow("GOTO outside the program") << with([](Parts &p) {
            p.instructions = Pack().instruction(1002, 0, 0, 6, "p.tlv", 0).instruction(12, 1, 1, 7, "p.tlv", 0)
                .instruction(10, 2, 2, 8, "p.tlv", 1).operand(102, 3);
        }) << "Address Outside the Program";
        QTest::newRow("notifier outside the program") << with([](Parts &p) {
            p.globals = Pack().global(10, 0, 0, 1, 2, 2, "@A", "p.tlv", 1).i32(1).i32(2).names().i32(-1);
        }) << "Address Outside the Program";
        QTest::newRow("entry outside the program") << with([](Parts &p) { p.header = Pack().header(1, 1, 2, 1, 1, 3, 3); })
                                                   << "Address Outside the Program";
        QTest::newRow("GOTO without operands") << with([](Parts &p) {
            p.instructions = Pack().instruction(1002, 0, 0, 6, "p.tlv", 0).instruction(12, 1, 1, 7, "p.tlv", 0)
                .instruction(10, 2, 2, 8, "p.tlv", 0);
        }) << "Jump Without Address";
        QTest::newRow("GOSUB with a constant first") << with([](Parts &p) {
            p.instructions = Pack().instruction(1002, 0, 0, 6, "p.tlv", 0).instruction(12, 1, 1, 7, "p.tlv", 0)
                .instruction(11, 2, 2, 8, "p.tlv", 1).operand(103, 0);
        }) << "Jump Without Address";
        QTest::newRow("SN range longer than its datum")
            << with([](Parts &p) { p.attachments = Pack().attachment(0, 0, 3, false, 2, "\"Refused.Name\"", "p.tlv"); })
            << "PDS Too Long for Global Data Line 2 File p.tlv";
        QTest::newRow("PO range past its datum's end")
            << with([](Parts &p) { p.attachments = Pack().attachment(0, 1, 2, true, 2, "\"Refused.Name\"", "p.tlv"); })
            << "PDS Too Long for Global Data Line 2 File p.tlv";
        QTest::newRow("negative first article")
            << with([](Parts &p) { p.attachments = Pack().attachment(0, -1, 1, true, 2, "\"Refused.Name\"", "p.tlv"); })
            << "PDS Too Long for Global Data Line 2 File p.tlv";
        QTest::newRow("name longer than the limit") << with([](Parts &p) {
            p.globals = Pack().global(10, 0, 0, 1, 2, 2, QByteArray(2000, 'n'), "p.tlv", 1).i32(1).i32(2).names().i32(0);
        }) << "Bad Name Length";
        QTest::newRow("data longer than the limit") << with([](Parts &p) {
            p.globals = Pack().global(10, 0, 0, 1, 2, 1048577, "@A", "p.tlv", 0).i32(1).names();
        }) << "Bad Data Length";
        QTest::newRow("negative data length") << with([](Parts &p) {
            p.globals = Pack().global(10, 0, 0, 1, 2, -1, "@A", "p.tlv", 0).names();
        }) << "Bad Data Length";
        QTest::newRow("data length beyond the file") << with([](Parts &p) {
            p.globals = Pack().global(10, 0, 0, 1, 4, 1000000, "@A", "p.tlv", 0).names();
        }) << "Record Cut Short";
        QTest::newRow("notifier count beyond the file") << with([](Parts &p) {
            p.globals = Pack().global(10, 0, 0, 1, 2, 2, "@A", "p.tlv", 0x7fffffff).i32(1).i32(2).names().i32(0);
        }) << "Record Cut Short";
        QTest::newRow("operand count beyond the file") << with([](Parts &p) {
            p.instructions = Pack().instruction(1002, 0, 0, 6, "p.tlv", 0x7fffffff);
        }) << "Record Cut Short";
    }
    void refused()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        verifyRefused(bytes, message);
    }

    // The valid pieces load, so each case above fails for its own reason.
    void validPiecesLoad()
    {
        const QString path = m_dir.write(QStringLiteral("pieces.co"), Parts().bytes());
        Interpreter interpreter;
        QVERIFY(interpreter.ReadExeFile(path));
        QCOMPARE(interpreter.globalCount(), 1);
        QCOMPARE(interpreter.instructionCount(), 3);
        QCOMPARE(interpreter.procedureCount(), 1);
        QCOMPARE(interpreter.attachmentCount(), 1);
    }

    // Every proper prefix of a linked program is refused; the whole file loads.
    void everyPrefixRefused()
    {
        const QString bound = uniqueName(QStringLiteral("Prefix.A"));
        const QByteArray bytes = buildBytes(m_dir, QStringLiteral("@A INT [ 3 ] 1 2 3\n"
                                                                  "@B DOUBLE [ 1 ] 0.5\n"
                                                                  "ATTACH @A PO 0 3 \"%1\"\n"
                                                                  "NOTIFY @A\n"
                                                                  "$n START\n"
                                                                  "@x INT [ 2 ] 4 5\n"
                                                                  "@r [ INT ]\n"
                                                                  "PRINT_LINE_NBR\n"
                                                                  "RETURN\n"
                                                                  "ENDPROC\n"
                                                                  "$main START\n"
                                                                  "GOSUB $n, @B\n"
                                                                  "EXIT\n"
                                                                  "ENDPROC\n")
                                                       .arg(bound));
        QVERIFY(!bytes.isEmpty());
        for (int length = 0; length < bytes.size(); ++length) {
            const QString path = m_dir.write(QStringLiteral("prefix.co"), bytes.left(length));
            ErrorLog errors;
            Interpreter interpreter;
            if (interpreter.ReadExeFile(path))
                QFAIL(qPrintable(QStringLiteral("a prefix of %1 bytes loaded").arg(length)));
            QCOMPARE(errors.texts.size(), 1);
            QVERIFY(!interpreter.isLoaded());
            QCOMPARE(interpreter.globalCount(), 0);
            QCOMPARE(interpreter.instructionCount(), 0);
            QCOMPARE(interpreter.attachmentCount(), 0);
        }
        QVERIFY(!GetCloudInstance()->findPublication(bound));
        const QString path = m_dir.write(QStringLiteral("whole.co"), bytes);
        Interpreter interpreter;
        QVERIFY(interpreter.ReadExeFile(path));
        QVERIFY(GetCloudInstance()->findPublication(bound));
    }
};

QTEST_GUILESS_MAIN(TestTlexLoader)
#include "tst_tlexloader.moc"
