#pragma once
#include <QLoggingCategory>

// The debug log of the Modbus client plugin, "tarn.dunvale".
Q_DECLARE_LOGGING_CATEGORY(lcDunvale)
