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

    // Shows content that the program itself read (the page being edited)
    // with base as its address, against which its style sheets, pictures and
    // scripts are found.
    void setOwnContent(const QByteArray &data, const QString &mimeType, const QUrl &base);

signals:
    void navigationRefused(QUrl url);

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;

private:
    QStringList m_trustedOrigins;
    bool m_ownContentExpected = false;
};
