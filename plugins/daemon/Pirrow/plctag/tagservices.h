#pragma once
// Reading and writing one tag through an exchanger: the requests, their
// fragmented forms, and the checks of every reply before anything is taken.
//
// Read: Read Tag for elem_count elements; while the reply says "partial
// transfer" (0x06), Read Tag Fragmented from the byte offset reached. Every
// reply must carry success or partial transfer, the expected reply service,
// an atomic type of elem_size bytes (the type of the tag's first read once
// known), and no more bytes than elem_size x elem_count; at the end there
// must be exactly that many.
// Write: Write Tag when the data fits into one request (MaxChunk bytes),
// else Write Tag Fragmented in pieces of whole elements.
// An "lgx" tag's requests travel in an Unconnected Send along its route; a
// "micro800" tag's requests go as they are.
//
// Runs in the link's thread (the work of a job).
#include "eiplink.h"
#include "tagattributes.h"

namespace eip {

// Most tag bytes in one write request, and in one piece of a fragmented write.
constexpr int MaxChunk = 400;

// Reads the whole tag into data (elem_size x elem_count bytes) and its type
// code into type; knownType 0 accepts any atomic type of the right size.
int readTag(Exchanger &exchanger, const TagAttributes &tag, quint16 knownType, quint16 &type, QByteArray &data,
            QString *error);
// Writes data (elem_size x elem_count bytes) as type.
int writeTag(Exchanger &exchanger, const TagAttributes &tag, quint16 type, const QByteArray &data, QString *error);

// The layer's code for a CIP error reply.
int codeForStatus(quint8 generalStatus, const QVector<quint16> &extended);

} // namespace eip
