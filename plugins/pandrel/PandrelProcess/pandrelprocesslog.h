#pragma once
#include <QLoggingCategory>

// The log category of the external-program runner ("tarn.pandrelprocess").
Q_DECLARE_LOGGING_CATEGORY(lcPandrelProcess)
