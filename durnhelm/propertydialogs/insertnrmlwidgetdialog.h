#pragma once
#include <QDialog>
#include <QMap>
#include <QString>
#include <QVariant>

class PropertyText;
class Ui_InsertNrmlWidgetDialog;

// "Widget Properties": creates and edits the element property text of a value
// widget of a display page (a number, a Boolean display or a multi-state
// display of one publication value, optionally a button that writes back).
class InsertNrmlWidgetDialog : public QDialog
{
    Q_OBJECT
public:
    // Runs the empty dialog; the new element's property text, or an empty
    // text when the operator cancelled.
    static QString GetProperties(QWidget *parent);
    // Runs the dialog filled from an element's properties; the replacement
    // text, or an empty text when the operator cancelled.
    static QString GetPropertiesPreset(QMap<QString, QVariant> properties, QWidget *parent);

    explicit InsertNrmlWidgetDialog(QWidget *parent = nullptr);
    ~InsertNrmlWidgetDialog() override;

    bool ok() const { return tok; }
    QString getProperties_All() const;
    QString getProperties_Value() const;
    QString getProperties_Bool() const;
    QString getProperties_States() const;
    void setProperties_All(QMap<QString, QVariant> properties);

signals:
    void signal_statesSetEnable(bool enable);

public slots:
    void slot_Ok();
    void slot_TagSelected(QString name);
    void slot_ValueWidget(bool checked);
    void slot_BooleanWidget(bool checked);
    void slot_StatesWidget(bool checked);
    void slot_btnLogicChecked(bool checked);
    void slot_statesSetEnable(bool enable);
    void slot_isDefaultWidth(bool checked);
    void slot_isDefaultHeight(bool checked);

private:
    PropertyText allEntries() const;
    PropertyText valueEntries() const;
    // The Boolean (2 rows) and multi-state (8 rows) parts.
    PropertyText stateEntries(int rows) const;
    void fillRows(const QVariantMap &properties, int first, int last);
    void fillLogicRows(const QVariantMap &properties, int first, int last);
    void chooseStateKind(bool multi);
    QWidget *firstMissingField() const;

    Ui_InsertNrmlWidgetDialog *ui;
    bool tok;
};
