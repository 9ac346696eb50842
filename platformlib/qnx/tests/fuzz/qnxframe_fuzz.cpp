// Fuzz target of the QNX frame reader and the readers of received records,
// a client's and a server's.
// The first input byte chooses how the rest is cut into socket reads.
#include "qnxframe.h"
#include "qnxframereader.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {
// Picks the reader by the kind byte and discards the result, since only the reading itself is
// exercised. The payload must not be empty; QnxFrameReader::next() ensures this by skipping frames
// of length 0.
void decode(const QByteArray &payload)
{
    QString text;
    qint32 id = 0;
    QXX::QnxUpdate update;
    QXX::QnxSubscribe subscribe;
    switch (payload.at(0)) {
    case QXX::QnxFrame::Greeting:
        QXX::QnxFrame::readGreeting(payload, &text);
        break;
    case QXX::QnxFrame::Announcement:
        QXX::QnxFrame::readAnnouncement(payload, &text);
        break;
    case QXX::QnxFrame::SubscriptionCreated:
        QXX::QnxFrame::readCreated(payload, &id);
        break;
    case QXX::QnxFrame::SubscriberValidity:
        QXX::QnxFrame::readValidity(payload, &id);
        break;
    case QXX::QnxFrame::UpdateThis:
        QXX::QnxFrame::readUpdate(payload, &update);
        // Read again as the server, because the two sides accept different element types: a text
        // (7) is taken by the client only.
        QXX::QnxFrame::readUpdate(payload, &update, nullptr, QXX::QnxFrame::Reader::Server);
        break;
    case QXX::QnxFrame::SubscribeToThis:
        QXX::QnxFrame::readSubscribe(payload, &subscribe);
        break;
    case QXX::QnxFrame::DeleteThisSubscriber:
        QXX::QnxFrame::readDeleteSubscriber(payload, &id);
        break;
    default:
        break;
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    // Gives reads of 1 to 64 bytes: a first byte of 63 yields 64, a first byte of 64 yields 1.
    // Small steps split lengths and payloads across append() calls.
    const size_t step = 1 + data[0] % 64;
    QXX::QnxFrameReader reader;
    QByteArray payload;
    for (size_t pos = 1; pos < size; pos += step) {
        reader.append(reinterpret_cast<const char *>(data + pos), int(std::min(step, size - pos)));
        QXX::QnxFrameReader::Status status;
        // One read may complete several frames, so all are drained before more is appended.
        while ((status = reader.next(&payload)) == QXX::QnxFrameReader::Frame)
            decode(payload);
        // The error is sticky, so further input would be ignored.
        if (status == QXX::QnxFrameReader::Error)
            break;
    }
    return 0;
}
