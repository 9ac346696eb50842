/*
 * Decides from the class of the application object whether windows are possible, and turns a
 * refused window into an error report under the asking plugin's name.
 */
#include "windowsupport.h"
#include "statusreport.h"

#include <QCoreApplication>

Q_LOGGING_CATEGORY(lcWindows, "tarn.plugin.window")

namespace tarn {

bool canShowWindows()
{
    QCoreApplication *app = QCoreApplication::instance();
    return app && app->inherits("QApplication");
}

bool windowAllowed(const QString &who)
{
    if (canShowWindows())
        return true;
    reportStatus(StatusKind::Error, who + QStringLiteral(": no window in service mode, running without it"), lcWindows());
    return false;
}

} // namespace tarn
