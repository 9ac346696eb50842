#pragma once
#include <QStringList>
#include <QWebEnginePage>

// The page of a browser window: shows only trusted addresses in its main
// frame (local files, the program's resources and the listed origins).
class BrowserPage : public QWebEnginePage
{
    Q_OBJECT
public:
    BrowserPage(QWebEngineProfile *profile, const QStringList &trustedOrigins, QObject *parent = nullptr);

    // Shows content that the program itself read (the page being edited),
    // which has no address of its own.
    void setOwnContent(const QByteArray &data, const QString &mimeType);

signals:
    void navigationRefused(QUrl url);

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;

private:
    QStringList m_trustedOrigins;
    bool m_ownContentExpected = false;
};
