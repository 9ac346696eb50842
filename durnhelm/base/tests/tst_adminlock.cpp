/*
 * Tests the administrator lock through its real dialogs, its stored form and the separate program
 * durnhelmcode. Since isPasswd blocks while a dialog is open, a test first registers an answer
 * with answerPrompt, then calls isPasswd, then examines what the handler recorded. Handlers that
 * are still waiting could answer a later test's dialog, so a shared flag makes cleanup wait until
 * they lapse. Each test and each data row starts with its own settings folder.
 */
#include "adminlock.h"
#include "browsersettings.h"
#include "browsertestenv.h"
#include "childprocess.h"
#include "dialogdriver.h"
#include "signalwaiter.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QInputDialog>
#include <QMessageBox>
#include <QtTest>

#include <unistd.h>

using namespace tarntest;

// Answers the next code prompt with text (or cancels it with a null text) and
// records what the prompt showed and which box followed it.
struct PromptAnswer
{
    QString prefilled;
    QString title;
    QString label;
    bool echoHidden = false;
    QString followingBox; // title: text of a message box after the prompt
    bool prompted = false;
};

// Every handler has run or lapsed by the end of each test (cleanup waits), so
// none of them answers a dialog of a later test.
static const int FollowingBoxWait = 500;

// Set by answerPrompt and cleared by cleanup, so tests without dialogs do not pay for the wait.
static bool g_handlersPending = false;

// Call this before isPasswd, which does not return until its dialog is closed. The handlers share
// ownership of the record, so it stays valid even when one of them runs or lapses late.
static void answerPrompt(std::shared_ptr<PromptAnswer> seen, const QString &text, int timeoutMs = 5000)
{
    g_handlersPending = true;
    whenDialogOpens([seen, text](QDialog *dialog) {
        auto *input = qobject_cast<QInputDialog *>(dialog);
        // With no code configured, the first dialog is the warning box itself; it is recorded and
        // closed, and prompted stays false.
        if (!input) {
            auto *box = qobject_cast<QMessageBox *>(dialog);
            if (box)
                seen->followingBox = box->windowTitle() + ": " + box->text();
            dialog->accept();
            return;
        }
        seen->prompted = true;
        seen->prefilled = input->textValue();
        seen->title = input->windowTitle();
        seen->label = input->labelText();
        seen->echoHidden = input->textEchoMode() == QLineEdit::Password;
        // Null means cancel; an empty but non-null text would be entered as a code.
        if (text.isNull()) {
            input->reject();
            return;
        }
        // Registered before the prompt is accepted, because a wrong code brings up its box as soon
        // as the prompt closes. After a right code no box comes and this handler lapses unused.
        whenDialogOpens([seen](QDialog *next) {
            if (auto *box = qobject_cast<QMessageBox *>(next)) {
                seen->followingBox = box->windowTitle() + ": " + box->text();
                box->accept();
            }
        }, FollowingBoxWait);
        input->setTextValue(text);
        input->accept();
    }, timeoutMs);
}

class tst_AdminLock : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup()
    {
        // 600 ms outlasts the 500 ms for which a following-box handler waits.
        if (g_handlersPending)
            settle(FollowingBoxWait + 100);
        g_handlersPending = false;
    }
    void codeRules_data();
    void codeRules();
    void storedFormHoldsNoClearCode();
    void wrongCodeRefusesAndStaysInTheField();
    void rightCodeUnlocksUntilLogout();
    void cancelledPromptRefuses();
    void noCodeConfiguredRefusesEveryTime();
    void codeProgram_data();
    void codeProgram();
    void codeProgramFolders_data();
    void codeProgramFolders();
    void damagedStoredFormNeverMatches_data();
    void damagedStoredFormNeverMatches();

private:
    std::unique_ptr<TempDir> m_dir;
};

void tst_AdminLock::init()
{
    // QtTest runs init before each data row as well, so a code stored by one row is not there for
    // the next.
    m_dir = std::make_unique<TempDir>();
    browsertest::useSettingsFolder(*m_dir);
}

void tst_AdminLock::codeRules_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("valid");
    QTest::newRow("six digits") << "012345" << true;
    QTest::newRow("five digits") << "12345" << false;
    QTest::newRow("seven digits") << "1234567" << false;
    QTest::newRow("letter") << "12345a" << false;
    QTest::newRow("space") << "12345 " << false;
    // Six characters that Unicode counts as digits, so this row fails if the check ever goes by
    // QChar::isDigit.
    QTest::newRow("arabic-indic digits") << QString::fromUtf8("١٢٣٤٥٦") << false;
    QTest::newRow("empty") << "" << false;
}

