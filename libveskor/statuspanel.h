#pragma once
#include "statusreport.h"
#include "veskor_global.h"

#include <QObject>
#include <QString>

class QLabel;
class QStatusBar;
class Subscription;

// The status panel of a host's or the browser's window: three permanent
// labels in its status bar, each a sunken panel, with the newest text of
// "Messages" (left, stretch 1), "Errors" (middle, stretch 1) and "Alarms"
// (right, stretch 2). Until a text arrives each shows its publication's name;
// the value "NULL" (the publications' first value, no text yet) shows as an
// empty panel.
// Texts are shown as they stand, never read as markup, and cut to a length
// where the window asks for it. The subscriptions belong to the window.
class VESKOR_EXPORT StatusPanel : public QObject
{
    Q_OBJECT
public:
    explicit StatusPanel(QStatusBar *bar, QObject *parent = nullptr);

    // The longest text shown whole for each kind; longer ones are cut to
    // that many characters and " ...". 0 (the default): every text whole.
    void setLimit(tarn::StatusKind kind, int limit);
    // The subscription whose index 0 a kind shows (not owned).
    void watch(tarn::StatusKind kind, Subscription *subscription);
    // Shows index 0 of the kind's subscription; a label keeps its text when
    // nothing comes back. Safe to call for a change of any thread's writer:
    // it reads the store, in the panel's thread.
    void refresh(tarn::StatusKind kind);
    // Lets go of the subscriptions (they are about to go).
    void forget();

    QString text(tarn::StatusKind kind) const;
    QLabel *label(tarn::StatusKind kind) const;

    // A text longer than limit cut to limit characters and " ...".
    static QString shortened(const QString &text, int limit);

private:
    struct Panel
    {
        QLabel *label = nullptr;
        Subscription *subscription = nullptr;
        int limit = 0;
    };
    Panel &panel(tarn::StatusKind kind);
    const Panel &panel(tarn::StatusKind kind) const;

    Panel m_panels[3];
};
