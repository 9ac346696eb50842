// The C calls of the tag layer: a table of tags by handle, each with its
// attributes, its data and the link of its gateway.
#include "plctag.h"
#include "eiplink.h"
#include "plctaglog.h"
#include "tagattributes.h"
#include "tagservices.h"

#include <QtEndian>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>

using eip::Clock;

namespace {

// The time an operation started with timeout 0 may take.
constexpr int BackgroundMs = 5000;

// The state of one tag, shared by the table, by calls that have looked it up and, weakly, by its
// jobs. It may therefore outlive its handle: a call still waiting keeps it alive after
// plc_tag_destroy.
struct TagState
{
    // Filled before the tag enters the table and not changed afterwards, so it is read without the
    // mutex.
    eip::TagAttributes attributes;
    // data, type, status, current. A job finishing holds its own lock and then
    // takes this one: never call into a job while holding it.
    std::mutex mutex;
    // Holds elemSize * elemCount bytes throughout: zeros at creation, then replaced by a good read
    // or patched in place by the setters.
    QByteArray data;
    quint16 type = 0; // from the first good read
    int status = PLCTAG_STATUS_PENDING;
    // Stays set after the job has ended, until the next read or write replaces it.
    std::shared_ptr<eip::Job> current;

    // The caller holds mutex, since current is read here. An abandoned job counts as idle, so a
    // tag can be used again after a timeout.
    bool busyLocked() const { return current && !current->isDone() && !current->isAbandoned(); }
};

struct Entry
{
    // Copies share ownership, so a call can work on its copy after the table lock is released or
    // the handle is erased.
    std::shared_ptr<TagState> state;
    std::shared_ptr<eip::Link> link;
};

struct Table
{
    // Guards the map and the counter only. It is released before a tag's mutex is taken, so slow
    // work on one tag does not block lookups of others.
    std::mutex mutex;
    std::map<int32_t, Entry> tags;
    // Handles start at 1, so they cannot be mistaken for the negative error codes plc_tag_create
    // returns.
    int32_t next = 1;

    int32_t insert(const Entry &entry)
    {
        std::lock_guard<std::mutex> lock(mutex);
        // After a wrap, low numbers may still belong to living tags and are skipped. With next at
        // 2147483647 the following candidate is 1, which also avoids signed overflow.
        while (tags.count(next))
            next = next == std::numeric_limits<int32_t>::max() ? 1 : next + 1;
        const int32_t handle = next;
        next = next == std::numeric_limits<int32_t>::max() ? 1 : next + 1;
        tags.emplace(handle, entry);
        return handle;
    }

    bool find(int32_t handle, Entry &out)
    {
        std::lock_guard<std::mutex> lock(mutex);
        const auto it = tags.find(handle);
        if (it == tags.end())
            return false;
        out = it->second;
        return true;
    }

    // Looks up and erases under one lock, so of two concurrent destroys of a handle only one gets
    // the entry and the link's user is removed once.
    bool take(int32_t handle, Entry &out)
    {
        std::lock_guard<std::mutex> lock(mutex);
        const auto it = tags.find(handle);
        if (it == tags.end())
            return false;
        out = it->second;
        tags.erase(it);
        return true;
    }
};

Table &table()
{
    static Table instance;
    return instance;
}

// Callers have already refused negative timeouts. 250 gives now plus 250 ms, 0 gives now plus 5000
// ms.
Clock::time_point deadlineOf(int timeout)
{
    return Clock::now() + std::chrono::milliseconds(timeout > 0 ? timeout : BackgroundMs);
}

QString label(const TagState &state)
{
    return QStringLiteral("%1 at %2").arg(QString::fromLatin1(state.attributes.name), state.attributes.gatewayKey());
}

std::shared_ptr<eip::Job> readJob(const std::shared_ptr<TagState> &state, Clock::time_point deadline)
{
    // Carries what work has read over to commit. It is shared because both closures outlive this
    // function and must see the same object.
    struct Result
    {
        quint16 type = 0;
        QByteArray data;
    };
    auto result = std::make_shared<Result>();
    quint16 known = 0;
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        // Copied under the lock, so the exchange itself runs without holding the tag. 0 means that
        // no type is known yet and the reply decides it.
        known = state->type;
    }
    const eip::TagAttributes attributes = state->attributes;
    auto work = [attributes, known, result](eip::Exchanger &exchanger, QString *error) {
        return eip::readTag(exchanger, attributes, known, result->type, result->data, error);
    };
    // The tag holds its current job: the job holds the tag only weakly.
    auto commit = [weak = std::weak_ptr<TagState>(state), result](int status, const QString &) {
        const std::shared_ptr<TagState> state = weak.lock();
        if (!state)
            return;
        std::lock_guard<std::mutex> lock(state->mutex);
        // A failed read leaves the previous data and type in place, so getters still deliver the
        // last good values. A good one replaces the whole buffer, including values set since the
        // read began.
        if (status == PLCTAG_STATUS_OK) {
            state->data = result->data;
            state->type = result->type;
        }
        state->status = status;
    };
    return std::make_shared<eip::Job>(work, commit, deadline);
}

