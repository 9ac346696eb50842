/*
 * Runs a gateway session as a state machine in one thread, which does the socket work while other
 * threads hand in jobs. A submitted job is queued under the link mutex, and an eventfd wakes the
 * thread out of poll. The thread opens the session if needed and then runs the job's work, whose
 * exchanges go out as SendRRData frames and are matched to replies by sender context. Each
 * exchanger reports an effect on the link, and the thread turns that into staying up, reopening or
 * going down with back-off. The link mutex guards state, queue and timers; it is released around
 * connecting, running a job and waiting.
 */
#include "eiplink.h"
#include "eipcodec.h"
#include "plctag.h"
#include "plctaglog.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcPlcTag, "tarn.plctag")

namespace eip {

namespace {

// Atomic because link threads read it in trace while setDebugLevel may run in another thread.
std::atomic<int> g_debugLevel{0};

// Gives a poll timeout. The cast drops the fraction, so 1 is added to avoid waking just before the
// deadline: 1.7 ms left becomes 1 and returns 2. More than 60000 ms is cut to 60000, so a poll
// that times out does not prove that the deadline has passed; waitFor checks the clock again.
int msUntil(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0)
        return 0;
    return left > 60000 ? 60000 : int(left) + 1;
}

Clock::time_point after(int ms)
{
    return Clock::now() + std::chrono::milliseconds(ms);
}

} // namespace

void setDebugLevel(int level)
{
    g_debugLevel.store(level);
}

int debugLevel()
{
    return g_debugLevel.load();
}

// ---------------------------------------------------------------- Job

Job::Job(Work work, Commit commit, Clock::time_point deadline)
    : m_work(std::move(work)), m_commit(std::move(commit)), m_deadline(deadline)
{
}

// The done test and the setting of the abandoned flag happen under the same mutex that finish
// holds while it commits. So a caller that gets PLCTAG_ERR_TIMEOUT from here knows the commit has
// not run and will not run later. The job itself may still sit in the queue or be running.
int Job::wait(Clock::time_point until, QString *error)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cv.wait_until(lock, until, [this] { return m_done.load(); });
    if (!m_done.load()) {
        m_abandoned.store(true);
        if (error)
            *error = QStringLiteral("no answer in time");
        return PLCTAG_ERR_TIMEOUT;
    }
    if (error)
        *error = m_error;
    return m_status;
}

void Job::abandon()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_done.load())
        m_abandoned.store(true);
}

// The first call wins and later ones return without effect. The commit runs with the job's mutex
// held and before m_done is set, so a waiter that sees the job done also sees the committed
// result. For that reason a commit must not call wait or abandon on its own job. An abandoned job
// is still marked done, just without its commit.
void Job::finish(int status, const QString &error)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_done.load())
        return;
    if (!m_abandoned.load() && m_commit)
        m_commit(status, error);
    m_status = status;
    m_error = error;
    m_done.store(true);
    m_cv.notify_all();
}

// ---------------------------------------------------------------- Link

class Link::SocketExchanger : public Exchanger
{
public:
    SocketExchanger(Link &link, Job &job) : m_link(link), m_job(job) {}

    int exchange(const QByteArray &request, QByteArray &reply, QString *error) override;

    // What the exchange did to the link.
    enum class Effect { None, Dropped, Broken, Reregister };
    // Read by threadMain after the job's work returns; None leaves the link up even if the
    // exchange failed.
    Effect effect = Effect::None;
    QString effectReason;

private:
    int sendAll(const QByteArray &bytes, QString *error);
    int receiveFrame(QByteArray &frameOut, QString *error);
    int timeUp(QString *error, const QString &what);

    Link &m_link;
    Job &m_job;
};

// Past the deadline the gateway counts as unresponsive, and Broken makes threadMain close the
// socket and go down. Before the deadline, on an abandoned job or a closing link, the effect is
// not touched and the result is PLCTAG_ERR_ABORT.
int Link::SocketExchanger::timeUp(QString *error, const QString &what)
{
    *error = what;
    // A job abandoned before its deadline (a destroyed tag) leaves the link
    // alone: a late reply is told apart by its sender context.
    if (Clock::now() >= m_job.deadline()) {
        effect = Effect::Broken;
        effectReason = QStringLiteral("no reply in time");
        return PLCTAG_ERR_TIMEOUT;
    }
    return PLCTAG_ERR_ABORT;
}

