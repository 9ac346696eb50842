#pragma once
// Where the IDE keeps its choices: the platform's native settings store.
// IdeSettings is the IDE's own store (organisation "talvorin", application
// "qtolvproject"): the main window, the New Project dialog and the controller
// login. EditorSettings is the store that all editor windows share
// (application "qtolvproject-editor"): their position and size.
#include <QSettings>

class IdeSettings : public QSettings
{
public:
    IdeSettings();
};

class EditorSettings : public QSettings
{
public:
    EditorSettings();
};

namespace idesettings {
extern const char Organisation[];
extern const char Application[];
extern const char EditorApplication[];
} // namespace idesettings
