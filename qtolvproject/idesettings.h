#pragma once
// Where the IDE keeps its choices: the platform's native settings store.
// IdeSettings is the IDE's own store (organisation "talvorin", application
// "qtolvproject"): the main window, the New Project dialog and the controller
// login. EditorSettings is the store that all editor windows share
// (application "qtolvproject-editor"): their position and size. Both save
// through tarn::CheckedSettings: a save that fails (a full disk) keeps the
// file as it was; a failure that nobody asked about with save() is logged.
#include "checkedsettings.h"

class IdeSettings : public tarn::CheckedSettings
{
public:
    IdeSettings();
};

class EditorSettings : public tarn::CheckedSettings
{
public:
    EditorSettings();
};

namespace idesettings {
extern const char Organisation[];
extern const char Application[];
extern const char EditorApplication[];
} // namespace idesettings