// The socket is non-blocking, so send may take only part of the frame; sent keeps the position and
// the loop continues from there. MSG_NOSIGNAL turns a closed peer into an error code instead of a
// SIGPIPE that could end the process.
int Link::SocketExchanger::sendAll(const QByteArray &bytes, QString *error)
{
    int sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(m_link.m_socket, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n > 0) {
            sent += int(n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            const Wait w = m_link.waitFor(POLLOUT, m_job.deadline());
            // A wake-up also comes from unrelated calls such as a submit of another job, so by
            // itself it does not end the send.
            if (w == Wait::TimedOut || (w == Wait::Woken && (m_job.isAbandoned() || Clock::now() >= m_job.deadline())))
                return timeUp(error, QStringLiteral("the request could not be sent in time"));
            if (w == Wait::Woken && m_link.m_stop)
                return timeUp(error, QStringLiteral("the link is closing"));
            continue;
        }
        *error = QStringLiteral("the gateway closed the link (%1)").arg(QString::fromLocal8Bit(std::strerror(errno)));
        effect = Effect::Dropped;
        effectReason = *error;
        return PLCTAG_ERR_BAD_CONNECTION;
    }
    return PLCTAG_STATUS_OK;
}

// Takes one frame off the front of m_pending and reads more only when no whole frame is there. TCP
// keeps no frame borders: with 30 bytes pending and a first frame of 28, the 28 are returned and 2
// stay for the next call.
int Link::SocketExchanger::receiveFrame(QByteArray &frameOut, QString *error)
{
    while (true) {
        const int length = frameLength(m_link.m_pending);
        // With an impossible length the start of the next frame cannot be found, so the connection
        // is given up rather than resynchronised.
        if (length < 0) {
            *error = QStringLiteral("a reply frame announces more than %1 bytes").arg(MaxFrameData);
            effect = Effect::Broken;
            effectReason = *error;
            return PLCTAG_ERR_BAD_REPLY;
        }
        if (length > 0) {
            frameOut = m_link.m_pending.left(length);
            m_link.m_pending.remove(0, length);
            return PLCTAG_STATUS_OK;
        }
        const Wait w = m_link.waitFor(POLLIN, m_job.deadline());
        if (w == Wait::TimedOut)
            return timeUp(error, QStringLiteral("no reply in time"));
        if (w == Wait::Woken) {
            if (m_link.m_stop || m_job.isAbandoned() || Clock::now() >= m_job.deadline())
                return timeUp(error, QStringLiteral("no reply in time"));
            continue;
        }
        char buffer[4096];
        const ssize_t n = ::recv(m_link.m_socket, buffer, sizeof buffer, 0);
        if (n > 0) {
            m_link.m_pending.append(buffer, int(n));
            continue;
        }
        // Nothing was read although poll reported the socket ready; the loop goes back to waiting
        // under the same deadline.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            continue;
        *error = n == 0 ? QStringLiteral("the gateway closed the link")
                        : QStringLiteral("the link failed (%1)").arg(QString::fromLocal8Bit(std::strerror(errno)));
        effect = Effect::Dropped;
        effectReason = *error;
        return PLCTAG_ERR_BAD_CONNECTION;
    }
}

