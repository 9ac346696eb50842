#pragma once
// What a module's reply says, checked whole: a pure codec over the reply
// text as ZevedAdiStream::SendReceive returns it (carriage returns removed).
// A reply is taken only when all of it has the form its command asks for;
// anything else is refused with a short reason for the debug log, and the
// caller then leaves its publications as they are.
//
//   digital read "@AA":  ">" and 4 hexadecimal digits (588: output byte, then
//                        input byte; 516: input word); a 538 answers 2 or 4
//                        digits, its input byte being the low byte
//   analog read "#AAN":  ">" and one finite decimal number ("+01.250")
//   read-back "$AA6N":   any text, "+" and one finite decimal number
//
// At most one line: a single line end may close the reply, none may stand
// inside it. Surrounding blanks are allowed.
//
// Runs: anywhere (no state).
#include <QString>

namespace ZevedAdiReply {

// The model whose digital read the reply answers: 588, 516 or 538.
// bits: the input bits (588, 538: 8 bits; 516: 16 bits).
bool inputBits(int model, const QString &reply, quint16 &bits, QString &why);
bool analogValue(const QString &reply, double &value, QString &why);
// Only a reply that holds "+" carries a read-back; why is empty for one that
// holds none (the module reports no value), set for one that is broken.
bool readBackValue(const QString &reply, double &value, QString &why);
// A decimal number as text: optional sign, digits with an optional fraction,
// an optional exponent; finite. Surrounding blanks are allowed.
bool decimalNumber(const QString &text, double &value);

} // namespace ZevedAdiReply
