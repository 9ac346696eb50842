#pragma once
#include <QList>
#include <QMap>

// An owning registry of pointers grouped by channel number: every element it
// holds is deleted by ClearAll() or with the registry.
template <class T>
class AUTOD
{
public:
    AUTOD() = default;
    AUTOD(const AUTOD &) = delete;
    AUTOD &operator=(const AUTOD &) = delete;
    virtual ~AUTOD() { ClearAll(); }

    void Add(int channel, T element) { Channels[channel].append(element); }

    void ClearAll()
    {
        for (auto it = Channels.begin(); it != Channels.end(); ++it)
            clearList(it.value());
    }

    void ClearAll(int channel)
    {
        auto it = Channels.find(channel);
        if (it != Channels.end())
            clearList(it.value());
    }

    QMap<int, QList<T>> Channels;

private:
    static void clearList(QList<T> &list)
    {
        // Take the elements out first so that a second call deletes nothing twice.
        QList<T> taken;
        taken.swap(list);
        for (T element : taken)
            delete element;
    }
};