int Link::SocketExchanger::exchange(const QByteArray &request, QByteArray &reply, QString *error)
{
    QString why;
    // A number not used before on this link, which is what lets the loop below tell this reply
    // from a late one.
    const quint64 context = m_link.m_nextContext++;
    const QByteArray out = sendRRData(m_link.m_session, context, request);
    m_link.trace("send", out);
    int status = sendAll(out, &why);
    while (status == PLCTAG_STATUS_OK) {
        QByteArray in;
        status = receiveFrame(in, &why);
        if (status != PLCTAG_STATUS_OK)
            break;
        m_link.trace("recv", in);
        Header h;
        // The result is not checked because receiveFrame hands out complete frames only, which
        // hold at least the HeaderSize bytes that decoding needs.
        decodeHeader(in, h, nullptr);
        if (h.context != context) {
            // The late reply of an abandoned request, or something unasked.
            qCDebug(lcPlcTag) << "link" << m_link.gateway() << "skips a frame of command" << h.command
                              << "and context" << h.context;
            continue;
        }
        if (h.command != SendRRData) {
            why = QStringLiteral("reply of command 0x%1 to SendRRData").arg(h.command, 4, 16, QLatin1Char('0'));
            status = PLCTAG_ERR_BAD_REPLY;
            break;
        }
        if (h.status != EncapSuccess) {
            why = QStringLiteral("encapsulation status 0x%1").arg(h.status, 4, 16, QLatin1Char('0'));
            // Only this status asks for a new session; other encapsulation errors fail the job and
            // leave the link up. The job that met it is finished with PLCTAG_ERR_BAD_STATUS and is
            // not run again, since threadMain repeats a job only after Dropped.
            if (h.status == EncapInvalidSession) {
                effect = Effect::Reregister;
                effectReason = QStringLiteral("the gateway does not know the session");
            }
            status = PLCTAG_ERR_BAD_STATUS;
            break;
        }
        if (h.session != m_link.m_session) {
            why = QStringLiteral("reply for session 0x%1, ours is 0x%2")
                      .arg(h.session, 8, 16, QLatin1Char('0'))
                      .arg(m_link.m_session, 8, 16, QLatin1Char('0'));
            status = PLCTAG_ERR_BAD_REPLY;
            break;
        }
        if (!unpackRRData(in.mid(HeaderSize), reply, &why)) {
            status = PLCTAG_ERR_BAD_REPLY;
            break;
        }
        return PLCTAG_STATUS_OK;
    }
    *error = why;
    return status;
}

std::shared_ptr<Link> Link::forGateway(const QByteArray &host, quint16 port)
{
    // Kept for the life of the process (or of the library holding the layer):
    // the memory of a failed gateway must outlive the tags that failed on it.
    static std::mutex mutex;
    static std::map<QByteArray, std::shared_ptr<Link>> links;
    std::lock_guard<std::mutex> lock(mutex);
    // Host "plc" and port 44818 give "plc:44818". The text is compared as it stands, so two
    // spellings of the same host make two links with separate sessions.
    const QByteArray key = host + ':' + QByteArray::number(port);
    auto it = links.find(key);
    if (it == links.end())
        it = links.emplace(key, std::make_shared<Link>(host, port)).first;
    return it->second;
}

Link::Link(const QByteArray &host, quint16 port) : m_host(host), m_port(port)
{
    m_wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // Starts the idle times at creation; a default time point would make the link look unused for
    // long.
    m_lastCall = Clock::now();
}

Link::~Link()
{
    // The flag must be set before the wake-up, so that the woken thread sees it. The socket
    // belongs to the thread, so it is closed here only after the join.
    m_stop = true;
    wake();
    if (m_thread.joinable())
        m_thread.join();
    closeSocket(true);
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

QString Link::gateway() const
{
    return QString::fromLatin1(m_host) + QLatin1Char(':') + QString::number(m_port);
}

Link::State Link::state() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_state;
}

void Link::addUser()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_users;
    m_lastCall = Clock::now();
}

void Link::removeUser()
{
    {
        // The lock ends before wake. The wake-up makes the thread work out its waiting time again,
        // because the idle rules apply once the count is 0.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_users > 0)
            --m_users;
        m_lastCall = Clock::now();
    }
    wake();
}

void Link::wake()
{
    if (m_wakeFd < 0)
        return;
    // Adds 1 to the eventfd counter, so several calls before the thread looks merge into one
    // wake-up. The result is ignored: a full counter refuses the write, but is readable already
    // and wakes the thread anyway.
    const quint64 one = 1;
    const ssize_t n = ::write(m_wakeFd, &one, sizeof one);
    Q_UNUSED(n)
}

