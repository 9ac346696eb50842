#pragma once
#include <QLoggingCategory>

// The log category of the simulated QNX equipment server ("tarn.sorvik").
Q_DECLARE_LOGGING_CATEGORY(lcSorvik)
