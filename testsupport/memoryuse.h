#pragma once
// The memory this test process holds, from Linux's /proc, for tests that
// show that a stream is not buffered whole.

namespace tarntest {

// Resident set size now, in KiB (0 when unknown).
long residentKiB();
// The largest resident set size since the last resetPeakResident(), in KiB.
long peakResidentKiB();
// Starts a new peak measurement at the current resident set size.
void resetPeakResident();

} // namespace tarntest
