#pragma once
#include <QtGlobal>
// The memory this test process holds, from Linux's /proc, for tests that
// show that a stream is not buffered whole.

namespace tarntest {

// Resident set size now, in KiB (0 when unknown).
long residentKiB();
// The same of another process of ours (a helper program a test started):
// now, and the largest since it started.
long residentKiB(qint64 pid);
long peakResidentKiB(qint64 pid);
// The largest resident set size since the last resetPeakResident(), in KiB.
long peakResidentKiB();
// Starts a new peak measurement at the current resident set size.
void resetPeakResident();
// Heap memory this process has allocated and not freed yet (all threads'
// arenas and mapped blocks), in KiB: unlike the resident set, it falls
// again when memory is freed. 0 where the C library does not tell.
long heapInUseKiB();
// False where the figures say nothing about the code under test: under
// AddressSanitizer, freed memory is held back in quarantine.
bool residentMeaningful();

} // namespace tarntest
