/*
 * Runs the QFtp client against a real FTP server process on this machine, and against a scripted
 * server where a case needs odd replies. Commands are queued and return an id at once;
 * commandFinished later reports that id with an error flag. The cases therefore collect signals in
 * a spy, wait for a number of them and compare the whole list. initTestCase fills the served
 * folder and starts the server before the cases run, and the big file and its hash are shared by
 * the download cases.
 */
#include <QtTest>

#include "ftpserverprocess.h"
#include "loopback.h"
#include "memoryuse.h"
#include "qftp.h"
#include "scriptedftpserver.h"
#include "signalwaiter.h"
#include "tempdir.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QTcpServer>

using tarntest::waitForCount;
using Finished = QList<QPair<int, bool>>;

namespace {
// A whole number of the 1 MiB blocks that initTestCase writes: 64 of them.
constexpr qint64 BigSize = 64 * 1024 * 1024;

// Turns recorded signals into pairs of id and error flag, so that one comparison checks the order,
// the ids, the flags and that no extra signal came. A good connect followed by a refused login
// gives {{c, false}, {l, true}}.
Finished finished(const QSignalSpy &spy)
{
    Finished out;
    for (const QList<QVariant> &args : spy)
        out.append({args.at(0).toInt(), args.at(1).toBool()});
    return out;
}

QByteArray randomBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // The fixed seed gives the same bytes in each run, so a failure can be repeated.
    QRandomGenerator gen(4711);
    for (char &c : bytes)
        c = char(gen.bounded(256));
    return bytes;
}

QByteArray fileHash(const QString &path)
{
    // The hash reads from the file piece by piece, so 64 MiB never have to sit in memory at once.
    // A file that cannot be opened gives an empty array, which cannot equal a 32 byte digest.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&f);
    return hash.result();
}
} // namespace

class tst_QFtp : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void session();
    void wrongPasswordDropsQueue();
    void unreachableServers();
    void largeDownloadStreams();
    void abortDuringDownload();
    void serverKilledDuringDownload();
    void multiLineReplies();
    void overlongReplyLine();
    void passiveReplyAddressIgnored();
    void hostileListingAndArguments();

private:
    // Connects and logs in; false when either fails.
    bool logIn(QFtp &ftp, quint16 port, const QString &password);

    // Members are destroyed in reverse order, so m_server goes before the folder it serves.
    tarntest::TempDir m_root;
    tarntest::TempDir m_local;
    tarntest::FtpServerProcess m_server;
    const QString m_user = QStringLiteral("tester");
    QString m_password;
    QByteArray m_bigHash;
};

void tst_QFtp::initTestCase()
{
    // A failure in initTestCase keeps the cases from running, so a missing server package is
    // reported once and not by each of them.
    QVERIFY2(tarntest::FtpServerProcess::available(), "python3-pyftpdlib is missing (scripts/install-deps.sh)");
    // A new password for each run; base 36 keeps it to digits and small letters.
    m_password = QString::number(QRandomGenerator::global()->generate64(), 36);

    QVERIFY(QDir(m_root.path()).mkpath("progs/sub"));
    QVERIFY(QDir(m_root.path()).mkpath("empty"));
    // CR LF and bare LF are mixed on purpose: a transfer that converted line ends would change
    // these bytes.
    m_root.write("progs/inner.tlv", "proc main\r\n  x = 1;\nend\n");
    m_root.write("old.txt", "written in 2020\n");
    // The length is given because the data starts with a zero byte, where a plain C string would
    // end.
    m_root.write("recent.bin", QByteArray("\0\1\2\r\n\xff", 6));
    {
        QFile old(m_root.filePath("old.txt"));
        // ReadWrite keeps the 16 bytes already in the file; WriteOnly would empty it, and
        // session() checks the size.
        QVERIFY(old.open(QIODevice::ReadWrite));
        // An old date makes the server list a year instead of a time. Noon keeps the calendar day
        // the same when a time zone shifts it by a few hours.
        QVERIFY(old.setFileTime(QDateTime(QDate(2020, 3, 5), QTime(12, 0), Qt::UTC),
                                QFileDevice::FileModificationTime));
    }
    {
        // 64 MiB of a repeated random MiB: big enough that buffering it would show.
        QFile big(m_root.filePath("big.bin"));
        QVERIFY(big.open(QIODevice::WriteOnly));
        const QByteArray block = randomBytes(1024 * 1024);
        for (int i = 0; i < BigSize / block.size(); ++i)
            QCOMPARE(big.write(block), qint64(block.size()));
    }
    // The block above has closed the file, so its buffered bytes are written before they are
    // hashed.
    m_bigHash = fileHash(m_root.filePath("big.bin"));
    QVERIFY2(m_server.start(m_root.path(), m_user, m_password), qPrintable(m_server.errorString()));
}

