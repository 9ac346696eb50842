#pragma once
// Waiting on Qt signals with a time limit, for tests.
#include <QSignalSpy>
#include <functional>

namespace tarntest {

// Spins the event loop until spy holds at least count emissions or timeoutMs
// passes. Returns true when the count was reached.
bool waitForCount(QSignalSpy &spy, int count, int timeoutMs = 5000);

// Spins the event loop until predicate() is true or timeoutMs passes.
bool waitUntil(const std::function<bool()> &predicate, int timeoutMs = 5000);

// Runs the event loop for ms milliseconds, to let queued work settle and to
// show that nothing further arrives.
void settle(int ms = 50);

} // namespace tarntest
