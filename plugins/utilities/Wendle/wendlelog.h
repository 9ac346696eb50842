#pragma once
#include <QLoggingCategory>

// The debug log of the pulse-output plugin, "tarn.wendle".
Q_DECLARE_LOGGING_CATEGORY(lcWendle)