bool tst_QFtp::logIn(QFtp &ftp, quint16 port, const QString &password)
{
    // The spy exists before the commands are queued, so no signal is missed. A failed connect
    // drops the login behind it; the second signal then never comes, and the wait ends after 15 s
    // with false. The flags are read only once both entries are there.
    QSignalSpy done(&ftp, &QFtp::commandFinished);
    ftp.connectToHost(QStringLiteral("127.0.0.1"), port);
    ftp.login(m_user, password);
    return waitForCount(done, 2, 15000) && !done.at(0).at(1).toBool() && !done.at(1).at(1).toBool();
}

void tst_QFtp::session()
{
    QFtp ftp;
    QCOMPARE(ftp.timeout(), 30000);
    QSignalSpy done(&ftp, &QFtp::commandFinished);
    QList<QFtp::Command> kinds;
    // The lambda runs inside the signal, while the finished command is still the current one.
    // Asked later, currentCommand() would already have moved on.
    connect(&ftp, &QFtp::commandFinished, this, [&] { kinds.append(ftp.currentCommand()); });
    QHash<int, QList<QUrlInfo>> listed; // by the id of the listing command
    connect(&ftp, &QFtp::listInfo, this, [&](const QUrlInfo &i) { listed[ftp.currentId()].append(i); });

    QBuffer got;
    QVERIFY(got.open(QIODevice::WriteOnly));
    // 300 KiB and five more bytes, 307205 in all. The mixed line ends and the zero byte at the end
    // show any conversion or early stop.
    const QByteArray payload = randomBytes(300 * 1024) + "\r\n\n\r" + QByteArray(1, '\0');
    QBuffer up;
    up.setData(payload);
    QVERIFY(up.open(QIODevice::ReadOnly));

    // A braced list is evaluated from left to right, so the commands are queued in the order
    // written.
    const int ids[] = {
        ftp.connectToHost("127.0.0.1", m_server.port()),
        ftp.login(m_user, m_password),
        ftp.cd("progs"),
        ftp.list(),
        ftp.get("inner.tlv", &got),
        ftp.cd("/"),
        ftp.put(&up, "uploaded.bin"),
        ftp.list(),
    };
    QVERIFY(waitForCount(done, 8, 20000));
    Finished expected;
    for (int id : ids)
        expected.append({id, false});
    QCOMPARE(finished(done), expected);
    // The ids have to rise, but need not be consecutive.
    for (int i = 1; i < 8; ++i)
        QVERIFY(ids[i] > ids[i - 1]);
    QCOMPARE(kinds, (QList<QFtp::Command>{QFtp::ConnectToHost, QFtp::Login, QFtp::Cd, QFtp::List, QFtp::Get,
                                          QFtp::Cd, QFtp::Put, QFtp::List}));

    QCOMPARE(got.data(), QByteArray("proc main\r\n  x = 1;\nend\n"));
    // Looks at the file in the served folder itself, so the upload is not judged by a download
    // through the same client.
    QFile stored(m_root.filePath("uploaded.bin"));
    QVERIFY(stored.open(QIODevice::ReadOnly));
    QCOMPARE(stored.readAll(), payload);

    // The first listing was taken inside progs, which holds inner.tlv and sub.
    QCOMPARE(listed.value(ids[3]).size(), 2);
    QMap<QString, QUrlInfo> root;
    // The map sorts by name, so the order in which the server lists its entries does not matter.
    for (const QUrlInfo &i : listed.value(ids[7]))
        root.insert(i.name(), i);
    QCOMPARE(root.keys(), (QStringList{"big.bin", "empty", "old.txt", "progs", "recent.bin", "uploaded.bin"}));

    const QFileInfo oldInfo(m_root.filePath("old.txt"));
    const QUrlInfo old = root.value("old.txt");
    QCOMPARE(old.size(), qint64(16));
    QCOMPARE(old.owner(), oldInfo.owner());
    QCOMPARE(old.group(), oldInfo.group());
    // A listing with a year carries no time of day, so just the date can be compared.
    QCOMPARE(old.lastModified().date(), QDate(2020, 3, 5));
    QVERIFY(old.isFile());
    QVERIFY(!old.isDir());

    // Recent entries are listed with a time instead of a year (in UTC by pyftpdlib).
    const QDateTime recentTime = QFileInfo(m_root.filePath("recent.bin")).lastModified().toUTC();
    const QUrlInfo recent = root.value("recent.bin");
    QCOMPARE(recent.size(), qint64(6));
    QCOMPARE(recent.lastModified().date(), recentTime.date());
    QCOMPARE(recent.lastModified().time().hour(), recentTime.time().hour());
    // The comparison stops at the minute because the listing has no seconds.
    QCOMPARE(recent.lastModified().time().minute(), recentTime.time().minute());

    QVERIFY(root.value("progs").isDir());
    QVERIFY(!root.value("progs").isFile());
    QCOMPARE(ftp.currentCommand(), QFtp::None);
}

