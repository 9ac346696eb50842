#pragma once
// Whether this process can show windows. The runtime host in service mode
// (and any program without a widget application) cannot: building a widget
// there ends the process. Plugins ask before they make a window.
#include "platform_global.h"

#include <QString>

namespace tarn {

// True when the process runs a widget application (QApplication).
PLATFORM_EXPORT bool canShowWindows();

// For a plugin asked for a window: true when it may make one. Otherwise
// writes "<who>: no window in service mode, running without it" into
// "Errors" and returns false; the caller goes on without the window.
PLATFORM_EXPORT bool windowAllowed(const QString &who);

} // namespace tarn
