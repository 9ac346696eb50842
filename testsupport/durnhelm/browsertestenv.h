#pragma once
// Shared set-up of the browser's in-process tests: a throw-away settings
// folder for the project "durnhelm".
#include "definitions.h"
#include "tempdir.h"

#include <QString>

namespace browsertest {

inline void useSettingsFolder(const tarntest::TempDir &dir)
{
    Definitions::SetConfigProjectName(QStringLiteral("durnhelm"));
    Definitions::SetSettingPathName(dir.path());
}

} // namespace browsertest
