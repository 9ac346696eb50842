/*
 * Shows the main window and runs the event loop until exit.
 */
#include "tolvmainwindow.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    TolvMainWindow window;
    window.show();
    return app.exec();
}
