/*
 * Checks the parsers for the text side of FTP with tables of rows: server replies that may arrive
 * in pieces, ports and sizes taken from single reply texts, and lines of a directory listing. Each
 * test function gets its input and expected result from the data function that shares its name, so
 * a new case is usually just a new row. The parsers work on bytes and strings alone, without a
 * server, and the current date is passed in, so the results do not depend on when the tests run.
 */
#include <QtTest>

#include "ftpwire.h"

using namespace ftpwire;

using ReplyList = QList<QPair<int, QString>>;
// Makes ReplyList usable as a column type for addColumn() and QFETCH. The alias is needed because
// the comma in QPair<int, QString> would split the macro's argument in two.
Q_DECLARE_METATYPE(ReplyList)

class tst_FtpWire : public QObject
{
    Q_OBJECT
private slots:
    void replies_data();
    void replies();
    void passiveReplies_data();
    void passiveReplies();
    void listLines_data();
    void listLines();
};

void tst_FtpWire::replies_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<ReplyList>("expected");
    QTest::addColumn<int>("result");

    QTest::newRow("one line") << QByteArray("220 Ready\r\n") << ReplyList{{220, "Ready"}} << int(ReplyReader::Ok);
    QTest::newRow("bare LF, no text") << QByteArray("200\n331 \n") << ReplyList{{200, ""}, {331, ""}}
                                      << int(ReplyReader::Ok);
    QTest::newRow("two in one read") << QByteArray("150 Opening\r\n226 Done\r\n")
                                     << ReplyList{{150, "Opening"}, {226, "Done"}} << int(ReplyReader::Ok);
    // Only a line with the opening code followed by a blank ends the reply. The 230 line is
    // therefore plain text here, and 220- continues the reply with its prefix removed.
    QTest::newRow("multi-line")
        << QByteArray("220-Welcome\r\n220-to the controller\r\n  free text 220 here\r\n230 not the end\r\n220 Ready\r\n")
        << ReplyList{{220, "Welcome\nto the controller\n  free text 220 here\n230 not the end\nReady"}}
        << int(ReplyReader::Ok);
    QTest::newRow("multi-line then one line")
        << QByteArray("230-Hello\r\n230 In\r\n250 Ok\r\n") << ReplyList{{230, "Hello\nIn"}, {250, "Ok"}}
        << int(ReplyReader::Ok);
    // Ok with no reply means that more input is awaited; the unfinished last line must not be
    // delivered early.
    QTest::newRow("unterminated stays open") << QByteArray("220-Welcome\r\n220 Rea") << ReplyList{}
                                             << int(ReplyReader::Ok);
    QTest::newRow("no code") << QByteArray("hello\r\n") << ReplyList{} << int(ReplyReader::Malformed);
    QTest::newRow("code 600") << QByteArray("600 what\r\n") << ReplyList{} << int(ReplyReader::Malformed);
    QTest::newRow("two digits") << QByteArray("22\r\n") << ReplyList{} << int(ReplyReader::Malformed);
    QTest::newRow("bad separator") << QByteArray("220xReady\r\n") << ReplyList{} << int(ReplyReader::Malformed);

    // The limit counts the whole line: four bytes for code and blank, MaxLine - 6 letters and two
    // bytes for CR LF make exactly MaxLine. The next row has one letter more and is refused.
    QByteArray longest = "250 " + QByteArray(MaxLine - 6, 'a') + "\r\n";
    QTest::newRow("line of MaxLine bytes") << longest << ReplyList{{250, QString(MaxLine - 6, 'a')}}
                                           << int(ReplyReader::Ok);
    QTest::newRow("line one byte longer") << ("250 " + QByteArray(MaxLine - 5, 'a') + "\r\n") << ReplyList{}
                                          << int(ReplyReader::Overlong);
    // The reader has to give up without waiting for a line end, or its buffer would grow with the
    // input.
    QTest::newRow("long line without end") << ("250 " + QByteArray(1024 * 1024, 'a')) << ReplyList{}
                                           << int(ReplyReader::Overlong);
    QTest::newRow("reply before an over-long line")
        << ("220 Ready\r\n" + QByteArray(MaxLine + 1, '2')) << ReplyList{{220, "Ready"}} << int(ReplyReader::Overlong);
}