void Link::drainWake()
{
    quint64 count = 0;
    // One read returns the whole count and resets it, so three wakes are drained at once; the next
    // read fails with EAGAIN as the descriptor is non-blocking, which ends the loop.
    while (::read(m_wakeFd, &count, sizeof count) > 0) {
    }
}

// Needs m_mutex held. The join cannot deadlock on it: the ending thread clears m_threadRunning
// under the mutex and does not take it again. It is needed because assigning to a std::thread that
// is still joinable ends the process.
void Link::ensureThreadLocked()
{
    if (m_threadRunning || m_stop)
        return;
    if (m_thread.joinable())
        m_thread.join(); // a thread that ended while the link was idle
    m_threadRunning = true;
    m_thread = std::thread([this] { threadMain(); });
}

void Link::submit(const std::shared_ptr<Job> &job)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_lastCall = Clock::now();
    switch (m_state) {
    case State::Fresh:
        m_state = State::Opening;
        // The first job's deadline limits the whole opening, also for jobs that are queued behind
        // it meanwhile.
        m_openDeadline = job->deadline();
        m_queue.push_back(job);
        break;
    case State::Opening:
    case State::Reopening:
    case State::Up:
        m_queue.push_back(job);
        break;
    case State::Down:
        if (!m_attemptRunning && Clock::now() >= m_nextAttempt)
            m_attemptWanted = true;
        ensureThreadLocked();
        // Unlocked before finish, so the job's commit runs here without the link mutex.
        lock.unlock();
        wake();
        job->finish(PLCTAG_ERR_BAD_CONNECTION, QStringLiteral("the link to %1 is down").arg(gateway()));
        return;
    }
    ensureThreadLocked();
    lock.unlock();
    wake();
}

// Called with m_mutex held, so the commits of these jobs run under it. A commit must therefore not
// call submit, addUser, removeUser or state on the same link, which would lock the mutex a second
// time.
void Link::failQueuedLocked(int status, const QString &error)
{
    while (!m_queue.empty()) {
        std::shared_ptr<Job> job = m_queue.front();
        m_queue.pop_front();
        job->finish(status, error);
    }
}

void Link::goDownLocked(const QString &why)
{
    m_state = State::Down;
    m_nextAttempt = after(m_backoffMs);
    qCDebug(lcPlcTag).noquote() << QStringLiteral("link %1 down (%2), next attempt in %3 ms")
                                       .arg(gateway(), why)
                                       .arg(m_backoffMs);
    // Doubles the pause for the next failure: 500, 1000, 2000, 4000, then 5000 instead of 8000. A
    // successful open sets it back to FirstRetryMs. The int() makes a temporary, so qMin's
    // reference parameter does not need a definition of the constant.
    m_backoffMs = qMin(m_backoffMs * 2, int(MaxRetryMs));
}

// Waits for the socket and the wake-up descriptor together; with events 0 or no socket it waits
// for wake-ups only. Ready wins when both fire, although the wake-up is drained. Socket errors and
// hang-ups count as Ready too, and the caller's next socket call reports them.
Link::Wait Link::waitFor(short events, Clock::time_point deadline)
{
    pollfd fds[2];
    int n = 0;
    if (m_socket >= 0 && events) {
        fds[n].fd = m_socket;
        fds[n].events = events;
        fds[n].revents = 0;
        ++n;
    }
    fds[n].fd = m_wakeFd;
    fds[n].events = POLLIN;
    fds[n].revents = 0;
    const int wakeIndex = n++;
    const int timeout = msUntil(deadline);
    const int r = ::poll(fds, nfds_t(n), timeout);
    if (r < 0) // only EINTR is to be expected; anything else ends the wait
        return errno == EINTR && Clock::now() < deadline ? Wait::Woken : Wait::TimedOut;
    // With a deadline 90 s away poll runs for 60 s only; the 30 s left make this Woken, and the
    // caller waits again.
    if (r == 0)
        return Clock::now() >= deadline ? Wait::TimedOut : Wait::Woken;
    if (fds[wakeIndex].revents) {
        drainWake();
        if (wakeIndex == 0 || !fds[0].revents)
            return Wait::Woken;
    }
    return Wait::Ready;
}

