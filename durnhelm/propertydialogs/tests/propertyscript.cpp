/*
 * Test helpers that operate a property dialog as a user would and check the text it returns by
 * running it as script. checkRun joins the steps: runDialog records the loaded fields, makes the
 * edits and presses a button, evaluate reads the resulting text into pairs, and compare sets these
 * against the expected ones. checkForm instead works on a form that is at hand and checks enabled
 * states and values. The checks return their failures as text, so an empty string means success.
 */
#include "propertyscript.h"

#include "colorcombox.h"
#include "dialogdriver.h"
#include "imgselector.h"

#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QTest>
#include <QJSEngine>
#include <QJSValueIterator>
#include <QSet>

namespace propertyscript {

// Tests the text in two ways: as the body of an object literal, and as the content of a
// double-quoted string. On failure the message is set, and entries may already hold what was read.
bool evaluate(const QString &text, Pairs &entries, QString &message)
{
    entries.clear();
    QJSEngine engine;
    QString body = text;
    // The two characters backslash and n are no valid script between entries, so they are taken
    // out first. 'Accuracy':2,\n becomes ({'Accuracy':2,}), where the last comma is allowed and
    // the parentheses make the braces an object instead of a block.
    body.remove(QStringLiteral("\\n"));
    const QJSValue object = engine.evaluate(QStringLiteral("({") + body + QStringLiteral("})"));
    if (object.isError() || !object.isObject()) {
        message = QStringLiteral("script error: ") + object.toString();
        return false;
    }
    // The literal must not hide a key given twice: count the entries as written.
    const int written = text.count(QStringLiteral(",\\n"));
    QJSValueIterator it(object);
    while (it.hasNext()) {
        it.next();
        const QJSValue v = it.value();
        QVariant value;
        // Property values are texts, numbers or flags; anything else becomes a marked text that
        // shows up in the comparison.
        if (v.isString())
            value = v.toString();
        else if (v.isNumber())
            value = v.toNumber();
        else if (v.isBool())
            value = v.toBool();
        else
            value = QStringLiteral("<unexpected %1>").arg(v.toString());
        entries.append({it.name(), value});
    }
    // A key given twice counts as two entries written but is one key in the object, so the counts
    // differ.
    if (entries.size() != written) {
        message = QStringLiteral("%1 entries written, %2 keys read").arg(written).arg(entries.size());
        return false;
    }
    // Inside a double-quoted script string the pairs become line breaks.
    const QJSValue embedded = engine.evaluate(QLatin1Char('"') + text + QLatin1Char('"'));
    // This is what the script string must yield once its escapes are resolved. A double quote or
    // another backslash in the text would make the two differ or fail to parse.
    QString lines = text;
    lines.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    if (embedded.isError() || embedded.toString() != lines) {
        message = QStringLiteral("text does not survive a script string: ") + embedded.toString();
        return false;
    }
    return true;
}

// Shows the type beside the value, so a message can tell the text 2 from the number 2.
static QString describe(const QVariant &v)
{
    return QStringLiteral("%1(%2)").arg(QString::fromLatin1(v.typeName()), v.toString());
}

// Compares position by position, so the order of the entries counts as well as their content.
QString compare(const Pairs &actual, const Pairs &expected)
{
    QStringList diff;
    // Runs to the end of the longer list; value(i) past the end of the other gives an empty pair,
    // which reports the missing or extra entry.
    for (int i = 0; i < qMax(actual.size(), expected.size()); ++i) {
        const auto a = actual.value(i);
        const auto e = expected.value(i);
        bool same = a.first == e.first;
        if (same) {
            const QVariant &av = a.second;
            const QVariant &ev = e.second;
            // The expected type decides how to compare. Script numbers arrive as double, so an
            // expected int 2 falls to the last branch and matches 2.0, but not the text 2.
            if (ev.type() == QVariant::String)
                same = av.type() == QVariant::String && av.toString() == ev.toString();
            else if (ev.type() == QVariant::Bool)
                same = av.type() == QVariant::Bool && av.toBool() == ev.toBool();
            else
                same = av.type() == QVariant::Double && av.toDouble() == ev.toDouble();
        }
        if (!same)
            diff << QStringLiteral("#%1: got %2=%3, expected %4=%5")
                        .arg(i)
                        .arg(a.first, describe(a.second), e.first, describe(e.second));
    }
    return diff.join(QLatin1Char('\n'));
}

// Colour and image fields are set through their own setters; other names go to tarntest::setField,
// whose result tells whether it worked.
bool setFormField(QWidget *form, const QString &name, const QVariant &value)
{
    if (auto *c = tarntest::child<ColorCombox>(form, name)) {
        c->setColor(value.toString());
        return true;
    }
    if (auto *i = tarntest::child<ImgSelector>(form, name)) {
        i->setImgStr(value.toString());
        return true;
    }
    return tarntest::setField(form, name, value);
}

QVariant formField(QWidget *form, const QString &name)
{
    if (auto *c = tarntest::child<ColorCombox>(form, name))
        return c->getColorName();
    if (auto *i = tarntest::child<ImgSelector>(form, name))
        return i->getImgStr();
    if (auto *l = tarntest::child<QLabel>(form, name))
        return l->text();
    return tarntest::field(form, name);
}

// Sends a real mouse click to the first item with exactly this name, so the list reacts as it does
// to a user. Returns false if the list or the item is not found.
bool clickPublication(QWidget *dialog, const QString &name)
{
    auto *list = tarntest::child<QListWidget>(dialog, QStringLiteral("listWidgetNames"));
    if (!list)
        return false;
    const auto items = list->findItems(name, Qt::MatchExactly);
    if (items.isEmpty())
        return false;
    // The click position is relative to the visible part of the list, so the item has to be
    // scrolled into view first.
    list->scrollToItem(items.first());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                      list->visualItemRect(items.first()).center());
    return true;
}

