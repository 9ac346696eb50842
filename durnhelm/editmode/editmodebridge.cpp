#include "editmodebridge.h"

// The element scripts live in this library's resources; referencing them
// here keeps them linked into every program that has the bridge.
static void initEditModeResources()
{
    Q_INIT_RESOURCE(editmode);
}

EditModeBridge::EditModeBridge(QObject *parent)
    : QObject(parent)
{
    initEditModeResources();
}

EditModeBridge::~EditModeBridge() = default;

void EditModeBridge::setEditMode(bool on)
{
    isEditMode = on;
}

bool EditModeBridge::editMode()
{
    return isEditMode;
}

void EditModeBridge::selectedHtmlElement(QString elementID)
{
    emit SignalSelectedHtmlElement(elementID);
}

void EditModeBridge::sWidgetProperty(QVariant p)
{
    emit SignalSWidgetProperty(p.toMap());
}

void EditModeBridge::sGraphProperty(QVariant p)
{
    emit SignalSGraphProperty(p.toMap());
}

void EditModeBridge::sRptItemProperty(QVariant p)
{
    emit SignalSRptItemProperty(p.toMap());
}

void EditModeBridge::loadEditModeJavascript()
{
}

void EditModeBridge::loadRptEditModeJavascript()
{
}