void tst_FtpWire::replies()
{
    QFETCH(QByteArray, input);
    QFETCH(ReplyList, expected);
    QFETCH(int, result);

    // Whole, and one byte at a time: the split must not matter.
    for (int step : {input.size(), 1}) {
        ReplyReader reader;
        QList<Reply> got;
        int last = ReplyReader::Ok;
        // Stops at the first result other than Ok, so last keeps the failure. The nine bytes of
        // the "bare LF" row, for example, are fed once in a single call and then in nine.
        for (int i = 0; i < input.size() && last == ReplyReader::Ok; i += step)
            last = reader.feed(input.mid(i, step), &got);
        ReplyList pairs;
        for (const Reply &r : got)
            pairs.append({r.code, r.text});
        QCOMPARE(pairs, expected);
        QCOMPARE(last, result);
        if (result != ReplyReader::Ok) {
            // A failed reader takes nothing more.
            QList<Reply> after;
            QVERIFY(reader.feed("200 Ok\r\n", &after) != ReplyReader::Ok);
            QVERIFY(after.isEmpty());
        }
    }
}

void tst_FtpWire::passiveReplies_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    // One qint64 column serves all three parsers. Ports use 0 for failure, while sizes use -1, as
    // 0 is a possible file size.
    QTest::addColumn<qint64>("expected");

    QTest::newRow("epsv") << "epsv" << "Entering Extended Passive Mode (|||6446|)" << qint64(6446);
    QTest::newRow("epsv other delimiter") << "epsv" << "ok (!!!21!)" << qint64(21);
    QTest::newRow("epsv port 0") << "epsv" << "(|||0|)" << qint64(0);
    // One more than 65535, the largest value a 16-bit port can hold.
    QTest::newRow("epsv port too big") << "epsv" << "(|||65536|)" << qint64(0);
    QTest::newRow("epsv address given") << "epsv" << "(|1|127.0.0.2|6446|)" << qint64(0);
    QTest::newRow("epsv garbage") << "epsv" << "Entering Extended Passive Mode" << qint64(0);
    // The port is the fifth number times 256 plus the sixth: 25 * 256 + 32 = 6432. The first four
    // numbers do not affect it, as the next row shows with 4 * 256 + 1 = 1025.
    QTest::newRow("pasv") << "pasv" << "Entering Passive Mode (127,0,0,1,25,32)" << qint64(25 * 256 + 32);
    QTest::newRow("pasv other address") << "pasv" << "Entering Passive Mode (10,1,2,3,4,1)" << qint64(1025);
    QTest::newRow("pasv no parentheses") << "pasv" << "=127,0,0,1,0,21" << qint64(21);
    QTest::newRow("pasv number over 255") << "pasv" << "(127,0,0,1,256,1)" << qint64(0);
    QTest::newRow("pasv five numbers") << "pasv" << "(127,0,0,1,4)" << qint64(0);
    QTest::newRow("size") << "size" << "123456789012" << qint64(123456789012);
    QTest::newRow("size garbage") << "size" << "big" << qint64(-1);
    QTest::newRow("size negative") << "size" << "-5" << qint64(-1);
}

void tst_FtpWire::passiveReplies()
{
    QFETCH(QString, kind);
    QFETCH(QString, text);
    QFETCH(qint64, expected);
    if (kind == "epsv")
        QCOMPARE(qint64(epsvPort(text)), expected);
    else if (kind == "pasv")
        QCOMPARE(qint64(pasvPort(text)), expected);
    else
        QCOMPARE(sizeReply(text), expected);
}

