#pragma once
// One digital line of the U6 (3-23) as a publication holding 0 or 1 at
// index 0. An input line publishes the state the acquisition thread read; an
// output line hands every change of its publication to the thread, which
// drives the line in its next cycle. Lines are active low unless inverted.
//
// Made only as Attached<InputSubscriber> (attached.h), through create().
// Runs: InputSignal and InvertSignal in the main thread; UserEventOccured
// in the thread of whoever writes the line.
#include "attached.h"
#include "subscription.h"

class ProcessThread;

class InputSubscriber : public Subscription
{
    Q_OBJECT
public:
    // Makes the line and writes its first value. invertChanged: the invert
    // flag differs from the one the line had at its last build (or the line
    // is new), so an inverted output takes the complement of its value.
    static InputSubscriber *create(ProcessThread *thread, QString name, bool input, void *handle, long pin,
                                   int invert, bool invertChanged, QObject *parent);

    void UserEventOccured(qint16 index, qint16 count, QVariant src) override;
    // Queues the line state that the publication value gives.
    void Output(int value);
    long getPinNo() const { return pinNo; }
    bool isInput() const { return input; }
    bool isInverted() const { return invert; }

public slots:
    // Stores both flags; an output line writes its value again (complemented
    // when inverted and invertChanged), which drives the line.
    void InvertSignal(bool Input, bool Invert, bool invertChanged = true);
    // Line pin read state value (0 or 1).
    void InputSignal(int pin, int value);

protected:
    InputSubscriber(ProcessThread *thread, QString name, bool input, void *handle, long pin, int invert,
                    QObject *parent);

private:
    long pinNo;
    bool invert;
    bool input;
    ProcessThread *adcThread;
};
