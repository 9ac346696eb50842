/*
 * Exchanges S7 jobs with a PLC over a non-blocking TCP socket, while callers see blocking calls
 * bounded by deadlines. ConnectTo opens the socket, then the ISO connection, then the S7 session,
 * which yields the PDU length. ReadArea and WriteArea need that length: they split a request into
 * chunks that fit and run one exchange for each. S7Wire builds and parses the bytes, and the code
 * here moves them. Disconnect clears the socket and the PDU length together, so after an error
 * that closes the link ConnectTo must come first again.
 */
#include "s7client.h"

#include <QElapsedTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

namespace {

// Uses the monotonic clock, so setting the system time neither stretches nor cuts a deadline. 5 s
// and 250000000 ns give 5250.
qint64 nowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Waits for events on fd until the deadline; 1 ready, 0 time-out, -1 failure.
int waitFor(int fd, short events, qint64 deadline)
{
    for (;;) {
        const qint64 left = deadline - nowMs();
        if (left <= 0)
            return 0;
        pollfd p{fd, events, 0};
        // Sleeps at most one second per turn and then works out the rest anew, also after a
        // signal: 2500 ms left become waits of about 1000, 1000 and 500.
        const int n = ::poll(&p, 1, int(qMin<qint64>(left, 1000)));
        // An error or hang-up on the socket counts as ready too; the caller learns of it from its
        // next socket call.
        if (n > 0)
            return 1;
        if (n < 0 && errno != EINTR)
            return -1;
    }
}

// Writes the elapsed milliseconds when it goes out of scope, so every return path of the method is
// timed, early refusals included. The target must outlive it.
class Stopwatch
{
public:
    explicit Stopwatch(int *target) : m_target(target) { m_timer.start(); }
    ~Stopwatch() { *m_target = int(m_timer.elapsed()); }

private:
    int *m_target;
    QElapsedTimer m_timer;
};

} // namespace

TS7Client::TS7Client() = default;

TS7Client::~TS7Client()
{
    Disconnect();
}

int TS7Client::Disconnect()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        // Marks the descriptor as gone, so a repeated call cannot close a number the process has
        // since reused.
        m_fd = -1;
    }
    m_pduLength = 0;
    return 0;
}

// Hands the code back unchanged, after dropping the link if the code is one that closes it. After
// other codes the session stays usable for the next job.
int TS7Client::fail(int code)
{
    if (s7ClosesLink(code))
        Disconnect();
    return code;
}

quint16 TS7Client::nextReference()
{
    ++m_reference;
    // The counter wraps from 65535 to 0, which is skipped, so 0 is not used as a reference.
    if (m_reference == 0)
        m_reference = 1;
    return m_reference;
}

int TS7Client::ConnectTo(const char *RemAddress, int Rack, int Slot)
{
    Stopwatch watch(&m_execTime);
    Disconnect();
    // One deadline covers the TCP connect, the ISO connection and the S7 setup together.
    const qint64 deadline = nowMs() + ConnectTimeoutMs;
    const int rc = connectLink(RemAddress, Rack, Slot, deadline);
    // connectLink returns on errors without closing, so a half-open socket is released here.
    if (rc != 0)
        Disconnect();
    return rc;
}

