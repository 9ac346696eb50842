/*
 * Answers modal dialogs from timers, because the call that opens a dialog blocks in the dialog's
 * own event loop. A handler is installed first, then the trigger runs, and a poll inside the
 * nested loop finds the dialog and passes it on. Sequences are built by having each answered
 * dialog install the poll for the next one. All polls share one missed flag, which every new
 * installation resets, so only one wait should be pending at a time.
 */
#include "dialogdriver.h"
#include "signalwaiter.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace tarntest {

namespace {
bool g_missed = false;

void poll(std::function<void(QDialog *)> handler, QDeadlineTimer deadline)
{
    // Looks for the dialog before checking the deadline, so one that is open at the last poll is
    // still handled. Modal widgets that are not a QDialog are passed over.
    QDialog *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
    if (dialog && dialog->isVisible()) {
        handler(dialog);
        return;
    }
    if (deadline.hasExpired()) {
        g_missed = true;
        return;
    }
    // Each poll schedules the next after 10 ms. With qApp as context the timer fires in whichever
    // event loop of the main thread is running, including that of a dialog's exec().
    QTimer::singleShot(10, qApp, [handler, deadline] { poll(handler, deadline); });
}
} // namespace

void whenDialogOpens(const std::function<void(QDialog *)> &handler, int timeoutMs)
{
    g_missed = false;
    QDeadlineTimer deadline(timeoutMs);
    QTimer::singleShot(0, qApp, [handler, deadline] { poll(handler, deadline); });
}

bool dialogMissed()
{
    return g_missed;
}

// Goes by the widget's class and acts as a user would where signals matter. Spin boxes clamp the
// value to their range, and the result is still true.
bool setField(QWidget *parent, const QString &objectName, const QVariant &value)
{
    QWidget *w = child<QWidget>(parent, objectName);
    if (!w)
        return false;
    if (auto *e = qobject_cast<QLineEdit *>(w)) {
        e->setText(value.toString());
        // setText does not emit textEdited, so it is emitted here for code that reacts only to
        // typing.
        emit e->textEdited(value.toString());
    } else if (auto *s = qobject_cast<QSpinBox *>(w)) {
        s->setValue(value.toInt());
    } else if (auto *d = qobject_cast<QDoubleSpinBox *>(w)) {
        d->setValue(value.toDouble());
    } else if (auto *c = qobject_cast<QComboBox *>(w)) {
        // An entry that exists is selected; other text is accepted only by an editable box.
        const int i = c->findText(value.toString());
        if (i >= 0)
            c->setCurrentIndex(i);
        else if (c->isEditable())
            c->setEditText(value.toString());
        else
            return false;
    } else if (auto *b = qobject_cast<QAbstractButton *>(w)) {
        // Clicked instead of set, so that handlers of clicked() run, and only if the state
        // differs. A plain push button is never checked, so true presses it and false does
        // nothing.
        if (b->isChecked() != value.toBool())
            b->click();
    } else if (auto *p = qobject_cast<QPlainTextEdit *>(w)) {
        p->setPlainText(value.toString());
    } else if (auto *t = qobject_cast<QTextEdit *>(w)) {
        t->setPlainText(value.toString());
    } else {
        return false;
    }
    return true;
}

// Returns an invalid variant both for a missing widget and for an unsupported class, since
// qobject_cast passes null through.
QVariant field(QWidget *parent, const QString &objectName)
{
    QWidget *w = child<QWidget>(parent, objectName);
    if (auto *e = qobject_cast<QLineEdit *>(w))
        return e->text();
    if (auto *s = qobject_cast<QSpinBox *>(w))
        return s->value();
    if (auto *d = qobject_cast<QDoubleSpinBox *>(w))
        return d->value();
    if (auto *c = qobject_cast<QComboBox *>(w))
        return c->currentText();
    // A checkable button gives its state, a plain one its caption.
    if (auto *b = qobject_cast<QAbstractButton *>(w))
        return b->isCheckable() ? QVariant(b->isChecked()) : QVariant(b->text());
    if (auto *p = qobject_cast<QPlainTextEdit *>(w))
        return p->toPlainText();
    if (auto *t = qobject_cast<QTextEdit *>(w))
        return t->toPlainText();
    return QVariant();
}

