/*
 * Runs a modal dialog that loads a property map into form fields and writes the fields back as
 * property text. GetPropertiesPreset drives the whole round: setProperties fills the form, exec
 * waits for the user, and getProperties is asked only if slot_Ok has set tok. Both the check in
 * slot_Ok and the final text come from entries(), so what is checked is what is written. The type
 * radio buttons decide through their toggled slots which other fields are enabled, during loading
 * as well as on a click.
 */
#include "rptitemdialog.h"
#include "propertyform.h"
#include "propertytext.h"
#include "rptitemdialogform.h"

namespace {
const QString True = QStringLiteral("true");
}

// An empty result means the dialog was not accepted, since an accepted one writes at least
// rptTagname.
QString RptItemDialog::GetPropertiesPreset(QMap<QString, QVariant> properties, QWidget *parent)
{
    RptItemDialog dialog(parent);
    dialog.setProperties(properties);
    dialog.exec();
    return dialog.ok() ? dialog.getProperties() : QString();
}

RptItemDialog::RptItemDialog(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui_RptItemDialog)
    , tok(false)
{
    // setupUi comes first because it creates the widgets connected below. It also connects the
    // on_checkBox_..._clicked slots by name, so they must not be connected here again or they
    // would run twice. The toggled connections have to exist before setProperties checks a radio
    // button, or the matching fields would stay disabled.
    ui->setupUi(this);
    connect(ui->pushButton_Ok, &QPushButton::clicked, this, &RptItemDialog::slot_Ok);
    connect(ui->pushButton_Cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui->tagSelector, &Selector::SignalSelected, this, &RptItemDialog::slot_TagSelected);
    connect(ui->radio_ClrMap, &QRadioButton::toggled, this, &RptItemDialog::slot_isClrMap);
    connect(ui->radio_SingleReel, &QRadioButton::toggled, this, &RptItemDialog::slot_isSingleReel);
    connect(ui->radio_ReelListValue, &QRadioButton::toggled, this, &RptItemDialog::slot_isReelListValues);
    connect(ui->radio_ReelListAvg, &QRadioButton::toggled, this, &RptItemDialog::slot_isReelListCalcs);
    connect(ui->radio_ReelListSum, &QRadioButton::toggled, this, &RptItemDialog::slot_isReelListCalcs);
}

RptItemDialog::~RptItemDialog()
{
    // Frees only the table of pointers; the widgets are children of the dialog and go with it.
    delete ui;
}

QString RptItemDialog::getProperties() const
{
    return entries().toString();
}

PropertyText RptItemDialog::entries() const
{
    // The order of the calls below is the order of the text and also the order in which a refused
    // field is looked for.
    PropertyText t;
    t.addText(QStringLiteral("rptTagname"), ui->lineEdit_tag->text(), ui->lineEdit_tag);
    // A colour map has no accuracy or special type. Skipping the decimal field here also keeps an
    // unusable number in it from blocking OK for a colour map.
    if (!ui->radio_ClrMap->isChecked()) {
        t.addNumber(QStringLiteral("Accuracy"), ui->lineEdit_Decimal->text(), ui->lineEdit_Decimal);
        // At most one special type is written, and the first ticked box in this order wins. Clicks
        // keep the boxes exclusive but loading does not: a map with both isIdx and isPercent ticks
        // two boxes, and only isIdx is written back.
        const std::pair<QCheckBox *, const char *> special[] = {
            {ui->checkBox_Idx, "isIdx"},
            {ui->checkBox_Interval, "isInterval"},
            {ui->checkBox_DateTime, "isDateTime"},
            {ui->checkBox_Pct, "isPercent"},
            {ui->checkBox_Text, "isString"}};
        for (const auto &s : special) {
            if (s.first->isChecked()) {
                t.addBare(QString::fromLatin1(s.second), True);
                break;
            }
        }
    }
    // A single reel writes no type key; setProperties recognises it by the absence of the others.
    if (ui->radio_ReelListValue->isChecked()) {
        t.addBare(QStringLiteral("isReelList"), True);
    } else if (ui->radio_ReelListSum->isChecked()) {
        t.addBare(QStringLiteral("isReelListSum"), True);
    } else if (ui->radio_ReelListAvg->isChecked()) {
        t.addBare(QStringLiteral("isReelListAvg"), True);
    } else if (ui->radio_ClrMap->isChecked()) {
        t.addBare(QStringLiteral("isClrMap"), True);
        // An empty number is refused, so a colour map needs its count, span, width and height
        // filled in, while the title may stay empty.
        t.addNumber(QStringLiteral("NbrDBXs"), ui->lineEdit_NbrDbx->text(), ui->lineEdit_NbrDbx);
        // Left out when off, because readBool takes a missing key as false.
        if (ui->checkBox_Swap->isChecked())
            t.addBare(QStringLiteral("SwapData"), True);
        t.addNumber(QStringLiteral("Span"), ui->lineEdit_Span->text(), ui->lineEdit_Span);
        if (ui->checkBox_Contour->isChecked())
            t.addBare(QStringLiteral("isContourClrmap"), True);
        t.addText(QStringLiteral("gTitle"), ui->lineEdit_Title->text(), ui->lineEdit_Title);
        t.addNumber(QStringLiteral("Width"), ui->lineEdit_Width->text(), ui->lineEdit_Width);
        t.addNumber(QStringLiteral("Height"), ui->lineEdit_Height->text(), ui->lineEdit_Height);
    }
    if (!ui->lineEdit_Unit->text().isEmpty())
        t.addText(QStringLiteral("unitStr"), ui->lineEdit_Unit->text(), ui->lineEdit_Unit);
    return t;
}

