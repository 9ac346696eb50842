// The New Project dialog with its file dialogs driven: the written project
// file byte for byte, the signal, the remembered lists and names, a failed
// write, and the independent-linking switch of the target name.
#include "dialogdriver.h"
#include "idetestenv.h"
#include "idesettings.h"
#include "newprojectdialog.h"
#include "tempdir.h"

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QtTest>

using namespace tarntest;

namespace {
// Gives the texts from top to bottom, so the comparisons check the order as well as the content.
QStringList items(QWidget *dialog, const char *list)
{
    QStringList result;
    auto *w = child<QListWidget>(dialog, QLatin1String(list));
    // A list widget that is not found gives an empty result, which fails the comparison instead of
    // crashing.
    for (int i = 0; w && i < w->count(); ++i)
        result << w->item(i)->text();
    return result;
}

// Reads through a settings object of its own, so it sees what the dialog stored and not what its
// widgets hold.
QStringList storedArray(const char *array, const char *entry)
{
    IdeSettings settings;
    QStringList values;
    // The size is 0 for an array that was never written, and the result is then empty.
    const int size = settings.beginReadArray(QLatin1String(array));
    for (int i = 0; i < size; ++i) {
        // value() reads from the entry chosen here, so the index is set before each read.
        settings.setArrayIndex(i);
        values << settings.value(QLatin1String(entry)).toString();
    }
    settings.endArray();
    return values;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    // The marker keeps a missing file apart from an empty one in a failed comparison.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}
} // namespace

// The tests share one settings file and run in the order declared. The first one expects the
// built-in names and so needs settings that no dialog has written to yet.
class tst_NewProjectDialog : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void writesProjectAndRemembersIt();
    void missingFolderWritesNothing();
    void independentLinkingSwitchesTarget();

private:
    TempDir m_dir;
};

void tst_NewProjectDialog::initTestCase()
{
    idetest::redirectSettings(m_dir.filePath(QStringLiteral("settings")));
}

void tst_NewProjectDialog::writesProjectAndRemembersIt()
{
    // The folder names sort in the opposite order to the one in which the lists will show them, so
    // a sorted list would not pass.
    const QString h1 = m_dir.write(QStringLiteral("zeta/one.hdr"), "");
    const QString h2 = m_dir.write(QStringLiteral("zeta/two.hdr"), "");
    const QString h3 = m_dir.write(QStringLiteral("alpha/three.hdr"), "");
    const QString s1 = m_dir.write(QStringLiteral("src/main.tlv"), "");
    const QString s2 = m_dir.write(QStringLiteral("src/io.tlv"), "");
    const QString project = m_dir.filePath(QStringLiteral("proj/first.tolv"));
    const QString target = m_dir.filePath(QStringLiteral("proj/first.co"));
    // The project's folder is made here because the dialog does not create it, as the next test
    // shows.
    QDir().mkpath(QFileInfo(project).path());

    NewProjectDialog dialog;
    // The spy has to be connected before OK is pressed, or the signal would be lost.
    QSignalSpy opened(&dialog, &NewProjectDialog::signal_newProject);
    dialog.show();
    QCOMPARE(field(&dialog, "lineEditProject").toString(), QStringLiteral("./NewProject.tolv"));
    QCOMPARE(field(&dialog, "lineEditTarget").toString(), QStringLiteral("./NewTqarget.co"));

    // One header, then two at once from another folder; each is put on top
    // of the list.
    QString start;
    // The chooser's answer is armed before the button is clicked; start receives the folder in
    // which the chooser opened.
    idetest::chooseFiles({h3}, &start);
    QVERIFY(clickButton(&dialog, "pushButtonAddHeaders"));
    QVERIFY(!dialogMissed());
    // With no header added yet, the chooser starts in the current folder.
    QCOMPARE(start, QDir(QStringLiteral("./")).absolutePath());
    idetest::chooseFiles({h1, h2}, &start);
    QVERIFY(clickButton(&dialog, "pushButtonAddHeaders"));
    // From now on it starts in the folder of the header added last.
    QCOMPARE(start, QFileInfo(h3).absolutePath());
    // Each file goes on top in turn: h3, then h1 above it, then h2 above both.
    QCOMPARE(items(&dialog, "listWidgetHeaders"), (QStringList{h2, h1, h3}));
    const QString alpha = QStringLiteral("-I") + QFileInfo(h3).absolutePath();
    const QString zeta = QStringLiteral("-I") + QFileInfo(h1).absolutePath();
    // Going down the list gives zeta, zeta and alpha; a folder already named is not repeated,
    // which leaves two options.
    QCOMPARE(field(&dialog, "plainTextEditInclude").toString(), zeta + '\n' + alpha);

    idetest::chooseFiles({s1});
    QVERIFY(clickButton(&dialog, "pushButtonAddSource"));
    idetest::chooseFiles({s2});
    QVERIFY(clickButton(&dialog, "pushButtonAddSource"));
    QCOMPARE(items(&dialog, "listWidgetSources"), (QStringList{s2, s1}));

    idetest::chooseFiles({target});
    QVERIFY(clickButton(&dialog, "pushButtonTarget"));
    idetest::chooseFiles({project});
    QVERIFY(clickButton(&dialog, "pushButtonProject"));
    QCOMPARE(field(&dialog, "lineEditTarget").toString(), target);
    QCOMPARE(field(&dialog, "lineEditProject").toString(), project);

    QVERIFY(pressStandardButton(&dialog, QDialogButtonBox::Ok));
    QVERIFY(!dialog.isVisible());
    QCOMPARE(opened.count(), 1);
    QCOMPARE(opened.at(0).at(0).toString(), project);
    // The include options are written from the bottom of the field up, alpha before zeta, while
    // headers and sources keep the order of their lists.
    const QByteArray expected = "includes += " + alpha.toUtf8() + "\nincludes += " + zeta.toUtf8()
                                + "\ntarget = " + target.toUtf8() + "\nheaders += " + h2.toUtf8()
                                + "\nheaders += " + h1.toUtf8() + "\nheaders += " + h3.toUtf8()
                                + "\nsources += " + s2.toUtf8() + "\nsources += " + s1.toUtf8() + "\n";
    QCOMPARE(readAll(project), expected);

    // The arrays hold the lists from top to bottom, the same order as in the project file.
    QCOMPARE(storedArray("newprojectheader", "tempheader"), (QStringList{h2, h1, h3}));
    QCOMPARE(storedArray("newprojectsource", "tempsrc"), (QStringList{s2, s1}));
    IdeSettings settings;
    QCOMPARE(settings.value("projectfile").toString(), project);
    QCOMPARE(settings.value("targetfile").toString(), target);
    // The folder of the header added last; h2 was put on top after h1.
    QCOMPARE(settings.value("headerpath").toString(), QFileInfo(h2).path());
    QCOMPARE(settings.value("sourcepath").toString(), QFileInfo(s2).path());
    // The IDE's settings file holds the controller login: its owner's only.
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup
                                            | QFileDevice::ReadOther | QFileDevice::WriteOther;
    // The mask leaves the owner's bits out, so what remains must be empty whatever the owner may
    // do.
    QCOMPARE(QFile::permissions(idetest::ideSettingsFile()) & others, QFileDevice::Permissions());

    // The next dialog starts from what was written, lists in reverse order.
    NewProjectDialog next;
    // The stored order is h2, h1, h3. Putting each on top while reading turns it into h3, h1, h2.
    QCOMPARE(items(&next, "listWidgetHeaders"), (QStringList{h3, h1, h2}));
    QCOMPARE(items(&next, "listWidgetSources"), (QStringList{s1, s2}));
    QCOMPARE(field(&next, "lineEditProject").toString(), project);
    QCOMPARE(field(&next, "lineEditTarget").toString(), target);
    // The options follow the reversed list, so alpha now comes first.
    QCOMPARE(field(&next, "plainTextEditInclude").toString(), alpha + '\n' + zeta);
    QCOMPARE(field(&next, "checkBoxIndependentLink").toBool(), false);

    // Deleting the selected headers rebuilds the include options.
    auto *headers = child<QListWidget>(&next, "listWidgetHeaders");
    // Rows 1 and 2 are h1 and h2, the two headers from zeta. Both stay selected because the list
    // allows more than one selection.
    headers->item(1)->setSelected(true);
    headers->item(2)->setSelected(true);
    QVERIFY(clickButton(&next, "pushButtonDeleteHeaders"));
    QCOMPARE(items(&next, "listWidgetHeaders"), QStringList{h3});
    // No header from zeta is left, so its option goes too, while that of h3 stays.
    QCOMPARE(field(&next, "plainTextEditInclude").toString(), alpha);
}

