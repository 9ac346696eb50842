#pragma once
// TS7Client: a client of one S7 PLC over ISO-on-TCP (TCP port 102), the
// subset a device plugin needs: connect as a programming device (local TSAP
// 0x0100, remote TSAP 0x0100 + rack x 0x20 + slot), negotiate the PDU length,
// read and write one area item of any size, split into PDU-sized requests.
// The bytes are made and checked by S7Wire (s7wire.h); result codes, time-outs
// and the subset are described in docs/s7-client.md.
//
//   TS7Client client;
//   if (client.ConnectTo("127.0.0.1", 0, 2) == 0) {
//       quint8 buffer[16];
//       int rc = client.ReadArea(S7AreaDB, 1, 0, 16, S7WLByte, buffer);
//   }
//
// Every call blocks its caller until it is done or its time-out passes:
// ConnectTo at most ConnectTimeoutMs in all, each answer of ReadArea and
// WriteArea at most AnswerTimeoutMs. A failure that leaves the stream in
// doubt (s7ClosesLink()) closes the link: Connected() turns false and later
// calls fail at once with errS7NotConnected until the next ConnectTo. An
// item the PLC refuses (a missing data block, an address out of range)
// returns its code with the link standing.
//
// Runs: in the thread that calls it; one thread at a time (callers that share
// a client serialise their calls). No event loop is needed or run.
#include "s7wire.h"

#include <QByteArray>

class TS7Client
{
public:
    static constexpr int IsoTcpPort = 102;
    static constexpr int ConnectTimeoutMs = 1000;
    static constexpr int AnswerTimeoutMs = 3000;
    // The PDU length asked for in the setup communication.
    static constexpr int RequestedPduLength = 480;

    TS7Client();
    ~TS7Client();
    TS7Client(const TS7Client &) = delete;
    TS7Client &operator=(const TS7Client &) = delete;

    // Connects to the PLC at a dotted IPv4 address (Latin-1 text); a link
    // that stands is closed first. 0 when the link stands.
    int ConnectTo(const char *RemAddress, int Rack, int Slot);
    // Closes the link; harmless when there is none. Always 0.
    int Disconnect();
    // Whether the link stands (as far as the last call found).
    bool Connected() const { return m_fd >= 0; }
    // Milliseconds the last ConnectTo, ReadArea or WriteArea took.
    int ExecTime() const { return m_execTime; }
    // The negotiated PDU length (0 without a link).
    int PDULength() const { return m_pduLength; }

    // Reads Amount elements of WordLen from Start (a byte offset) of Area
    // (DBNumber for S7AreaDB) into pUsrData, which takes Amount x the
    // element size bytes; nothing more is ever written there, and on failure
    // its content is undefined. 0 on success.
    int ReadArea(int Area, int DBNumber, int Start, int Amount, int WordLen, void *pUsrData);
    // Writes Amount elements of WordLen from pUsrData. 0 on success; on a
    // failure the requests sent before it have been written.
    int WriteArea(int Area, int DBNumber, int Start, int Amount, int WordLen, void *pUsrData);

private:
    int connectLink(const char *address, int rack, int slot, qint64 deadline);
    int checkItem(int area, int dbNumber, int start, int amount, int wordLen, const void *data) const;
    // Sends one S7 job and takes in its answer (all data TPDUs of it).
    int exchange(const QByteArray &job, quint16 reference, S7Wire::Answer *answer);
    int sendAll(const QByteArray &bytes, qint64 deadline);
    int receiveExact(int size, QByteArray *out, qint64 deadline, int timeoutCode);
    int receiveTpdu(QByteArray *tpdu, qint64 deadline, int timeoutCode);
    // Closes the link when the code says so; returns the code.
    int fail(int code);
    quint16 nextReference();

    int m_fd = -1;
    int m_pduLength = 0;
    int m_execTime = 0;
    quint16 m_reference = 0;
};
