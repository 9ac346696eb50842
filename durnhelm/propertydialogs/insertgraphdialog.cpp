/*
 * Turns the fields of the graph dialog into property text and fills them again from stored
 * properties. Both static entry points run a modal dialog and return the text of allEntries, or an
 * empty string unless ok() holds. Each graph kind stores the shared tag field under its own key,
 * and setProperties_All tells the kind from that key. Changing the kind runs slots that enable
 * fields and overwrite some values, so loading selects the kind before it restores the values
 * those slots touch.
 */
#include "insertgraphdialog.h"
#include "insertgraphdialogform.h"
#include "propertyform.h"
#include "propertytext.h"

namespace {
const QString One = QStringLiteral("1");
}

// An empty result means the dialog was not accepted, so callers must not take it for a graph
// without properties.
QString InsertGraphDialog::GetProperties(QWidget *parent)
{
    InsertGraphDialog dialog(parent);
    dialog.exec();
    return dialog.ok() ? dialog.getProperties_All() : QString();
}

QString InsertGraphDialog::GetPropertiesPreset(QMap<QString, QVariant> properties, QWidget *parent)
{
    InsertGraphDialog dialog(parent);
    // Loaded before exec so that the user edits the stored values. Leaving without OK returns an
    // empty text, not the original properties, so the caller has to keep those.
    dialog.setProperties_All(properties);
    dialog.exec();
    return dialog.ok() ? dialog.getProperties_All() : QString();
}

InsertGraphDialog::InsertGraphDialog(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui_InsertGraphDialog)
    , tok(false)
{
    // setupUi comes first because the connects need its widgets. The radio button it checks
    // therefore changes before a slot is attached, which is why the form sets the first enabled
    // states itself.
    ui->setupUi(this);
    connect(ui->pushButton_Ok, &QPushButton::clicked, this, &InsertGraphDialog::slot_Ok);
    connect(ui->pushButton_Cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui->tagSelector, &Selector::SignalSelected, this, &InsertGraphDialog::slot_TagSelected);
    connect(ui->checkBox_Default, &QCheckBox::toggled, this, &InsertGraphDialog::slot_isDefaultSize);
    // On a change of kind the old radio button emits toggled(false) before the new one emits
    // toggled(true), so the new kind has the last word on inputs both slots touch. From Trend to
    // ColorMap, the time span inputs are first disabled and then enabled again. radio_Profile has
    // no slot of its own.
    connect(ui->radio_Trend, &QRadioButton::toggled, this, &InsertGraphDialog::slot_isTrendWidget);
    connect(ui->radio_Colormap, &QRadioButton::toggled, this, &InsertGraphDialog::slot_isColorMap);
    connect(ui->radio_CDActuator, &QRadioButton::toggled, this, &InsertGraphDialog::slot_isCDActuator);
    connect(ui->radio_AvgProfile, &QRadioButton::toggled, this, &InsertGraphDialog::slot_isAvgProfile);
    // Starting colours, so both buttons have a colour to write from the outset. setColor ignores
    // invalid text, so a stored graph without a usable colour keeps these.
    ui->backColor->setColor(QStringLiteral("ffffff"));
    ui->curveColor->setColor(QStringLiteral("000000"));
}

InsertGraphDialog::~InsertGraphDialog()
{
    delete ui;
}

QString InsertGraphDialog::getProperties_All() const
{
    return allEntries().toString();
}

// Like the other getters for a single kind, this reads its fields whichever radio button is
// checked.
QString InsertGraphDialog::getProperties_Profile() const
{
    return profileEntries().toString();
}

QString InsertGraphDialog::getProperties_AvgProfile() const
{
    return avgProfileEntries().toString();
}

QString InsertGraphDialog::getProperties_CDActuator() const
{
    return cdActuatorEntries().toString();
}

QString InsertGraphDialog::getProperties_Trend() const
{
    return trendEntries().toString();
}

QString InsertGraphDialog::getProperties_ColorMap() const
{
    return colorMapEntries().toString();
}

