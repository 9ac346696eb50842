/*
 * Lets the operator describe a value, Boolean or multi-state widget and turns the fields into
 * property text. Two static functions run a temporary dialog: the form builds the controls, the
 * constructor connects them, and a preset is loaded before the dialog is shown. The type buttons
 * then decide which fields are enabled and which entries are produced. OK looks for blank required
 * fields first and for refused values second. The entries are collected for that check and
 * collected again when the caller's text is made.
 */
#include "insertnrmlwidgetdialog.h"
#include "insertnrmlwidgetdialogform.h"
#include "propertyform.h"
#include "propertytext.h"

namespace {
constexpr int Rows = Ui_InsertNrmlWidgetDialog::Rows;
// Both names are values of btnFunction. They are written when entries are collected and compared
// when a preset is loaded, so the two sides must keep the same spelling. With radio_NotUsed
// selected the key is left out.
const QString LogicMode = QStringLiteral("btnOutLogic");
const QString EnterMode = QStringLiteral("enterable");

// Array rows count from 0 but property keys from 1: row 0 with "TextItem%1" gives TextItem1, and
// row 2 with "Bool_Cond_%1_Img" gives Bool_Cond_3_Img.
QString rowKey(const char *pattern, int row)
{
    return QString::fromLatin1(pattern).arg(row + 1);
}
} // namespace

QString InsertNrmlWidgetDialog::GetProperties(QWidget *parent)
{
    InsertNrmlWidgetDialog dialog(parent);
    // The result code of exec is not used; ok() decides whether there is text to return. Cancel
    // goes straight to reject and does not touch tok.
    dialog.exec();
    return dialog.ok() ? dialog.getProperties_All() : QString();
}

QString InsertNrmlWidgetDialog::GetPropertiesPreset(QMap<QString, QVariant> properties, QWidget *parent)
{
    InsertNrmlWidgetDialog dialog(parent);
    // Needs a newly built dialog: loading moves controls away from their starting state, but does
    // not tick the default size boxes or select radio_Value again.
    dialog.setProperties_All(properties);
    dialog.exec();
    return dialog.ok() ? dialog.getProperties_All() : QString();
}

// setupUi selects its default buttons before these connections exist, so no slot runs for them.
// The form therefore disables the matching fields itself, and a new default there needs its
// enabled state set there too.
InsertNrmlWidgetDialog::InsertNrmlWidgetDialog(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui_InsertNrmlWidgetDialog)
    , tok(false)
{
    ui->setupUi(this);
    connect(ui->pushButton_Ok, &QPushButton::clicked, this, &InsertNrmlWidgetDialog::slot_Ok);
    connect(ui->pushButton_Cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui->tagSelector, &Selector::SignalSelected, this, &InsertNrmlWidgetDialog::slot_TagSelected);
    connect(ui->radio_Value, &QRadioButton::toggled, this, &InsertNrmlWidgetDialog::slot_ValueWidget);
    connect(ui->radio_Bool, &QRadioButton::toggled, this, &InsertNrmlWidgetDialog::slot_BooleanWidget);
    connect(ui->radio_Multi, &QRadioButton::toggled, this, &InsertNrmlWidgetDialog::slot_StatesWidget);
    connect(ui->radio_btnLogic, &QRadioButton::toggled, this, &InsertNrmlWidgetDialog::slot_btnLogicChecked);
    connect(this, &InsertNrmlWidgetDialog::signal_statesSetEnable, this,
            &InsertNrmlWidgetDialog::slot_statesSetEnable);
    connect(ui->checkBox_DefaultW, &QCheckBox::toggled, this, &InsertNrmlWidgetDialog::slot_isDefaultWidth);
    connect(ui->checkBox_DefaultH, &QCheckBox::toggled, this, &InsertNrmlWidgetDialog::slot_isDefaultHeight);
}

InsertNrmlWidgetDialog::~InsertNrmlWidgetDialog()
{
    // Frees only the object holding the pointers. The controls are owned by the dialog through
    // Qt's parent links.
    delete ui;
}

QString InsertNrmlWidgetDialog::getProperties_All() const
{
    return allEntries().toString();
}

// Gives the value part alone, whichever type is selected. Shared entries such as tagname come only
// from getProperties_All.
QString InsertNrmlWidgetDialog::getProperties_Value() const
{
    return valueEntries().toString();
}

QString InsertNrmlWidgetDialog::getProperties_Bool() const
{
    return stateEntries(2).toString();
}