int Link::open(Clock::time_point deadline, QString *error)
{
    // Also clears m_pending, so that bytes of the old connection are not read as frames of the new
    // one.
    closeSocket(false);
    addrinfo hints{};
    // Restricting the lookup to IPv4 is what makes the copy of a sockaddr_in below fit. Only the
    // first address found is tried.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    const QByteArray service = QByteArray::number(m_port);
    if (::getaddrinfo(m_host.constData(), service.constData(), &hints, &found) != 0 || !found) {
        *error = QStringLiteral("gateway %1 not found").arg(gateway());
        return PLCTAG_ERR_BAD_GATEWAY;
    }
    sockaddr_in address{};
    std::memcpy(&address, found->ai_addr, sizeof address);
    ::freeaddrinfo(found);

    // Non-blocking, so connect returns EINPROGRESS and the waiting goes through waitFor, where the
    // deadline and m_stop apply.
    m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_socket < 0) {
        *error = QStringLiteral("no socket (%1)").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return PLCTAG_ERR_NO_RESOURCES;
    }
    const int one = 1;
    ::setsockopt(m_socket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::connect(m_socket, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        if (errno != EINPROGRESS) {
            *error = QStringLiteral("connection to %1 failed (%2)").arg(gateway(), QString::fromLocal8Bit(std::strerror(errno)));
            closeSocket(false);
            return PLCTAG_ERR_BAD_GATEWAY;
        }
        while (true) {
            const Wait w = waitFor(POLLOUT, deadline);
            if (w == Wait::Ready)
                break;
            if (w == Wait::TimedOut || m_stop) {
                *error = QStringLiteral("connection to %1 not made in time").arg(gateway());
                closeSocket(false);
                return PLCTAG_ERR_TIMEOUT;
            }
        }
        // The socket becomes writable when a connection attempt fails as well; SO_ERROR tells
        // which it was.
        int soError = 0;
        socklen_t len = sizeof soError;
        ::getsockopt(m_socket, SOL_SOCKET, SO_ERROR, &soError, &len);
        if (soError != 0) {
            *error = QStringLiteral("connection to %1 failed (%2)").arg(gateway(), QString::fromLocal8Bit(std::strerror(soError)));
            closeSocket(false);
            return PLCTAG_ERR_BAD_GATEWAY;
        }
    }

    // RegisterSession, answered within the same deadline.
    const quint64 context = m_nextContext++;
    const QByteArray request = registerSession(context);
    trace("send", request);
    if (::send(m_socket, request.constData(), size_t(request.size()), MSG_NOSIGNAL) != request.size()) {
        *error = QStringLiteral("RegisterSession to %1 not sent").arg(gateway());
        closeSocket(false);
        return PLCTAG_ERR_BAD_CONNECTION;
    }
    while (true) {
        const int length = frameLength(m_pending);
        if (length < 0) {
            *error = QStringLiteral("RegisterSession reply of %1 announces too many bytes").arg(gateway());
            closeSocket(false);
            return PLCTAG_ERR_BAD_REPLY;
        }
        if (length > 0) {
            const QByteArray reply = m_pending.left(length);
            m_pending.remove(0, length);
            trace("recv", reply);
            Header h;
            decodeHeader(reply, h, nullptr);
            if (h.command != RegisterSession || h.context != context)
                continue;
            QString why;
            if (h.status != EncapSuccess) {
                *error = QStringLiteral("%1 refused the session (encapsulation status 0x%2)")
                             .arg(gateway())
                             .arg(h.status, 4, 16, QLatin1Char('0'));
                closeSocket(false);
                return PLCTAG_ERR_BAD_STATUS;
            }
            // Handle 0 is refused because m_session uses 0 for no session and closeSocket would
            // then not unregister. In that case the reply check passed and why is empty, which
            // selects the other text.
            if (!checkRegisterReply(reply.mid(HeaderSize), &why) || h.session == 0) {
                *error = QStringLiteral("RegisterSession reply of %1: %2")
                             .arg(gateway(), why.isEmpty() ? QStringLiteral("session handle 0") : why);
                closeSocket(false);
                return PLCTAG_ERR_BAD_REPLY;
            }
            m_session = h.session;
            return PLCTAG_STATUS_OK;
        }
        const Wait w = waitFor(POLLIN, deadline);
        if (w == Wait::TimedOut || m_stop) {
            *error = QStringLiteral("%1 did not answer RegisterSession in time").arg(gateway());
            closeSocket(false);
            return PLCTAG_ERR_TIMEOUT;
        }
        if (w != Wait::Ready)
            continue;
        char buffer[1024];
        const ssize_t n = ::recv(m_socket, buffer, sizeof buffer, 0);
        if (n > 0) {
            m_pending.append(buffer, int(n));
        } else if (!(n < 0 && (errno == EAGAIN || errno == EINTR))) {
            *error = QStringLiteral("%1 closed the link at RegisterSession").arg(gateway());
            closeSocket(false);
            return PLCTAG_ERR_BAD_CONNECTION;
        }
    }
}

