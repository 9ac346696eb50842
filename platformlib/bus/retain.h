#pragma once
#include "platform_global.h"
#include "zentvarray.h"

#include <QObject>
#include <QString>

// A retention store: keeps the values of resident names across restarts.
// Implementations must accept calls from any thread.
class PLATFORM_EXPORT Retain : public QObject
{
    Q_OBJECT
public:
    explicit Retain(QObject *parent = nullptr) : QObject(parent) {}
    ~Retain() override = default;

    // Whether values are kept for the name.
    virtual bool HasRetained(const QString &name) = 0;
    // The values kept for the name (empty when none).
    virtual ZentVArray Retrieve(const QString &name) = 0;
    // Keeps the values of the name, replacing what was kept.
    virtual void Store(const QString &name, const ZentVArray &values) = 0;
    // Forgets the name.
    virtual void Remove(const QString &name) = 0;
};
