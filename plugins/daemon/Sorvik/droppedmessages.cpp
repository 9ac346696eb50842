/*
 * Spaces out log lines about drops: each drop is counted, then either left to a single-shot timer
 * or told at once by flush(), which clears the count. warn() restarts the clock that the next drop
 * is measured against.
 */
#include "droppedmessages.h"

DroppedMessages::DroppedMessages(const QLoggingCategory &category, const QString &who)
    : m_category(category), m_who(who)
{
    m_interval.setSingleShot(true);
    QObject::connect(&m_interval, &QTimer::timeout, [this] { flush(); });
}

DroppedMessages::~DroppedMessages()
{
    flush();
}

void DroppedMessages::dropped(const QString &why)
{
    m_lastWhy = why;
    if (m_lastWarning.isValid() && m_lastWarning.elapsed() < IntervalMs) {
        ++m_held;
        // A drop 300 ms after the last warning sets the timer to 700 ms. Later drops leave it
        // running, so a steady stream cannot put the report off.
        if (!m_interval.isActive())
            m_interval.start(int(qMax<qint64>(1, IntervalMs - m_lastWarning.elapsed())));
        return;
    }
    // The interval is over, also when its timer could not run yet.
    ++m_held;
    flush();
}

void DroppedMessages::flush()
{
    m_interval.stop();
    if (m_held == 0)
        return;
    if (m_held == 1)
        warn(m_lastWhy);
    else
        warn(QStringLiteral("%1 messages dropped since the last warning, the last: %2").arg(m_held).arg(m_lastWhy));
    m_held = 0;
}

void DroppedMessages::warn(const QString &text)
{
    m_lastWarning.start();
    qCWarning(m_category).noquote() << QStringLiteral("%1: %2").arg(m_who, text);
}
