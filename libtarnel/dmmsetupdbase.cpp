/*
 * Builds the factory table of the board's settings and reads single values back by row key and
 * position. Header rows hold the captions and settings rows the values at the same positions, so
 * the getters depend on the order in which BuildDataBase lists them. Loading, locking and saving
 * are left to Resident, where a written row also triggers a store of the file.
 */
#include "dmmsetupdbase.h"

#include <QFile>
#include <QFileInfo>

namespace {

const QString HwSettings = QStringLiteral("1 HW Settings");
const QString AdcSettings = QStringLiteral("2 ADC Settings");

// Makes a row of nine values: the port's own text at index 0 and the same line text at indexes 1
// to 8, which is why line numbers start at 1.
ZentList eightTimes(const QString &first, const QString &line)
{
    ZentList row{first};
    for (int i = 0; i < 8; ++i)
        row.append(line);
    return row;
}

} // namespace

DMMSetupDbase::DMMSetupDbase(QObject *parent) : Resident(parent)
{
}

DMMSetupDbase::DMMSetupDbase(QString filename, QObject *parent) : Resident(filename, parent)
{
    // The base constructor has already loaded the file; this call loads it again and also marks
    // the table for storing, which causes the rewrite.
    SetFileName(filename);
}

bool DMMSetupDbase::BuildDataBase(QString FileName)
{
    // The old file has to go before SetFileName, which would otherwise load its rows into the
    // table again.
    if (QFileInfo(FileName).isReadable())
        QFile::remove(FileName);
    SetFileName(FileName);

    const QString invertDirect = QStringLiteral("Invert Direct ");
    const QString input = QStringLiteral("Input");
    const QString direct = QStringLiteral("Direct");
    WriteHeaders({QStringLiteral("Keys")});
    WriteValues(QStringLiteral("1 HW Headers"),
                ZentList{QStringLiteral("Prefix"), QStringLiteral("IO Address"), QStringLiteral("IRQ"),
                         QStringLiteral("Scanner mil sec")});
    // The order is fixed by the getters: prefix 0, IO address 1, IRQ 2, scan time 3. The address
    // is text, while the last two are numbers.
    WriteValues(HwSettings, ZentList{QStringLiteral("dmm1"), QStringLiteral("300"), 5, 10});
    WriteValues(QStringLiteral("2 ADC Headers"),
                ZentList{QStringLiteral("ADC Scan Speed micro sec"), QStringLiteral("ADC Gain"),
                         QStringLiteral("ADC 5/10 V"), QStringLiteral("ADC 0=bip 1=unp")});
    // Read back by position: scan speed 1, gain 0, range 10, polarity 0.
    WriteValues(AdcSettings, ZentList{1, 0, 10, 0});
    WriteValues(QStringLiteral("3 APORT Headers"),
                eightTimes(QStringLiteral("CIO APORT Input Output"), invertDirect));
    WriteValues(QStringLiteral("3 BPORT Headers"),
                eightTimes(QStringLiteral("CIO BPORT  Input Output"), invertDirect));
    WriteValues(QStringLiteral("3 CPORT Headers"),
                eightTimes(QStringLiteral("CIO CPORT Input Output"), invertDirect));
    // "Input" at index 0 makes isPortOutput false, and "Direct" on the eight lines makes
    // isInverted false for each of them.
    WriteValues(QStringLiteral("3 APORT Settings"), eightTimes(input, direct));
    WriteValues(QStringLiteral("3 BPORT Settings"), eightTimes(input, direct));
    WriteValues(QStringLiteral("3 CPORT Settings"), eightTimes(input, direct));
    return true;
}

QVariant DMMSetupDbase::getPrefix() { return GetValue(HwSettings, 0); }
QVariant DMMSetupDbase::getDmm32Port() { return GetValue(HwSettings, 1); }
QVariant DMMSetupDbase::getDmmIrq() { return GetValue(HwSettings, 2); }
QVariant DMMSetupDbase::getScanRate() { return GetValue(HwSettings, 3); }
QVariant DMMSetupDbase::getADCScanRate() { return GetValue(AdcSettings, 0); }
QVariant DMMSetupDbase::getAdcGain() { return GetValue(AdcSettings, 1); }
QVariant DMMSetupDbase::get5_10() { return GetValue(AdcSettings, 2); }
QVariant DMMSetupDbase::getADC_BP() { return GetValue(AdcSettings, 3); }

bool DMMSetupDbase::isPortOutput(QString key)
{
    // The comparison ignores case, and a missing row gives an empty text and so false. Pass a
    // settings key: the header text "CIO APORT Input Output" would match as well.
    return GetValue(key, 0).toString().toUpper().contains(QLatin1String("OUTPUT"));
}

bool DMMSetupDbase::isInverted(QString key, int index)
{
    // Index 0 holds the port direction, so asking for it on a factory row finds "Input" and
    // returns true, which says nothing about a line.
    return !GetValue(key, index).toString().toUpper().contains(QLatin1String("DIRECT"));
}
