#pragma once
#include <QDialog>
#include <QMap>
#include <QString>
#include <QVariant>

class PropertyText;
class Ui_RptItemDialog;

// "Report Widget Properties": edits the element property text of a report
// item (one tag's reel-report values for a single reel, as a list over a
// day's or shift's reels, or as a colour map). Report items are only edited.
class RptItemDialog : public QDialog
{
    Q_OBJECT
public:
    static QString GetPropertiesPreset(QMap<QString, QVariant> properties, QWidget *parent);

    explicit RptItemDialog(QWidget *parent = nullptr);
    ~RptItemDialog() override;

    bool ok() const { return tok; }
    QString getProperties() const;
    void setProperties(QMap<QString, QVariant> properties);

public slots:
    void slot_Ok();
    void slot_TagSelected(QString name);
    void slot_isClrMap(bool checked);
    void slot_isSingleReel(bool checked);
    void slot_isReelListValues(bool checked);
    void slot_isReelListCalcs(bool checked);
    void on_checkBox_Idx_clicked(bool checked);
    void on_checkBox_Interval_clicked(bool checked);
    void on_checkBox_DateTime_clicked(bool checked);
    void on_checkBox_Pct_clicked(bool checked);
    void on_checkBox_Text_clicked(bool checked);

private:
    PropertyText entries() const;
    // Turning one special type on turns the others off.
    void specialTypeClicked(bool checked, QObject *box);

    Ui_RptItemDialog *ui;
    bool tok;
};