std::shared_ptr<eip::Job> writeJob(const std::shared_ptr<TagState> &state, Clock::time_point deadline)
{
    QByteArray data;
    quint16 type = 0;
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        // The job sends the data as it is now. Setters called later change the tag's own buffer
        // and reach the controller with the next write only.
        data = state->data;
        type = state->type;
    }
    const eip::TagAttributes attributes = state->attributes;
    auto work = [attributes, type, data](eip::Exchanger &exchanger, QString *error) {
        return eip::writeTag(exchanger, attributes, type, data, error);
    };
    auto commit = [weak = std::weak_ptr<TagState>(state)](int status, const QString &) {
        const std::shared_ptr<TagState> state = weak.lock();
        if (!state)
            return;
        std::lock_guard<std::mutex> lock(state->mutex);
        state->status = status;
    };
    return std::make_shared<eip::Job>(work, commit, deadline);
}

// Starts the job of a tag and, for a timeout above 0, waits for it.
int runJob(const Entry &entry, const std::shared_ptr<eip::Job> &job, int timeout, const char *what)
{
    entry.link->submit(job);
    // The job still has a deadline from BackgroundMs, and its result reaches the caller through
    // plc_tag_status.
    if (timeout == 0)
        return PLCTAG_STATUS_PENDING;
    QString why;
    const int status = job->wait(job->deadline(), &why);
    if (status == PLCTAG_ERR_TIMEOUT && job->isAbandoned()) {
        entry.link->wake();
        // The job is abandoned and no longer counts as busy, so the status field must carry the
        // timeout for plc_tag_status to report it.
        std::lock_guard<std::mutex> lock(entry.state->mutex);
        entry.state->status = status;
    }
    if (status != PLCTAG_STATUS_OK)
        qCDebug(lcPlcTag).noquote() << QStringLiteral("%1 of %2 failed: %3 (%4)")
                                           .arg(QLatin1String(what), label(*entry.state),
                                                QLatin1String(plc_tag_decode_error(status)), why);
    return status;
}

// Element access: the tag, locked, when offset..offset+size lies in its data.
template <class T, class Access>
T access(int32_t handle, int offset, T fallback, Access accessor)
{
    Entry entry;
    if (!table().find(handle, entry))
        return fallback;
    std::lock_guard<std::mutex> lock(entry.state->mutex);
    // The sum is taken in 64 bits, so an offset near the int maximum cannot wrap. With 40 bytes an
    // int32 fits at offset 36 (36 + 4 = 40) but not at 37.
    if (offset < 0 || qint64(offset) + qint64(sizeof(T)) > entry.state->data.size()) {
        entry.state->status = PLCTAG_ERR_OUT_OF_BOUNDS;
        return fallback;
    }
    // The pointer is good only under the lock, since a finishing read replaces the buffer. The
    // accessor therefore returns a value.
    return accessor(entry.state->data.constData() + offset);
}

// Changes the local buffer only; plc_tag_write sends it. A successful store leaves the tag's
// status as it was.
template <class T>
int store(int32_t handle, int offset, T value)
{
    Entry entry;
    if (!table().find(handle, entry))
        return PLCTAG_ERR_NOT_FOUND;
    std::lock_guard<std::mutex> lock(entry.state->mutex);
    if (offset < 0 || qint64(offset) + qint64(sizeof(T)) > entry.state->data.size()) {
        entry.state->status = PLCTAG_ERR_OUT_OF_BOUNDS;
        return PLCTAG_ERR_OUT_OF_BOUNDS;
    }
    // Calling data() detaches the array from a copy that a write job may hold, so bytes being sent
    // do not change.
    qToLittleEndian(value, entry.state->data.data() + offset);
    return PLCTAG_STATUS_OK;
}

// Needs no alignment of at, so odd offsets work for wide types too.
template <class T>
T load(const char *at)
{
    return qFromLittleEndian<T>(at);
}

} // namespace

