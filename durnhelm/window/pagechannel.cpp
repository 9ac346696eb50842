/*
 * Connects the web pages of a window with a C++ object that their scripts can call. create() puts
 * a new page into the view, then gives the profile the client script and registers the bridge on
 * the page's channel. The two switching methods later replace what the profile injects; this
 * reaches documents created afterwards, so the caller loads a page again to see the change.
 * release() ends the profile.
 */
#include "pagechannel.h"

#include "browserpage.h"

#include <QDebug>
#include <QFile>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

namespace {
// The script runs in the page's own script world, so what it defines is visible to the page's
// scripts, and at document creation, so it is there before any of them runs.
QWebEngineScript injected(const QString &name, const QString &source)
{
    QWebEngineScript script;
    script.setSourceCode(source);
    script.setName(name);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setRunsOnSubFrames(false);
    return script;
}
} // namespace

PageChannel::PageChannel(const QString &profileName, QObject *parent)
    : QObject(parent), m_profile(new QWebEngineProfile(profileName, this))
{
}

void PageChannel::create(QWebEngineView *view, QObject *bridge, const QStringList &trustedOrigins)
{
    // The page and its address rules come first: a page without the bridge
    // is still held to them.
    m_page = new BrowserPage(m_profile, trustedOrigins, view);
    connect(m_page, &BrowserPage::navigationRefused, this, &PageChannel::navigationRefused);
    connect(m_page, &QWebEnginePage::pdfPrintingFinished, this, [this](const QString &, bool ok) {
        if (!ok)
            emit printingFailed();
    });
    view->setPage(m_page);

    QFile file(QStringLiteral(":/icons/qwebchannel.js"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qDebug() << QStringLiteral("Couldn't open qwebchannel.js file: %1").arg(file.errorString());
        return;
    }
    // Kept as a member so that useBridgeScript() can put it back without reading the resource
    // again.
    m_bridgeScript = injected(QStringLiteral("qwebchannel.js"), QString::fromLatin1(file.readAll()));
    m_profile->scripts()->insert(m_bridgeScript);

    auto *channel = new QWebChannel(m_page);
    m_page->setWebChannel(channel);
    channel->registerObject(QStringLiteral("platformConnection"), bridge);
}

void PageChannel::useEditModeScripts()
{
    // Emptied first: insert() adds to the collection, and the client would otherwise be injected
    // twice.
    m_profile->scripts()->clear();
    QString source;
    const char *const files[][2] = {{":/icons/qwebchannel.js", "qwebchannel.js"},
                                    {":/icons/STagObject.editMode.js", "STagObject.editMode.js"},
                                    {":/icons/ReportItem.editMode.js", "ReportItem.editMode.js"}};
    for (const auto &entry : files) {
        QFile file(QString::fromLatin1(entry[0]));
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            qDebug() << QStringLiteral("Couldn't open %1 file: %2").arg(QLatin1String(entry[1]), file.errorString());
            return;
        }
        source += QString::fromUtf8(file.readAll());
        // The line break keeps a file that ends in a line comment from swallowing the first line
        // of the next.
        source += QLatin1Char('\n');
    }
    m_profile->scripts()->insert(injected(QStringLiteral("qwebchannelAndEditmode.js"), source));
}

void PageChannel::useBridgeScript()
{
    m_profile->scripts()->clear();
    m_profile->scripts()->insert(m_bridgeScript);
}

void PageChannel::release()
{
    m_page = nullptr;
    // Deleted here and not left to the parent's destructor, so that the caller decides the order:
    // a web profile must outlive its pages.
    delete m_profile;
    m_profile = nullptr;
}