// slot_Ok builds this list as well, just to look for a refused field, so it has to stay free of
// side effects.
PropertyText InsertGraphDialog::allEntries() const
{
    PropertyText t;
    // A colour map writes none of these entries, and slot_isColorMap disables their inputs. An
    // entry moved in or out of this block needs the same change there.
    if (!ui->radio_Colormap->isChecked()) {
        // The last argument is the input the value came from, which lets firstRefused give slot_Ok
        // the widget to complain about.
        t.addNumber(QStringLiteral("DIndex"), ui->lineEdit_Index->text(), ui->lineEdit_Index);
        t.addNumber(QStringLiteral("Accuracy"), ui->lineEdit_Decimal->text(), ui->lineEdit_Decimal);
        t.addMeasure(QStringLiteral("FontSize"), ui->lineEdit_FontSize->text(), QStringLiteral("px"),
                     ui->lineEdit_FontSize);
        if (!ui->curveColor->getColorName().isEmpty())
            t.addText(QStringLiteral("curveColor"), ui->curveColor->getColorName(), ui->curveColor);
        // A flag is written as 1 when on and left out when off, so on loading the result of
        // readBool for a missing key decides the box.
        if (ui->checkBox_Ignore0->isChecked())
            t.addBare(QStringLiteral("IgnoreZeros"), One);
        t.addText(QStringLiteral("lineOrBar"),
                  ui->checkBox_Bar->isChecked() ? QStringLiteral("bar") : QStringLiteral("line"), nullptr);
        t.addText(QStringLiteral("Xlabel1"), ui->lineEdit_Legend->text(), ui->lineEdit_Legend);
        if (ui->checkBox_BarBtn->isChecked())
            t.addBare(QStringLiteral("enableBarBtn"), One);
    }
    if (!ui->backColor->getColorName().isEmpty())
        t.addText(QStringLiteral("BackColor"), ui->backColor->getColorName(), ui->backColor);
    // With the default width on, no Width entry is written, and its absence is what leaves
    // checkBox_Default checked on the next load. Height has no such switch and is added each time.
    if (!ui->checkBox_Default->isChecked())
        t.addMeasure(QStringLiteral("Width"), ui->lineEdit_Width->text(), ui->comboBox_WUnit->currentText(),
                     ui->lineEdit_Width);
    t.addMeasure(QStringLiteral("Height"), ui->lineEdit_Height->text(), ui->comboBox_HUnit->currentText(),
                 ui->lineEdit_Height);
    t.addText(QStringLiteral("curveTitle"), ui->lineEdit_graphName->text(), ui->lineEdit_graphName);
    t.addNumber(QStringLiteral("Span"), ui->lineEdit_Span->text(), ui->lineEdit_Span);
    if (ui->checkBox_AutoScale->isChecked())
        t.addBare(QStringLiteral("YAutoScale"), One);
    if (ui->checkBox_SpanBtn->isChecked())
        t.addBare(QStringLiteral("enableSpanBtn"), One);

    if (ui->radio_Profile->isChecked())
        t.append(profileEntries());
    else if (ui->radio_CDActuator->isChecked())
        t.append(cdActuatorEntries());
    else if (ui->radio_Trend->isChecked())
        t.append(trendEntries());
    else if (ui->radio_Colormap->isChecked())
        t.append(colorMapEntries());
    else if (ui->radio_AvgProfile->isChecked())
        t.append(avgProfileEntries());
    return t;
}

// Shared by the profile, average profile and CD actuator kinds. A colour map has no SwapFrame, so
// it adds the other two entries itself.
void InsertGraphDialog::addDataboxEntries(PropertyText &t) const
{
    t.addNumber(QStringLiteral("NbrDBXs"), ui->lineEdit_NumDBX->text(), ui->lineEdit_NumDBX);
    if (ui->checkBox_RvrsData->isChecked())
        t.addBare(QStringLiteral("SwapData"), One);
    if (ui->checkBox_RvrsFrame->isChecked())
        t.addBare(QStringLiteral("SwapFrame"), One);
}

// Number and unit come from separate inputs, but they are stored under one key; fillTimeSpan takes
// them apart again by looking for the unit's text.
void InsertGraphDialog::addTimeSpan(PropertyText &t) const
{
    t.addMeasure(QStringLiteral("tndDateLength"), ui->lineEdit_TimeSpan->text(), ui->combo_TimeUnit->currentText(),
                 ui->lineEdit_TimeSpan);
    if (ui->checkBox_TSpanBtn->isChecked())
        t.addBare(QStringLiteral("enableTndXRangeBtn"), One);
}

