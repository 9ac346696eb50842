/*
 * Holds the widget pointers of one dialog form, so that the dialog can read and fill its fields
 * directly. The pointers have no initial value, which means setupUi has to run before the form is
 * used.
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
#include "imgselector.h"
#include "selector.h"

// Form of the value widget dialog. Rows of the state box and of the button
// logic box are also reachable by number (index 0 is row 1).
class Ui_InsertNrmlWidgetDialog
{
public:
    // Length of the row arrays in both boxes, so valid indexes are 0 to 7. Changing it resizes the
    // state rows and the button logic rows together.
    static constexpr int Rows = 8;

    QGroupBox *groupBox_Type;
    QRadioButton *radio_Value;
    QRadioButton *radio_Bool;
    QRadioButton *radio_Multi;

    QGroupBox *groupBox_Tag;
    QLineEdit *lineEdit_Tag;
    Selector *tagSelector;
    QLineEdit *lineEdit_Index;
    QLabel *label_Decimal;
    QLineEdit *lineEdit_Decimal;

    QGroupBox *groupBox_States;
    // The six state arrays run in parallel: index 2 in each of them belongs to row 3.
    QLineEdit *stateValue[Rows];
    QLabel *stateEquals[Rows];
    QLineEdit *stateText[Rows];
    ColorCombox *stateBackClr[Rows];
    ColorCombox *stateTextClr[Rows];
    ImgSelector *stateImg[Rows];

    QGroupBox *groupBox_General;
    QLineEdit *lineEdit_FontSize;
    QCheckBox *checkBox_Bold;
    QCheckBox *checkBox_Border;
    ColorCombox *BackColor;
    ColorCombox *TextColor;

    QGroupBox *groupBox_Size;
    QCheckBox *checkBox_DefaultW;
    QLabel *label_Width;
    QLineEdit *lineEdit_Width;
    QComboBox *comboBox_WUnit;
    QCheckBox *checkBox_DefaultH;
    QLabel *label_Height;
    QLineEdit *lineEdit_Height;
    QComboBox *comboBox_HUnit;

    QGroupBox *groupBox_Output;
    QRadioButton *radio_NotUsed;
    QRadioButton *radio_Enter;
    QRadioButton *radio_btnLogic;
    QGroupBox *groupBox_btnLogic;
    QLineEdit *btnIfValue[Rows];
    QLineEdit *btnOutValue[Rows];
    // One field for the whole button logic box, not one per row.
    QLineEdit *lineEdit_btnOutVDef;

    QPushButton *pushButton_Ok;
    QPushButton *pushButton_Cancel;

    void setupUi(QDialog *dialog);
};
