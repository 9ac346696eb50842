#pragma once
// One EtherNet/IP session with a gateway (host and port), shared by every tag
// of that gateway, with a thread of its own that owns the socket.
//
// Callers hand it jobs: a piece of work that runs in the link's thread and
// exchanges CIP messages through SendRRData, and a commit that takes the
// result. The caller waits on the job up to its deadline; when the time is up
// it abandons the job, and the job's result is then never committed.
//
// States (see docs/ethernet-ip-tags.md):
//   Fresh         no session; the next job opens it, and waits for it (the
//                 first use of a gateway, up to the job's deadline)
//   Opening       that first attempt runs; jobs wait for it
//   Up            a registered session; jobs run one after the other
//   Reopening     an open session was closed by the gateway: it is reopened at
//                 once and jobs wait for it
//   Down          the last attempt failed, or a reply did not come in time:
//                 jobs fail at once (PLCTAG_ERR_BAD_CONNECTION) while the
//                 thread reopens the link with back-off (0.5, 1, 2, 4, then
//                 every 5 s) as long as tags use it or calls came within 10 s
//
// An unused open session is closed (UnRegisterSession) 10 s after the last
// call; the memory of a failed gateway is dropped 60 s after the last call,
// and an idle link ends its thread until it is used again.
//
// Runs: submit/addUser/removeUser from any thread; the work of the jobs and
// all socket work in the link's own thread.
#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace eip {

using Clock = std::chrono::steady_clock;

// What a job's work sees of the link, in the link's thread.
class Exchanger
{
public:
    virtual ~Exchanger() = default;
    // Sends one CIP message (wrapped in SendRRData) and gives the CIP reply
    // of the unconnected data item. PLCTAG_STATUS_OK, or an error code with
    // the reason in error.
    virtual int exchange(const QByteArray &request, QByteArray &reply, QString *error) = 0;
};

class Job
{
public:
    using Work = std::function<int(Exchanger &, QString *error)>;
    // Runs with the job's status once it is done (not when it was abandoned).
    using Commit = std::function<void(int status, const QString &error)>;

    Job(Work work, Commit commit, Clock::time_point deadline);

    Clock::time_point deadline() const { return m_deadline; }
    bool isDone() const { return m_done.load(); }
    bool isAbandoned() const { return m_abandoned.load(); }

    // Caller side: waits until the job is done or until; then either its
    // status, or (time up) abandons it and returns PLCTAG_ERR_TIMEOUT. error
    // takes the reason.
    int wait(Clock::time_point until, QString *error);
    // Abandons the job unless it is done already (a destroyed tag).
    void abandon();

    // Link side.
    int run(Exchanger &exchanger, QString *error) { return m_work(exchanger, error); }
    void finish(int status, const QString &error);
    bool retried = false; // already run again once after a dropped session

private:
    Work m_work;
    Commit m_commit;
    const Clock::time_point m_deadline;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::atomic<bool> m_done{false};
    std::atomic<bool> m_abandoned{false};
    int m_status = 0;
    QString m_error;
};

class Link
{
public:
    enum class State { Fresh, Opening, Up, Reopening, Down };

    // The link of a gateway, made on first use; kept for the life of the process.
    static std::shared_ptr<Link> forGateway(const QByteArray &host, quint16 port);

    Link(const QByteArray &host, quint16 port);
    ~Link();
    Link(const Link &) = delete;
    Link &operator=(const Link &) = delete;

    // Tags that use the link: while there are any, a failed link is
    // reopened in the background.
    void addUser();
    void removeUser();

    // Queues the job; on a link known to be down finishes it at once with
    // PLCTAG_ERR_BAD_CONNECTION (and asks for a new attempt when the
    // back-off allows one).
    void submit(const std::shared_ptr<Job> &job);
    // Wakes the thread (an abandoned job).
    void wake();

    State state() const;
    QString gateway() const;

    // Back-off and idle times (milliseconds).
    static constexpr int FirstRetryMs = 500;
    static constexpr int MaxRetryMs = 5000;
    static constexpr int AttemptMs = 5000;
    static constexpr int IdleCloseMs = 10000;
    static constexpr int ForgetDownMs = 60000;

private:
    class SocketExchanger;
    friend class SocketExchanger;

    void ensureThreadLocked();
    void threadMain();
    int open(Clock::time_point deadline, QString *error);
    void closeSocket(bool unregister);
    void failQueuedLocked(int status, const QString &error);
    void goDownLocked(const QString &why);
    void trace(const char *what, const QByteArray &bytes) const;

    enum class Wait { Ready, TimedOut, Woken };
    Wait waitFor(short events, Clock::time_point deadline);
    void drainWake();

    const QByteArray m_host;
    const quint16 m_port;

    mutable std::mutex m_mutex;
    State m_state = State::Fresh;
    std::deque<std::shared_ptr<Job>> m_queue;
    Clock::time_point m_openDeadline;
    Clock::time_point m_nextAttempt;
    Clock::time_point m_lastCall;
    int m_backoffMs = FirstRetryMs;
    bool m_attemptWanted = false;
    bool m_attemptRunning = false;
    int m_users = 0;
    std::atomic<bool> m_stop{false};
    bool m_threadRunning = false;
    std::thread m_thread;
    int m_wakeFd = -1;

    // Owned by the link's thread.
    int m_socket = -1;
    quint32 m_session = 0;
    quint64 m_nextContext = 1;
    QByteArray m_pending;
};

// The process-wide debug level of the layer (the "debug" attribute): from 4
// on, every frame is logged in hexadecimal.
void setDebugLevel(int level);
int debugLevel();

} // namespace eip
