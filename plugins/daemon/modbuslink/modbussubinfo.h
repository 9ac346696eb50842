#pragma once
// What one "SUBSCRIPTION" entry of a "ModbusLink" file gives a block.
#include <QModbusDataUnit>
#include <QString>

// A block of the Modbus client: a range of coils, discrete inputs, input
// registers or holding registers of the device mirrored into one publication.
struct ModbusSubInfo
{
    QString tagName;  // the full publication name: prefix and "TAGNAME"
    int svrAdr = 0;   // the server (unit) address of the block's requests
    QModbusDataUnit::RegisterType regType = QModbusDataUnit::Invalid;
    int startAdr = 0; // first coil, input or register
    int length = 0;   // number of values (not of registers)
    QString datatype; // the "DATATYPE" text
    QString rw;       // the "RW" text: "R" readable, "W" writable
    bool littleEndian = false;
    bool byteSwap = false;

    bool readable() const { return rw.toUpper().contains(QLatin1Char('R')); }
    bool writable() const { return rw.toUpper().contains(QLatin1Char('W')); }
};

// A block of the Modbus server: a range of its holding registers mirrored
// both ways with one publication. Address and length are held as int so that
// a block may reach register 65535 and hold all 65536 registers.
struct ModSvrSubInfo
{
    QString tagName;  // the publication name, the "TAGNAME" text unchanged
    int startAdr = 0;
    int length = 0;
    QString datatype;
    bool littleEndian = false;
    bool byteSwap = false;
};
