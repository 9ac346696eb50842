#pragma once
// Record layouts of the control-language program file, shared by the linker
// that writes it and the interpreter that loads it. Every record is packed:
// integers are 32-bit two's complement and all values little-endian.
// The header needs only the C++ standard library.
#include <cstddef>
#include <cstdint>

#if defined(__BYTE_ORDER__) && defined(__ORDER_LITTLE_ENDIAN__)
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "program file records are stored in host order and must be little-endian");
#endif

// Kind of a block of an intermediate file (there is no kind 2).
enum OT {
    DATA_LOCAL = 0,
    DATA_GLOBAL = 1,
    NOTIFY = 3,
    ADDRESS = 4,
    INSTRUCTIONS = 5,
    DEFINE = 6,
    ATTACH = 7,
    ENDPROC = 8,
    NONE = 9
};

// Kind of an instruction operand (I_CODE::WhatAmi).
enum INSTRUCT_TP {
    INSTRUCT_LOCAL_DATA_INDEX = 100,
    INSTRUCT_GLOBAL_DATA_INDEX = 101,
    INSTRUCT_ADDRESS_INDEX = 102,
    INSTRUCT_ICONSTANT = 103,
    INSTRUCT_DCONSTANT = 104,
    NEXT_INSTRUCT_IS_INDEX = 105,
    ERROR_INSTRUCT = 106
};

// Tag byte that opens every record and every header pair.
enum REC_TAG : std::uint8_t {
    TAG_GLOBAL_DATA = 1,
    TAG_PDS_ATTACHMENT = 2,
    TAG_STACK_OPERATION = 3,
    TAG_INSTRUCTION = 4,
    TAG_NBR_INSTRUCTIONS = 10,
    TAG_NBR_GLOBAL_DATA = 11,
    TAG_NBR_PROCEDURES = 12,
    TAG_NBR_ADDRESSES = 13,
    TAG_NBR_ATTACHMENTS = 14,
    TAG_NBR_NOTIFIERS = 15,
    TAG_MAIN_ADDRESS = 16
};

// Element type codes (Atype).
enum ATYPE_CODE : std::uint8_t {
    ATYPE_CHAR = 0,   // CHAR, RULES: 8-bit integer
    ATYPE_SHORT = 1,  // BOOL, SHORT: 16-bit signed integer
    ATYPE_INT = 2,    // INT, LONG: 32-bit signed integer
    ATYPE_FLOAT = 3,  // FLOAT, REAL: IEEE 754 single
    ATYPE_DOUBLE = 4, // DOUBLE: IEEE 754 double
    ATYPE_ASC = 7     // ASC: one text byte per character
};

// GLOBAL_DATA_REC::NotifyWhen
enum NOTIFY_WHEN : std::uint8_t {
    NOTIFY_ON_CHANGE = 10, // run the notifiers on any change
    NOTIFY_ON_RULES = 20   // RULES datum: run them when all elements are true
};

// Bounds that a program file written by the linker never exceeds, so that a
// loader may refuse anything beyond them.
constexpr std::int32_t MAX_DATA_ELEMENTS = 1048576; // elements (or text bytes) of one datum
constexpr std::int32_t MAX_NAME_BYTES = 1999;       // bytes of a name, label, file or publication name

#pragma pack(push, 1)

struct REC_TYPE {
    std::uint8_t rec_type;
};

// Tag 1: one global datum; followed by DataLength element values, the name,
// the file name and NumberNotifiers int32 instruction addresses.
struct GLOBAL_DATA_REC {
    std::uint8_t NotifyWhen;
    std::int32_t AbsAddress;
    std::int32_t RelAddress;
    std::int32_t LineNumber;
    std::uint8_t Atype;
    std::int32_t DataLength;
    std::int32_t SymbolNameLength;
    std::int32_t FileNameLength;
    std::int32_t NumberNotifiers;
};

// Tag 2: one attachment of the global datum before it; followed by the
// publication name and the file name.
struct PDSATTACHMENT {
    std::int32_t AbsAddress;
    std::int32_t FirstArticle;
    std::int32_t NumberArticles;
    std::int32_t Publication; // 1: the program publishes the datum, 0: it subscribes
    std::int32_t LineNumber;
    std::int32_t PublicationNameLength;
    std::int32_t FileNameLength;
};

// Tag 3: one address label; followed by the name, the file name and
// NbrOperations LOCAL_STACK entries.
struct STACKOPERATION {
    std::int32_t AbsAddress;
    std::int32_t RelAddress;
    std::int32_t LineNumber;
    std::int32_t NameLength;
    std::int32_t FileNameLength;
    std::int32_t NbrOperations;
};

// One private datum of a procedure; followed by the label and, unless it is
// a reference parameter or Length is below 1, Length element values.
struct LOCAL_STACK {
    std::uint8_t generate_local; // 1: own values, 0: reference parameter
    std::int32_t StackPosition;
    std::int32_t LineNumber;
    std::uint8_t Atype;
    std::int32_t LabelLength;
    std::int32_t Length;
};

// Tag 4: one instruction; followed by the file name and NbrOperations I_CODE.
struct INSTUCTION_SET {
    std::int32_t OpCode;
    std::int32_t AbsAddress;
    std::int32_t RelAddress;
    std::int32_t LineNumber;
    std::int32_t FileNameLength;
    std::int32_t NbrOperations;
};

// One operand. For the integer kinds the four bytes after i_constant are zero.
struct I_CODE {
    std::int32_t WhatAmi; // INSTRUCT_TP
    union {
        double d_constant;
        std::int32_t i_constant;
    };
};

#pragma pack(pop)

static_assert(sizeof(REC_TYPE) == 1, "REC_TYPE must be 1 byte");
static_assert(sizeof(GLOBAL_DATA_REC) == 30, "GLOBAL_DATA_REC must be 30 bytes");
static_assert(offsetof(GLOBAL_DATA_REC, Atype) == 13, "GLOBAL_DATA_REC::Atype at offset 13");
static_assert(offsetof(GLOBAL_DATA_REC, NumberNotifiers) == 26, "GLOBAL_DATA_REC::NumberNotifiers at offset 26");
static_assert(sizeof(PDSATTACHMENT) == 28, "PDSATTACHMENT must be 28 bytes");
static_assert(sizeof(STACKOPERATION) == 24, "STACKOPERATION must be 24 bytes");
static_assert(sizeof(LOCAL_STACK) == 18, "LOCAL_STACK must be 18 bytes");
static_assert(offsetof(LOCAL_STACK, Atype) == 9, "LOCAL_STACK::Atype at offset 9");
static_assert(sizeof(INSTUCTION_SET) == 24, "INSTUCTION_SET must be 24 bytes");
static_assert(sizeof(I_CODE) == 12, "I_CODE must be 12 bytes");
static_assert(offsetof(I_CODE, d_constant) == 4, "I_CODE value at offset 4");
static_assert(sizeof(double) == 8 && sizeof(float) == 4, "IEEE 754 single and double expected");

// Base of the linker's record classes: set once a record was read completely
// or, for attachments and notifiers, once a check found their datum.
class Resolved
{
public:
    bool isResolved() const { return resolved; }
    void setResolved(bool r) { resolved = r; }

protected:
    bool resolved = false;
};