void tst_AdminLock::codeRules()
{
    QFETCH(QString, code);
    QFETCH(bool, valid);
    QCOMPARE(AdminLock::isValidCode(code), valid);
    QCOMPARE(AdminLock::storeCode(code), valid);
    // Relies on the fresh folder of each row: a refused code must leave nothing stored.
    QCOMPARE(AdminLock::storedCode().isEmpty(), !valid);
}

void tst_AdminLock::storedFormHoldsNoClearCode()
{
    QVERIFY(AdminLock::storeCode("482915"));
    QFile file(BrowserSettings::path());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    // Searches the raw bytes of the file, so the code would be found under any key.
    QVERIFY(!content.contains("482915"));
    QVERIFY(content.contains("adminCode"));
    // Only read and write for group and others are masked out of the permissions and compared with
    // none.
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup
                                            | QFileDevice::ReadOther | QFileDevice::WriteOther;
    QCOMPARE(file.permissions() & others, QFileDevice::Permissions());
    QVERIFY(file.permissions() & QFileDevice::WriteOwner);

    const QString stored = AdminLock::storedCode();
    // The count is spelled out here, so a change of AdminLock::Iterations needs this line changed
    // too.
    QVERIFY(stored.startsWith("pbkdf2-sha256$100000$"));
    QVERIFY(AdminLock::matches(stored, "482915"));
    QVERIFY(!AdminLock::matches(stored, "482916"));
    // A new salt each time: the same code never gives the same stored form.
    QVERIFY(AdminLock::hashCode("482915") != AdminLock::hashCode("482915"));
    // Known answer of PBKDF2-HMAC-SHA256 ("password", "salt", 1 iteration).
    QCOMPARE(AdminLock::hashCode("password", "salt", 1),
             QString("pbkdf2-sha256$1$%1$%2")
                 .arg(QString(QByteArray("salt").toBase64()),
                      QString(QByteArray::fromHex("120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b")
                                  .toBase64())));
}

void tst_AdminLock::wrongCodeRefusesAndStaysInTheField()
{
    QVERIFY(AdminLock::storeCode("482915"));
    AdminLock lock;

    auto first = std::make_shared<PromptAnswer>();
    answerPrompt(first, "111111");
    QVERIFY(!lock.isPasswd(nullptr));
    QVERIFY(first->prompted);
    QCOMPARE(first->title, QString("Drom Admin"));
    QCOMPARE(first->label, QString("Password:"));
    QVERIFY(first->echoHidden);
    // A new lock has no last entry to offer.
    QCOMPARE(first->prefilled, QString());
    QCOMPARE(first->followingBox, QString("Sorry: Password Incorrect"));
    QVERIFY(!lock.isUnlocked());

    auto second = std::make_shared<PromptAnswer>();
    answerPrompt(second, "482915");
    QVERIFY(lock.isPasswd(nullptr));
    // The wrong entry comes back in the field, and the right code that replaces it is followed by
    // no box.
    QCOMPARE(second->prefilled, QString("111111"));
    QCOMPARE(second->followingBox, QString());
}

void tst_AdminLock::rightCodeUnlocksUntilLogout()
{
    QVERIFY(AdminLock::storeCode("482915"));
    AdminLock lock;
    lock.logout(); // locked already: nothing happens
    auto seen = std::make_shared<PromptAnswer>();
    answerPrompt(seen, "482915");
    QVERIFY(lock.isPasswd(nullptr));
    QVERIFY(seen->prompted);

    // Further guarded actions do not ask again.
    auto none = std::make_shared<PromptAnswer>();
    // This handler is expected to find no dialog. Its 200 ms run out during the 300 ms wait below,
    // so it cannot answer the prompt that follows logout.
    answerPrompt(none, "000000", 200);
    QVERIFY(lock.isPasswd(nullptr));
    QVERIFY(lock.isPasswd(nullptr));
    settle(300);
    QVERIFY(!none->prompted);

    lock.logout();
    QVERIFY(!lock.isUnlocked());
    // The code that unlocked must not stay in memory as the last entry, or the next prompt would
    // offer it.
    QCOMPARE(lock.passwd(), QString());
    auto after = std::make_shared<PromptAnswer>();
    // The null text cancels this prompt, which is opened only to see that it appears again and
    // with an empty field.
    answerPrompt(after, QString());
    QVERIFY(!lock.isPasswd(nullptr));
    QVERIFY(after->prompted);
    QCOMPARE(after->prefilled, QString());
}

