#pragma once
#include <QLoggingCategory>

// The category of the Ethernet I/O module link and plugin: "tarn.zevedadi".
Q_DECLARE_LOGGING_CATEGORY(lcZevedAdi)
