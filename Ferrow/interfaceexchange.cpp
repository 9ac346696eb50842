/*
 * Connects one publication with one widget. Clicks and Enter end in write, which updates index 0;
 * for check boxes, line edits and LCD numbers a change of the publication returns through
 * SlotEventOccured, which redraws the widget. The constructor used decides which widget field is
 * set, and the handlers branch on that. setChecked and setText raise neither clicked nor
 * returnPressed, so a value shown here is not sent out again.
 */
#include "interfaceexchange.h"

#include <QCheckBox>
#include <QLCDNumber>
#include <QLineEdit>
#include <QPushButton>

namespace {
const QVariant LocalTag(QStringLiteral("local"));
}

InterfaceExchange::InterfaceExchange(QString name, QVariant text, QObject *parent)
    : GlobalSubscription(name, text, parent, false, AttachLater)
{
}

InterfaceExchange::InterfaceExchange(QCheckBox *box, QString name, QVariant text, QObject *parent)
    : GlobalSubscription(name, text, parent, false, AttachLater), checkBox(box)
{
    connect(this, &Subscription::SignalEventOccured, this, &InterfaceExchange::SlotEventOccured);
    if (box)
        connect(box, &QCheckBox::clicked, this, &InterfaceExchange::SlotCheckBoxEvent);
}

InterfaceExchange::InterfaceExchange(QPushButton *pushButton, QString name, QVariant text, QObject *parent)
    : GlobalSubscription(name, text, parent, false, AttachLater), button(pushButton)
{
    // A button has no lasting state to show, so SignalEventOccured is not connected here.
    if (pushButton)
        connect(pushButton, &QPushButton::clicked, this, &InterfaceExchange::SlotMomentButtonEvent);
}

InterfaceExchange::InterfaceExchange(QLineEdit *edit, QString name, QVariant text, QObject *parent)
    : GlobalSubscription(name, text, parent, false, AttachLater), line(edit)
{
    connect(this, &Subscription::SignalEventOccured, this, &InterfaceExchange::SlotEventOccured);
    if (edit)
        connect(edit, &QLineEdit::returnPressed, this, &InterfaceExchange::SlotEnter);
}

InterfaceExchange::InterfaceExchange(QLCDNumber *number, QString name, QVariant text, QObject *parent)
    : GlobalSubscription(name, text, parent, false, AttachLater), lcd(number)
{
    connect(this, &Subscription::SignalEventOccured, this, &InterfaceExchange::SlotEventOccured);
}

InterfaceExchange::~InterfaceExchange() = default;

void InterfaceExchange::write(const QVariant &value)
{
    Update(value, 0, LocalTag);
}

QVariant InterfaceExchange::getValue()
{
    const ZentVArray values = RequestValues(0, 1);
    return values.isEmpty() ? QVariant(0) : values.at(0);
}

void InterfaceExchange::PeerConnect()
{
    if (button) {
        write(QVariant(0));
    } else if (checkBox) {
        checkBox->setCheckable(true);
        write(QVariant(checkBox->isChecked()));
    } else if (!RequestAllValues(0).isEmpty()) {
        write(getValue());
    }
}

void InterfaceExchange::SlotMomentButtonEvent()
{
    write(QVariant(1));
}

void InterfaceExchange::SlotCheckBoxEvent()
{
    if (!checkBox)
        return;
    // clicked arrives after the box has toggled, so isChecked is already the new state. A box just
    // checked over a publication that is already true writes nothing.
    const bool published = getValue().toBool();
    if (checkBox->isChecked() && !published)
        write(QVariant(true));
    else if (!checkBox->isChecked() && published)
        write(QVariant(false));
}

void InterfaceExchange::SlotEventOccured(qint16 index, qint16 count, QVariant src)
{
    Q_UNUSED(index)
    Q_UNUSED(count)
    Q_UNUSED(src)
    const ZentVArray values = RequestValues(0, 1);
    // An empty publication leaves the widget as it is.
    if (values.isEmpty())
        return;
    const QVariant &value = values.at(0);
    if (checkBox)
        checkBox->setChecked(value.toBool());
    else if (lcd)
        lcd->display(value.toDouble());
    else if (line)
        line->setText(value.toString());
}

void InterfaceExchange::SlotLocalCIP(bool flag)
{
    if (!checkBox)
        return;
    // setChecked has no effect on a button that is not checkable, so this has to come first.
    checkBox->setCheckable(true);
    checkBox->setChecked(flag);
    write(QVariant(flag));
}

void InterfaceExchange::SlotEnter()
{
    if (line)
        write(QVariant(line->text()));
}
