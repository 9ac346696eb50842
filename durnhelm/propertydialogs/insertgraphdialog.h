#pragma once
#include <QDialog>
#include <QMap>
#include <QString>
#include <QVariant>

class PropertyText;
class Ui_InsertGraphDialog;

// "Widget Properties" for graphs: creates and edits the element property
// text of a profile, CD actuator, trend, colour map or average profile graph.
class InsertGraphDialog : public QDialog
{
    Q_OBJECT
public:
    static QString GetProperties(QWidget *parent);
    static QString GetPropertiesPreset(QMap<QString, QVariant> properties, QWidget *parent);

    explicit InsertGraphDialog(QWidget *parent = nullptr);
    ~InsertGraphDialog() override;

    bool ok() const { return tok; }
    QString getProperties_All() const;
    QString getProperties_Profile() const;
    QString getProperties_AvgProfile() const;
    QString getProperties_CDActuator() const;
    QString getProperties_Trend() const;
    QString getProperties_ColorMap() const;
    void setProperties_All(QMap<QString, QVariant> properties);

public slots:
    void slot_Ok();
    void slot_TagSelected(QString name);
    void slot_isDefaultSize(bool checked);
    void slot_isTrendWidget(bool checked);
    void slot_isColorMap(bool checked);
    void slot_isCDActuator(bool checked);
    void slot_isAvgProfile(bool checked);

private:
    PropertyText allEntries() const;
    PropertyText profileEntries() const;
    PropertyText avgProfileEntries() const;
    PropertyText cdActuatorEntries() const;
    PropertyText trendEntries() const;
    PropertyText colorMapEntries() const;
    // NbrDBXs, SwapData and SwapFrame of the profile kinds.
    void addDataboxEntries(PropertyText &t) const;
    void addTimeSpan(PropertyText &t) const;
    void fillTimeSpan(const QString &text);

    Ui_InsertGraphDialog *ui;
    bool tok;
};
