/*
 * Gathers the controls of the graph element dialog in one plain class of public pointers, so that
 * the dialog's code can reach them by name. The pointers are grouped by the group box they follow,
 * and setupUi takes the dialog that the form is for. The class is neither a widget nor a QObject,
 * and it declares no destructor, so deleting a form object does not by itself delete the controls.
 */
#pragma once
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "colorcombox.h"
#include "selector.h"

// Form of the graph element dialog.
class Ui_InsertGraphDialog
{
public:
    QGroupBox *groupBox_Type;
    QRadioButton *radio_Profile;
    QRadioButton *radio_CDActuator;
    QRadioButton *radio_Trend;
    QRadioButton *radio_Colormap;
    QRadioButton *radio_AvgProfile;

    QGroupBox *groupBox_Tag;
    QLineEdit *lineEdit_Tag;
    Selector *tagSelector;
    QLabel *label_Index;
    QLineEdit *lineEdit_Index;
    QLabel *label_Decimal;
    QLineEdit *lineEdit_Decimal;

    QGroupBox *groupBox_General;
    QLabel *label_FontSize;
    QLineEdit *lineEdit_FontSize;
    ColorCombox *backColor;
    QLabel *label_curveColor;
    ColorCombox *curveColor;
    QLabel *label_autoZone;
    ColorCombox *autoZoneColor;

    QGroupBox *groupBox_Size;
    QCheckBox *checkBox_Default;
    QLabel *label_Width;
    QLineEdit *lineEdit_Width;
    QComboBox *comboBox_WUnit;
    // Height has no label pointer of its own, so code working through the form can enable or
    // disable the width label but not one for height.
    QLineEdit *lineEdit_Height;
    QComboBox *comboBox_HUnit;

    QGroupBox *groupBox_Info;
    QLineEdit *lineEdit_graphName;
    QCheckBox *checkBox_Ignore0;
    QCheckBox *checkBox_Bar;
    QLabel *label_NumDBX;
    QLineEdit *lineEdit_NumDBX;
    QLineEdit *lineEdit_Span;
    QLabel *label_TimeSpan;
    QLineEdit *lineEdit_TimeSpan;
    QComboBox *combo_TimeUnit;
    QCheckBox *checkBox_AutoScale;
    QLabel *label_Legend;
    QLineEdit *lineEdit_Legend;
    QCheckBox *checkBox_RvrsData;
    QCheckBox *checkBox_RvrsFrame;
    QCheckBox *checkBox_SpanBtn;
    QCheckBox *checkBox_BarBtn;
    QCheckBox *checkBox_FreezeBtn;
    QCheckBox *checkBox_TSpanBtn;
    QLabel *label_CenterV;
    QLineEdit *lineEdit_CenterV;
    QLabel *label_ActurManual;
    QComboBox *comboBox_ActurManual;
    QLabel *label_AutoManualTag;
    QLineEdit *lineEdit_AutoManualTag;
    QCheckBox *checkBox_Contour;
    QLabel *label_ActSP;
    QLineEdit *lineEdit_ActSP;
    QCheckBox *checkBox_ActuNegative;
    QLabel *label_NegativeSpan;
    QLineEdit *lineEdit_NegativeSpan;
    QLabel *label_clrMin;
    QLineEdit *lineEdit_clrMin;
    QLabel *label_clrMax;
    QLineEdit *lineEdit_clrMax;
    QCheckBox *checkBox_SelfRanging;
    QCheckBox *checkBox_ReverseColor;
    QLabel *label_AvgPrfNumTag;
    QLineEdit *lineEdit_AvgPrfNumTag;
    QLabel *label_AvgPrfNum;
    QLineEdit *lineEdit_AvgPrfNum;

    QPushButton *pushButton_Ok;
    QPushButton *pushButton_Cancel;

    // Must run before a pointer above is used: the class has no constructor or default
    // initialisers, so a form made with plain new starts with indeterminate pointers.
    void setupUi(QDialog *dialog);
};