void tst_FtpWire::listLines_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("owner");
    QTest::addColumn<QString>("group");
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<bool>("dir");
    QTest::addColumn<bool>("file");

    // Today is 2024-06-15 for every row.
    QTest::newRow("folder, year form")
        << QByteArray("drwxr-xr-x   2 root     root         4096 Mar 05  2020 progs") << true << "progs" << qint64(4096)
        << "root" << "root" << QDateTime(QDate(2020, 3, 5), QTime(0, 0)) << true << false;
    // The time form has no year. December 2024 would lie six months ahead of the fixed date, so
    // the year becomes 2023; Jun 16 below, just one day ahead, stays in 2024.
    QTest::newRow("file, time form in the past year")
        << QByteArray("-rw-r--r--   1 qnx      users       12345 Dec 17 01:11 main.co") << true << "main.co"
        << qint64(12345) << "qnx" << "users" << QDateTime(QDate(2023, 12, 17), QTime(1, 11)) << false << true;
    QTest::newRow("time form this year")
        << QByteArray("-rw-r--r-- 1 qnx users 5 Jun 14 23:59 today.txt") << true << "today.txt" << qint64(5) << "qnx"
        << "users" << QDateTime(QDate(2024, 6, 14), QTime(23, 59)) << false << true;
    QTest::newRow("time form a day ahead (zones)")
        << QByteArray("-rw-r--r-- 1 qnx users 5 Jun 16 00:30 ahead.txt") << true << "ahead.txt" << qint64(5) << "qnx"
        << "users" << QDateTime(QDate(2024, 6, 16), QTime(0, 30)) << false << true;
    QTest::newRow("name with blanks")
        << QByteArray("-rw-r--r-- 1 qnx users 7 Jan 02  2021 a file  name") << true << "a file  name" << qint64(7)
        << "qnx" << "users" << QDateTime(QDate(2021, 1, 2), QTime(0, 0)) << false << true;
    // With the group column missing, 77 has to be recognised as the size instead of being taken
    // for a group, and the group stays empty.
    QTest::newRow("no group")
        << QByteArray("-rw-r--r-- 1 qnx 77 Jan 02 2021 nogroup") << true << "nogroup" << qint64(77) << "qnx" << ""
        << QDateTime(QDate(2021, 1, 2), QTime(0, 0)) << false << true;
    // The arrow and the target are cut from the name, and the link counts as a file, whatever it
    // points to.
    QTest::newRow("symbolic link")
        << QByteArray("lrwxrwxrwx 1 root root 7 Mar 05 2020 link -> target") << true << "link" << qint64(7) << "root"
        << "root" << QDateTime(QDate(2020, 3, 5), QTime(0, 0)) << false << true;
    // The parser does not judge names; FtpWindow refuses such a name when it is to be downloaded.
    QTest::newRow("hostile name is kept as listed")
        << QByteArray("-rw-r--r-- 1 u g 3 Mar 05 2020 ../x") << true << "../x" << qint64(3) << "u" << "g"
        << QDateTime(QDate(2020, 3, 5), QTime(0, 0)) << false << true;
    QTest::newRow("UTF-8 name")
        << QByteArray("-rw-r--r-- 1 u g 3 Mar 05 2020 gr\xc3\xbc\xc3\x9f.tlv") << true << QString::fromUtf8("gr\u00fc\u00df.tlv")
        << qint64(3) << "u" << "g" << QDateTime(QDate(2020, 3, 5), QTime(0, 0)) << false << true;

    // A row must fill all columns, so the helper supplies defaults after valid = false;
    // listLines() returns before it reads them.
    const auto invalid = [](const char *row, const QByteArray &line) {
        QTest::newRow(row) << line << false << QString() << qint64(0) << QString() << QString() << QDateTime() << false
                           << false;
    };
    invalid("total", "total 12");
    invalid("blank", "");
    invalid("garbage", "hello world this is not a listing line at all");
    invalid("unknown month", "-rw-r--r-- 1 u g 3 Foo 05 2020 x");
    invalid("day 32", "-rw-r--r-- 1 u g 3 Mar 32 2020 x");
    invalid("February 30", "-rw-r--r-- 1 u g 3 Feb 30 2020 x");
    invalid("hour 25", "-rw-r--r-- 1 u g 3 Mar 05 25:00 x");
    invalid("size not a number", "-rw-r--r-- 1 u g 3k Mar 05 2020 x");
    invalid("no name", "-rw-r--r-- 1 u g 3 Mar 05 2020");
    invalid("unknown type", "?rw-r--r-- 1 u g 3 Mar 05 2020 x");
}

void tst_FtpWire::listLines()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, valid);
    QUrlInfo info;
    QCOMPARE(parseListLine(line, QDate(2024, 6, 15), &info), valid);
    if (!valid)
        return;
    QFETCH(QString, name);
    QFETCH(qint64, size);
    QFETCH(QString, owner);
    QFETCH(QString, group);
    QFETCH(QDateTime, time);
    QFETCH(bool, dir);
    QFETCH(bool, file);
    QVERIFY(info.isValid());
    QCOMPARE(info.name(), name);
    QCOMPARE(info.size(), size);
    QCOMPARE(info.owner(), owner);
    QCOMPARE(info.group(), group);
    QCOMPARE(info.lastModified(), time);
    QCOMPARE(info.isDir(), dir);
    QCOMPARE(info.isFile(), file);
}

// Creates no application object, since the parsers need neither widgets nor an event loop.
QTEST_APPLESS_MAIN(tst_FtpWire)
#include "tst_ftpwire.moc"
