#pragma once
#include "memoryheap.h"
#include "platform_global.h"
#include "publication.h"
#include "subscriberhook.h"
#include "zentvarray.h"

#include <QObject>
#include <QStringList>
#include <QVariant>

// A client's handle on one named publication. Any number of subscriptions, in
// any thread, may be attached to one name; each hears every change of it,
// its own writes included, in the writer's thread.
class PLATFORM_EXPORT Subscription : public QObject
{
    Q_OBJECT
public:
    // Attaches to the publication of that name, creating it when the name is
    // new. A name ending in "[Owner]" claims ownership of the bare name and
    // shares its publication.
    explicit Subscription(QString name, QObject *parent = nullptr);
    ~Subscription() override;

protected:
    // For subclasses whose hooks use members of their own: the subscription
    // finds its publication but hears nothing until attachToPublication().
    // Such a subclass is made only as Attached<T> (attached.h), which attaches
    // when the object is fully made and detaches before any of it goes.
    enum AttachLaterTag { AttachLater };
    Subscription(QString name, QObject *parent, AttachLaterTag);
    void attachToPublication();

public:

    // The virtual interface, in this order.
    virtual MemoryHeap *getMemoryHeap();
    virtual int getSize();
    virtual Publication *getPublication() { return m_publication; }
    virtual void PeerConnect() {}
    virtual void setUserData(QVariant value) { m_userData = value; }
    virtual QVariant userData() { return m_userData; }
    virtual void UserResetEventOccured(qint16 size, QVariant src)
    {
        Q_UNUSED(size)
        Q_UNUSED(src)
    }
    virtual void UserEventOccured(qint16 index, qint16 count, QVariant src)
    {
        Q_UNUSED(index)
        Q_UNUSED(count)
        Q_UNUSED(src)
    }
    virtual void ResetArray(ZentVArray values, QVariant src) { getPublication()->resetArray(values, src); }
    virtual void Update(QVariant value, int index, QVariant src) { getPublication()->insertVariant(index, value, src); }
    virtual void Update(ZentVArray values, int index, QVariant src) { getPublication()->insertArray(index, values, src); }
    virtual bool isResident() { return false; }
    virtual void Update(ZentList values, int index, QVariant src)
    {
        if (values.isEmpty())
            return;
        ZentVArray array(values.size());
        for (int i = 0; i < values.size(); ++i)
            array[i] = values.at(i);
        getPublication()->insertArray(index, array, src);
    }
    virtual void Update(QStringList values, int index, QVariant src)
    {
        if (values.isEmpty())
            return;
        ZentVArray array(values.size());
        for (int i = 0; i < values.size(); ++i)
            array[i] = QVariant(values.at(i));
        getPublication()->insertArray(index, array, src);
    }
    virtual ZentVArray RequestValues(int start, int count) { return getMemoryHeap()->readArray(start, count); }
    virtual QVariant getSnglValue(int index)
    {
        const ZentVArray values = RequestValues(index, 1);
        return values.isEmpty() ? QVariant() : values.at(0);
    }
    virtual ZentVArray RequestAllValues(int start) { return getMemoryHeap()->readArray(start, 0); }
    virtual void Repeat(QVariant src, int index, int count);

    QString text() const { return m_name; }
    // The name without an "[Owner]" claim: the publication's name.
    QString publicationName() const;
    // Makes the name visible to the peer computers while this subscription
    // lives (or another that made it global).
    void ForceGlobal();
    void SetPublisherPropertyDescription(QString text);

protected:
    // Stops all notifications to this subscription, waiting for those running
    // in other threads to end. The destructor does it, and Attached<T> does it
    // before any member of T goes. Calling it again is harmless.
    void detachFromPublication();

signals:
    void SignalEventOccured(qint16 index, qint16 count, QVariant src);
    void SignalNamedEventOccured(QString name, qint16 index, qint16 count, QVariant src);
    void SignalUserDataEventOccured(QVariant userData, qint16 index, qint16 count, QVariant src);

private:
    friend class Publication;
    void deliverUpdate(SubscriberHook &hook, qint16 index, qint16 count, const QVariant &src);
    void deliverReset(SubscriberHook &hook, qint16 size, const QVariant &src);

    Publication *m_publication;
    QString m_name;
    QVariant m_userData;
    SubscriberHookPtr m_hook;
    bool m_madeGlobal = false;
    bool m_attached = false;
};
