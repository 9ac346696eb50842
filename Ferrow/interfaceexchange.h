#pragma once
// One bus-wide publication of the scanner simulator bound to at most one
// widget of its window: a momentary push button, a check box (lamps, outputs,
// switches), a line edit or an LCD number, or to none. It publishes what the
// operator does with the widget, shows what anybody writes into the
// publication and publishes its state again when a peer link comes up. Every
// write carries the tag "local".
//
// Runs in the GUI thread. Its handlers use the widget fields, so it is made
// only as Attached<InterfaceExchange> (attached.h); the widgets belong to the
// window's form and are never deleted by the binding.
#include "attached.h"
#include "globalsubscription.h"

#include <QPointer>

class QCheckBox;
class QLCDNumber;
class QLineEdit;
class QPushButton;

class InterfaceExchange : public GlobalSubscription
{
    Q_OBJECT

public:
    ~InterfaceExchange() override;

    // The value at index 0, or the int 0 when the publication holds none.
    QVariant getValue();

    // A peer link came up: a button publishes 0 (a pending press is dropped),
    // a check box its check state; any other binding writes its value at
    // index 0 again when the publication holds any value.
    void PeerConnect() override;

public slots:
    // The button was clicked: writes the int 1 (the simulator's tick writes
    // 0 back).
    void SlotMomentButtonEvent();
    // The box was clicked: publishes its new state only when it differs from
    // the publication's value at index 0 read as a Boolean.
    void SlotCheckBoxEvent();
    // Shows the value at index 0 in the widget, whatever index changed.
    void SlotEventOccured(qint16 index, qint16 count, QVariant src);
    // Only with a check box: sets it (checkable) to flag and publishes flag.
    void SlotLocalCIP(bool flag);
    // Enter in the line edit: publishes its text as a string.
    void SlotEnter();

protected:
    // Each passes the name, the descriptive text and the parent to the
    // GlobalSubscription (the text is the name's value until it is written).
    InterfaceExchange(QString name, QVariant text, QObject *parent);
    InterfaceExchange(QCheckBox *box, QString name, QVariant text, QObject *parent);
    InterfaceExchange(QPushButton *pushButton, QString name, QVariant text, QObject *parent);
    InterfaceExchange(QLineEdit *edit, QString name, QVariant text, QObject *parent);
    InterfaceExchange(QLCDNumber *number, QString name, QVariant text, QObject *parent);

private:
    void write(const QVariant &value);

    QPointer<QPushButton> button;
    QPointer<QCheckBox> checkBox;
    QPointer<QLineEdit> line;
    QPointer<QLCDNumber> lcd;
};
