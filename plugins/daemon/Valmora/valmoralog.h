#pragma once
#include <QLoggingCategory>

// The category of the valve links, groups and plugin: "tarn.valmora".
Q_DECLARE_LOGGING_CATEGORY(lcValmora)