bool clickButton(QWidget *parent, const QString &objectName)
{
    auto *b = child<QAbstractButton>(parent, objectName);
    if (!b)
        return false;
    b->click();
    return true;
}

bool pressStandardButton(QWidget *parent, QDialogButtonBox::StandardButton which)
{
    const auto boxes = parent->findChildren<QDialogButtonBox *>();
    for (QDialogButtonBox *box : boxes) {
        if (QAbstractButton *b = box->button(which)) {
            b->click();
            return true;
        }
    }
    return false;
}

namespace {
// Takes the first step off the list and hands the rest to the handler, which repeats this for the
// next dialog. The run is shared, so the handlers can still write to it after answerDialogs has
// returned.
void chain(const std::shared_ptr<DialogRun> &run, QList<DialogStep> steps)
{
    if (steps.isEmpty())
        return;
    const DialogStep first = steps.takeFirst();
    whenDialogOpens([run, first, steps](QDialog *dialog) {
        run->titles << dialog->windowTitle();
        if (auto *box = qobject_cast<QMessageBox *>(dialog))
            run->texts << box->text();
        // The next wait is installed before the step acts, because the step may open another
        // dialog and block in it. Each step must close its own dialog, or the next poll would find
        // the same one again.
        chain(run, steps);
        first(dialog);
    });
}
} // namespace

DialogRun answerDialogs(const std::function<void()> &trigger, const QList<DialogStep> &steps)
{
    auto run = std::make_shared<DialogRun>();
    chain(run, steps);
    trigger();
    // The trigger may return before the later dialogs have opened, so the loop is kept running
    // until there is a title for every step or a dialog was missed.
    waitUntil([&] { return run->titles.size() == steps.size() || dialogMissed(); });
    return *run;
}

DialogStep chooseFile(const QString &path, bool removeAfterChoice)
{
    return [path, removeAfterChoice](QDialog *dialog) {
        auto *files = qobject_cast<QFileDialog *>(dialog);
        QVERIFY(files);
        files->selectFile(path);
        // accept() is protected in QFileDialog but public in QDialog; the call is virtual, so the
        // file dialog's own version still runs.
        static_cast<QDialog *>(files)->accept();
        // A caller blocked in exec() resumes only after this handler returns, so it finds the file
        // already gone.
        if (removeAfterChoice)
            QFile::remove(path);
    };
}

DialogStep acceptDialog()
{
    return [](QDialog *dialog) { dialog->accept(); };
}

DialogStep rejectDialog()
{
    return [](QDialog *dialog) { dialog->reject(); };
}

DialogStep pluginParameters(const QString &instance, const QStringList &lines)
{
    return [instance, lines](QDialog *dialog) {
        setField(dialog, QStringLiteral("lineEditUniqueInstance"), instance);
        // The same line edit serves every parameter, so each line is added with the button before
        // the next overwrites it.
        for (const QString &line : lines) {
            setField(dialog, QStringLiteral("lineEditParameters"), line);
            clickButton(dialog, QStringLiteral("pushButtonAddParameters"));
        }
        pressStandardButton(dialog, QDialogButtonBox::Ok);
    };
}

QString titleOfDialogFrom(const std::function<void()> &trigger, int timeoutMs)
{
    QString title;
    whenDialogOpens(
        [&title](QDialog *dialog) {
            title = dialog->windowTitle();
            // Closing the dialog lets a trigger that is blocked in it return.
            dialog->reject();
        },
        timeoutMs);
    trigger();
    waitUntil([] { return dialogMissed() || !QApplication::activeModalWidget(); }, timeoutMs);
    return title;
}

QString grab(QWidget *widget, const QString &name)
{
    QString dir = qEnvironmentVariable("TARN_SCREENSHOTS");
    if (dir.isEmpty())
        dir = QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots");
    // Creates the folder with its parents; one that already exists is left as it is.
    QDir().mkpath(dir);
    const QString path = QDir(dir).absoluteFilePath(name + QStringLiteral(".png"));
    widget->grab().save(path);
    return path;
}

} // namespace tarntest
