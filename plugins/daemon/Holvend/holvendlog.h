#pragma once
#include <QLoggingCategory>

// The debug log of the Modbus server plugin, "tarn.holvend".
Q_DECLARE_LOGGING_CATEGORY(lcHolvend)