void tst_QFtp::wrongPasswordDropsQueue()
{
    QFtp ftp;
    QSignalSpy done(&ftp, &QFtp::commandFinished);
    QSignalSpy infos(&ftp, &QFtp::listInfo);
    const int c = ftp.connectToHost("127.0.0.1", m_server.port());
    // The added letter makes the password wrong for certain.
    const int l = ftp.login(m_user, m_password + "x");
    ftp.cd("progs");
    ftp.list();
    // pyftpdlib answers a failed login after a pause of a few seconds.
    QVERIFY(waitForCount(done, 2, 15000));
    // Leaves time for a signal from cd or list that should not come; the exact comparison below
    // would show it.
    tarntest::settle(500);
    QCOMPARE(finished(done), (Finished{{c, false}, {l, true}}));
    QVERIFY2(ftp.errorString().startsWith("Login failed: "), qPrintable(ftp.errorString()));
    // The wrong password contains the right one, so this check covers both.
    QVERIFY(!ftp.errorString().contains(m_password));
    QCOMPARE(infos.count(), 0);
    QVERIFY(!ftp.hasPendingCommands());
}

void tst_QFtp::unreachableServers()
{
    {
        // Nothing listens: refused at once.
        QFtp ftp;
        QSignalSpy done(&ftp, &QFtp::commandFinished);
        QElapsedTimer clock;
        clock.start();
        const int c = ftp.connectToHost("127.0.0.1", tarntest::freePort());
        ftp.login(m_user, m_password);
        QVERIFY(waitForCount(done, 1, 5000));
        // Well under the default limit of 30000 ms, so the error must come from the refusal and
        // not from the timer.
        QVERIFY2(clock.elapsed() < 3000, QByteArray::number(clock.elapsed()));
        tarntest::settle(100);
        QCOMPARE(finished(done), (Finished{{c, true}}));
        QVERIFY2(ftp.errorString().contains("refused", Qt::CaseInsensitive), qPrintable(ftp.errorString()));
    }
    {
        // Accepts and says nothing: ends after the time limit, not never.
        QTcpServer silent;
        // Port 0 lets the system choose a free port. The connection itself succeeds, but no
        // greeting follows.
        QVERIFY(silent.listen(QHostAddress("127.0.0.1"), 0));
        QFtp ftp;
        ftp.setTimeout(1000);
        QSignalSpy done(&ftp, &QFtp::commandFinished);
        QElapsedTimer clock;
        clock.start();
        const int c = ftp.connectToHost("127.0.0.1", silent.serverPort());
        QVERIFY(waitForCount(done, 1, 10000));
        // The limit is 1000 ms; 900 leaves room for a timer that fires slightly early.
        QVERIFY2(clock.elapsed() >= 900, QByteArray::number(clock.elapsed()));
        QCOMPARE(finished(done), (Finished{{c, true}}));
        QVERIFY2(ftp.errorString().contains("timed out"), qPrintable(ftp.errorString()));
    }
}

