/*
 * Builds the controls of the widget dialog and gives them their starting values. Small helpers
 * create named fields, labels and unit lists; setupUi places them in group boxes on a page, from
 * type and tag through states, look and size to output control, and puts the buttons in the outer
 * layout. The starting state is that of a plain value widget: state rows, size fields and button
 * logic are disabled until the dialog's slots enable them. The pointers stored here are what the
 * dialog later reads, fills and enables.
 */
#include "insertnrmlwidgetdialogform.h"

#include "propertyform.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

// The parent owns the field. The text is the value a new element starts with, and it stays blank
// when none is given.
QLineEdit *lineEdit(QWidget *parent, const QString &name, const QString &text = QString())
{
    auto *e = new QLineEdit(text, parent);
    e->setObjectName(name);
    return e;
}

// A name is passed only for labels that are also kept as members, because they are enabled and
// disabled with their field. Plain captions stay unnamed and are reached only through their
// parent.
QLabel *label(QWidget *parent, const QString &text, const QString &name = QString())
{
    auto *l = new QLabel(text, parent);
    if (!name.isEmpty())
        l->setObjectName(name);
    return l;
}

// The item texts are more than captions: the dialog passes the current one on as the unit of a
// width or height, so renaming an item changes the property text.
QComboBox *unitList(QWidget *parent, const QString &name)
{
    auto *c = new QComboBox(parent);
    c->setObjectName(name);
    c->addItems({QStringLiteral("px"), QStringLiteral("%")});
    // Index 1 is the percent entry, so the starting 100 in a size field reads as 100%.
    c->setCurrentIndex(1);
    return c;
}

} // namespace

