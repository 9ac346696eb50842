#pragma once
#include <QLoggingCategory>

// The debug log of the colour instrument plugin, "tarn.brisquel".
Q_DECLARE_LOGGING_CATEGORY(lcBrisquel)