void tst_QFtp::largeDownloadStreams()
{
    QFtp ftp;
    QVERIFY(logIn(ftp, m_server.port(), m_password));
    // Made after the login, so the spy counts the download alone.
    QSignalSpy done(&ftp, &QFtp::commandFinished);
    QSignalSpy progress(&ftp, &QFtp::dataTransferProgress);
    QFile out(m_local.filePath("big.copy"));
    QVERIFY(out.open(QIODevice::WriteOnly));

    // The peak is reset after the login, so what grows from here on belongs to the transfer.
    tarntest::resetPeakResident();
    const long before = tarntest::residentKiB();
    const int g = ftp.get("big.bin", &out);
    QVERIFY(waitForCount(done, 1, 60000));
    const long grown = tarntest::peakResidentKiB() - before;
    QCOMPARE(finished(done), (Finished{{g, false}}));
    // Closing writes out what is still buffered, before the file is hashed below.
    out.close();

    // A client that held the whole file would grow by about 65536 KiB; the limit of 16384 is a
    // quarter of that.
    if (tarntest::residentMeaningful())
        QVERIFY2(grown < 16 * 1024, qPrintable(QString("peak grew by %1 KiB").arg(grown)));
    QCOMPARE(progress.last().at(0).toLongLong(), BigSize);
    QCOMPARE(progress.last().at(1).toLongLong(), BigSize);
    QCOMPARE(fileHash(out.fileName()), m_bigHash);
    out.remove();
}

void tst_QFtp::abortDuringDownload()
{
    QFtp ftp;
    QVERIFY(logIn(ftp, m_server.port(), m_password));
    QSignalSpy done(&ftp, &QFtp::commandFinished);
    QList<QPair<qint64, qint64>> progress;
    connect(&ftp, &QFtp::dataTransferProgress, this, [&](qint64 d, qint64 t) {
        progress.append({d, t});
        // Aborts from inside the client's own signal, so the client must cope with being called
        // back in the middle of a transfer. The size check keeps it to one call.
        if (progress.size() == 1)
            ftp.abort();
    });
    QBuffer sink; // the abort comes long before 64 MiB could gather here
    QVERIFY(sink.open(QIODevice::WriteOnly));
    const int g = ftp.get("big.bin", &sink);
    // Waits behind the download and is dropped by the abort, so its id must not show up in done.
    const int dropped = ftp.list();
    QVERIFY(waitForCount(done, 1, 20000));
    tarntest::settle(200);
    QCOMPARE(finished(done), (Finished{{g, true}}));
    Q_UNUSED(dropped)
    QVERIFY2(ftp.errorString().contains("Aborted"), qPrintable(ftp.errorString()));
    // No progress may be reported after the abort.
    QCOMPARE(progress.size(), 1);
    for (const auto &p : qAsConst(progress)) {
        QVERIFY(p.first <= p.second);
        QCOMPARE(p.second, BigSize);
    }
    QVERIFY(sink.size() < BigSize);

    // The same connection goes on: the replies owed for the aborted transfer
    // are not taken for the next command's.
    QSignalSpy infos(&ftp, &QFtp::listInfo);
    const int l = ftp.list("progs");
    const int c = ftp.cd("progs");
    QVERIFY(waitForCount(done, 3, 20000));
    // The spy still holds the aborted download, so three signals are awaited and the first is
    // skipped.
    QCOMPARE(finished(done).mid(1), (Finished{{l, false}, {c, false}}));
    QCOMPARE(infos.count(), 2);
}