// Does nothing without a socket, so repeated calls are harmless. The farewell is best effort:
// MSG_DONTWAIT keeps it from blocking, which matters because several callers hold m_mutex, and its
// result is ignored.
void Link::closeSocket(bool unregister)
{
    if (m_socket < 0)
        return;
    if (unregister && m_session != 0) {
        const QByteArray bye = unregisterSession(m_session, m_nextContext++);
        trace("send", bye);
        const ssize_t n = ::send(m_socket, bye.constData(), size_t(bye.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
        Q_UNUSED(n)
    }
    ::close(m_socket);
    m_socket = -1;
    m_session = 0;
    m_pending.clear();
}

void Link::trace(const char *what, const QByteArray &bytes) const
{
    if (debugLevel() >= 4)
        qCDebug(lcPlcTag).noquote() << gateway() << what << bytes.toHex(' ');
}

// Each pass handles one thing and starts over, so decisions are made on fresh state after the
// mutex was released.
void Link::threadMain()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stop) {
        const auto now = Clock::now();
        const auto sinceCall = std::chrono::duration_cast<std::chrono::milliseconds>(now - m_lastCall).count();

        // Idle rules.
        if (m_state == State::Up && m_users == 0 && m_queue.empty() && sinceCall >= IdleCloseMs) {
            closeSocket(true);
            m_state = State::Fresh;
            qCDebug(lcPlcTag).noquote() << "link" << gateway() << "closed, unused";
        }
        if (m_state == State::Down && m_users == 0 && sinceCall >= ForgetDownMs) {
            m_state = State::Fresh;
            m_backoffMs = FirstRetryMs;
        }
        // The flag is cleared under the same lock that finds the queue empty. A submit therefore
        // either queues before this test or sees no running thread and starts one, and no job is
        // left without a thread.
        if (m_state == State::Fresh && m_queue.empty()) {
            m_threadRunning = false;
            return;
        }

        // Opening and reopening: while tags use the link, or calls came lately.
        const bool wanted = m_users > 0 || m_attemptWanted || sinceCall < IdleCloseMs;
        // During a retry m_state stays Down, so jobs submitted meanwhile still fail at once
        // instead of waiting for the outcome.
        const bool retry = m_state == State::Down && now >= m_nextAttempt && wanted;
        if (m_state == State::Opening || m_state == State::Reopening || retry) {
            const auto deadline = m_state == State::Opening ? m_openDeadline : after(AttemptMs);
            m_attemptRunning = true;
            m_attemptWanted = false;
            lock.unlock();
            QString why;
            const int status = open(deadline, &why);
            lock.lock();
            m_attemptRunning = false;
            if (status == PLCTAG_STATUS_OK) {
                m_state = State::Up;
                m_backoffMs = FirstRetryMs;
                qCDebug(lcPlcTag).noquote() << QStringLiteral("link %1 up, session 0x%2")
                                                   .arg(gateway())
                                                   .arg(m_session, 8, 16, QLatin1Char('0'));
            } else {
                // Jobs that waited for the opening get its own status, for instance
                // PLCTAG_ERR_BAD_GATEWAY, instead of the general one for a link that is down.
                goDownLocked(why);
                failQueuedLocked(status, why);
            }
            continue;
        }

        // Work.
        if (m_state == State::Up && !m_queue.empty()) {
            std::shared_ptr<Job> job = m_queue.front();
            m_queue.pop_front();
            if (job->isAbandoned()) {
                job->finish(PLCTAG_ERR_ABORT, QStringLiteral("abandoned"));
                continue;
            }
            lock.unlock();
            SocketExchanger exchanger(*this, *job);
            QString why;
            const int status = job->run(exchanger, &why);
            // A repeat runs the job's whole work from its start, including exchanges that
            // succeeded before the drop, so the work must tolerate that. It is allowed once, and
            // only while the deadline has not passed and the caller still waits.
            const bool again = exchanger.effect == SocketExchanger::Effect::Dropped && !job->retried
                               && Clock::now() < job->deadline() && !job->isAbandoned();
            if (!again)
                job->finish(status, why);
            lock.lock();
            switch (exchanger.effect) {
            case SocketExchanger::Effect::None:
                break;
            case SocketExchanger::Effect::Dropped:
            case SocketExchanger::Effect::Reregister:
                // Reopened at once; the job that met a closed link runs once
                // more on the new session.
                closeSocket(exchanger.effect == SocketExchanger::Effect::Reregister);
                m_state = State::Reopening;
                qCDebug(lcPlcTag).noquote() << "link" << gateway() << "reopens:" << exchanger.effectReason;
                if (again) {
                    job->retried = true;
                    // At the front, so it keeps its place ahead of jobs queued while it ran.
                    m_queue.push_front(job);
                }
                break;
            case SocketExchanger::Effect::Broken:
                closeSocket(true);
                goDownLocked(exchanger.effectReason);
                failQueuedLocked(PLCTAG_ERR_BAD_CONNECTION,
                                 QStringLiteral("the link to %1 is down (%2)").arg(gateway(), exchanger.effectReason));
                break;
            }
            continue;
        }

        // Nothing to do: wait for a call, the socket, or the next timed rule.
        Clock::time_point until = now + std::chrono::milliseconds(IdleCloseMs);
        // The idle time counts from the last call, not from now: a last call at 3 s and
        // IdleCloseMs of 10000 end the wait at 13 s.
        if (m_state == State::Up && m_users == 0)
            until = m_lastCall + std::chrono::milliseconds(IdleCloseMs);
        if (m_state == State::Down)
            until = wanted ? m_nextAttempt : m_lastCall + std::chrono::milliseconds(ForgetDownMs);
        // Taken while the mutex is held, because m_state may not be read after the unlock. A
        // submit that slips in between unlock and poll is not missed, since its write leaves the
        // eventfd readable and poll returns at once.
        const bool watchSocket = m_state == State::Up;
        lock.unlock();
        const Wait w = waitFor(watchSocket ? POLLIN : 0, until);
        if (w == Wait::Ready && watchSocket) {
            // Idle and readable: a closed link, or stray bytes.
            char buffer[1024];
            const ssize_t n = ::recv(m_socket, buffer, sizeof buffer, 0);
            lock.lock();
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                closeSocket(false);
                // Without users or queued jobs the link becomes Fresh, and the next pass ends the
                // thread; otherwise it is reopened without back-off.
                if (m_users > 0 || !m_queue.empty()) {
                    m_state = State::Reopening;
                    qCDebug(lcPlcTag).noquote() << "link" << gateway() << "closed by the gateway, reopening";
                } else {
                    m_state = State::Fresh;
                }
            } else if (n > 0) {
                m_pending.append(buffer, int(n));
                // Whole stray frames are dropped; a reply in progress stays.
                while (true) {
                    // Ends on 0, when nothing whole is left, and on -1, which is handled after the
                    // loop.
                    const int length = frameLength(m_pending);
                    if (length <= 0)
                        break;
                    m_pending.remove(0, length);
                }
                if (frameLength(m_pending) < 0) {
                    closeSocket(true);
                    goDownLocked(QStringLiteral("a stray frame announces too many bytes"));
                }
            }
            continue;
        }
        lock.lock();
    }
    m_threadRunning = false;
}

} // namespace eip
