#pragma once
#include <QLoggingCategory>

// The category of the S7 plugin, its device and blocks: "tarn.kerrith".
Q_DECLARE_LOGGING_CATEGORY(lcKerrith)
