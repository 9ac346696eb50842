#pragma once
// Test helpers for the element property dialogs: evaluating property text as
// the page's script does, and driving a dialog run by a static call.
#include <QMetaType>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <functional>

class QWidget;

using Pairs = QVector<QPair<QString, QVariant>>;
Q_DECLARE_METATYPE(Pairs)

namespace propertyscript {

// Evaluates the text as the body of an object literal (backslash-n pairs
// removed, as edit mode runs it) and gives its entries in order: texts as
// QString, numbers as double, flags as bool. Fails (with a message) on a
// script error, on a key that occurs twice, or when the text does not survive
// being placed inside a double-quoted script string (one entry per line).
bool evaluate(const QString &text, Pairs &entries, QString &message);

// Compares evaluated entries with the expected ones (keys in order; a QString
// expects a script text, a number a script number of that value, a bool a
// script flag). Empty when they agree, else what differs.
QString compare(const Pairs &actual, const Pairs &expected);

// Sets a form field by object name: colour buttons take hex digits, image
// buttons a path, other fields go through the dialog driver.
bool setFormField(QWidget *form, const QString &name, const QVariant &value);
// The value of a form field: colour digits, image path, or the driver's value.
QVariant formField(QWidget *form, const QString &name);

struct Run
{
    QVariantMap seen;      // watched fields as the dialog opened
    QVariantMap enabled;   // isEnabled() of the watched fields as it opened
    bool opened = false;
    bool stayedOpen = false; // OK left the dialog open
    QString focus;         // then: object name of the field with the focus
    QString result;        // what the static call returned
};

// Clicks the name in the publication list of the dialog's chooser, as an
// operator does; false when the list does not show the name.
bool clickPublication(QWidget *dialog, const QString &name);

// Runs call(), which must run a modal dialog; in the dialog records the
// watched fields, applies the edits in order, and presses the button named
// `button`. When OK leaves the dialog open, records the focused field and
// presses "pushButton_Cancel".
Run runDialog(const std::function<QString()> &call, const QStringList &watch, const Pairs &edits,
              const QString &button = QStringLiteral("pushButton_Ok"));

// Runs the dialog as runDialog does, compares the watched fields with `form`
// as the dialog opened, presses OK and compares the result with the exact
// text and, evaluated as script, with the entries. Empty when all agree,
// else what differs.
QString checkRun(const std::function<QString()> &call, const QVariantMap &form, const Pairs &edits,
                 const QString &text, const Pairs &entries);

// Applies the clicks to an open form, then checks which fields are enabled
// and disabled and the values of `state`. Empty when all agree.
QString checkForm(QWidget *form, const Pairs &clicks, const QStringList &enabled, const QStringList &disabled,
                  const QVariantMap &state);

} // namespace propertyscript
