#pragma once
#include <QLoggingCategory>

// The category of the MIS reel-report plugin: "tarn.orlend".
Q_DECLARE_LOGGING_CATEGORY(lcOrlend)