extern "C" {

int32_t plc_tag_create(const char *attrib_str, int timeout)
{
    if (!attrib_str)
        return PLCTAG_ERR_NULL_PTR;
    if (timeout < 0)
        return PLCTAG_ERR_BAD_PARAM;
    eip::TagAttributes attributes;
    QString why;
    const int parsed = eip::parseTagAttributes(QByteArray(attrib_str), attributes, &why);
    if (parsed != PLCTAG_STATUS_OK) {
        qCDebug(lcPlcTag).noquote() << QStringLiteral("tag not created: %1").arg(why);
        return parsed;
    }
    // A tag with debug 0, the default, leaves the level as it is.
    if (attributes.debug > 0)
        eip::setDebugLevel(attributes.debug);

    Table &tags = table();
    Entry entry;
    entry.state = std::make_shared<TagState>();
    entry.state->attributes = attributes;
    entry.state->data = QByteArray(attributes.byteSize(), '\0');
    entry.link = eip::Link::forGateway(attributes.host, attributes.port);
    // Balanced by removeUser in plc_tag_destroy, which the failure path below goes through as
    // well.
    entry.link->addUser();
    const int32_t handle = tags.insert(entry);

    // The first read tells whether the tag is there, of the size and type
    // the attributes give.
    const auto job = readJob(entry.state, deadlineOf(timeout));
    {
        std::lock_guard<std::mutex> lock(entry.state->mutex);
        // Set before the job is submitted, so from the start plc_tag_status sees it as pending and
        // other reads and writes are refused as busy.
        entry.state->current = job;
    }
    const int status = runJob(entry, job, timeout, "creation");
    // With timeout 0 the handle is returned before the read has ended. If that read fails, the tag
    // remains and must still be destroyed by the caller.
    if (status == PLCTAG_STATUS_OK || status == PLCTAG_STATUS_PENDING)
        return handle;
    plc_tag_destroy(handle);
    return status;
}

int plc_tag_destroy(int32_t tag)
{
    Entry entry;
    // The handle leaves the table first, so no new call can find the tag while it is being shut
    // down.
    if (!table().take(tag, entry))
        return PLCTAG_ERR_NOT_FOUND;
    std::shared_ptr<eip::Job> current;
    {
        std::lock_guard<std::mutex> lock(entry.state->mutex);
        current = entry.state->current;
    }
    // Outside the tag's lock: a job takes its own lock and then the tag's.
    if (current)
        current->abandon();
    entry.link->wake();
    entry.link->removeUser();
    return PLCTAG_STATUS_OK;
}

int plc_tag_status(int32_t tag)
{
    Entry entry;
    if (!table().find(tag, entry))
        return PLCTAG_ERR_NOT_FOUND;
    std::lock_guard<std::mutex> lock(entry.state->mutex);
    // During an operation the status field still holds an earlier result, such as OK from the last
    // read, so the running job is asked first.
    return entry.state->busyLocked() ? PLCTAG_STATUS_PENDING : entry.state->status;
}

int plc_tag_read(int32_t tag, int timeout)
{
    if (timeout < 0)
        return PLCTAG_ERR_BAD_PARAM;
    Entry entry;
    if (!table().find(tag, entry))
        return PLCTAG_ERR_NOT_FOUND;
    std::shared_ptr<eip::Job> job;
    {
        std::lock_guard<std::mutex> lock(entry.state->mutex);
        // A first check, to avoid building a job for nothing. The lock must be released before
        // readJob, which takes the same non-recursive mutex.
        if (entry.state->busyLocked())
            return PLCTAG_ERR_BUSY;
    }
    job = readJob(entry.state, deadlineOf(timeout));
    {
        std::lock_guard<std::mutex> lock(entry.state->mutex);
        // Checked again, as another thread may have started a job in between. Check and assignment
        // share one lock, so only one of them wins.
        if (entry.state->busyLocked())
            return PLCTAG_ERR_BUSY;
        entry.state->current = job;
    }
    return runJob(entry, job, timeout, "read");
}

int plc_tag_write(int32_t tag, int timeout)
{
    if (timeout < 0)
        return PLCTAG_ERR_BAD_PARAM;
    Entry entry;
    if (!table().find(tag, entry))
        return PLCTAG_ERR_NOT_FOUND;
    {
        std::lock_guard<std::mutex> lock(entry.state->mutex);
        if (entry.state->busyLocked())
            return PLCTAG_ERR_BUSY;
        // Without a type the request could not be encoded, so a tag whose first read failed needs
        // a good plc_tag_read before it can be written.
        if (entry.state->type == 0)
            return PLCTAG_ERR_BAD_DATA; // its type is known from a good read only
    }
    const auto job = writeJob(entry.state, deadlineOf(timeout));
    {
        std::lock_guard<std::mutex> lock(entry.state->mutex);
        // The same second check as in plc_tag_read. A job refused here was never submitted, so
        // nothing is sent.
        if (entry.state->busyLocked())
            return PLCTAG_ERR_BUSY;
        entry.state->current = job;
    }
    return runJob(entry, job, timeout, "write");
}

// Returns string literals, which the caller must not free and which stay valid for the life of the
// program.
const char *plc_tag_decode_error(int err)
{
    switch (err) {
    case PLCTAG_STATUS_PENDING:
        return "PLCTAG_STATUS_PENDING";
    case PLCTAG_STATUS_OK:
        return "PLCTAG_STATUS_OK";
    case PLCTAG_ERR_ABORT:
        return "PLCTAG_ERR_ABORT";
    case PLCTAG_ERR_BAD_CONNECTION:
        return "PLCTAG_ERR_BAD_CONNECTION";
    case PLCTAG_ERR_BAD_DATA:
        return "PLCTAG_ERR_BAD_DATA";
    case PLCTAG_ERR_BAD_GATEWAY:
        return "PLCTAG_ERR_BAD_GATEWAY";
    case PLCTAG_ERR_BAD_PARAM:
        return "PLCTAG_ERR_BAD_PARAM";
    case PLCTAG_ERR_BAD_REPLY:
        return "PLCTAG_ERR_BAD_REPLY";
    case PLCTAG_ERR_BAD_STATUS:
        return "PLCTAG_ERR_BAD_STATUS";
    case PLCTAG_ERR_NOT_FOUND:
        return "PLCTAG_ERR_NOT_FOUND";
    case PLCTAG_ERR_NO_RESOURCES:
        return "PLCTAG_ERR_NO_RESOURCES";
    case PLCTAG_ERR_NULL_PTR:
        return "PLCTAG_ERR_NULL_PTR";
    case PLCTAG_ERR_OUT_OF_BOUNDS:
        return "PLCTAG_ERR_OUT_OF_BOUNDS";
    case PLCTAG_ERR_REMOTE_ERR:
        return "PLCTAG_ERR_REMOTE_ERR";
    case PLCTAG_ERR_TIMEOUT:
        return "PLCTAG_ERR_TIMEOUT";
    case PLCTAG_ERR_TOO_LARGE:
        return "PLCTAG_ERR_TOO_LARGE";
    case PLCTAG_ERR_TOO_SMALL:
        return "PLCTAG_ERR_TOO_SMALL";
    case PLCTAG_ERR_UNSUPPORTED:
        return "PLCTAG_ERR_UNSUPPORTED";
    case PLCTAG_ERR_BUSY:
        return "PLCTAG_ERR_BUSY";
    default:
        return "Unknown error.";
    }
}

// The fallback -128 is also a possible value; plc_tag_status tells the two apart.
int8_t plc_tag_get_int8(int32_t tag, int offset)
{
    return access<int8_t>(tag, offset, std::numeric_limits<int8_t>::min(),
                          [](const char *at) { return int8_t(*at); });
}

uint8_t plc_tag_get_uint8(int32_t tag, int offset)
{
    return access<uint8_t>(tag, offset, std::numeric_limits<uint8_t>::max(),
                           [](const char *at) { return uint8_t(*at); });
}

// The bytes 34 12 (hex) read as 0x1234, which is 4660, whatever the byte order of the host.
int16_t plc_tag_get_int16(int32_t tag, int offset)
{
    return access<int16_t>(tag, offset, std::numeric_limits<int16_t>::min(), load<int16_t>);
}

int32_t plc_tag_get_int32(int32_t tag, int offset)
{
    return access<int32_t>(tag, offset, std::numeric_limits<int32_t>::min(), load<int32_t>);
}

int64_t plc_tag_get_int64(int32_t tag, int offset)
{
    return access<int64_t>(tag, offset, std::numeric_limits<int64_t>::min(), load<int64_t>);
}

// The bits are put in host order as an integer and then copied, which avoids an aliasing cast. The
// bytes 00 00 80 3f give 0x3f800000, which is 1.0.
float plc_tag_get_float32(int32_t tag, int offset)
{
    return access<float>(tag, offset, std::numeric_limits<float>::quiet_NaN(), [](const char *at) {
        const quint32 bits = qFromLittleEndian<quint32>(at);
        float v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    });
}

int plc_tag_set_int8(int32_t tag, int offset, int8_t val)
{
    return store<qint8>(tag, offset, val);
}

int plc_tag_set_uint8(int32_t tag, int offset, uint8_t val)
{
    return store<quint8>(tag, offset, val);
}

// The value 4660 (0x1234) is stored as the bytes 34 12.
int plc_tag_set_int16(int32_t tag, int offset, int16_t val)
{
    return store<qint16>(tag, offset, val);
}

int plc_tag_set_int32(int32_t tag, int offset, int32_t val)
{
    return store<qint32>(tag, offset, val);
}

int plc_tag_set_int64(int32_t tag, int offset, int64_t val)
{
    return store<qint64>(tag, offset, val);
}

int plc_tag_set_float32(int32_t tag, int offset, float val)
{
    quint32 bits;
    std::memcpy(&bits, &val, sizeof bits);
    return store<quint32>(tag, offset, bits);
}

} // extern "C"