void tst_AdminLock::cancelledPromptRefuses()
{
    QVERIFY(AdminLock::storeCode("482915"));
    AdminLock lock;
    auto wrong = std::make_shared<PromptAnswer>();
    answerPrompt(wrong, "999999");
    QVERIFY(!lock.isPasswd(nullptr));
    auto cancelled = std::make_shared<PromptAnswer>();
    answerPrompt(cancelled, QString());
    QVERIFY(!lock.isPasswd(nullptr));
    QVERIFY(cancelled->prompted);
    // A cancel is not a wrong code, so no "Password Incorrect" box may follow.
    QCOMPARE(cancelled->followingBox, QString());
    QCOMPARE(lock.passwd(), QString("999999")); // a cancel keeps the last entry
}

void tst_AdminLock::noCodeConfiguredRefusesEveryTime()
{
    AdminLock lock;
    // The second round shows that the first refusal left nothing behind that would let a later
    // call through.
    for (int i = 0; i < 2; ++i) {
        auto seen = std::make_shared<PromptAnswer>();
        answerPrompt(seen, "123456");
        QVERIFY(!lock.isPasswd(nullptr));
        QVERIFY(!seen->prompted);
        QVERIFY(seen->followingBox.contains("No administrator code is set"));
    }
}

void tst_AdminLock::damagedStoredFormNeverMatches_data()
{
    // A fixed salt and a low count make the rows repeatable and quick; each row then spoils one
    // part of this good form.
    const QString good = AdminLock::hashCode("482915", "0123456789abcdef", 1000);
    QTest::addColumn<QString>("stored");
    // Without dollar signs this is one part instead of four, so a code stored in clear is refused
    // even when the same digits are entered.
    QTest::newRow("clear code") << "482915";
    QTest::newRow("other scheme") << QString(good).replace("pbkdf2-sha256", "md5");
    // Above the limit of 10000000 in matches, so it is refused before any derivation starts.
    QTest::newRow("huge count") << QString(good).replace("$1000$", "$2000000000$");
    QTest::newRow("zero count") << QString(good).replace("$1000$", "$0$");
    // 32 bytes make 44 Base64 characters; the 36 that remain decode to 27 bytes, which is not the
    // required length.
    QTest::newRow("short hash") << good.left(good.size() - 8);
    // Keeps scheme, count and salt, and drops the hash.
    QTest::newRow("missing part") << good.section('$', 0, 2);
    QTest::newRow("empty") << "";
}

void tst_AdminLock::damagedStoredFormNeverMatches()
{
    QFETCH(QString, stored);
    QVERIFY(!AdminLock::matches(stored, "482915"));
    // The undamaged form must match, which shows that the refusal above comes from the damage and
    // not from the salt or count used here.
    QVERIFY(AdminLock::matches(AdminLock::hashCode("482915", "0123456789abcdef", 1000), "482915"));
}

void tst_AdminLock::codeProgram_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("status");
    QTest::newRow("six digits") << QByteArray("482915\n") << 0;
    QTest::newRow("five digits") << QByteArray("48291\n") << 1;
    QTest::newRow("letters") << QByteArray("abcdef\n") << 1;
    // No line at all: the program meets the end of its input at once.
    QTest::newRow("nothing") << QByteArray() << 1;
}

void tst_AdminLock::codeProgram()
{
    QFETCH(QByteArray, input);
    QFETCH(int, status);
    ChildProcess program;
    // The program gets the folder this test also uses, so storedCode below reads what the other
    // process wrote.
    QVERIFY(program.start(ChildProcess::binary("durnhelmcode"), {"-c", m_dir->path()}));
    program.process().write(input);
    // Ends the program's input; without it the row that writes nothing could leave the program
    // waiting for a line.
    program.process().closeWriteChannel();
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitCode(), status);
    const QString stored = AdminLock::storedCode();
    // The exit status and the file must agree: a code is stored exactly when the program reports
    // success.
    QCOMPARE(stored.isEmpty(), status != 0);
    if (status == 0) {
        QVERIFY(AdminLock::matches(stored, "482915"));
        QFile file(BrowserSettings::path());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains("482915"));
    }
}