int TS7Client::connectLink(const char *address, int rack, int slot, qint64 deadline)
{
    // Rack and slot share the low byte of the remote TSAP: the largest pair gives 7 * 32 + 31 =
    // 255, so it cannot spill into the high byte. Rack 1, slot 2 gives 0x0122.
    if (!address || rack < 0 || rack > 7 || slot < 0 || slot > 31)
        return errS7InvalidParams;
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(IsoTcpPort);
    if (::inet_pton(AF_INET, address, &peer.sin_addr) != 1)
        return errS7InvalidParams;

    // With a non-blocking socket, connect, send and recv return at once, and the waiting is left
    // to waitFor with its deadline.
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        return errS7ConnectRefused;
    const int one = 1;
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::connect(m_fd, reinterpret_cast<const sockaddr *>(&peer), sizeof peer) != 0) {
        if (errno != EINPROGRESS)
            return errS7ConnectRefused;
        const int ready = waitFor(m_fd, POLLOUT, deadline);
        if (ready == 0)
            return errS7ConnectTimeout;
        // Writable only means that the attempt has ended; SO_ERROR tells whether it succeeded.
        int error = 0;
        socklen_t length = sizeof error;
        if (ready < 0 || ::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
            return errS7ConnectRefused;
    }

    // ISO connection: programming-device TSAPs.
    const quint16 remoteTsap = quint16(0x0100 + rack * 0x20 + slot);
    int rc = sendAll(S7Wire::connectionRequest(0x0100, remoteTsap), deadline);
    if (rc != 0)
        return rc;
    QByteArray tpdu;
    rc = receiveTpdu(&tpdu, deadline, errS7ConnectTimeout);
    if (rc != 0)
        return rc;
    rc = S7Wire::connectionConfirm(tpdu);
    if (rc != 0)
        return rc;

    // S7 session: the PDU length.
    const quint16 reference = nextReference();
    rc = sendAll(S7Wire::dataFrame(S7Wire::setupCommunication(reference, RequestedPduLength)), deadline);
    if (rc != 0)
        return rc;
    QByteArray pdu;
    // A PDU may arrive spread over several data TPDUs, so payloads are joined until one is flagged
    // as last. The size check stops a peer that never sets the flag.
    for (bool last = false; !last;) {
        rc = receiveTpdu(&tpdu, deadline, errS7ConnectTimeout);
        if (rc != 0)
            return rc;
        QByteArray payload;
        rc = S7Wire::dataTpdu(tpdu, &payload, &last);
        if (rc != 0)
            return rc;
        pdu += payload;
        if (pdu.size() > RequestedPduLength)
            return errS7Negotiation;
    }
    S7Wire::Answer answer;
    rc = S7Wire::answer(pdu, reference, &answer);
    if (rc != 0)
        return errS7Negotiation;
    int granted = 0;
    rc = S7Wire::setupAnswer(answer, &granted);
    if (rc != 0)
        return rc;
    // A peer that grants more than was requested does not raise the limit.
    m_pduLength = qMin(granted, int(RequestedPduLength));
    return 0;
}

