/*
 * Builds the widgets of the report item dialog, names them and lays them out in two columns inside
 * a scrolling page, with the button row below it. The form starts with no type chosen and with the
 * colour map box and the special types disabled; the dialog enables what fits once a radio button
 * is checked. Object names matter here, since the last step connects the dialog's slots by them.
 */
#include "rptitemdialogform.h"
#include "propertyform.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

// Names a widget and returns it with its own type, so that creating, naming and storing it fit in
// one statement.
template <class T>
T *named(T *w, const char *name)
{
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

} // namespace

// Meant to run once on a new dialog, before its widgets are used, because it installs the dialog's
// top layout.
void Ui_RptItemDialog::setupUi(QDialog *dialog)
{
    dialog->setObjectName(QStringLiteral("RptItemDialog"));
    dialog->setWindowTitle(QStringLiteral("Report Widget Properties"));
    auto *outer = new QVBoxLayout(dialog);
    // scrollingPage has already put the scroll area into outer, so whatever is added to outer
    // later stands below it and does not scroll.
    auto *main = new QHBoxLayout(propertyform::scrollingPage(dialog, outer));
    // The outer layout already keeps a margin around the page.
    main->setContentsMargins(0, 0, 0, 0);

    groupBox_Tag = named(new QGroupBox(QStringLiteral("Tag Infomation"), dialog), "groupBox_Tag");
    auto *tag = new QGridLayout(groupBox_Tag);
    lineEdit_tag = named(new QLineEdit(groupBox_Tag), "lineEdit_tag");
    lineEdit_tag->setMinimumWidth(200);
    tagSelector = named(new Selector(groupBox_Tag), "tagSelector");
    // The preset stays in place when a colour map is loaded, as setProperties then leaves this
    // field alone.
    lineEdit_Decimal = named(new QLineEdit(QStringLiteral("2"), groupBox_Tag), "lineEdit_Decimal");
    tag->addWidget(new QLabel(QStringLiteral("Tag Name"), groupBox_Tag), 0, 0);
    tag->addWidget(lineEdit_tag, 0, 1);
    tag->addWidget(new QLabel(QStringLiteral("Tag Selector"), groupBox_Tag), 1, 0, 1, 2);
    tag->addWidget(tagSelector, 2, 0, 1, 2);
    tag->addWidget(new QLabel(QStringLiteral("Digits After The Decimal Point"), groupBox_Tag), 3, 0);
    tag->addWidget(lineEdit_Decimal, 3, 1);
    // Spare width goes to the entry field rather than to its label.
    tag->setColumnStretch(1, 1);
    main->addWidget(groupBox_Tag, 1);

    // Has no parent yet, so the boxes put into it stay children of the dialog until addLayout
    // below moves them onto the page.
    auto *right = new QVBoxLayout;
    groupBox_Type = named(new QGroupBox(QStringLiteral("Type"), dialog), "groupBox_Type");
    auto *type = new QGridLayout(groupBox_Type);
    // The five radio buttons share one parent, which makes them exclusive: checking one unchecks
    // the others.
    radio_SingleReel = named(new QRadioButton(QStringLiteral("&Single Reel"), groupBox_Type), "radio_SingleReel");
    radio_ReelListAvg = named(new QRadioButton(QStringLiteral("Reel List &Avg"), groupBox_Type), "radio_ReelListAvg");
    radio_ReelListValue =
        named(new QRadioButton(QStringLiteral("Reel List &Values"), groupBox_Type), "radio_ReelListValue");
    radio_ReelListSum = named(new QRadioButton(QStringLiteral("Reel List &Sum"), groupBox_Type), "radio_ReelListSum");
    radio_ClrMap = named(new QRadioButton(QStringLiteral("Colour Map"), groupBox_Type), "radio_ClrMap");
    label_ReelList = named(new QLabel(QStringLiteral("\"Reel List\" type only for day & shift report"), groupBox_Type),
                           "label_ReelList");
    lineEdit_Unit = named(new QLineEdit(groupBox_Type), "lineEdit_Unit");
    type->addWidget(radio_SingleReel, 0, 0);
    type->addWidget(radio_ReelListAvg, 1, 0);
    type->addWidget(radio_ReelListValue, 2, 0);
    type->addWidget(radio_ReelListSum, 3, 0);
    type->addWidget(radio_ClrMap, 4, 0);
    type->addWidget(label_ReelList, 5, 0, 1, 2);
    type->addWidget(new QLabel(QStringLiteral("Unit"), groupBox_Type), 6, 0);
    type->addWidget(lineEdit_Unit, 6, 1);
    right->addWidget(groupBox_Type);

    groupBox_ClrMap = named(new QGroupBox(QStringLiteral("Color Map"), dialog), "groupBox_ClrMap");
    auto *map = new QGridLayout(groupBox_ClrMap);
    // The presets 200 and 4 serve an item that is switched to a colour map, because setProperties
    // fills these fields only for an item that already is one. Width and height have no preset and
    // must be entered.
    lineEdit_NbrDbx = named(new QLineEdit(QStringLiteral("200"), groupBox_ClrMap), "lineEdit_NbrDbx");
    checkBox_Swap = named(new QCheckBox(QStringLiteral("Reverse Data"), groupBox_ClrMap), "checkBox_Swap");
    lineEdit_Span = named(new QLineEdit(QStringLiteral("4"), groupBox_ClrMap), "lineEdit_Span");
    checkBox_Contour = named(new QCheckBox(QStringLiteral("Contour"), groupBox_ClrMap), "checkBox_Contour");
    lineEdit_Title = named(new QLineEdit(groupBox_ClrMap), "lineEdit_Title");
    lineEdit_Width = named(new QLineEdit(groupBox_ClrMap), "lineEdit_Width");
    lineEdit_Height = named(new QLineEdit(groupBox_ClrMap), "lineEdit_Height");
    map->addWidget(new QLabel(QStringLiteral("Number DBX"), groupBox_ClrMap), 0, 0);
    map->addWidget(lineEdit_NbrDbx, 0, 1);
    map->addWidget(checkBox_Swap, 0, 2);
    map->addWidget(new QLabel(QStringLiteral("Span"), groupBox_ClrMap), 1, 0);
    map->addWidget(lineEdit_Span, 1, 1);
    map->addWidget(checkBox_Contour, 1, 2);
    map->addWidget(new QLabel(QStringLiteral("Title"), groupBox_ClrMap), 2, 0);
    map->addWidget(lineEdit_Title, 2, 1, 1, 2);
    map->addWidget(new QLabel(QStringLiteral("Width(px)"), groupBox_ClrMap), 3, 0);
    map->addWidget(lineEdit_Width, 3, 1);
    map->addWidget(new QLabel(QStringLiteral("Height(px)"), groupBox_ClrMap), 4, 0);
    map->addWidget(lineEdit_Height, 4, 1);
    // Has to be set here: toggled fires only on a change, so a radio button that was never checked
    // would not disable its box.
    groupBox_ClrMap->setEnabled(false);
    right->addWidget(groupBox_ClrMap);

    groupBox_Special = named(new QGroupBox(QStringLiteral("Special Type"), dialog), "groupBox_Special");
    auto *special = new QVBoxLayout(groupBox_Special);
    // The names of these five boxes are part of the slot names on_..._clicked. Changing one still
    // compiles, but a click on that box no longer clears the others.
    checkBox_Idx = named(new QCheckBox(QStringLiteral("Reel List Index"), groupBox_Special), "checkBox_Idx");
    checkBox_Interval = named(new QCheckBox(QStringLiteral("Interval"), groupBox_Special), "checkBox_Interval");
    checkBox_DateTime = named(new QCheckBox(QStringLiteral("DateTime"), groupBox_Special), "checkBox_DateTime");
    checkBox_Pct = named(new QCheckBox(QStringLiteral("Percentage"), groupBox_Special), "checkBox_Pct");
    checkBox_Text = named(new QCheckBox(QStringLiteral("Text"), groupBox_Special), "checkBox_Text");
    // Disabled until a type is chosen, which then enables four of them for a single reel, five for
    // list values and two for average or sum.
    for (QCheckBox *c : {checkBox_Idx, checkBox_Interval, checkBox_DateTime, checkBox_Pct, checkBox_Text}) {
        c->setEnabled(false);
        special->addWidget(c);
    }
    right->addWidget(groupBox_Special);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    pushButton_Ok = named(new QPushButton(QStringLiteral("OK"), dialog), "pushButton_Ok");
    // Buttons in a QDialog are auto-default unless told otherwise; with this off, Enter in a field
    // does not press OK.
    pushButton_Ok->setAutoDefault(false);
    pushButton_Cancel = named(new QPushButton(QStringLiteral("Cancel"), dialog), "pushButton_Cancel");
    pushButton_Cancel->setAutoDefault(false);
    buttons->addWidget(pushButton_Ok);
    buttons->addWidget(pushButton_Cancel);
    // Keeps the boxes at the top when the column is higher than they need.
    right->addStretch();
    main->addLayout(right);
    outer->addLayout(buttons);

    // Must come last, as it looks only through the children that exist and are named by now.
    QMetaObject::connectSlotsByName(dialog);
}