void tst_QFtp::serverKilledDuringDownload()
{
    // A server of its own, because killing the shared one would break the other cases.
    tarntest::FtpServerProcess server;
    QVERIFY2(server.start(m_root.path(), m_user, m_password), qPrintable(server.errorString()));
    const quint16 port = server.port();

    QFtp ftp;
    QVERIFY(logIn(ftp, port, m_password));
    QSignalSpy done(&ftp, &QFtp::commandFinished);
    QList<QPair<qint64, qint64>> progress;
    connect(&ftp, &QFtp::dataTransferProgress, this, [&](qint64 d, qint64 t) {
        progress.append({d, t});
        // Killed at the first sign of data, so the transfer is under way but far from done.
        if (progress.size() == 1)
            server.peer().kill();
    });
    QFile out(m_local.filePath("killed.copy"));
    QVERIFY(out.open(QIODevice::WriteOnly));
    const int g = ftp.get("big.bin", &out);
    QVERIFY(waitForCount(done, 1, 20000));
    QCOMPARE(finished(done), (Finished{{g, true}}));
    QVERIFY(!server.peer().isRunning());
    // Bytes that had already arrived may still be reported after the kill, so the number of
    // signals is left open.
    for (const auto &p : qAsConst(progress))
        QVERIFY(p.first <= p.second);
    out.close();
    out.remove();

    // Restarted on the same port, the same client connects anew.
    QVERIFY2(server.peer().restart(), qPrintable(server.errorString()));
    QSignalSpy infos(&ftp, &QFtp::listInfo);
    // The spy is used again, so the failed download is removed before three new signals are
    // counted.
    done.clear();
    const int c = ftp.connectToHost("127.0.0.1", port);
    const int l = ftp.login(m_user, m_password);
    const int ls = ftp.list("progs");
    QVERIFY(waitForCount(done, 3, 20000));
    QCOMPARE(finished(done), (Finished{{c, false}, {l, false}, {ls, false}}));
    QCOMPARE(infos.count(), 2);
}

void tst_QFtp::multiLineReplies()
{
    ScriptedFtpServer server;
    // "220-" opens a reply that runs until a line with the same code and a blank. The free text in
    // between has no code and must not end it.
    server.greeting = "220-Welcome to the controller\r\n220-Second line\r\nfree text\r\n220 Ready\r\n";
    server.replies.insert("PASS", "230-Hello\r\n230 more text 230\r\n");
    // The middle line starts with a blank, so its 250 is not the end of the reply.
    server.replies.insert("CWD", "250-Folder\r\n 250 not the end\r\n250 changed\r\n");
    QVERIFY(server.listen());

    QFtp ftp;
    QSignalSpy done(&ftp, &QFtp::commandFinished);
    const int c = ftp.connectToHost("127.0.0.1", server.port());
    const int l = ftp.login("user", "secret");
    const int d1 = ftp.cd("progs");
    // A reply split in two would leave a piece over, which the next command would take for its own
    // answer. The second cd gives such a slip a place to show.
    const int d2 = ftp.cd("sub");
    QVERIFY(waitForCount(done, 4, 10000));
    QCOMPARE(finished(done), (Finished{{c, false}, {l, false}, {d1, false}, {d2, false}}));
    // Also proves that each command was sent once, and in this order.
    QCOMPARE(server.commands,
             (QList<QByteArray>{"USER user", "PASS secret", "CWD progs", "CWD sub"}));
}

void tst_QFtp::overlongReplyLine()
{
    ScriptedFtpServer server;
    server.longReplyBytes = 1024 * 1024;
    QVERIFY(server.listen());
    QFtp ftp;
    QVERIFY(logIn(ftp, server.port(), "secret"));
    QSignalSpy done(&ftp, &QFtp::commandFinished);

    // Lets the login come to rest before memory is measured.
    tarntest::settle(50);
    tarntest::resetPeakResident();
    const long before = tarntest::residentKiB();
    const int d = ftp.cd("progs");
    // Queued behind the failing cd, and dropped with it.
    const int after = ftp.list();
    QVERIFY(waitForCount(done, 1, 10000));
    const long grown = tarntest::peakResidentKiB() - before;
    // The line is 1024 KiB long, so a client that collected it whole would pass the limit of 512.
    if (tarntest::residentMeaningful())
        QVERIFY2(grown < 512, qPrintable(QString("peak grew by %1 KiB").arg(grown)));
    tarntest::settle(200);
    QCOMPARE(finished(done), (Finished{{d, true}}));
    Q_UNUSED(after)
    QVERIFY2(ftp.errorString().contains("longer than 8192 bytes"), qPrintable(ftp.errorString()));

    // The connection is closed: it cannot be read in step any more.
    const int l = ftp.list();
    // A command on the closed connection still has to finish, with an error, instead of waiting.
    QVERIFY(waitForCount(done, 2, 10000));
    QCOMPARE(finished(done).at(1), qMakePair(l, true));
    QVERIFY2(ftp.errorString().contains("Not connected"), qPrintable(ftp.errorString()));
}

