#pragma once
#include <QString>
#include <QStringList>

// One configured plugin instance.
struct PluginA
{
    QString nameInstance; // unique within one configuration
    QString plugin;       // path of the plugin file
    QStringList arguments; // parameter lines
};
