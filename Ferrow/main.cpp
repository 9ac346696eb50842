// The scanner simulator: one window that stands in for the scanning
// equipment on the value bus. No options of its own; the arguments go to Qt.
#include "simulatormainwindow.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    int rc = 0;
    {
        SimulatorMainWindow window;
        window.show();
        rc = app.exec();
    }
    return rc;
}