Run runDialog(const std::function<QString()> &call, const QStringList &watch, const Pairs &edits,
              const QString &button)
{
    Run run;
    // The handler is registered before call() because call() does not return until the dialog has
    // closed. It uses the local run and the arguments by reference, which stay alive that long.
    tarntest::whenDialogOpens([&](QDialog *dialog) {
        run.opened = true;
        // Read before the edits, so seen and enabled describe the form as it was loaded.
        for (const QString &name : watch) {
            run.seen.insert(name, formField(dialog, name));
            if (auto *w = tarntest::child<QWidget>(dialog, name))
                run.enabled.insert(name, w->isEnabled());
        }
        for (const auto &edit : edits) {
            // An unknown field only gives a warning; the run goes on.
            if (!setFormField(dialog, edit.first, edit.second))
                qWarning("no field %s", qPrintable(edit.first));
        }
        tarntest::clickButton(dialog, button);
        // Still visible after the button means the dialog refused to close. The focus is noted,
        // then Cancel ends the dialog, as call() would otherwise wait for ever.
        if (dialog->isVisible()) {
            run.stayedOpen = true;
            QWidget *f = dialog->focusWidget();
            // An inner tool button does not tell which field it belongs to, so its parent is
            // reported.
            if (f && f->objectName() == QLatin1String("toolButton"))
                f = f->parentWidget();
            run.focus = f ? f->objectName() : QString();
            tarntest::clickButton(dialog, QStringLiteral("pushButton_Cancel"));
        }
    });
    run.result = call();
    return run;
}

QString checkRun(const std::function<QString()> &call, const QVariantMap &form, const Pairs &edits,
                 const QString &text, const Pairs &entries)
{
    const Run run = runDialog(call, form.keys(), edits);
    // Without a dialog the remaining checks would have nothing to look at; from here on failures
    // are collected and reported together.
    if (!run.opened)
        return QStringLiteral("no dialog opened");
    QStringList failures;
    for (auto it = form.cbegin(); it != form.cend(); ++it) {
        // Compared as text, so a flag true also matches the text true.
        if (run.seen.value(it.key()).toString() != it.value().toString())
            failures << QStringLiteral("field %1 is '%2', expected '%3'")
                            .arg(it.key(), run.seen.value(it.key()).toString(), it.value().toString());
    }
    if (run.stayedOpen)
        failures << QStringLiteral("OK refused, focus on ") + run.focus;
    if (run.result != text)
        failures << QStringLiteral("text\n  got      %1\n  expected %2").arg(run.result, text);
    Pairs read;
    QString message;
    if (!evaluate(run.result, read, message))
        failures << message;
    else if (const QString diff = compare(read, entries); !diff.isEmpty())
        failures << diff;
    return failures.join(QLatin1Char('\n'));
}

QString checkForm(QWidget *form, const Pairs &clicks, const QStringList &enabled, const QStringList &disabled,
                  const QVariantMap &state)
{
    QStringList failures;
    // Applied in the given order and before the checks, since one click can enable or disable
    // other fields.
    for (const auto &c : clicks) {
        if (!setFormField(form, c.first, c.second))
            failures << QStringLiteral("no field ") + c.first;
    }
    for (const QString &name : enabled) {
        auto *w = tarntest::child<QWidget>(form, name);
        // isEnabled also counts the parents: a field in a disabled group box is disabled. A name
        // that is not found fails in this list and in the next.
        if (!w || !w->isEnabled())
            failures << name + QStringLiteral(" is not enabled");
    }
    for (const QString &name : disabled) {
        auto *w = tarntest::child<QWidget>(form, name);
        if (!w || w->isEnabled())
            failures << name + QStringLiteral(" is not disabled");
    }
    for (auto it = state.cbegin(); it != state.cend(); ++it) {
        const QVariant v = formField(form, it.key());
        if (v != it.value())
            failures << QStringLiteral("%1 is '%2', expected '%3'")
                            .arg(it.key(), v.toString(), it.value().toString());
    }
    return failures.join(QLatin1Char('\n'));
}

} // namespace propertyscript
