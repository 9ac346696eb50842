#pragma once
// The source position a text of the trend store names: the file's name
// without the folders of the machine that built it ("sqlbase.cpp"), then the
// line, as the callers write it.
#include <QString>

namespace tarn {

// The part of a path after its last '/'.
constexpr const char *sourceFileName(const char *path)
{
    const char *name = path;
    for (const char *p = path; *p != '\0'; ++p) {
        if (*p == '/')
            name = p + 1;
    }
    return name;
}

} // namespace tarn

// The name of the source file it stands in, as a QString.
#define TARN_SOURCE_FILE (QString::fromLatin1(tarn::sourceFileName(__FILE__)))