QString InsertNrmlWidgetDialog::getProperties_States() const
{
    return stateEntries(Rows).toString();
}

// Shared entries come first, then the part for the selected type. Each entry taken from a field
// carries its editor, which lets slot_Ok get from a refused value to a widget.
PropertyText InsertNrmlWidgetDialog::allEntries() const
{
    PropertyText t;
    t.addText(QStringLiteral("tagname"), ui->lineEdit_Tag->text(), ui->lineEdit_Tag);
    t.addNumber(QStringLiteral("DIndex"), ui->lineEdit_Index->text(), ui->lineEdit_Index);
    t.addMeasure(QStringLiteral("FontSize"), ui->lineEdit_FontSize->text(), QStringLiteral("px"),
                 ui->lineEdit_FontSize);
    t.addBare(QStringLiteral("boldFont"), ui->checkBox_Bold->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    t.addBare(QStringLiteral("borderOn"), ui->checkBox_Border->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    if (!ui->BackColor->getColorName().isEmpty())
        t.addText(QStringLiteral("BackColor"), ui->BackColor->getColorName(), ui->BackColor);
    if (!ui->TextColor->getColorName().isEmpty())
        t.addText(QStringLiteral("FontColor"), ui->TextColor->getColorName(), ui->TextColor);
    // A ticked default writes no Width key, and loading takes a missing width as the sign to leave
    // the box ticked. Unticked with 50 and px, the number and unit are passed on separately.
    if (!ui->checkBox_DefaultW->isChecked())
        t.addMeasure(QStringLiteral("Width"), ui->lineEdit_Width->text(), ui->comboBox_WUnit->currentText(),
                     ui->lineEdit_Width);
    if (!ui->checkBox_DefaultH->isChecked())
        t.addMeasure(QStringLiteral("Height"), ui->lineEdit_Height->text(), ui->comboBox_HUnit->currentText(),
                     ui->lineEdit_Height);
    if (ui->radio_Value->isChecked())
        t.append(valueEntries());
    else if (ui->radio_Bool->isChecked())
        t.append(stateEntries(2));
    else if (ui->radio_Multi->isChecked())
        t.append(stateEntries(Rows));
    return t;
}

PropertyText InsertNrmlWidgetDialog::valueEntries() const
{
    PropertyText t;
    t.addNumber(QStringLiteral("Accuracy"), ui->lineEdit_Decimal->text(), ui->lineEdit_Decimal);
    if (ui->radio_Enter->isChecked())
        t.addText(QStringLiteral("btnFunction"), EnterMode, nullptr);
    return t;
}

// One loop for each kind of key keeps the keys grouped: two rows with texts give TextItem1,
// TextItem2, TextItemLabel1, TextItemLabel2. Blank texts, colours and images are left out.
PropertyText InsertNrmlWidgetDialog::stateEntries(int rows) const
{
    PropertyText t;
    for (int r = 0; r < rows; ++r) {
        const QString value = ui->stateValue[r]->text();
        // The first two values are entered even when blank, as both state types need them. Later
        // blank rows are skipped, so the form's default values 0 to 3 give TextItem1 to TextItem4
        // for a multi-state widget.
        if (r < 2 || !value.isEmpty())
            t.addNumber(rowKey("TextItem%1", r), value, ui->stateValue[r]);
    }
    for (int r = 0; r < rows; ++r) {
        if (!ui->stateText[r]->text().isEmpty())
            t.addText(rowKey("TextItemLabel%1", r), ui->stateText[r]->text(), ui->stateText[r]);
    }
    for (int r = 0; r < rows; ++r) {
        if (!ui->stateBackClr[r]->getColorName().isEmpty())
            t.addText(rowKey("Bool_Cond_%1_BackColor", r), ui->stateBackClr[r]->getColorName(),
                      ui->stateBackClr[r]);
    }
    for (int r = 0; r < rows; ++r) {
        if (!ui->stateTextClr[r]->getColorName().isEmpty())
            t.addText(rowKey("Bool_Cond_%1_FontColor", r), ui->stateTextClr[r]->getColorName(),
                      ui->stateTextClr[r]);
    }
    for (int r = 0; r < rows; ++r) {
        if (!ui->stateImg[r]->getImgStr().isEmpty())
            t.addText(rowKey("Bool_Cond_%1_Img", r), ui->stateImg[r]->getImgStr(), ui->stateImg[r]);
    }
    // The row count limits the logic pairs as well: a Boolean widget writes at most pairs 1 and 2,
    // whatever the other fields hold.
    if (ui->radio_btnLogic->isChecked()) {
        t.addText(QStringLiteral("btnFunction"), LogicMode, nullptr);
        for (int r = 0; r < rows; ++r) {
            if (!ui->btnIfValue[r]->text().isEmpty())
                t.addNumber(rowKey("btnIfValue%1", r), ui->btnIfValue[r]->text(), ui->btnIfValue[r]);
        }
        for (int r = 0; r < rows; ++r) {
            if (!ui->btnOutValue[r]->text().isEmpty())
                t.addNumber(rowKey("btnOutValue%1", r), ui->btnOutValue[r]->text(), ui->btnOutValue[r]);
        }
        if (!ui->lineEdit_btnOutVDef->text().isEmpty())
            t.addNumber(QStringLiteral("btnOutVDft"), ui->lineEdit_btnOutVDef->text(), ui->lineEdit_btnOutVDef);
    }
    return t;
}

void InsertNrmlWidgetDialog::setProperties_All(QMap<QString, QVariant> properties)
{
    const auto text = [&properties](const char *key) {
        return PropertyText::readText(properties, QString::fromLatin1(key));
    };
    const auto flag = [&properties](const char *key) {
        return PropertyText::readBool(properties, QString::fromLatin1(key));
    };

    ui->lineEdit_Tag->setText(text("tagname"));
    ui->lineEdit_Index->setText(text("DIndex"));
    // The unit is cut off because the field holds the bare number and allEntries adds px again:
    // "12px" is shown as "12".
    ui->lineEdit_FontSize->setText(text("FontSize").remove(QStringLiteral("px")));
    ui->checkBox_Bold->setChecked(flag("boldFont"));
    ui->checkBox_Border->setChecked(flag("borderOn"));
    ui->BackColor->setColor(text("BackColor"));
    ui->TextColor->setColor(text("FontColor"));

    const QString width = text("Width");
    // Unticking runs slot_isDefaultWidth, which enables the width fields. The same is done for
    // height below.
    if (!width.isEmpty())
        ui->checkBox_DefaultW->setChecked(false);
    propertyform::fillSize(width, ui->lineEdit_Width, ui->comboBox_WUnit);
    const QString height = text("Height");
    if (!height.isEmpty())
        ui->checkBox_DefaultH->setChecked(false);
    propertyform::fillSize(height, ui->lineEdit_Height, ui->comboBox_HUnit);

    const bool logic = text("btnFunction") == LogicMode;
    // The type is not stored as such but inferred from the keys: no TextItem1 means a value
    // widget, TextItem1 without TextItem3 a Boolean one, and both a multi-state one.
    if (properties.contains(QStringLiteral("TextItem1"))) {
        fillRows(properties, 0, 1);
        if (logic) {
            // The button is still disabled here, but setChecked works regardless and its signal
            // enables the logic group. Selecting radio_Multi or radio_Bool below enables the
            // button itself.
            ui->radio_btnLogic->setChecked(true);
            fillLogicRows(properties, 0, 1);
            ui->lineEdit_btnOutVDef->setText(text("btnOutVDft"));
        }
        if (properties.contains(QStringLiteral("TextItem3"))) {
            ui->radio_Multi->setChecked(true);
            fillRows(properties, 2, Rows - 1);
            if (logic)
                fillLogicRows(properties, 2, Rows - 1);
        } else {
            ui->radio_Bool->setChecked(true);
        }
    } else {
        // radio_Value needs no call, since the form starts with it selected.
        ui->lineEdit_Decimal->setText(text("Accuracy"));
        if (text("btnFunction") == EnterMode)
            ui->radio_Enter->setChecked(true);
    }
}

// Both bounds are inclusive: 0 to 1 covers the rows shared by both state types, 2 to Rows - 1 the
// multi-state extras.
void InsertNrmlWidgetDialog::fillRows(const QVariantMap &properties, int first, int last)
{
    for (int r = first; r <= last; ++r)
        ui->stateValue[r]->setText(PropertyText::readText(properties, rowKey("TextItem%1", r)));
    for (int r = first; r <= last; ++r)
        ui->stateText[r]->setText(PropertyText::readText(properties, rowKey("TextItemLabel%1", r)));
    for (int r = first; r <= last; ++r)
        ui->stateBackClr[r]->setColor(PropertyText::readText(properties, rowKey("Bool_Cond_%1_BackColor", r)));
    for (int r = first; r <= last; ++r)
        ui->stateTextClr[r]->setColor(PropertyText::readText(properties, rowKey("Bool_Cond_%1_FontColor", r)));
    for (int r = first; r <= last; ++r)
        ui->stateImg[r]->setImgStr(PropertyText::readText(properties, rowKey("Bool_Cond_%1_Img", r)));
}

void InsertNrmlWidgetDialog::fillLogicRows(const QVariantMap &properties, int first, int last)
{
    for (int r = first; r <= last; ++r)
        ui->btnIfValue[r]->setText(PropertyText::readText(properties, rowKey("btnIfValue%1", r)));
    for (int r = first; r <= last; ++r)
        ui->btnOutValue[r]->setText(PropertyText::readText(properties, rowKey("btnOutValue%1", r)));
}

QWidget *InsertNrmlWidgetDialog::firstMissingField() const
{
    if (ui->lineEdit_Tag->text().isEmpty())
        return ui->lineEdit_Tag;
    if (ui->radio_Bool->isChecked() || ui->radio_Multi->isChecked()) {
        for (int r = 0; r < 2; ++r) {
            if (ui->stateValue[r]->text().isEmpty())
                return ui->stateValue[r];
        }
    }
    // Without a third value no TextItem3 would be written, and the widget would be loaded as a
    // Boolean one next time.
    if (ui->radio_Multi->isChecked() && ui->stateValue[2]->text().isEmpty())
        return ui->stateValue[2];
    return nullptr;
}

// Blank fields are checked first, so the entries are collected only when the required fields are
// filled. A null widget means that neither check found anything.
void InsertNrmlWidgetDialog::slot_Ok()
{
    QWidget *bad = firstMissingField();
    if (!bad)
        bad = allEntries().firstRefused();
    propertyform::finishOk(this, bad, tok);
}

void InsertNrmlWidgetDialog::slot_TagSelected(QString name)
{
    ui->lineEdit_Tag->setText(name);
}

void InsertNrmlWidgetDialog::slot_ValueWidget(bool checked)
{
    // Changing the type also signals the button that was switched off; only the newly selected one
    // may set the fields.
    if (!checked)
        return;
    ui->groupBox_States->setEnabled(false);
    ui->radio_Enter->setEnabled(true);
    // Move the selection before disabling the button, as a disabled radio button stays checked.
    // This also switches off the logic group through slot_btnLogicChecked.
    if (ui->radio_btnLogic->isChecked())
        ui->radio_NotUsed->setChecked(true);
    ui->radio_btnLogic->setEnabled(false);
    propertyform::setEnabled(true, {ui->lineEdit_Decimal, ui->label_Decimal});
}

void InsertNrmlWidgetDialog::slot_BooleanWidget(bool checked)
{
    if (checked)
        chooseStateKind(false);
}

void InsertNrmlWidgetDialog::slot_StatesWidget(bool checked)
{
    if (checked)
        chooseStateKind(true);
}

void InsertNrmlWidgetDialog::chooseStateKind(bool multi)
{
    ui->groupBox_States->setEnabled(true);
    // The group is enabled as a whole first; rows disabled one by one by this signal's slot stay
    // disabled inside it.
    emit signal_statesSetEnable(multi);
    if (ui->radio_Enter->isChecked())
        ui->radio_NotUsed->setChecked(true);
    ui->radio_Enter->setEnabled(false);
    ui->radio_btnLogic->setEnabled(true);
    propertyform::setEnabled(false, {ui->lineEdit_Decimal, ui->label_Decimal});
}

void InsertNrmlWidgetDialog::slot_btnLogicChecked(bool checked)
{
    ui->groupBox_btnLogic->setEnabled(checked);
}

void InsertNrmlWidgetDialog::slot_statesSetEnable(bool enable)
{
    // Starts at the third row because the first two serve Boolean widgets too.
    for (int r = 2; r < Rows; ++r)
        propertyform::setEnabled(enable, {ui->stateValue[r], ui->stateEquals[r], ui->stateText[r],
                                          ui->stateBackClr[r], ui->stateTextClr[r], ui->stateImg[r]});
}

void InsertNrmlWidgetDialog::slot_isDefaultWidth(bool checked)
{
    propertyform::setEnabled(!checked, {ui->lineEdit_Width, ui->label_Width, ui->comboBox_WUnit});
}

void InsertNrmlWidgetDialog::slot_isDefaultHeight(bool checked)
{
    propertyform::setEnabled(!checked, {ui->lineEdit_Height, ui->label_Height, ui->comboBox_HUnit});
}
