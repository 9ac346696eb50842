#pragma once
// The settings of one DMM-32 PC/104 acquisition board kept as a Resident
// table: hardware, analog input, and the three digital ports A, B and C.
#include "resident.h"

class DMMSetupDbase : public Resident
{
    Q_OBJECT
public:
    explicit DMMSetupDbase(QObject *parent = nullptr);
    // Loads filename when it is readable and rewrites it at once; does not
    // build the factory rows.
    DMMSetupDbase(QString filename, QObject *parent);

    // Replaces the file FileName by the factory table (rows under other keys
    // stay in the table).
    virtual bool BuildDataBase(QString FileName);

    QVariant getPrefix();
    QVariant getDmm32Port();
    QVariant getDmmIrq();
    QVariant getScanRate();
    QVariant getADCScanRate();
    QVariant getAdcGain();
    QVariant get5_10();
    QVariant getADC_BP();

    // Value 0 of a port settings row such as "3 APORT Settings" names an output.
    bool isPortOutput(QString key);
    // Line index (1 to 8) of a port settings row is inverted: its text does
    // not contain "DIRECT". A missing value counts as inverted.
    bool isInverted(QString key, int index);
};
