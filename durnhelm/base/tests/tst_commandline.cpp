/*
 * Table-driven checks of how CommandLine::parse turns an argument list into switches, a settings
 * folder and a start address. Each _data function fills a table, and Qt Test runs the function of
 * the same name once per row, so a new case needs just a new row. A second table checks the listen
 * address that remoteDebugging derives from the parsed switches.
 */
#include "commandline.h"

#include <QtTest>

class tst_CommandLine : public QObject
{
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void remoteDebugging_data();
    void remoteDebugging();
};

void tst_CommandLine::parse_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("fullScreen");
    QTest::addColumn<bool>("protection");
    QTest::addColumn<bool>("debug");
    QTest::addColumn<QString>("settingsDir"); // "-" when none is given
    QTest::addColumn<QString>("start");       // empty: the default address

    QTest::newRow("nothing") << QStringList{} << false << false << false << "-" << "";
    QTest::newRow("-f") << QStringList{"-f"} << true << false << false << "-" << "";
    QTest::newRow("-fancy begins with -f") << QStringList{"-fancy"} << true << false << false << "-" << "";
    QTest::newRow("--fullscreen lower case") << QStringList{"--fullscreen"} << true << false << false << "-" << "";
    QTest::newRow("--FullScreenNow") << QStringList{"--FullScreenNow"} << true << false << false << "-" << "";
    // The short switches are case-sensitive while --fullscreen is not, so "-F" matches no switch
    // and becomes the start address, as "page.html" would.
    QTest::newRow("-F is an address") << QStringList{"-F"} << false << false << false << "-" << "-F";
    QTest::newRow("-p") << QStringList{"-p"} << false << true << false << "-" << "";
    QTest::newRow("-pdf is protected mode") << QStringList{"-pdf"} << false << true << false << "-" << "";
    QTest::newRow("-P is an address") << QStringList{"-P"} << false << false << false << "-" << "-P";
    QTest::newRow("-debug") << QStringList{"-debug"} << false << false << true << "-" << "";
    QTest::newRow("-debugger") << QStringList{"-debugger"} << false << false << true << "-" << "";
    QTest::newRow("-c dir") << QStringList{"-c", "/tmp/conf"} << false << false << false << "/tmp/conf" << "";
    QTest::newRow("-cdir") << QStringList{"-c/tmp/conf"} << false << false << false << "/tmp/conf" << "";
    // A "-c" with nothing after it names an empty folder, which the program
    // refuses; it never falls back on the default folder.
    QTest::newRow("bare -c last") << QStringList{"page.html", "-c"} << false << false << false << ""
                                  << "page.html";
    // A separate -c consumes the next argument whatever it looks like, so protection stays false
    // here.
    QTest::newRow("-c takes -p as its folder")
        << QStringList{"-c", "-p"} << false << false << false << "-p" << "";
    QTest::newRow("second address wins")
        << QStringList{"first.html", "second.html"} << false << false << false << "-" << "second.html";
    QTest::newRow("all together")
        << QStringList{"-p", "--fullscreen", "-c", "/etc/durn", "http://127.0.0.1/x.html", "-debug"} << true
        << true << true << "/etc/durn" << "http://127.0.0.1/x.html";
    // One argument sets one switch: "-fp" begins with "-f", so its "p" is not read and protection
    // stays false.
    QTest::newRow("-f before -p: -fp is full screen only")
        << QStringList{"-fp"} << true << false << false << "-" << "";
}

void tst_CommandLine::parse()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, fullScreen);
    QFETCH(bool, protection);
    QFETCH(bool, debug);
    QFETCH(QString, settingsDir);
    QFETCH(QString, start);

    const CommandLine line = CommandLine::parse(arguments);
    QCOMPARE(line.fullScreen, fullScreen);
    QCOMPARE(line.protection, protection);
    QCOMPARE(line.debug, debug);
    // "-" in the table means no -c at all, which keeps that case apart from the empty folder name
    // of a bare -c. Without -c the folder itself is not compared, as the row has no expected value
    // for it.
    QCOMPARE(line.settingsDirGiven, settingsDir != "-");
    if (line.settingsDirGiven)
        QCOMPARE(line.settingsDir, settingsDir);
    QCOMPARE(line.startAddress, start);
    // startAddress stays empty when no address was given; the default comes in through
    // startOrDefault.
    QCOMPARE(line.startOrDefault(), start.isEmpty() ? QString(CommandLine::DefaultStartAddress) : start);
}

void tst_CommandLine::remoteDebugging_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("listen");
    QTest::newRow("no -debug") << QStringList{} << "";
    QTest::newRow("-debug, loopback only") << QStringList{"-debug"} << "127.0.0.1:23456";
    // Protected mode overrides -debug even when -debug comes first, so the listen address is
    // empty.
    QTest::newRow("-debug in protected mode") << QStringList{"-debug", "-p"} << "";
}

void tst_CommandLine::remoteDebugging()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, listen);
    QCOMPARE(CommandLine::parse(arguments).remoteDebugging(), listen);
}

QTEST_APPLESS_MAIN(tst_CommandLine)
#include "tst_commandline.moc"