void tst_QFtp::passiveReplyAddressIgnored()
{
    ScriptedFtpServer server;
    server.epsv = false;
    server.pasvAddress = "127,0,0,2";
    server.listing = "-rw-r--r-- 1 u g 3 Mar 05 2020 a.tlv\r\ndrwxr-xr-x 2 u g 0 Mar 05 2020 sub\r\n";
    QVERIFY(server.listen());

    QFtp ftp;
    QVERIFY(logIn(ftp, server.port(), "secret"));
    QSignalSpy done(&ftp, &QFtp::commandFinished);
    QSignalSpy infos(&ftp, &QFtp::listInfo);
    const int l1 = ftp.list();
    const int l2 = ftp.list();
    QVERIFY(waitForCount(done, 2, 10000));
    QCOMPARE(finished(done), (Finished{{l1, false}, {l2, false}}));
    // Two entries in each of the two listings.
    QCOMPARE(infos.count(), 4);
    QCOMPARE(server.dataConnections(), 2);
    // After EPSV is refused once, PASV is asked directly.
    QCOMPARE(server.commands.count("EPSV"), 1);
    QCOMPARE(server.commands.count("PASV"), 2);
}

void tst_QFtp::hostileListingAndArguments()
{
    ScriptedFtpServer server;
    // The first line is complete and valid; the second passes 8192 bytes through its name of 9000
    // letters.
    server.listing = "-rw-r--r-- 1 u g 3 Mar 05 2020 first\r\n-rw-r--r-- 1 u g 3 Mar 05 2020 "
                     + QByteArray(9000, 'n') + "\r\n";
    QVERIFY(server.listen());

    QFtp ftp;
    QVERIFY(logIn(ftp, server.port(), "secret"));
    QSignalSpy done(&ftp, &QFtp::commandFinished);
    QSignalSpy infos(&ftp, &QFtp::listInfo);
    const int l = ftp.list();
    QVERIFY(waitForCount(done, 1, 10000));
    QCOMPARE(finished(done), (Finished{{l, true}}));
    QVERIFY2(ftp.errorString().contains("listing line longer than 8192"), qPrintable(ftp.errorString()));
    // The good line was handed on before the long one ended the listing, so a failed list can
    // still have delivered entries.
    QCOMPARE(infos.count(), 1);

    // A line break in an argument would smuggle in a command of its own.
    const int bad = ftp.cd("progs\r\nDELE important");
    QVERIFY(waitForCount(done, 2, 10000));
    QCOMPARE(finished(done).at(1), qMakePair(bad, true));

    // The connection still serves, its replies in step.
    server.listing = "-rw-r--r-- 1 u g 3 Mar 05 2020 again\r\n";
    const int l2 = ftp.list();
    const int c = ftp.cd("x");
    // Four in all: the failed listing, the refused cd, and the two commands just queued.
    QVERIFY(waitForCount(done, 4, 10000));
    QCOMPARE(finished(done).mid(2), (Finished{{l2, false}, {c, false}}));
    QCOMPARE(infos.count(), 2);
    // Looks at what the server received, so the cd was stopped before anything was sent and not
    // merely reported as failed.
    for (const QByteArray &line : qAsConst(server.commands))
        QVERIFY2(!line.startsWith("DELE"), line.constData());
}

// Network and files need an event loop but no windows, so the cases also run without a display.
QTEST_GUILESS_MAIN(tst_QFtp)
#include "tst_qftp.moc"
