/*
 * Ties one published value to one contact pin, either way round. For an input, InputSignal
 * publishes what the pin reports; for an output, an update of the value goes through
 * UserEventOccured and Output to the thread. The input flag decides which path is live.
 */
#include "inputsubscriber.h"
#include "processthread.h"

namespace {
const QVariant localTag()
{
    return QVariant(QStringLiteral("local"));
}
} // namespace

InputSubscriber::InputSubscriber(ProcessThread *thread, QString name, bool isInput, void *handle, long pin,
                                 int inverted, QObject *parent)
    : Subscription(name, parent, AttachLater), pinNo(pin), invert(inverted != 0), input(isInput), adcThread(thread)
{
    Q_UNUSED(handle)
}

InputSubscriber *InputSubscriber::create(ProcessThread *thread, QString name, bool input, void *handle, long pin,
                                         int invert, bool invertChanged, QObject *parent)
{
    auto *line = new Attached<InputSubscriber>(thread, name, input, handle, pin, invert, parent);
    line->InvertSignal(input, invert != 0, invertChanged);
    return line;
}

void InputSubscriber::InvertSignal(bool Input, bool Invert, bool invertChanged)
{
    input = Input;
    invert = Invert;
    if (input)
        return;
    // An output publishes a starting value: the present one, or 0 if there is none. A changed
    // inversion swaps it, so 1 becomes 0.
    const QVariant present = getSnglValue(0);
    int v = present.isValid() ? present.toInt() : 0;
    if (invert && invertChanged)
        v = v == 1 ? 0 : 1;
    Update(QVariant(v), 0, localTag());
}

void InputSubscriber::InputSignal(int pin, int value)
{
    if (!input || pin != pinNo)
        return;
    // Without invert the level is turned round: 1 gives 0 and other values give 1.
    int v;
    if (invert)
        v = value == 1 ? 1 : 0;
    else
        v = value == 1 ? 0 : 1;
    const QVariant present = getSnglValue(0);
    if (!present.isValid() || present.toInt() != v)
        Update(QVariant(v), 0, localTag());
}

void InputSubscriber::UserEventOccured(qint16 index, qint16 count, QVariant src)
{
    Q_UNUSED(index)
    Q_UNUSED(count)
    Q_UNUSED(src)
    if (!input)
        Output(getSnglValue(0).toInt());
}

void InputSubscriber::Output(int value)
{
    if (input || !adcThread)
        return;
    // Same mapping as in InputSignal: without invert, a value of 1 gives state 0.
    long state;
    if (invert)
        state = value == 1 ? 1 : 0;
    else
        state = value != 1 ? 1 : 0;
    adcThread->AddContactOutput(pinNo, state);
}
