/*
 * Builds the widgets of the graph dialog by hand and leaves them in the state that fits a new
 * Profile graph. Small helpers create, name and preset the common widgets, and setupUi then lays
 * them out in group boxes, with the OK and Cancel row added last. The dialog connects its slots
 * only after setupUi has returned, so those slots do not react to values set here, and the enabled
 * states have to be set to match. Some list texts also end up in the property text, so they are
 * data as well as labels.
 */
#include "insertgraphdialogform.h"

#include "propertyform.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

// Returns the same pointer with its own type, so a widget can be created, named and stored in its
// typed member in one expression.
template <class T>
T *named(T *w, const char *name)
{
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

QLineEdit *lineEdit(QWidget *parent, const char *name, const QString &text = QString())
{
    return named(new QLineEdit(text, parent), name);
}

QLabel *label(QWidget *parent, const QString &text, const char *name)
{
    return named(new QLabel(text, parent), name);
}

QCheckBox *checkBox(QWidget *parent, const QString &text, const char *name, bool on = false)
{
    auto *c = named(new QCheckBox(text, parent), name);
    c->setChecked(on);
    return c;
}

QComboBox *list(QWidget *parent, const char *name, const QStringList &items, int current)
{
    auto *c = named(new QComboBox(parent), name);
    c->addItems(items);
    // The items must be in place first, because an index set on an empty list has no effect. The
    // width unit, asked for as index 1, would then start as px instead of %.
    c->setCurrentIndex(current);
    return c;
}

} // namespace

