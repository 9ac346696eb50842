/*
 * Each kind is mapped by slot() to one entry of m_panels, which holds its label, subscription and
 * limit together. watch() has to name a subscription before refresh() shows anything. The entries
 * keep bare pointers, so forget() must run before the window deletes its subscriptions.
 */
#include "statuspanel.h"

#include "subscription.h"

#include <QLabel>
#include <QStatusBar>

namespace {
// Panels in the order they stand in the bar.
int slot(tarn::StatusKind kind)
{
    switch (kind) {
    case tarn::StatusKind::Message:
        return 0;
    case tarn::StatusKind::Error:
        return 1;
    case tarn::StatusKind::Alarm:
        return 2;
    }
    // A value outside the three kinds lands on the first panel, which keeps the index within
    // m_panels.
    return 0;
}
} // namespace

StatusPanel::StatusPanel(QStatusBar *bar, QObject *parent) : QObject(parent)
{
    const QString names[] = {tr("Messages"), tr("Errors"), tr("Alarms")};
    const int stretches[] = {1, 1, 2};
    // The index i must agree with slot(): names, stretches and m_panels share its order.
    for (int i = 0; i < 3; ++i) {
        auto *label = new QLabel(names[i], bar);
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        label->setTextFormat(Qt::PlainText);
        bar->addPermanentWidget(label, stretches[i]);
        m_panels[i].label = label;
    }
}

StatusPanel::Panel &StatusPanel::panel(tarn::StatusKind kind)
{
    return m_panels[slot(kind)];
}

const StatusPanel::Panel &StatusPanel::panel(tarn::StatusKind kind) const
{
    return m_panels[slot(kind)];
}

void StatusPanel::setLimit(tarn::StatusKind kind, int limit)
{
    // A new limit takes effect at the next refresh(); the text already shown is not cut again.
    panel(kind).limit = limit;
}

void StatusPanel::watch(tarn::StatusKind kind, Subscription *subscription)
{
    panel(kind).subscription = subscription;
}

void StatusPanel::forget()
{
    for (Panel &p : m_panels)
        p.subscription = nullptr;
}

void StatusPanel::refresh(tarn::StatusKind kind)
{
    const Panel &p = panel(kind);
    if (!p.subscription || !p.label)
        return;
    const ZentVArray values = p.subscription->RequestValues(0, 1);
    if (values.isEmpty())
        return;
    // "NULL" is the status publications' first value: no text yet.
    QString text = values.at(0).toString();
    if (text == QLatin1String("NULL"))
        text.clear();
    p.label->setText(p.limit > 0 ? shortened(text, p.limit) : text);
}

QString StatusPanel::text(tarn::StatusKind kind) const
{
    const Panel &p = panel(kind);
    return p.label ? p.label->text() : QString();
}

QLabel *StatusPanel::label(tarn::StatusKind kind) const
{
    return panel(kind).label;
}

QString StatusPanel::shortened(const QString &text, int limit)
{
    if (text.size() <= limit)
        return text;
    // The mark comes on top of the limit: with limit 5, "abcdefgh" becomes "abcde ...", 9
    // characters.
    return text.left(limit) + QLatin1String(" ...");
}