// Call once, before a pointer of the form is used. Buttons are checked and groups disabled by hand
// here, because the dialog connects its slots only afterwards; the two must agree on the starting
// state.
void Ui_InsertNrmlWidgetDialog::setupUi(QDialog *dialog)
{
    dialog->setObjectName(QStringLiteral("InsertNrmlWidgetDialog"));
    dialog->setWindowTitle(QStringLiteral("Widget Properties"));
    dialog->setMinimumWidth(760);
    auto *outer = new QVBoxLayout(dialog);
    // The groups go into this inner layout and the OK and Cancel row into the outer one, which
    // keeps the buttons out of the page's content.
    auto *main = new QVBoxLayout(propertyform::scrollingPage(dialog, outer));
    main->setContentsMargins(0, 0, 0, 0);

    // Kind and publication.
    auto *top = new QHBoxLayout;
    // The dialog is only the first parent. Once the layout holding a group joins the main layout,
    // Qt moves the group to the widget which that layout manages.
    groupBox_Type = new QGroupBox(QStringLiteral("Widget Type"), dialog);
    groupBox_Type->setObjectName(QStringLiteral("groupBox_Type"));
    auto *typeLayout = new QVBoxLayout(groupBox_Type);
    // Radio buttons with the same parent exclude each other. The three types share this box and
    // the output modes share another, so a choice in one does not clear the other.
    radio_Value = new QRadioButton(QStringLiteral("Value"), groupBox_Type);
    radio_Value->setObjectName(QStringLiteral("radio_Value"));
    radio_Bool = new QRadioButton(QStringLiteral("Boolean"), groupBox_Type);
    radio_Bool->setObjectName(QStringLiteral("radio_Bool"));
    radio_Multi = new QRadioButton(QStringLiteral("Multi States"), groupBox_Type);
    radio_Multi->setObjectName(QStringLiteral("radio_Multi"));
    radio_Value->setChecked(true);
    typeLayout->addWidget(radio_Value);
    typeLayout->addWidget(radio_Bool);
    typeLayout->addWidget(radio_Multi);
    typeLayout->addStretch();
    top->addWidget(groupBox_Type);

    groupBox_Tag = new QGroupBox(QStringLiteral("Tag Information"), dialog);
    groupBox_Tag->setObjectName(QStringLiteral("groupBox_Tag"));
    auto *tagLayout = new QGridLayout(groupBox_Tag);
    lineEdit_Tag = lineEdit(groupBox_Tag, QStringLiteral("lineEdit_Tag"));
    tagSelector = new Selector(groupBox_Tag);
    tagSelector->setObjectName(QStringLiteral("tagSelector"));
    tagSelector->setMinimumHeight(200);
    lineEdit_Tag->setMinimumWidth(240);
    lineEdit_Index = lineEdit(groupBox_Tag, QStringLiteral("lineEdit_Index"), QStringLiteral("0"));
    // Kept as a member because the label is disabled with its field when a state type is chosen.
    label_Decimal = label(groupBox_Tag, QStringLiteral("Digits After The Decimal Point"),
                          QStringLiteral("label_Decimal"));
    lineEdit_Decimal = lineEdit(groupBox_Tag, QStringLiteral("lineEdit_Decimal"), QStringLiteral("1"));
    tagLayout->addWidget(label(groupBox_Tag, QStringLiteral("Tag Name")), 0, 0);
    tagLayout->addWidget(lineEdit_Tag, 0, 1);
    tagLayout->addWidget(tagSelector, 1, 0, 1, 2);
    tagLayout->addWidget(label(groupBox_Tag, QStringLiteral("Index")), 2, 0);
    tagLayout->addWidget(lineEdit_Index, 2, 1);
    tagLayout->addWidget(label_Decimal, 3, 0);
    tagLayout->addWidget(lineEdit_Decimal, 3, 1);
    tagLayout->setColumnStretch(1, 1);
    top->addWidget(groupBox_Tag, 1);
    main->addLayout(top);

    // Displays of the Boolean and multi-state widgets.
    groupBox_States = new QGroupBox(QStringLiteral("Boolean / Multi States Logic Displays"), dialog);
    groupBox_States->setObjectName(QStringLiteral("groupBox_States"));
    auto *states = new QGridLayout(groupBox_States);
    const QStringList heads = {QStringLiteral("This Value"), QStringLiteral("Equals"),
                               QStringLiteral("This Text"), QStringLiteral("Back Color"),
                               QStringLiteral("Text Color"), QStringLiteral(" Image")};
    for (int c = 0; c < heads.size(); ++c)
        states->addWidget(label(groupBox_States, heads.at(c)), 0, c);
    // Starting values for the first four states only. The remaining rows start blank, and blank
    // rows after the second are not written.
    const QStringList defaults = {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2"),
                                  QStringLiteral("3")};
    for (int r = 0; r < Rows; ++r) {
        // Object names count from 1 like the property keys: index 0 gives state1_Value,
        // state1_Text and so on.
        const QString row = QStringLiteral("state%1_").arg(r + 1);
        // value(r) returns an empty string past the end of the list, so row 4 and later need no
        // special case; at(r) would be out of range there.
        stateValue[r] = lineEdit(groupBox_States, row + QStringLiteral("Value"), defaults.value(r));
        stateEquals[r] = label(groupBox_States, QStringLiteral(" ="), row + QStringLiteral("Equals"));
        stateText[r] = lineEdit(groupBox_States, row + QStringLiteral("Text"));
        stateBackClr[r] = new ColorCombox(groupBox_States);
        stateBackClr[r]->setObjectName(row + QStringLiteral("BackClr"));
        stateTextClr[r] = new ColorCombox(groupBox_States);
        stateTextClr[r]->setObjectName(row + QStringLiteral("TextClr"));
        stateImg[r] = new ImgSelector(groupBox_States);
        stateImg[r]->setObjectName(row + QStringLiteral("Img"));
        // Grid row 0 holds the headings, so state r sits one row lower.
        states->addWidget(stateValue[r], r + 1, 0);
        states->addWidget(stateEquals[r], r + 1, 1);
        states->addWidget(stateText[r], r + 1, 2);
        states->addWidget(stateBackClr[r], r + 1, 3);
        states->addWidget(stateTextClr[r], r + 1, 4);
        states->addWidget(stateImg[r], r + 1, 5);
    }
    // Placed under the last state, at Rows + 1, and stretched over all heading columns. With 8
    // states that is grid row 9.
    states->addWidget(label(groupBox_States, QStringLiteral("Note: you must empty the text If you want use image")),
                      Rows + 1, 0, 1, heads.size());
    // Disabling the box is enough while a value widget is selected. Once a state type is chosen,
    // the dialog decides separately about the rows from the third on.
    groupBox_States->setEnabled(false);
    main->addWidget(groupBox_States);

    // Look and size.
    auto *middle = new QHBoxLayout;
    groupBox_General = new QGroupBox(QStringLiteral("General"), dialog);
    groupBox_General->setObjectName(QStringLiteral("groupBox_General"));
    auto *general = new QGridLayout(groupBox_General);
    lineEdit_FontSize = lineEdit(groupBox_General, QStringLiteral("lineEdit_FontSize"), QStringLiteral("12"));
    checkBox_Bold = new QCheckBox(QStringLiteral("Bold Font"), groupBox_General);
    checkBox_Bold->setObjectName(QStringLiteral("checkBox_Bold"));
    checkBox_Border = new QCheckBox(QStringLiteral("Border On"), groupBox_General);
    checkBox_Border->setObjectName(QStringLiteral("checkBox_Border"));
    // New elements start with a border and without bold. Both settings are always written, as 1 or
    // 0.
    checkBox_Border->setChecked(true);
    BackColor = new ColorCombox(groupBox_General);
    BackColor->setObjectName(QStringLiteral("BackColor"));
    TextColor = new ColorCombox(groupBox_General);
    TextColor->setObjectName(QStringLiteral("TextColor"));
    general->addWidget(label(groupBox_General, QStringLiteral("Font Size")), 0, 0);
    general->addWidget(lineEdit_FontSize, 0, 1);
    general->addWidget(checkBox_Bold, 1, 0);
    general->addWidget(checkBox_Border, 1, 1);
    general->addWidget(label(groupBox_General, QStringLiteral("Back Color")), 2, 0);
    general->addWidget(BackColor, 2, 1);
    general->addWidget(label(groupBox_General, QStringLiteral("Text Color")), 3, 0);
    general->addWidget(TextColor, 3, 1);
    middle->addWidget(groupBox_General);

    groupBox_Size = new QGroupBox(QStringLiteral("Size"), dialog);
    groupBox_Size->setObjectName(QStringLiteral("groupBox_Size"));
    auto *size = new QGridLayout(groupBox_Size);
    checkBox_DefaultW = new QCheckBox(QStringLiteral("Default Width (95%)"), groupBox_Size);
    checkBox_DefaultW->setObjectName(QStringLiteral("checkBox_DefaultW"));
    // While this is ticked no width is written, so the 100% below takes effect only after it is
    // cleared. Height works the same way.
    checkBox_DefaultW->setChecked(true);
    label_Width = label(groupBox_Size, QStringLiteral("Width"), QStringLiteral("label_Width"));
    lineEdit_Width = lineEdit(groupBox_Size, QStringLiteral("lineEdit_Width"), QStringLiteral("100"));
    comboBox_WUnit = unitList(groupBox_Size, QStringLiteral("comboBox_WUnit"));
    checkBox_DefaultH = new QCheckBox(QStringLiteral("Default Height (97%)"), groupBox_Size);
    checkBox_DefaultH->setObjectName(QStringLiteral("checkBox_DefaultH"));
    checkBox_DefaultH->setChecked(true);
    label_Height = label(groupBox_Size, QStringLiteral("Height"), QStringLiteral("label_Height"));
    lineEdit_Height = lineEdit(groupBox_Size, QStringLiteral("lineEdit_Height"), QStringLiteral("100"));
    comboBox_HUnit = unitList(groupBox_Size, QStringLiteral("comboBox_HUnit"));
    size->addWidget(checkBox_DefaultW, 0, 0, 1, 3);
    size->addWidget(label_Width, 1, 0);
    size->addWidget(lineEdit_Width, 1, 1);
    size->addWidget(comboBox_WUnit, 1, 2);
    size->addWidget(checkBox_DefaultH, 2, 0, 1, 3);
    size->addWidget(label_Height, 3, 0);
    size->addWidget(lineEdit_Height, 3, 1);
    size->addWidget(comboBox_HUnit, 3, 2);
    // The casts give the braced list a single element type, which the loop needs to deduce it.
    // Disabling the six controls matches the two ticked default boxes, whose slots are not
    // connected yet.
    for (QWidget *w : {static_cast<QWidget *>(label_Width), static_cast<QWidget *>(lineEdit_Width),
                       static_cast<QWidget *>(comboBox_WUnit), static_cast<QWidget *>(label_Height),
                       static_cast<QWidget *>(lineEdit_Height), static_cast<QWidget *>(comboBox_HUnit)})
        w->setEnabled(false);
    middle->addWidget(groupBox_Size);
    main->addLayout(middle);

    // Writing back.
    groupBox_Output = new QGroupBox(QStringLiteral("Output Control"), dialog);
    groupBox_Output->setObjectName(QStringLiteral("groupBox_Output"));
    auto *output = new QVBoxLayout(groupBox_Output);
    auto *modes = new QHBoxLayout;
    // These three buttons are children of the group box although a nested layout places them; the
    // shared parent makes them exclusive.
    radio_NotUsed = new QRadioButton(QStringLiteral("Unenterable"), groupBox_Output);
    radio_NotUsed->setObjectName(QStringLiteral("radio_NotUsed"));
    radio_NotUsed->setChecked(true);
    radio_Enter = new QRadioButton(QStringLiteral("Enterable"), groupBox_Output);
    radio_Enter->setObjectName(QStringLiteral("radio_Enter"));
    radio_btnLogic = new QRadioButton(QStringLiteral("Using the logic below"), groupBox_Output);
    radio_btnLogic->setObjectName(QStringLiteral("radio_btnLogic"));
    // Button logic belongs to the state types, so it cannot be picked while radio_Value is
    // selected. radio_Enter is the opposite: it starts enabled and is disabled for state types.
    radio_btnLogic->setEnabled(false);
    modes->addWidget(radio_NotUsed);
    modes->addWidget(radio_Enter);
    modes->addWidget(radio_btnLogic);
    output->addLayout(modes);
    groupBox_btnLogic = new QGroupBox(groupBox_Output);
    groupBox_btnLogic->setObjectName(QStringLiteral("groupBox_btnLogic"));
    auto *logic = new QGridLayout(groupBox_btnLogic);
    logic->addWidget(label(groupBox_btnLogic, QStringLiteral("If Equals This Value")), 0, 0);
    logic->addWidget(label(groupBox_btnLogic, QStringLiteral("Out This Value")), 0, 2);
    // The first two pairs start as a toggle: a value of 0 sends 1 and a value of 1 sends 0.
    // Further pairs start blank and are written only when filled in.
    const QStringList ifDefaults = {QStringLiteral("0"), QStringLiteral("1")};
    const QStringList outDefaults = {QStringLiteral("1"), QStringLiteral("0")};
    for (int r = 0; r < Rows; ++r) {
        btnIfValue[r] = lineEdit(groupBox_btnLogic, QStringLiteral("lineEdit_btnIfV%1").arg(r + 1),
                                 ifDefaults.value(r));
        btnOutValue[r] = lineEdit(groupBox_btnLogic, QStringLiteral("lineEdit_btnOutV%1").arg(r + 1),
                                  outDefaults.value(r));
        // Pairs run down in blocks of four, each block four columns to the right of the last. Pair
        // index 5 lands in row 1 + 1 = 2 and column 4, with its equals sign in column 5 and its
        // output in column 6. Column 3 stays empty between the blocks.
        const int gridRow = 1 + r % 4;
        const int gridCol = (r / 4) * 4;
        logic->addWidget(btnIfValue[r], gridRow, gridCol);
        logic->addWidget(label(groupBox_btnLogic, QStringLiteral("=")), gridRow, gridCol + 1);
        logic->addWidget(btnOutValue[r], gridRow, gridCol + 2);
    }
    lineEdit_btnOutVDef = lineEdit(groupBox_btnLogic, QStringLiteral("lineEdit_btnOutVDef"), QStringLiteral("1"));
    // Row 5 is the first one free below the heading and the four pair rows, so it must move if a
    // block gets longer.
    logic->addWidget(label(groupBox_btnLogic, QStringLiteral("Default Button Out Value")), 5, 0, 1, 2);
    logic->addWidget(lineEdit_btnOutVDef, 5, 2);
    // Matches radio_btnLogic starting unchecked; the dialog enables the box whenever that button
    // is checked.
    groupBox_btnLogic->setEnabled(false);
    output->addWidget(groupBox_btnLogic);
    main->addWidget(groupBox_Output);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    pushButton_Ok = new QPushButton(QStringLiteral("OK"), dialog);
    pushButton_Ok->setObjectName(QStringLiteral("pushButton_Ok"));
    // Push buttons in a dialog are auto-default unless told otherwise, and Enter in a text field
    // could then press this one and close the dialog halfway through editing.
    pushButton_Ok->setAutoDefault(false);
    pushButton_Cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    pushButton_Cancel->setObjectName(QStringLiteral("pushButton_Cancel"));
    pushButton_Cancel->setAutoDefault(false);
    buttons->addWidget(pushButton_Ok);
    buttons->addWidget(pushButton_Cancel);
    outer->addLayout(buttons);

    // Connects by object name only slots called on_name_signal. The slots of this dialog are named
    // differently, so its own connect calls do the wiring.
    QMetaObject::connectSlotsByName(dialog);
}