int TS7Client::sendAll(const QByteArray &bytes, qint64 deadline)
{
    int sent = 0;
    while (sent < bytes.size()) {
        // The kernel may take only part of the bytes, so the loop goes on from sent. MSG_NOSIGNAL
        // turns a write to a closed connection into an error instead of a SIGPIPE, which by
        // default would end the process.
        const ssize_t n = ::send(m_fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n > 0) {
            sent += int(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (waitFor(m_fd, POLLOUT, deadline) != 1)
                return errS7SendFailed;
            continue;
        }
        return errS7SendFailed;
    }
    return 0;
}

// Collects exactly size bytes, however TCP splits them. The deadline is checked only when no data
// is waiting, and timeoutCode lets connecting and exchanging report a time-out differently.
int TS7Client::receiveExact(int size, QByteArray *out, qint64 deadline, int timeoutCode)
{
    out->resize(size);
    int got = 0;
    while (got < size) {
        const ssize_t n = ::recv(m_fd, out->data() + got, size_t(size - got), 0);
        if (n > 0) {
            got += int(n);
            continue;
        }
        // Zero bytes mean that the peer has closed its side.
        if (n == 0)
            return errS7LinkClosed;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return errS7LinkClosed;
        const int ready = waitFor(m_fd, POLLIN, deadline);
        if (ready == 0)
            return timeoutCode;
        if (ready < 0)
            return errS7LinkClosed;
    }
    return 0;
}

int TS7Client::receiveTpdu(QByteArray *tpdu, qint64 deadline, int timeoutCode)
{
    QByteArray header;
    int rc = receiveExact(S7Wire::TpktHeaderSize, &header, deadline, timeoutCode);
    if (rc != 0)
        return rc;
    int length = 0;
    rc = S7Wire::tpktLength(header, &length);
    if (rc != 0)
        return rc;
    // The length in the header counts the header itself: 22 with a 4-byte header leaves 18 bytes
    // to read.
    return receiveExact(length - S7Wire::TpktHeaderSize, tpdu, deadline, timeoutCode);
}

int TS7Client::exchange(const QByteArray &job, quint16 reference, S7Wire::Answer *answer)
{
    // Each exchange has its own deadline, so a request of several chunks can take longer than
    // AnswerTimeoutMs in total.
    const qint64 deadline = nowMs() + AnswerTimeoutMs;
    int rc = sendAll(S7Wire::dataFrame(job), deadline);
    if (rc != 0)
        return fail(rc);
    QByteArray pdu;
    for (bool last = false; !last;) {
        QByteArray tpdu;
        rc = receiveTpdu(&tpdu, deadline, errS7AnswerTimeout);
        if (rc != 0)
            return fail(rc);
        QByteArray payload;
        rc = S7Wire::dataTpdu(tpdu, &payload, &last);
        if (rc != 0)
            return fail(rc);
        pdu += payload;
        if (pdu.size() > m_pduLength)
            return fail(errS7BadAnswer);
    }
    return fail(S7Wire::answer(pdu, reference, answer));
}

// The address limit is 0x1000000 / 8 = 2097152 bytes: one 2-byte element at 2097150 just fits, at
// 2097151 it is refused. This also keeps the int offsets in ReadArea and WriteArea from
// overflowing.
int TS7Client::checkItem(int area, int dbNumber, int start, int amount, int wordLen, const void *data) const
{
    if (!S7Wire::isArea(area) || amount < 1 || start < 0 || !data)
        return errS7InvalidParams;
    if (area == S7AreaDB && (dbNumber < 0 || dbNumber > 0xFFFF))
        return errS7InvalidParams;
    const int size = S7Wire::elementSize(wordLen);
    if (size == 0)
        return errS7InvalidWordLen;
    // The item's bit address has 24 bits.
    if ((qint64(start) + qint64(amount) * size) * 8 > 0x1000000)
        return errS7InvalidParams;
    return 0;
}

// Start is a byte offset, Amount counts elements, and the buffer must hold Amount times the
// element size. On failure, chunks read before the error are already in the buffer.
int TS7Client::ReadArea(int Area, int DBNumber, int Start, int Amount, int WordLen, void *pUsrData)
{
    Stopwatch watch(&m_execTime);
    if (!Connected())
        return errS7NotConnected;
    int rc = checkItem(Area, DBNumber, Start, Amount, WordLen, pUsrData);
    if (rc != 0)
        return rc;
    const int size = S7Wire::elementSize(WordLen);
    const int chunk = S7Wire::readChunkElements(m_pduLength, size);
    char *out = static_cast<char *>(pUsrData);
    for (int done = 0; done < Amount;) {
        // With a chunk of 100 and 250 two-byte elements, the jobs carry 100, 100 and 50 elements
        // at Start, Start + 200 and Start + 400.
        const int n = qMin(chunk, Amount - done);
        const quint16 reference = nextReference();
        S7Wire::Answer answer;
        rc = exchange(S7Wire::readVar(reference, Area, DBNumber, Start + done * size, n, WordLen), reference, &answer);
        if (rc == 0)
            rc = fail(S7Wire::readAnswer(answer, n * size, out + qint64(done) * size));
        if (rc != 0)
            return rc;
        done += n;
    }
    return 0;
}

// The chunks are separate jobs, so a failure midway leaves the earlier ones written in the PLC.
int TS7Client::WriteArea(int Area, int DBNumber, int Start, int Amount, int WordLen, void *pUsrData)
{
    Stopwatch watch(&m_execTime);
    if (!Connected())
        return errS7NotConnected;
    int rc = checkItem(Area, DBNumber, Start, Amount, WordLen, pUsrData);
    if (rc != 0)
        return rc;
    const int size = S7Wire::elementSize(WordLen);
    const int chunk = S7Wire::writeChunkElements(m_pduLength, size);
    const char *in = static_cast<const char *>(pUsrData);
    for (int done = 0; done < Amount;) {
        const int n = qMin(chunk, Amount - done);
        const quint16 reference = nextReference();
        const QByteArray data(in + qint64(done) * size, n * size);
        S7Wire::Answer answer;
        rc = exchange(S7Wire::writeVar(reference, Area, DBNumber, Start + done * size, n, WordLen, data), reference,
                      &answer);
        // The exchange can succeed while the PLC refuses the item, so the answer's own result is
        // checked before the next chunk goes out.
        if (rc == 0)
            rc = fail(S7Wire::writeAnswer(answer));
        if (rc != 0)
            return rc;
        done += n;
    }
    return 0;
}
