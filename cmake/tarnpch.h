// The precompiled header of the project's programs: Qt's core module, which
// nearly every test parses through <QtTest> anyway, and the core of the test
// library where a program can reach it. A target that cannot take the
// precompiled form compiles this text instead, with its own include paths.
#include <QtCore/QtCore>
#if __has_include(<QtTest/qtestcase.h>)
#include <QtTest/qtestcase.h>
#include <QtTest/qsignalspy.h>
#endif
