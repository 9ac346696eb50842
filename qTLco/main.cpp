// qTLco: links the intermediate files of the control-language compiler into
// one program file for the interpreter (the work is the Linker's, linker.h).
#include "linker.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    Linker linker;
    return linker.run(app.arguments().mid(1));
}