PropertyText InsertGraphDialog::profileEntries() const
{
    PropertyText t;
    t.addText(QStringLiteral("profileTagname"), ui->lineEdit_Tag->text(), ui->lineEdit_Tag);
    addDataboxEntries(t);
    if (ui->checkBox_FreezeBtn->isChecked())
        t.addBare(QStringLiteral("enableFrozenBtn"), One);
    return t;
}

PropertyText InsertGraphDialog::avgProfileEntries() const
{
    PropertyText t;
    t.addText(QStringLiteral("avgProfileTagname"), ui->lineEdit_Tag->text(), ui->lineEdit_Tag);
    addDataboxEntries(t);
    if (ui->checkBox_FreezeBtn->isChecked())
        t.addBare(QStringLiteral("enableFrozenBtn"), One);
    if (!ui->lineEdit_AvgPrfNumTag->text().isEmpty())
        t.addText(QStringLiteral("profileNumTag"), ui->lineEdit_AvgPrfNumTag->text(), ui->lineEdit_AvgPrfNumTag);
    t.addNumber(QStringLiteral("profileNumber"), ui->lineEdit_AvgPrfNum->text(), ui->lineEdit_AvgPrfNum);
    return t;
}

PropertyText InsertGraphDialog::cdActuatorEntries() const
{
    PropertyText t;
    t.addText(QStringLiteral("CDActuatorTagname"), ui->lineEdit_Tag->text(), ui->lineEdit_Tag);
    addDataboxEntries(t);
    // The constructor gives this button no starting colour, so its name stays empty, and the entry
    // is left out, until a colour is picked or loaded.
    if (!ui->autoZoneColor->getColorName().isEmpty())
        t.addText(QStringLiteral("ActuatorAutoColor"), ui->autoZoneColor->getColorName(), ui->autoZoneColor);
    t.addNumber(QStringLiteral("ActuatorManualEquals"), ui->comboBox_ActurManual->currentText(),
                ui->comboBox_ActurManual);
    if (!ui->lineEdit_AutoManualTag->text().isEmpty())
        t.addText(QStringLiteral("ActuatorAutoManualTagname"), ui->lineEdit_AutoManualTag->text(),
                  ui->lineEdit_AutoManualTag);
    if (!ui->lineEdit_ActSP->text().isEmpty())
        t.addText(QStringLiteral("CDActuatorSPTagname"), ui->lineEdit_ActSP->text(), ui->lineEdit_ActSP);
    // The span is added only while the box is on, so a blank or odd span cannot hold up slot_Ok
    // for an actuator without negative positions.
    if (ui->checkBox_ActuNegative->isChecked()) {
        t.addBare(QStringLiteral("ActuatorHasNegativePosition"), One);
        t.addNumber(QStringLiteral("negativeSpan"), ui->lineEdit_NegativeSpan->text(), ui->lineEdit_NegativeSpan);
    }
    return t;
}

PropertyText InsertGraphDialog::trendEntries() const
{
    PropertyText t;
    t.addText(QStringLiteral("tndTagname"), ui->lineEdit_Tag->text(), ui->lineEdit_Tag);
    addTimeSpan(t);
    return t;
}

PropertyText InsertGraphDialog::colorMapEntries() const
{
    PropertyText t;
    t.addText(QStringLiteral("colorMapTagname"), ui->lineEdit_Tag->text(), ui->lineEdit_Tag);
    t.addNumber(QStringLiteral("NbrDBXs"), ui->lineEdit_NumDBX->text(), ui->lineEdit_NumDBX);
    if (ui->checkBox_RvrsData->isChecked())
        t.addBare(QStringLiteral("SwapData"), One);
    addTimeSpan(t);
    t.addNumber(QStringLiteral("colorCenter"), ui->lineEdit_CenterV->text(), ui->lineEdit_CenterV);
    if (ui->checkBox_Contour->isChecked())
        t.addBare(QStringLiteral("isContourClrmap"), One);
    if (ui->checkBox_SelfRanging->isChecked())
        t.addBare(QStringLiteral("clrmapSelfRanging"), One);
    if (ui->checkBox_ReverseColor->isChecked())
        t.addBare(QStringLiteral("colorReverse"), One);
    if (!ui->lineEdit_clrMax->text().isEmpty())
        t.addNumber(QStringLiteral("clrmapMaxLmt"), ui->lineEdit_clrMax->text(), ui->lineEdit_clrMax);
    if (!ui->lineEdit_clrMin->text().isEmpty())
        t.addNumber(QStringLiteral("clrmapMinLmt"), ui->lineEdit_clrMin->text(), ui->lineEdit_clrMin);
    return t;
}

