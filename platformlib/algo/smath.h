#pragma once
// Reading plugin parameter lines: "key=value" texts, one per element.
#include "platform_global.h"
#include "zentvarray.h"

#include <QString>
#include <QVariant>

namespace algo {
namespace smath {

// The text after the first "=" of the first line whose key (the text before
// that "=", blanks around it ignored) is key; defaultValue when no line has
// that key. caseInsensitive compares the keys without regard to case.
PLATFORM_EXPORT QVariant DefaultValue(QString key, ZentVArray lines, QVariant defaultValue, bool caseInsensitive);

// Whether the value's text contains word; caseInsensitive compares without
// regard to case.
PLATFORM_EXPORT bool Contains(QString word, QVariant value, bool caseInsensitive);

} // namespace smath
} // namespace algo
