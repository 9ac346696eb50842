/*
 * Holds the widget pointers through which the report item dialog fills and reads its form. setupUi
 * assigns every one of them, so it must run before any is used. The widgets belong to the dialog,
 * not to this class.
 */
#pragma once
#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "selector.h"

// Form of the report item dialog.
class Ui_RptItemDialog
{
public:
    QGroupBox *groupBox_Tag;
    QLineEdit *lineEdit_tag;
    Selector *tagSelector;
    QLineEdit *lineEdit_Decimal;

    QGroupBox *groupBox_Type;
    QRadioButton *radio_SingleReel;
    QRadioButton *radio_ReelListAvg;
    QRadioButton *radio_ReelListValue;
    QRadioButton *radio_ReelListSum;
    QRadioButton *radio_ClrMap;
    QLabel *label_ReelList;
    // Stands in the type box but applies to every type: it is written whenever it is not empty.
    QLineEdit *lineEdit_Unit;

    QGroupBox *groupBox_ClrMap;
    QLineEdit *lineEdit_NbrDbx;
    QCheckBox *checkBox_Swap;
    QLineEdit *lineEdit_Span;
    QCheckBox *checkBox_Contour;
    QLineEdit *lineEdit_Title;
    QLineEdit *lineEdit_Width;
    QLineEdit *lineEdit_Height;

    QGroupBox *groupBox_Special;
    QCheckBox *checkBox_Idx;
    QCheckBox *checkBox_Interval;
    QCheckBox *checkBox_DateTime;
    QCheckBox *checkBox_Pct;
    QCheckBox *checkBox_Text;

    QPushButton *pushButton_Ok;
    QPushButton *pushButton_Cancel;

    void setupUi(QDialog *dialog);
};
