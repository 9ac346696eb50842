#pragma once
#include <QLoggingCategory>

// The category of the Allen-Bradley plugin: "tarn.pirrow".
Q_DECLARE_LOGGING_CATEGORY(lcPirrow)