// Expects a newly built dialog, since some inputs are only changed when their key has a value;
// checkBox_Bar, for one, is switched on here but not off. The first tag key with text decides the
// kind: a map with both profileTagname and tndTagname loads as a profile. With no tag key filled,
// Profile stays selected and the tag stays empty.
void InsertGraphDialog::setProperties_All(QMap<QString, QVariant> properties)
{
    const auto text = [&properties](const char *key) {
        return PropertyText::readText(properties, QString::fromLatin1(key));
    };
    const auto flag = [&properties](const char *key) {
        return PropertyText::readBool(properties, QString::fromLatin1(key));
    };

    ui->lineEdit_Index->setText(text("DIndex"));
    ui->lineEdit_Decimal->setText(text("Accuracy"));
    // "11px" becomes "11", since allEntries supplies the unit again on saving.
    ui->lineEdit_FontSize->setText(text("FontSize").remove(QStringLiteral("px")));
    ui->backColor->setColor(text("BackColor"));
    ui->curveColor->setColor(text("curveColor"));

    const QString width = text("Width");
    // Unchecking the box runs slot_isDefaultSize, which enables the width inputs. Without a stored
    // width the box keeps its initial checked state.
    if (!width.isEmpty())
        ui->checkBox_Default->setChecked(false);
    propertyform::fillSize(width, ui->lineEdit_Width, ui->comboBox_WUnit);
    propertyform::fillSize(text("Height"), ui->lineEdit_Height, ui->comboBox_HUnit);

    ui->lineEdit_graphName->setText(text("curveTitle"));
    ui->checkBox_Ignore0->setChecked(flag("IgnoreZeros"));
    if (text("lineOrBar") == QLatin1String("bar"))
        ui->checkBox_Bar->setChecked(true);
    ui->lineEdit_Span->setText(text("Span"));
    ui->checkBox_AutoScale->setChecked(flag("YAutoScale"));
    ui->lineEdit_Legend->setText(text("Xlabel1"));
    ui->checkBox_SpanBtn->setChecked(flag("enableSpanBtn"));
    ui->checkBox_BarBtn->setChecked(flag("enableBarBtn"));

    if (!text("profileTagname").isEmpty()) {
        ui->radio_Profile->setChecked(true);
        ui->lineEdit_Tag->setText(text("profileTagname"));
        ui->lineEdit_NumDBX->setText(text("NbrDBXs"));
        ui->checkBox_RvrsData->setChecked(flag("SwapData"));
        ui->checkBox_RvrsFrame->setChecked(flag("SwapFrame"));
        ui->checkBox_FreezeBtn->setChecked(flag("enableFrozenBtn"));
    } else if (!text("CDActuatorTagname").isEmpty()) {
        ui->radio_CDActuator->setChecked(true);
        ui->lineEdit_Tag->setText(text("CDActuatorTagname"));
        ui->lineEdit_NumDBX->setText(text("NbrDBXs"));
        ui->checkBox_RvrsData->setChecked(flag("SwapData"));
        ui->checkBox_RvrsFrame->setChecked(flag("SwapFrame"));
        ui->autoZoneColor->setColor(text("ActuatorAutoColor"));
        const QString manual = text("ActuatorManualEquals");
        // Index and text agree in this list: 0 comes first and 1 second. A text with neither digit
        // leaves the index alone, which is 0 in a new dialog.
        if (manual.contains(QLatin1Char('0')))
            ui->comboBox_ActurManual->setCurrentIndex(0);
        else if (manual.contains(QLatin1Char('1')))
            ui->comboBox_ActurManual->setCurrentIndex(1);
        ui->lineEdit_AutoManualTag->setText(text("ActuatorAutoManualTagname"));
        if (!text("CDActuatorSPTagname").isEmpty())
            ui->lineEdit_ActSP->setText(text("CDActuatorSPTagname"));
        ui->checkBox_ActuNegative->setChecked(flag("ActuatorHasNegativePosition"));
        ui->lineEdit_NegativeSpan->setText(text("negativeSpan"));
    } else if (!text("tndTagname").isEmpty()) {
        ui->radio_Trend->setChecked(true);
        // Choosing the kind set a new trend's scale and legend; a stored trend keeps its own.
        ui->checkBox_AutoScale->setChecked(flag("YAutoScale"));
        ui->lineEdit_Legend->setText(text("Xlabel1"));
        ui->lineEdit_Tag->setText(text("tndTagname"));
        ui->checkBox_TSpanBtn->setChecked(flag("enableTndXRangeBtn"));
        fillTimeSpan(text("tndDateLength"));
    } else if (!text("colorMapTagname").isEmpty()) {
        ui->radio_Colormap->setChecked(true);
        ui->lineEdit_Tag->setText(text("colorMapTagname"));
        ui->lineEdit_NumDBX->setText(text("NbrDBXs"));
        ui->lineEdit_CenterV->setText(text("colorCenter"));
        // slot_isColorMap(true) has just checked this box, so the stored value has to be applied
        // once more. Without this line a map saved with auto scale off would open with it on.
        ui->checkBox_AutoScale->setChecked(flag("YAutoScale"));
        ui->checkBox_RvrsData->setChecked(flag("SwapData"));
        ui->checkBox_TSpanBtn->setChecked(flag("enableTndXRangeBtn"));
        ui->checkBox_Contour->setChecked(flag("isContourClrmap"));
        ui->checkBox_SelfRanging->setChecked(flag("clrmapSelfRanging"));
        ui->checkBox_ReverseColor->setChecked(flag("colorReverse"));
        if (!text("clrmapMaxLmt").isEmpty())
            ui->lineEdit_clrMax->setText(text("clrmapMaxLmt"));
        if (!text("clrmapMinLmt").isEmpty())
            ui->lineEdit_clrMin->setText(text("clrmapMinLmt"));
        fillTimeSpan(text("tndDateLength"));
    } else if (!text("avgProfileTagname").isEmpty()) {
        ui->radio_AvgProfile->setChecked(true);
        ui->lineEdit_Tag->setText(text("avgProfileTagname"));
        ui->lineEdit_NumDBX->setText(text("NbrDBXs"));
        ui->checkBox_RvrsData->setChecked(flag("SwapData"));
        ui->checkBox_RvrsFrame->setChecked(flag("SwapFrame"));
        ui->checkBox_FreezeBtn->setChecked(flag("enableFrozenBtn"));
        ui->lineEdit_AvgPrfNum->setText(text("profileNumber"));
        if (!text("profileNumTag").isEmpty())
            ui->lineEdit_AvgPrfNumTag->setText(text("profileNumTag"));
    }
}

