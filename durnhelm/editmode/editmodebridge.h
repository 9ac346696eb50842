#pragma once
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

// The members of the page bridge that serve edit mode: the element scripts
// of an edited page report clicks and double-clicks through them, and pages
// may ask whether they are being edited. The main window connects the four
// signals to itself only while edit mode is on.
class EditModeBridge : public QObject
{
    Q_OBJECT
public:
    explicit EditModeBridge(QObject *parent = nullptr);
    ~EditModeBridge() override;

    // Plain member, not reachable from pages.
    void setEditMode(bool on);

    Q_INVOKABLE bool editMode();
    Q_INVOKABLE void selectedHtmlElement(QString elementID);
    Q_INVOKABLE void sWidgetProperty(QVariant p);
    Q_INVOKABLE void sGraphProperty(QVariant p);
    Q_INVOKABLE void sRptItemProperty(QVariant p);
    // The element scripts reach edited pages only by injection; these do
    // nothing.
    Q_INVOKABLE void loadEditModeJavascript();
    Q_INVOKABLE void loadRptEditModeJavascript();

signals:
    void SignalSelectedHtmlElement(QString elementID);
    void SignalSWidgetProperty(QVariantMap properties);
    void SignalSGraphProperty(QVariantMap properties);
    void SignalSRptItemProperty(QVariantMap properties);

protected:
    bool isEditMode = false;
};
