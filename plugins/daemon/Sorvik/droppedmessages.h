#pragma once
// The warnings about what one connection sends that is dropped: at most one
// every IntervalMs. The first drop is told at once; the ones after it within
// the interval are counted and told together when it is over, with the
// number dropped since the last warning and the reason of the last one. A
// client that sends nothing but bad messages thus writes one line a second
// into the log, however fast it sends.
//
// Runs: in the thread of its connection (a timer of that thread ends the
// interval).
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QString>
#include <QTimer>

class DroppedMessages
{
public:
    static constexpr int IntervalMs = 1000;

    // who names the connection at the start of each warning.
    DroppedMessages(const QLoggingCategory &category, const QString &who = QString());
    // Tells what is still counted.
    ~DroppedMessages();
    DroppedMessages(const DroppedMessages &) = delete;
    DroppedMessages &operator=(const DroppedMessages &) = delete;

    void setWho(const QString &who) { m_who = who; }
    // One message dropped, and why ("update dropped: update without values").
    void dropped(const QString &why);
    // Tells what is counted now, if anything.
    void flush();

private:
    void warn(const QString &text);

    const QLoggingCategory &m_category;
    QString m_who;
    QElapsedTimer m_lastWarning; // invalid until the first
    qint64 m_held = 0;           // dropped since the last warning and not told
    QString m_lastWhy;
    QTimer m_interval;
};