// Takes the first unit of the list that occurs in the text: "12hours" selects index 1 and leaves
// 12 in the field. A text without a listed unit, such as an empty one, changes neither input, so a
// new dialog stays at 30 minutes.
void InsertGraphDialog::fillTimeSpan(const QString &text)
{
    for (int i = 0; i < ui->combo_TimeUnit->count(); ++i) {
        const QString unit = ui->combo_TimeUnit->itemText(i);
        if (text.contains(unit)) {
            ui->combo_TimeUnit->setCurrentIndex(i);
            ui->lineEdit_TimeSpan->setText(QString(text).remove(unit));
            return;
        }
    }
}

// An empty tag is reported ahead of any other refused field. Apart from the constructor, this is
// the only place that lets tok change, so ok() stays false when the dialog is cancelled.
void InsertGraphDialog::slot_Ok()
{
    QWidget *bad = nullptr;
    if (ui->lineEdit_Tag->text().isEmpty())
        bad = ui->lineEdit_Tag;
    else
        bad = allEntries().firstRefused();
    propertyform::finishOk(this, bad, tok);
}

void InsertGraphDialog::slot_TagSelected(QString name)
{
    ui->lineEdit_Tag->setText(name);
}

void InsertGraphDialog::slot_isDefaultSize(bool checked)
{
    propertyform::setEnabled(!checked, {ui->lineEdit_Width, ui->label_Width, ui->comboBox_WUnit});
}