// Call this once per dialog and before using any member. The widgets are given parents, so Qt
// deletes them along with the dialog.
void Ui_InsertGraphDialog::setupUi(QDialog *dialog)
{
    dialog->setObjectName(QStringLiteral("InsertGraphDialog"));
    dialog->setWindowTitle(QStringLiteral("Widget Properties"));
    auto *outer = new QVBoxLayout(dialog);
    // The groups go on the page that scrollingPage returns, while the buttons further down go into
    // outer, which keeps them off that page.
    auto *main = new QVBoxLayout(propertyform::scrollingPage(dialog, outer));
    main->setContentsMargins(0, 0, 0, 0);
    auto *top = new QHBoxLayout;

    // Kind.
    groupBox_Type = named(new QGroupBox(QStringLiteral("Widget Type"), dialog), "groupBox_Type");
    auto *typeLayout = new QVBoxLayout(groupBox_Type);
    // Radio buttons with the same parent exclude one another, so these five must stay children of
    // groupBox_Type for one kind to be selected at a time.
    radio_Profile = named(new QRadioButton(QStringLiteral("Profile"), groupBox_Type), "radio_Profile");
    radio_CDActuator = named(new QRadioButton(QStringLiteral("CD Actuator"), groupBox_Type), "radio_CDActuator");
    radio_Trend = named(new QRadioButton(QStringLiteral("Trend"), groupBox_Type), "radio_Trend");
    radio_Colormap = named(new QRadioButton(QStringLiteral("ColorMap"), groupBox_Type), "radio_Colormap");
    radio_AvgProfile = named(new QRadioButton(QStringLiteral("Avg Profile"), groupBox_Type), "radio_AvgProfile");
    // The enabled states set further down are made for this kind. Starting with another one would
    // mean changing them too, as no slot is connected yet.
    radio_Profile->setChecked(true);
    for (QWidget *w : {radio_Profile, radio_CDActuator, radio_Trend, radio_Colormap, radio_AvgProfile})
        typeLayout->addWidget(w);
    typeLayout->addStretch();

    // Publication.
    groupBox_Tag = named(new QGroupBox(QStringLiteral("Tag Infomation"), dialog), "groupBox_Tag");
    auto *tag = new QGridLayout(groupBox_Tag);
    lineEdit_Tag = lineEdit(groupBox_Tag, "lineEdit_Tag");
    tagSelector = named(new Selector(groupBox_Tag), "tagSelector");
    lineEdit_Tag->setMinimumWidth(240);
    label_Index = label(groupBox_Tag, QStringLiteral("Index"), "label_Index");
    lineEdit_Index = lineEdit(groupBox_Tag, "lineEdit_Index", QStringLiteral("0"));
    label_Decimal = label(groupBox_Tag, QStringLiteral("Digits After The Decimal Point"), "label_Decimal");
    lineEdit_Decimal = lineEdit(groupBox_Tag, "lineEdit_Decimal", QStringLiteral("1"));
    tag->addWidget(new QLabel(QStringLiteral("Tag Name"), groupBox_Tag), 0, 0);
    tag->addWidget(lineEdit_Tag, 0, 1);
    tag->addWidget(tagSelector, 1, 0, 1, 2);
    tag->addWidget(label_Index, 2, 0);
    tag->addWidget(lineEdit_Index, 2, 1);
    tag->addWidget(label_Decimal, 3, 0);
    tag->addWidget(lineEdit_Decimal, 3, 1);
    tag->setColumnStretch(1, 1);

    // Look and size.
    auto *left = new QVBoxLayout;
    left->addWidget(groupBox_Type);
    groupBox_General = named(new QGroupBox(QStringLiteral("General"), dialog), "groupBox_General");
    auto *general = new QGridLayout(groupBox_General);
    label_FontSize = label(groupBox_General, QStringLiteral("Font Size"), "label_FontSize");
    lineEdit_FontSize = lineEdit(groupBox_General, "lineEdit_FontSize", QStringLiteral("11"));
    backColor = named(new ColorCombox(groupBox_General), "backColor");
    label_curveColor = label(groupBox_General, QStringLiteral("Curve Color"), "label_curveColor");
    curveColor = named(new ColorCombox(groupBox_General), "curveColor");
    label_autoZone = label(groupBox_General, QStringLiteral("Auto Zone"), "label_autoZone");
    autoZoneColor = named(new ColorCombox(groupBox_General), "autoZoneColor");
    general->addWidget(label_FontSize, 0, 0);
    general->addWidget(lineEdit_FontSize, 0, 1);
    general->addWidget(new QLabel(QStringLiteral("Back Color"), groupBox_General), 1, 0);
    general->addWidget(backColor, 1, 1);
    general->addWidget(label_curveColor, 2, 0);
    general->addWidget(curveColor, 2, 1);
    general->addWidget(label_autoZone, 3, 0);
    general->addWidget(autoZoneColor, 3, 1);
    // These two start disabled because only a CD actuator uses them; slot_isCDActuator enables
    // them.
    label_autoZone->setEnabled(false);
    autoZoneColor->setEnabled(false);
    left->addWidget(groupBox_General);

    groupBox_Size = named(new QGroupBox(QStringLiteral("Size"), dialog), "groupBox_Size");
    auto *size = new QGridLayout(groupBox_Size);
    // allEntries passes the chosen text on with the number, so these are stored values and not
    // just labels; translating them would change the property text.
    const QStringList units = {QStringLiteral("px"), QStringLiteral("%")};
    checkBox_Default = checkBox(groupBox_Size, QStringLiteral("Default Width (100%)"), "checkBox_Default", true);
    label_Width = label(groupBox_Size, QStringLiteral("Width"), "label_Width");
    lineEdit_Width = lineEdit(groupBox_Size, "lineEdit_Width", QStringLiteral("100"));
    comboBox_WUnit = list(groupBox_Size, "comboBox_WUnit", units, 1);
    lineEdit_Height = lineEdit(groupBox_Size, "lineEdit_Height", QStringLiteral("100"));
    comboBox_HUnit = list(groupBox_Size, "comboBox_HUnit", units, 0);
    size->addWidget(checkBox_Default, 0, 0, 1, 3);
    size->addWidget(label_Width, 1, 0);
    size->addWidget(lineEdit_Width, 1, 1);
    size->addWidget(comboBox_WUnit, 1, 2);
    size->addWidget(new QLabel(QStringLiteral("Height"), groupBox_Size), 2, 0);
    size->addWidget(lineEdit_Height, 2, 1);
    size->addWidget(comboBox_HUnit, 2, 2);
    // Does by hand what slot_isDefaultSize(true) would do, as the box was checked before that slot
    // was connected. The casts are needed because a braced list in a for loop must hold a single
    // type, and these are three different widget classes.
    for (QWidget *w : {static_cast<QWidget *>(label_Width), static_cast<QWidget *>(lineEdit_Width),
                       static_cast<QWidget *>(comboBox_WUnit)})
        w->setEnabled(false);
    left->addWidget(groupBox_Size);
    left->addStretch();
    top->addLayout(left);
    top->addWidget(groupBox_Tag, 1);

    // Graph settings.
    groupBox_Info = named(new QGroupBox(QStringLiteral("Profile/Trend/ColorMap/Actuator Info"), dialog),
                          "groupBox_Info");
    auto *info = new QGridLayout(groupBox_Info);
    lineEdit_graphName = lineEdit(groupBox_Info, "lineEdit_graphName");
    checkBox_Ignore0 = checkBox(groupBox_Info, QStringLiteral("Ignore 0's"), "checkBox_Ignore0", true);
    checkBox_Bar = checkBox(groupBox_Info, QStringLiteral("Bar Graph"), "checkBox_Bar");
    label_NumDBX = label(groupBox_Info, QStringLiteral("Number DBX"), "label_NumDBX");
    lineEdit_NumDBX = lineEdit(groupBox_Info, "lineEdit_NumDBX", QStringLiteral("200"));
    lineEdit_Span = lineEdit(groupBox_Info, "lineEdit_Span", QStringLiteral("5"));
    label_TimeSpan = label(groupBox_Info, QStringLiteral("Time Span"), "label_TimeSpan");
    lineEdit_TimeSpan = lineEdit(groupBox_Info, "lineEdit_TimeSpan", QStringLiteral("30"));
    // These texts are stored, and fillTimeSpan searches a stored span for each in turn. A new unit
    // must therefore not contain an earlier one: if "workdays" were added after "days",
    // "5workdays" would select days and leave "5work" in the field.
    combo_TimeUnit = list(groupBox_Info, "combo_TimeUnit",
                          {QStringLiteral("minutes"), QStringLiteral("hours"), QStringLiteral("days"),
                           QStringLiteral("months")},
                          0);
    checkBox_AutoScale = checkBox(groupBox_Info, QStringLiteral("Auto Scale"), "checkBox_AutoScale");
    label_Legend = label(groupBox_Info, QStringLiteral("Legend Label"), "label_Legend");
    // Choosing Trend replaces this text with "value".
    lineEdit_Legend = lineEdit(groupBox_Info, "lineEdit_Legend", QStringLiteral("dev"));
    checkBox_RvrsData = checkBox(groupBox_Info, QStringLiteral("Reverse Data"), "checkBox_RvrsData");
    checkBox_RvrsFrame = checkBox(groupBox_Info, QStringLiteral("Reverse Profile Frame"), "checkBox_RvrsFrame");
    checkBox_SpanBtn = checkBox(groupBox_Info, QStringLiteral("Span Button"), "checkBox_SpanBtn", true);
    checkBox_BarBtn = checkBox(groupBox_Info, QStringLiteral("Line/Bar Button"), "checkBox_BarBtn");
    checkBox_FreezeBtn = checkBox(groupBox_Info, QStringLiteral("Freeze Button"), "checkBox_FreezeBtn");
    checkBox_TSpanBtn = checkBox(groupBox_Info, QStringLiteral("Time Span Button"), "checkBox_TSpanBtn", true);
    label_CenterV = label(groupBox_Info, QStringLiteral("Value In The Center of Color Bar"), "label_CenterV");
    lineEdit_CenterV = lineEdit(groupBox_Info, "lineEdit_CenterV");
    label_ActurManual = label(groupBox_Info, QStringLiteral("Actuator Manual Bool   =   "), "label_ActurManual");
    // The order matters: saving writes the text, but setProperties_All selects index 0 for a
    // stored 0 and index 1 for a stored 1.
    comboBox_ActurManual = list(groupBox_Info, "comboBox_ActurManual", {QStringLiteral("0"), QStringLiteral("1")}, 0);
    label_AutoManualTag = label(groupBox_Info, QStringLiteral("Actuator Auto/Manual Tag "), "label_AutoManualTag");
    lineEdit_AutoManualTag = lineEdit(groupBox_Info, "lineEdit_AutoManualTag");
    checkBox_Contour = checkBox(groupBox_Info, QStringLiteral("contour"), "checkBox_Contour");
    label_ActSP = label(groupBox_Info, QStringLiteral("Actuator SP Tag "), "label_ActSP");
    lineEdit_ActSP = lineEdit(groupBox_Info, "lineEdit_ActSP");
    checkBox_ActuNegative = checkBox(groupBox_Info, QStringLiteral("Negative Position"), "checkBox_ActuNegative");
    label_NegativeSpan = label(groupBox_Info, QStringLiteral("Actuator Negative Span"), "label_NegativeSpan");
    lineEdit_NegativeSpan = lineEdit(groupBox_Info, "lineEdit_NegativeSpan");
    label_clrMin = label(groupBox_Info, QStringLiteral("Colormap Low limit"), "label_clrMin");
    lineEdit_clrMin = lineEdit(groupBox_Info, "lineEdit_clrMin");
    label_clrMax = label(groupBox_Info, QStringLiteral("Colormap High limit"), "label_clrMax");
    lineEdit_clrMax = lineEdit(groupBox_Info, "lineEdit_clrMax");
    checkBox_SelfRanging = checkBox(groupBox_Info, QStringLiteral("Self Ranging"), "checkBox_SelfRanging");
    checkBox_ReverseColor = checkBox(groupBox_Info, QStringLiteral("Reverse Colour"), "checkBox_ReverseColor");
    label_AvgPrfNumTag = label(groupBox_Info, QStringLiteral("Avg Profile Number Tag"), "label_AvgPrfNumTag");
    lineEdit_AvgPrfNumTag = lineEdit(groupBox_Info, "lineEdit_AvgPrfNumTag");
    label_AvgPrfNum = label(groupBox_Info, QStringLiteral("Avg Profile Num"), "label_AvgPrfNum");
    lineEdit_AvgPrfNum = lineEdit(groupBox_Info, "lineEdit_AvgPrfNum", QStringLiteral("5"));
    lineEdit_AvgPrfNum->setMaxLength(30);

    // Two columns of label and field, check boxes on rows of their own.
    int row = 0;
    // Each pair takes three grid columns for label, field and unit, and the field also covers the
    // unit's place when there is none. With col 1 the pair starts at grid column 3, so the label
    // of the colour map's high limit sits in 3 and its field in 4 and 5. row is captured by
    // reference, so each ++row moves the pairs that follow.
    const auto pair = [&](int col, QWidget *l, QWidget *f, QWidget *unit = nullptr) {
        info->addWidget(l, row, col * 3);
        info->addWidget(f, row, col * 3 + 1, 1, unit ? 1 : 2);
        if (unit)
            info->addWidget(unit, row, col * 3 + 2);
    };
    pair(0, new QLabel(QStringLiteral("Name For Graph"), groupBox_Info), lineEdit_graphName);
    pair(1, label_Legend, lineEdit_Legend);
    ++row;
    pair(0, label_NumDBX, lineEdit_NumDBX);
    pair(1, new QLabel(QStringLiteral("Span"), groupBox_Info), lineEdit_Span);
    ++row;
    pair(0, label_TimeSpan, lineEdit_TimeSpan, combo_TimeUnit);
    pair(1, label_CenterV, lineEdit_CenterV);
    ++row;
    pair(0, label_clrMin, lineEdit_clrMin);
    pair(1, label_clrMax, lineEdit_clrMax);
    ++row;
    pair(0, label_ActurManual, comboBox_ActurManual);
    pair(1, label_AutoManualTag, lineEdit_AutoManualTag);
    ++row;
    pair(0, label_ActSP, lineEdit_ActSP);
    pair(1, label_NegativeSpan, lineEdit_NegativeSpan);
    ++row;
    pair(0, label_AvgPrfNumTag, lineEdit_AvgPrfNumTag);
    pair(1, label_AvgPrfNum, lineEdit_AvgPrfNum);
    ++row;
    const QList<QCheckBox *> boxes = {checkBox_Ignore0,   checkBox_Bar,         checkBox_AutoScale,
                                      checkBox_RvrsData,  checkBox_RvrsFrame,   checkBox_SpanBtn,
                                      checkBox_BarBtn,    checkBox_FreezeBtn,   checkBox_TSpanBtn,
                                      checkBox_Contour,   checkBox_ActuNegative, checkBox_SelfRanging,
                                      checkBox_ReverseColor};
    // Three boxes share a row, each two grid columns wide, which fills the six columns that pair
    // uses. row is 7 by now, so the Freeze Button at i = 7 goes to row 9, column 2, and the last
    // box at i = 12 sits alone in row 11, column 0.
    for (int i = 0; i < boxes.size(); ++i)
        info->addWidget(boxes.at(i), row + i / 3, (i % 3) * 2, 1, 2);

    // These inputs serve kinds other than Profile, and the slots enable them when such a kind is
    // chosen. A new input of that sort has to be listed here too, or it could be used in a new
    // dialog before its kind is selected. The list type is spelled out because the widget classes
    // differ.
    for (QWidget *w : std::initializer_list<QWidget *>{
             label_TimeSpan, lineEdit_TimeSpan, combo_TimeUnit, checkBox_TSpanBtn, label_CenterV,
             lineEdit_CenterV, label_ActurManual, comboBox_ActurManual, label_AutoManualTag,
             lineEdit_AutoManualTag, checkBox_Contour, label_ActSP, lineEdit_ActSP, checkBox_ActuNegative,
             label_NegativeSpan, lineEdit_NegativeSpan, label_clrMin, lineEdit_clrMin, label_clrMax,
             lineEdit_clrMax, checkBox_SelfRanging, checkBox_ReverseColor, label_AvgPrfNumTag,
             lineEdit_AvgPrfNumTag, label_AvgPrfNum, lineEdit_AvgPrfNum})
        w->setEnabled(false);

    // main belongs to the page, so adding the layout here moves its group boxes from the dialog to
    // that page.
    main->addLayout(top);
    main->addWidget(groupBox_Info);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    pushButton_Ok = named(new QPushButton(QStringLiteral("OK"), dialog), "pushButton_Ok");
    // Push buttons in a dialog are auto-default unless told otherwise, so Enter in a text field
    // could press OK while the user is still filling in the form.
    pushButton_Ok->setAutoDefault(false);
    pushButton_Cancel = named(new QPushButton(QStringLiteral("Cancel"), dialog), "pushButton_Cancel");
    pushButton_Cancel->setAutoDefault(false);
    buttons->addWidget(pushButton_Ok);
    buttons->addWidget(pushButton_Cancel);
    outer->addLayout(buttons);

    // This connects only slots named after an object and its signal, such as
    // on_pushButton_Ok_clicked. The dialog's slots are named differently and are connected in its
    // constructor; one renamed to that pattern would be connected here as well.
    QMetaObject::connectSlotsByName(dialog);
}
