#pragma once
#include "memoryatom.h"
#include "platform_global.h"
#include "subscriberhook.h"

#include <QMutex>
#include <QString>
#include <QVector>

// One named publication. It lives as long as the process: subscriptions come
// and go, the values stay.
class PLATFORM_EXPORT Publication : public MemoryAtom
{
    Q_OBJECT
public:
    explicit Publication(const QString &name, QObject *parent = nullptr);
    ~Publication() override;

    QString name() const { return m_name; }

    using QObject::setProperty;
    // How the name is held (the interpreter writes a text here).
    void setProperty(QVariant value);
    QVariant getProperty() const;
    void setDescription(const QString &text);
    QString description() const;

    // Subscriptions attach and detach through their hooks.
    void attach(const SubscriberHookPtr &hook);
    void detach(const SubscriberHookPtr &hook);
    int subscriberCount() const;
    // Runs the PeerConnect() hook of every attached subscription.
    void peerConnected();

signals:
    // The first subscription attached (true) or the last one detached (false).
    void SignalInterestChanged(QString name, bool subscribed);

private slots:
    void dispatchUpdate(qint16 index, qint16 count, QVariant src);
    void dispatchReset(qint16 size, QVariant src);

private:
    QVector<SubscriberHookPtr> snapshot() const;

    const QString m_name;
    mutable QMutex m_mutex; // guards the fields below
    QVector<SubscriberHookPtr> m_hooks;
    QVariant m_property;
    QString m_description;
};