void RptItemDialog::setProperties(QMap<QString, QVariant> properties)
{
    const auto text = [&properties](const char *key) {
        return PropertyText::readText(properties, QString::fromLatin1(key));
    };
    const auto flag = [&properties](const char *key) {
        return PropertyText::readBool(properties, QString::fromLatin1(key));
    };

    ui->lineEdit_tag->setText(text("rptTagname"));
    // For a colour map the decimal field keeps the value the form was built with, ready for a
    // change to another type.
    if (!flag("isClrMap")) {
        ui->lineEdit_Decimal->setText(text("Accuracy"));
        ui->checkBox_Idx->setChecked(flag("isIdx"));
        ui->checkBox_Interval->setChecked(flag("isInterval"));
        ui->checkBox_DateTime->setChecked(flag("isDateTime"));
        ui->checkBox_Pct->setChecked(flag("isPercent"));
        ui->checkBox_Text->setChecked(flag("isString"));
    }
    // Checking a radio button emits toggled, which enables the fields of that type. Should several
    // type flags be set, the first in this chain wins, in the same order as entries() writes them.
    if (flag("isReelList")) {
        ui->radio_ReelListValue->setChecked(true);
    } else if (flag("isReelListSum")) {
        ui->radio_ReelListSum->setChecked(true);
    } else if (flag("isReelListAvg")) {
        ui->radio_ReelListAvg->setChecked(true);
    } else if (flag("isClrMap")) {
        ui->radio_ClrMap->setChecked(true);
        ui->lineEdit_NbrDbx->setText(text("NbrDBXs"));
        ui->checkBox_Swap->setChecked(flag("SwapData"));
        ui->lineEdit_Span->setText(text("Span"));
        ui->checkBox_Contour->setChecked(flag("isContourClrmap"));
        ui->lineEdit_Title->setText(text("gTitle"));
        ui->lineEdit_Width->setText(text("Width"));
        ui->lineEdit_Height->setText(text("Height"));
    } else {
        ui->radio_SingleReel->setChecked(true);
    }
    if (!text("unitStr").isEmpty())
        ui->lineEdit_Unit->setText(text("unitStr"));
}

// The empty tag is tested separately because addText accepts empty text. With a bad field finishOk
// moves the focus there and leaves tok false; otherwise it sets tok and closes the dialog.
void RptItemDialog::slot_Ok()
{
    QWidget *bad = nullptr;
    if (ui->lineEdit_tag->text().isEmpty())
        bad = ui->lineEdit_tag;
    else
        bad = entries().firstRefused();
    propertyform::finishOk(this, bad, tok);
}

void RptItemDialog::slot_TagSelected(QString name)
{
    ui->lineEdit_tag->setText(name);
}

// Called for both directions of the radio button, so leaving the colour map type disables its box
// again.
void RptItemDialog::slot_isClrMap(bool checked)
{
    ui->groupBox_ClrMap->setEnabled(checked);
}

// This slot and the two below rely on the order in which Qt reports a change: the old radio button
// goes off before the new one goes on. From list values to single reel, all five boxes are first
// disabled, then these four are enabled; the list index stays disabled.
void RptItemDialog::slot_isSingleReel(bool checked)
{
    propertyform::setEnabled(checked, {ui->checkBox_Interval, ui->checkBox_DateTime, ui->checkBox_Pct,
                                       ui->checkBox_Text});
}

void RptItemDialog::slot_isReelListValues(bool checked)
{
    propertyform::setEnabled(checked, {ui->checkBox_Idx, ui->checkBox_Interval, ui->checkBox_DateTime,
                                       ui->checkBox_Pct, ui->checkBox_Text});
}

// Serves both the average and the sum button. Switching between them calls it with false and then
// true, so the two boxes end up enabled.
void RptItemDialog::slot_isReelListCalcs(bool checked)
{
    propertyform::setEnabled(checked, {ui->checkBox_Interval, ui->checkBox_Pct});
}

// Found by its name, which must stay on_, the object name of the box, and _clicked.
void RptItemDialog::on_checkBox_Idx_clicked(bool checked)
{
    specialTypeClicked(checked, ui->checkBox_Idx);
}

void RptItemDialog::on_checkBox_Interval_clicked(bool checked)
{
    specialTypeClicked(checked, ui->checkBox_Interval);
}

void RptItemDialog::on_checkBox_DateTime_clicked(bool checked)
{
    specialTypeClicked(checked, ui->checkBox_DateTime);
}

void RptItemDialog::on_checkBox_Pct_clicked(bool checked)
{
    specialTypeClicked(checked, ui->checkBox_Pct);
}

void RptItemDialog::on_checkBox_Text_clicked(bool checked)
{
    specialTypeClicked(checked, ui->checkBox_Text);
}

// Unticking returns early, so having no special type is possible. Clearing the other boxes with
// setChecked does not emit clicked, so these slots do not call each other in turn.
void RptItemDialog::specialTypeClicked(bool checked, QObject *box)
{
    if (!checked)
        return;
    for (QCheckBox *c : {ui->checkBox_Idx, ui->checkBox_Interval, ui->checkBox_DateTime, ui->checkBox_Pct,
                         ui->checkBox_Text}) {
        if (c != box)
            c->setChecked(false);
    }
}
