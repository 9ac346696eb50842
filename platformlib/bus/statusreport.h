#pragma once
// The one way to report status. Every program and plugin writes its start
// reports and failures through reportStatus(): the text goes to index 0 of
// the status publication ("Alarms", "Errors" or "Messages") with the tag
// "local", and to the debug log under the caller's logging category.
// Safe from any thread.
#include "platform_global.h"

#include <QLoggingCategory>
#include <QString>

namespace tarn {

enum class StatusKind { Alarm, Error, Message };

// "Alarms", "Errors" or "Messages".
PLATFORM_EXPORT QString statusPublicationName(StatusKind kind);

// Writes text into the status publication of kind and logs it under category
// (alarms and errors as warnings, messages as information).
PLATFORM_EXPORT void reportStatus(StatusKind kind, const QString &text, const QLoggingCategory &category);
// The same under the category "tarn.status", for callers without one.
PLATFORM_EXPORT void reportStatus(StatusKind kind, const QString &text);

inline void reportAlarm(const QString &text, const QLoggingCategory &category) { reportStatus(StatusKind::Alarm, text, category); }
inline void reportError(const QString &text, const QLoggingCategory &category) { reportStatus(StatusKind::Error, text, category); }
inline void reportMessage(const QString &text, const QLoggingCategory &category) { reportStatus(StatusKind::Message, text, category); }

} // namespace tarn
