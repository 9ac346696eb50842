#pragma once
// A serial line for tests: two pseudo-terminals joined by socat, one end for
// the code under test and one for the peer. What is written to one end is
// read at the other; baud rate, parity and the like are accepted and ignored.
//
//   tarntest::PtyPair line;
//   QVERIFY2(line.open(), qPrintable(line.errorString()));
//   plugin uses line.first(), the peer line.second()
//
// The ends are symbolic links with names of their own (serial port code takes
// lock files by port name, so parallel tests must not share names).
#include "childprocess.h"
#include "tempdir.h"

#include <QString>

namespace tarntest {

class PtyPair
{
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;

    // Starts socat and waits until both ends exist.
    bool open(int timeoutMs = 5000);
    void close();
    bool isOpen();
    QString first() const { return m_first; }
    QString second() const { return m_second; }
    QString errorString() const { return m_error; }

private:
    TempDir m_dir;
    ChildProcess m_socat;
    QString m_first;
    QString m_second;
    QString m_error;
};

} // namespace tarntest
