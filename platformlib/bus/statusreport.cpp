/*
 * Each report goes to the log first and into the kind's publication second, so the log line exists
 * before subscribers run in the caller's thread. The overload without a category passes its own to
 * the other.
 */
#include "statusreport.h"
#include "publication.h"
#include "publicationregistration.h"

#include <QVariant>

Q_LOGGING_CATEGORY(lcStatus, "tarn.status")

namespace tarn {

QString statusPublicationName(StatusKind kind)
{
    switch (kind) {
    case StatusKind::Alarm:
        return QStringLiteral("Alarms");
    case StatusKind::Error:
        return QStringLiteral("Errors");
    case StatusKind::Message:
        break;
    }
    return QStringLiteral("Messages");
}

void reportStatus(StatusKind kind, const QString &text, const QLoggingCategory &category)
{
    // Alarm text "x" is logged as "Alarms: x", while a message is logged as it stands.
    if (kind == StatusKind::Message)
        qCInfo(category).noquote() << text;
    else
        qCWarning(category).noquote() << statusPublicationName(kind) + QLatin1String(": ") + text;
    Publication *status = GetCloudInstance()->attachPublication(statusPublicationName(kind));
    status->insertVariant(0, QVariant(text), QVariant(QStringLiteral("local")));
}

void reportStatus(StatusKind kind, const QString &text)
{
    reportStatus(kind, text, lcStatus());
}

} // namespace tarn
