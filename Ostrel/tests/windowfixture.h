#pragma once
// The host window as the window tests open it: the settings of the whole
// test process live in one throw-away folder, and the peer links listen on a
// free port so that tests may run side by side.
#include "ostrelmainwindow.h"

#include <QSettings>
#include <QString>
#include <QVariant>

#include <memory>
#include <vector>

class Subscription;

namespace windowfixture {

// Points the settings at the test's folder (once per process) and returns
// the host's settings file.
QString settingsFile();
// A new window of the project "Ostrel".
std::unique_ptr<OstrelMainWindow> open(bool initialize = false);
// A value of the host's settings file as it is on disk now.
QVariant stored(const QString &key);
void store(const QString &key, const QVariant &value);

// Holds the names that every window subscribes, so that they are not new
// names (and rows of the ownership table) for each window of a test.
class StatusNames
{
public:
    StatusNames();
    ~StatusNames();

private:
    std::vector<std::unique_ptr<Subscription>> m_names;
};

template <class T>
T *child(OstrelMainWindow *window, const char *name)
{
    return window->findChild<T *>(QString::fromLatin1(name));
}

} // namespace windowfixture
