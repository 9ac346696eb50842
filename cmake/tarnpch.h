// The precompiled header of the project's programs, libraries and plugins:
// Qt's core module, which nearly every source parses, and for programs that
// can reach it the core of the test library. A target that cannot take the
// precompiled form compiles this text instead, with its own include paths.
#include <QtCore/QtCore>
#if __has_include(<QtTest/qtestcase.h>)
#include <QtTest/qtestcase.h>
#include <QtTest/qsignalspy.h>
#endif
