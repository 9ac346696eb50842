#pragma once
// Termination signals of the host. The handler only records the signal and
// wakes the event loop; the quit line, the debug line and the quit of the
// event loop run in the main thread once the loop sees it.
#include <functional>
#include <vector>

// Ignores every signal of ignoreSignals, then installs the quit handler for
// every signal of quitSignals. May be called before the application object
// exists: the signals are taken up by the event loop of the application made
// next (or of the one that exists now), also those that came in between.
void catchUnixSignals(const std::vector<int> &quitSignals, const std::vector<int> &ignoreSignals);

// What a quit signal does after the quit line: by default quits the event
// loop. A host sets an action that ends its instances first (HostRuntime);
// an empty action restores the default.
void setQuitAction(std::function<void()> action);
