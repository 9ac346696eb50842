#pragma once
// The bytes an S7 client speaks with a PLC: a pure codec, no sockets and no
// state. Three layers, all big-endian:
//   TPKT (ISO-on-TCP, port 102): 03 00, then the frame length (header included);
//   COTP: connection request/confirm carrying the TSAPs, and data TPDUs
//         (02 F0 80: the last or only segment of an S7 PDU);
//   S7:   32, message type, 00 00, reference, parameter length, data length
//         (answers add an error class and code), then parameters and data.
// The S7 jobs spoken are "setup communication" (negotiates the PDU length),
// "read var" and "write var" with one item. See docs/s7-client.md.
//
// Decoding checks every length against the bytes present before it copies
// anything, and never writes more than the caller asked for.
#include <QByteArray>

// Memory areas.
constexpr int S7AreaPE = 0x81; // process inputs
constexpr int S7AreaPA = 0x82; // process outputs
constexpr int S7AreaMK = 0x83; // flags (merker)
constexpr int S7AreaDB = 0x84; // data blocks

// Word lengths (element types of a transfer).
constexpr int S7WLByte = 0x02;
constexpr int S7WLWord = 0x04;
constexpr int S7WLInt = 0x05;
constexpr int S7WLDWord = 0x06;
constexpr int S7WLDInt = 0x07;
constexpr int S7WLReal = 0x08;

// Result codes of the S7 layer; 0 is success. The band tells the layer:
// 0x0000xxxx transport, 0x000x0000 ISO, 0x0xx00000 S7. Codes marked "closes"
// end the link (the stream can no longer be trusted); the others leave it
// standing.
constexpr int errS7ConnectTimeout = 0x00000001; // closes: no link, confirm or setup answer in time
constexpr int errS7ConnectRefused = 0x00000002; // closes: TCP connection refused or failed
constexpr int errS7AnswerTimeout = 0x00000003;  // closes: no complete answer in time
constexpr int errS7LinkClosed = 0x00000004;     // closes: the PLC closed the link, or reading failed
constexpr int errS7SendFailed = 0x00000005;     // closes: the request could not be sent
constexpr int errS7NotConnected = 0x00000006;   // no link stands (nothing sent)
constexpr int errS7IsoRefused = 0x00010000;     // closes: the connection request was not confirmed
constexpr int errS7IsoFrame = 0x00020000;       // closes: a TPKT or COTP frame out of rule
constexpr int errS7Negotiation = 0x00100000;    // closes: the setup communication answer was refused
constexpr int errS7BadAnswer = 0x00200000;      // closes: a malformed or unmatched S7 answer
constexpr int errS7InvalidParams = 0x00300000;  // bad address, rack, slot, area, amount, start, DB, buffer
constexpr int errS7InvalidWordLen = 0x00400000; // a word length outside the table
constexpr int errS7HeaderError = 0x00500000;    // | class << 8 | code: the PLC refused the job
constexpr int errS7ItemError = 0x00600000;      // | return code: the PLC refused the item

// Item return codes a PLC gives (the low byte of errS7ItemError codes).
constexpr int S7ItemHardwareFault = 0x01;
constexpr int S7ItemAccessDenied = 0x03;
constexpr int S7ItemOutOfRange = 0x05;
constexpr int S7ItemTypeNotSupported = 0x06;
constexpr int S7ItemTypeInconsistent = 0x07;
constexpr int S7ItemNotAvailable = 0x0A;

// Whether a result code ends the link.
bool s7ClosesLink(int code);
// A short English text for a result code.
const char *s7ErrorText(int code);

class S7Wire
{
public:
    static constexpr int TpktHeaderSize = 4;
    // Largest TPKT frame taken in (a 1024-byte TPDU and its header).
    static constexpr int MaxTpktLength = 4 + 1024;
    static constexpr int CotpDataHeaderSize = 3;
    // S7 header of a job and of an answer.
    static constexpr int JobHeaderSize = 10;
    static constexpr int AnswerHeaderSize = 12;
    // Bytes of a PDU around the data of one item: a read answer (header,
    // 2 parameter bytes, 4 bytes item header) and a write job (header,
    // 14 parameter bytes, 4 bytes item header).
    static constexpr int ReadAnswerOverhead = AnswerHeaderSize + 2 + 4;
    static constexpr int WriteJobOverhead = JobHeaderSize + 14 + 4;
    // The smallest PDU length accepted from a PLC.
    static constexpr int MinPduLength = 64;

    // Bytes per element of a word length of the table; 0 for any other.
    static int elementSize(int wordLen);
    static bool isArea(int area);
    // Elements of elementSize bytes that fit one read answer / write job.
    static int readChunkElements(int pduLength, int elementSize);
    static int writeChunkElements(int pduLength, int elementSize);

    // Whole frames (TPKT and COTP).
    // Connection request of class 0 with a 1024-byte TPDU size and the TSAPs.
    static QByteArray connectionRequest(quint16 localTsap, quint16 remoteTsap);
    // One S7 PDU in a single data TPDU.
    static QByteArray dataFrame(const QByteArray &s7pdu);

    // S7 job PDUs.
    static QByteArray setupCommunication(quint16 reference, quint16 pduLength);
    // address: the byte offset in the area; dbNumber is sent for S7AreaDB only.
    static QByteArray readVar(quint16 reference, int area, int dbNumber, int start, int amount, int wordLen);
    // data: amount elements of the word length, sent with its length in bits.
    static QByteArray writeVar(quint16 reference, int area, int dbNumber, int start, int amount, int wordLen,
                               const QByteArray &data);

    // Decoding. Each returns 0 or a result code.
    // The frame length from a TPKT header (4 bytes): 7 to MaxTpktLength.
    static int tpktLength(const QByteArray &header, int *length);
    // A connection confirm (the bytes after the TPKT header).
    static int connectionConfirm(const QByteArray &tpdu);
    // A data TPDU: its payload and whether it ends the S7 PDU.
    static int dataTpdu(const QByteArray &tpdu, QByteArray *payload, bool *last);

    struct Answer
    {
        int type = 0;
        quint16 reference = 0;
        int errorClass = 0;
        int errorCode = 0;
        QByteArray parameters;
        QByteArray data;
    };
    // An S7 answer to the job with that reference; an answer carrying an
    // error class or code gives errS7HeaderError with them.
    static int answer(const QByteArray &pdu, quint16 reference, Answer *out);
    // The PDU length granted by a setup communication answer.
    static int setupAnswer(const Answer &answer, int *pduLength);
    // A read var answer of exactly expectedBytes: copies them into out.
    static int readAnswer(const Answer &answer, int expectedBytes, char *out);
    static int writeAnswer(const Answer &answer);
};
