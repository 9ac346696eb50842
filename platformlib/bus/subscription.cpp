/*
 * Connects a client object to its named publication through a shared hook, which the publication
 * uses to deliver changes as one virtual call followed by three signals. Teardown closes the hook
 * first and then gives back the global and owner claims held under the bare name.
 */
#include "subscription.h"
#include "publicationregistration.h"

Subscription::Subscription(QString name, QObject *parent)
    : QObject(parent), m_publication(nullptr), m_name(name), m_hook(std::make_shared<SubscriberHook>(this))
{
    PublicationRegistration *registry = GetCloudInstance();
    m_publication = registry->attachPublication(m_name);
    m_attached = true;
    // From here a writer in another thread can call in, even while a subclass constructor is still
    // running.
    m_publication->attach(m_hook);
}

Subscription::Subscription(QString name, QObject *parent, AttachLaterTag)
    : QObject(parent), m_publication(nullptr), m_name(name), m_hook(std::make_shared<SubscriberHook>(this))
{
    m_publication = GetCloudInstance()->attachPublication(m_name);
}

void Subscription::attachToPublication()
{
    // Once detached, the hook stays dead, so a late call cannot attach it again.
    if (m_attached || !m_hook->alive())
        return;
    m_attached = true;
    m_publication->attach(m_hook);
}

Subscription::~Subscription()
{
    detachFromPublication();
    PublicationRegistration *registry = GetCloudInstance();
    if (m_madeGlobal)
        registry->releaseGlobal(publicationName());
    if (PublicationRegistration::isOwnerClaim(m_name))
        registry->releaseOwnerClaim(publicationName());
}

void Subscription::detachFromPublication()
{
    // The dead hook makes a second call return here, so the publication is asked to detach at most
    // once.
    if (!m_hook->alive())
        return;
    m_hook->detach();
    if (m_attached)
        m_publication->detach(m_hook);
}

MemoryHeap *Subscription::getMemoryHeap()
{
    return m_publication->getMemoryHeap();
}

int Subscription::getSize()
{
    return m_publication->size();
}

void Subscription::Repeat(QVariant src, int index, int count)
{
    // Announces the stored values again without changing them.
    const ZentVArray values = RequestValues(index, count);
    if (!values.isEmpty())
        getPublication()->insertArray(index, values, src);
}

QString Subscription::publicationName() const
{
    return PublicationRegistration::bareName(m_name);
}

void Subscription::ForceGlobal()
{
    // One claim per subscription, matching the single releaseGlobal in the destructor.
    if (m_madeGlobal)
        return;
    m_madeGlobal = true;
    GetCloudInstance()->makeGlobal(publicationName());
}

void Subscription::SetPublisherPropertyDescription(QString text)
{
    m_publication->setDescription(text);
    GetCloudInstance()->descriptionChanged(publicationName(), text);
}

void Subscription::deliverUpdate(SubscriberHook &hook, qint16 index, qint16 count, const QVariant &src)
{
    // A handler may destroy its own subscription; stop touching it then.
    UserEventOccured(index, count, src);
    // The caller's hook is asked, not m_hook, because members are gone once a handler has deleted
    // this object.
    if (!hook.alive())
        return;
    emit SignalEventOccured(index, count, src);
    if (!hook.alive())
        return;
    emit SignalNamedEventOccured(m_name, index, count, src);
    if (!hook.alive())
        return;
    emit SignalUserDataEventOccured(userData(), index, count, src);
}

void Subscription::deliverReset(SubscriberHook &hook, qint16 size, const QVariant &src)
{
    // Nothing is touched after the handler returns, so no alive() check is needed.
    Q_UNUSED(hook)
    UserResetEventOccured(size, src);
}