// The code program says "stored" only when the settings file holds the code:
// a folder it may not write, a folder that is no folder of files, and a
// mistyped folder (which it does not make unless asked) end with status 1
// and leave no file.
void tst_AdminLock::codeProgramFolders_data()
{
    QTest::addColumn<QString>("folder");  // "read-only", "missing", "good", or a path
    QTest::addColumn<bool>("create");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("said");
    QTest::newRow("read-only folder") << "read-only" << false << 1 << "could not be stored in";
    // This folder exists, but procfs lets nobody create a file in it, not even root, so no change
    // of user is needed.
    QTest::newRow("/proc/1") << "/proc/1" << false << 1 << "could not be stored in";
    QTest::newRow("missing folder") << "missing" << false << 1 << "does not exist; nothing stored";
    QTest::newRow("missing folder, --create") << "missing" << true << 0 << "Administrator code stored in";
    QTest::newRow("good folder") << "good" << false << 0 << "Administrator code stored in";
}

void tst_AdminLock::codeProgramFolders()
{
    QFETCH(QString, folder);
    QFETCH(bool, create);
    QFETCH(int, status);
    QFETCH(QString, said);
    // Others may pass through to the folders (the read-only row runs the
    // program as another user when the test runs as root, who writes
    // anywhere).
    QTemporaryDir base;
    QVERIFY(base.isValid());
    // Qt's hexadecimal digits stand for owner, user, group and others, so this is mode 0755.
    // QTemporaryDir creates its folder for the owner alone, which would stop another user on the
    // way to the folders inside.
    QVERIFY(QFile::setPermissions(base.path(), QFileDevice::Permissions(0x7755)));
    QString dir = folder;
    if (folder == "read-only" || folder == "good") {
        dir = base.filePath(folder);
        QVERIFY(QDir().mkpath(dir));
    } else if (folder == "missing") {
        // Two levels are missing, so the row with --create needs the parent made as well, and the
        // row without it can check that not even the parent appeared.
        dir = base.filePath("mistyped/folder");
    }
    QString program = ChildProcess::binary("durnhelmcode");
    QStringList arguments{"-c", dir};
    if (create)
        arguments << "--create";
    if (folder == "read-only") {
        // Read and pass through for everyone, write for nobody; set only after the folder has been
        // made.
        QVERIFY(QFile::setPermissions(dir, QFileDevice::Permissions(0x5555)));
        if (::geteuid() == 0) {
            // Root is not held back by permission bits, so setpriv starts the program under the
            // unprivileged id 65534 with no extra groups. The program's path moves into the
            // arguments, ahead of its own options.
            arguments = QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", program} + arguments;
            program = QStringLiteral("setpriv");
        }
    }
    ChildProcess run;
    QVERIFY(run.start(program, arguments));
    run.process().write("482915\n");
    run.process().closeWriteChannel();
    QVERIFY(run.waitForFinished(30000));
    const QString output = run.standardOutput() + run.standardError();
    // Status 127 is the usual sign that a command could not be started, which says nothing about
    // the folder, so the row is skipped instead of failed.
    if (folder == "read-only" && run.exitCode() == 127)
        QSKIP(qPrintable("the program does not run as another user here: " + output));
    // The message is checked before the status, so a failure prints what the program said.
    QVERIFY2(output.contains(said), qPrintable(output));
    QCOMPARE(run.exitCode(), status);
    const QString file = dir + "/durnhelm.ini";
    QCOMPARE(QFileInfo::exists(file), status == 0);
    if (folder == "missing" && !create)
        QVERIFY(!QFileInfo::exists(base.filePath("mistyped")));
    // Read directly from the file, because AdminLock::storedCode would look in the folder set by
    // init and not in this one.
    if (status == 0)
        QVERIFY(AdminLock::matches(QSettings(file, QSettings::IniFormat).value("adminCode").toString(), "482915"));
    // Gives write permission back to the owner, so that the temporary folder can be removed
    // together with its contents.
    QFile::setPermissions(dir, QFileDevice::Permissions(0x7700));
}

// The prompts are widgets and need a QApplication, which this form of the macro creates when the
// widgets module is in use.
QTEST_MAIN(tst_AdminLock)
#include "tst_adminlock.moc"
