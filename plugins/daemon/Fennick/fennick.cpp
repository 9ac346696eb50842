/*
 * Turns the parameter lines of an instance into QNX clients and, on request, a window. preload and
 * load both read the lines: preload looks only for the window directive, while load skips
 * directives and makes a client for each server line. Clients go to the hub and windows into
 * guies, both keyed by UniqueID, so unload and ReleaseInstance can take away what belongs to one
 * instance and leave the rest.
 */
#include "fennick.h"
#include "linkoutage.h"
#include "memoryheap.h"
#include "parameterlines.h"
#include "qnxclient.h"
#include "pluginstatus.h"
#include "userpublicationdatabase.h"
#include "windowsupport.h"

#include <memory>

Q_LOGGING_CATEGORY(lcFennick, "tarn.fennick")

namespace {
// A "#PRELOAD" or "#DATABASE" line (tested on the upper-cased line): no server.
bool isDirective(const QString &line)
{
    // The directive counts wherever it stands in the line. "#DATABASE=a:b" is therefore a
    // directive, and its colon does not make it a server line.
    const QString upper = line.toUpper();
    return upper.contains(QLatin1String("#PRELOAD")) || upper.contains(QLatin1String("#DATABASE"));
}
} // namespace

Fennick::Fennick() : PluginClass(nullptr), m_status(QStringLiteral("Fennick"), lcFennick()) {}

Fennick::~Fennick()
{
    // The swap empties guies under the lock, and the windows are deleted after the lock is
    // released, so no window destructor runs while MapClassLock is held.
    QMap<int, UserPublicationDatabase *> windows;
    {
        QMutexLocker locker(&MapClassLock);
        windows.swap(guies);
    }
    qDeleteAll(windows);
    // The hub ends the clients it still holds when it goes.
}

void Fennick::preload(int UniqueID, QString InstanceName, QString pluginName, ZentVArray Arguments)
{
    Q_UNUSED(InstanceName)
    Q_UNUSED(pluginName)
    bool wanted = false;
    for (const QString &line : MemoryHeap::toQStringList(Arguments)) {
        const QString upper = line.toUpper();
        if (upper.contains(QLatin1String("#PRELOAD")) && upper.contains(QLatin1String("GUI")))
            wanted = true;
    }
    if (!wanted || !tarn::windowAllowed(QStringLiteral("Fennick")))
        return;
    auto *window = new UserPublicationDatabase(UniqueID, nullptr);
    window->show();
    QMutexLocker locker(&MapClassLock);
    // take gives a null pointer for an id without a window, and deleting that does nothing. A
    // second preload for the same id replaces the earlier window instead of leaking it.
    delete guies.take(UniqueID);
    guies.insert(UniqueID, window);
}

void Fennick::load(int UniqueID, QString InstanceName, QString pluginName, ZentVArray Arguments)
{
    Q_UNUSED(pluginName)
    id = UniqueID;
    spur.Message(QStringLiteral("Fennick Started"));
    // Every line the loop below takes is known by its form.
    m_status.unknownSettings(InstanceName, tarn::ParameterLines(Arguments).unknownLines(
                                               {}, {}, [](const tarn::ParameterLine &parameter) {
                                                   return isDirective(parameter.text())
                                                       || parameter.text().contains(QLatin1Char(':'));
                                               }));
    for (const QString &line : MemoryHeap::toQStringList(Arguments)) {
        if (isDirective(line))
            continue;
        const int colon = line.indexOf(QLatin1Char(':'));
        if (colon < 0)
            continue;
        const QString host = line.left(colon);
        const QString port = line.mid(colon + 1);
        // ":5050" and "null:5050" name no server to connect to, so they leave a message but make
        // no client.
        if (host.isEmpty() || line.contains(QLatin1String("null:"))) {
            spur.Message(QStringLiteral("Fennick Daemon Mode %1").arg(port));
            continue;
        }
        spur.Message(QStringLiteral("Fennick Client Mode %1:%2").arg(host, port));
        auto *client = new QXX::QnxClient(spur, UniqueID, host, port, this);
        // Each server's outage is told once each way, naming the instance;
        // the client waits longer after each failed attempt (1 s doubling to
        // 30 s), so the text names no fixed pause.
        client->setOwnTexts(false);
        // Both lambdas share this object, which keeps it alive until the client's connections go.
        auto outage = std::make_shared<tarn::LinkOutage>(
            m_status, InstanceName, QStringLiteral("the QNX server at %1:%2").arg(client->host()).arg(client->port()), 0);
        connect(client, &QXX::QnxClient::SignalLinkFailed, client, [outage](const QString &why) { outage->lost(why); });
        connect(client, &QXX::QnxClient::SignalLinkChanged, client, [outage](bool up) {
            if (up)
                outage->back();
        });
        // A client without a port number never connects.
        if (client->port() == 0)
            m_status.error(m_status.aboutInstance(
                InstanceName, QStringLiteral("server line \"%1\": \"%2\" is no port number, the client does not "
                                             "connect")
                                  .arg(line, port)));
        // A client with port 0 is added as well, so unload removes it like the others.
        spur.addQnxClient(client);
    }
}

void Fennick::unload(int UniqueID)
{
    spur.removeQnxClient(UniqueID);
}

void Fennick::ReleaseInstance(int UniqueID)
{
    QMutexLocker locker(&MapClassLock);
    delete guies.take(UniqueID);
}

const QString Fennick::RequestLocalPluginDesc()
{
    return tr("General Fennick Connects to QNX Drom Equiptment");
}
