#ifndef TARN_PLCTAG_H
#define TARN_PLCTAG_H
/*
 * Tag access to Allen-Bradley controllers over EtherNet/IP: our own small
 * layer with the C calls of the usual tag library, for the families "lgx"
 * (ControlLogix and CompactLogix, reached through a route such as "1,0") and
 * "micro800" (unrouted). See docs/ethernet-ip-tags.md.
 *
 *   int32_t tag = plc_tag_create("protocol=ab_eip&gateway=127.0.0.1&path=1,0&cpu=lgx"
 *                                "&elem_size=4&elem_count=10&name=Speed", 5000);
 *   if (tag < 0) ... plc_tag_decode_error(tag) ...
 *   if (plc_tag_read(tag, 5000) == PLCTAG_STATUS_OK)
 *       int32_t v = plc_tag_get_int32(tag, 4 * 3);
 *   plc_tag_set_int32(tag, 0, 42);
 *   plc_tag_write(tag, 5000);
 *   plc_tag_destroy(tag);
 *
 * Timeouts are in milliseconds; a call with a timeout above 0 returns when its
 * operation is done or the time is up (PLCTAG_ERR_TIMEOUT, the operation is
 * then abandoned); with 0 it returns PLCTAG_STATUS_PENDING at once and
 * plc_tag_status() tells when the operation is done. Every call is safe from
 * any thread. Tag data is little-endian; offsets are in bytes.
 */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PLCTAG_STATUS_PENDING (1)
#define PLCTAG_STATUS_OK (0)

#define PLCTAG_ERR_ABORT (-1)
#define PLCTAG_ERR_BAD_CONNECTION (-3)
#define PLCTAG_ERR_BAD_DATA (-4)
#define PLCTAG_ERR_BAD_GATEWAY (-6)
#define PLCTAG_ERR_BAD_PARAM (-7)
#define PLCTAG_ERR_BAD_REPLY (-8)
#define PLCTAG_ERR_BAD_STATUS (-9)
#define PLCTAG_ERR_NOT_FOUND (-19)
#define PLCTAG_ERR_NO_RESOURCES (-24)
#define PLCTAG_ERR_NULL_PTR (-25)
#define PLCTAG_ERR_OUT_OF_BOUNDS (-27)
#define PLCTAG_ERR_REMOTE_ERR (-29)
#define PLCTAG_ERR_TIMEOUT (-32)
#define PLCTAG_ERR_TOO_LARGE (-33)
#define PLCTAG_ERR_TOO_SMALL (-34)
#define PLCTAG_ERR_UNSUPPORTED (-35)
#define PLCTAG_ERR_BUSY (-39)

/* A handle (above 0), or a negative error code. */
int32_t plc_tag_create(const char *attrib_str, int timeout);
int plc_tag_destroy(int32_t tag);
/* PLCTAG_STATUS_OK, PLCTAG_STATUS_PENDING while an operation runs, or the
 * error of the last operation or access. */
int plc_tag_status(int32_t tag);
/* A fixed English text for a status or error code. */
const char *plc_tag_decode_error(int err);
int plc_tag_read(int32_t tag, int timeout);
int plc_tag_write(int32_t tag, int timeout);

/* Element access at a byte offset. A getter outside the data (or for a
 * handle that is not a tag) returns the type's smallest value (UINT8_MAX for
 * uint8, NaN for float32) and sets the tag's status to
 * PLCTAG_ERR_OUT_OF_BOUNDS; a setter outside the data returns that error and
 * changes nothing. */
int8_t plc_tag_get_int8(int32_t tag, int offset);
uint8_t plc_tag_get_uint8(int32_t tag, int offset);
int16_t plc_tag_get_int16(int32_t tag, int offset);
int32_t plc_tag_get_int32(int32_t tag, int offset);
int64_t plc_tag_get_int64(int32_t tag, int offset);
float plc_tag_get_float32(int32_t tag, int offset);

int plc_tag_set_int8(int32_t tag, int offset, int8_t val);
int plc_tag_set_uint8(int32_t tag, int offset, uint8_t val);
int plc_tag_set_int16(int32_t tag, int offset, int16_t val);
int plc_tag_set_int32(int32_t tag, int offset, int32_t val);
int plc_tag_set_int64(int32_t tag, int offset, int64_t val);
int plc_tag_set_float32(int32_t tag, int offset, float val);

#ifdef __cplusplus
}
#endif

#endif