void tst_NewProjectDialog::missingFolderWritesNothing()
{
    NewProjectDialog dialog;
    QSignalSpy opened(&dialog, &NewProjectDialog::signal_newProject);
    const QString project = m_dir.filePath(QStringLiteral("nowhere/new.tolv"));
    // Replaces the project name remembered from the test before, whose folder exists and could be
    // written to.
    setField(&dialog, "lineEditProject", project);
    dialog.show();
    QString title;
    QString text;
    idetest::answerMessageBox(QMessageBox::Ok, &title, &text);
    QVERIFY(pressStandardButton(&dialog, QDialogButtonBox::Ok));
    QVERIFY(!dialogMissed());
    QCOMPARE(title, QStringLiteral("Application"));
    // The system's reason follows the line break and differs between platforms, so the comparison
    // stops before it.
    QVERIFY2(text.startsWith(QStringLiteral("Cannot write file %1:\n").arg(project)), qPrintable(text));
    // No signal may go out, since a receiver would try to open a project file that was not
    // written.
    QCOMPARE(opened.count(), 0);
    // The failed write must not leave a newly made folder behind either.
    QVERIFY(!QFileInfo::exists(QFileInfo(project).path()));
}

void tst_NewProjectDialog::independentLinkingSwitchesTarget()
{
    NewProjectDialog dialog;
    auto *box = child<QCheckBox>(&dialog, "checkBoxIndependentLink");
    // Each row is a target name before, after checking and after unchecking. The first has an
    // upper-case suffix, which is recognised and comes back in lower case; the second has a dot in
    // a folder name, which must stay; the third has no suffix and gains one.
    const struct
    {
        const char *before;
        const char *checked;
        const char *unchecked;
    } cases[] = {
        {"./prog.CO", "./prog.tolvlst", "./prog.co"},
        {"/p/my.code/prog.co", "/p/my.code/prog.tolvlst", "/p/my.code/prog.co"},
        {"prog", "prog.tolvlst", "prog.co"},
    };
    for (const auto &c : cases) {
        setField(&dialog, "lineEditTarget", QString::fromLatin1(c.before));
        // click() acts as a user's click and emits clicked(), which setChecked() would not. Two
        // clicks per row leave the box unchecked for the next one.
        box->click();
        QCOMPARE(field(&dialog, "lineEditTarget").toString(), QString::fromLatin1(c.checked));
        box->click();
        QCOMPARE(field(&dialog, "lineEditTarget").toString(), QString::fromLatin1(c.unchecked));
    }
}

// The dialog and its widgets need the QApplication created here.
QTEST_MAIN(tst_NewProjectDialog)
#include "tst_newprojectdialog.moc"