// Choosing a trend swaps the databox inputs for the time span ones. It also switches auto scale on
// and sets the legend to "value", overwriting what was there, so setProperties_All applies both
// stored values again after selecting the kind.
void InsertGraphDialog::slot_isTrendWidget(bool checked)
{
    propertyform::setEnabled(checked, {ui->lineEdit_TimeSpan, ui->label_TimeSpan, ui->combo_TimeUnit,
                                       ui->checkBox_TSpanBtn});
    propertyform::setEnabled(!checked, {ui->lineEdit_NumDBX, ui->label_NumDBX, ui->checkBox_RvrsData,
                                        ui->checkBox_RvrsFrame, ui->checkBox_FreezeBtn});
    ui->checkBox_AutoScale->setChecked(checked);
    ui->lineEdit_Legend->setText(QStringLiteral("value"));
}

// A colour map needs the databox count and the time span together, so both groups are enabled.
// Coming from Trend, this has to run after slot_isTrendWidget(false), which disables the time span
// and clears auto scale.
void InsertGraphDialog::slot_isColorMap(bool checked)
{
    propertyform::setEnabled(checked, {ui->lineEdit_TimeSpan, ui->label_TimeSpan, ui->combo_TimeUnit,
                                       ui->checkBox_TSpanBtn, ui->lineEdit_NumDBX, ui->label_NumDBX,
                                       ui->checkBox_RvrsData, ui->lineEdit_CenterV, ui->label_CenterV,
                                       ui->checkBox_Contour, ui->lineEdit_clrMin, ui->label_clrMin,
                                       ui->lineEdit_clrMax, ui->label_clrMax, ui->checkBox_SelfRanging,
                                       ui->checkBox_ReverseColor});
    propertyform::setEnabled(!checked, {ui->lineEdit_FontSize, ui->label_FontSize, ui->lineEdit_Index,
                                        ui->label_Index, ui->lineEdit_Decimal, ui->label_Decimal, ui->curveColor,
                                        ui->label_curveColor, ui->checkBox_Ignore0, ui->checkBox_Bar,
                                        ui->checkBox_RvrsFrame, ui->checkBox_FreezeBtn, ui->checkBox_BarBtn,
                                        ui->lineEdit_Legend, ui->label_Legend});
    ui->checkBox_AutoScale->setChecked(checked);
}

void InsertGraphDialog::slot_isCDActuator(bool checked)
{
    propertyform::setEnabled(checked, {ui->autoZoneColor, ui->label_autoZone, ui->comboBox_ActurManual,
                                       ui->label_ActurManual, ui->lineEdit_AutoManualTag, ui->label_AutoManualTag,
                                       ui->lineEdit_ActSP, ui->label_ActSP, ui->checkBox_Ignore0,
                                       ui->checkBox_ActuNegative, ui->lineEdit_NegativeSpan,
                                       ui->label_NegativeSpan, ui->checkBox_RvrsData, ui->checkBox_RvrsFrame});
    propertyform::setEnabled(!checked, {ui->checkBox_Bar, ui->checkBox_AutoScale, ui->checkBox_SpanBtn,
                                        ui->checkBox_BarBtn, ui->checkBox_FreezeBtn});
    // Only the label changes: for an actuator the same button holds the manual zone's colour,
    // which is still stored as curveColor.
    ui->label_curveColor->setText(checked ? QStringLiteral("Manual Zone") : QStringLiteral("Curve Color"));
}

// Switches just the two inputs an average profile has beyond a plain one; the databox and freeze
// inputs serve both kinds.
void InsertGraphDialog::slot_isAvgProfile(bool checked)
{
    propertyform::setEnabled(checked, {ui->lineEdit_AvgPrfNumTag, ui->label_AvgPrfNumTag, ui->lineEdit_AvgPrfNum,
                                       ui->label_AvgPrfNum});
}
