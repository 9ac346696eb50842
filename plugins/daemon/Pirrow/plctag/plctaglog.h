#pragma once
#include <QLoggingCategory>

// The category of the EtherNet/IP tag layer: "tarn.plctag".
Q_DECLARE_LOGGING_CATEGORY(lcPlcTag)
