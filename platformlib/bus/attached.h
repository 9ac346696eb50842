#pragma once
// The one attach rule for subscriptions with hooks of their own.
//
// A writer in another thread may notify a subscription the moment it is
// attached, and until it is detached. A subclass that overrides
// UserEventOccured or UserResetEventOccured (or whose signal handlers use its
// members) must therefore attach only when it is fully made and detach before
// any of its members go. Such a class:
//   - constructs its base with the AttachLater tag:
//         MySub(QString name, QObject *parent) : Subscription(name, parent, AttachLater) {}
//     (GlobalSubscription and ResidentSubscription take the tag as well);
//   - is created only as Attached<MySub>:
//         auto *sub = new Attached<MySub>(name, parent);
// Attached<T> attaches at the end of the most-derived constructor and detaches
// at the start of the destructor, so no notification ever runs in a half-made
// or half-destroyed object. Keep T's constructors protected to make a bare T
// impossible.
#include <utility>

template <class T>
class Attached final : public T
{
public:
    template <class... Args>
    explicit Attached(Args &&...args) : T(std::forward<Args>(args)...)
    {
        this->attachToPublication();
    }
    ~Attached() override { this->detachFromPublication(); }

    Attached(const Attached &) = delete;
    Attached &operator=(const Attached &) = delete;
};
