/*
 * Reads the trend store's settings from the parameter lines, opens the store and attaches a
 * recorder to each name that has a trend table or gets one. Control runs straight through start():
 * settings, opening, tables, recorders; when nothing can be recorded it returns early with the
 * reason. The recorders are handed a bare pointer to m_store, so the store has to outlive them.
 * The store's own error text passes through hidden() before it is returned, because it may quote
 * the password.
 */
#include "demorecorder.h"
#include "parameterlines.h"
#include "sqlinterfaces.h"
#include "sqlsubscriber.h"

namespace {
QString line(const tarn::ParameterLines &lines, const char *key, const QString &fallback = QString())
{
    return lines.text(QLatin1String(key), fallback).trimmed();
}
} // namespace

DemoRecorder::DemoRecorder() = default;

DemoRecorder::~DemoRecorder()
{
    // The recorders go before the store they write into.
    qDeleteAll(m_subscribers);
    m_subscribers.clear();
    m_store.reset();
}

QString DemoRecorder::hidden(QString text) const
{
    // QString::replace with an empty search text would put the stars around every character, so an
    // empty password is skipped.
    if (!m_password.isEmpty())
        text.replace(m_password, QStringLiteral("***"));
    return text;
}

QStringList DemoRecorder::settingKeys()
{
    return {QStringLiteral("DBHOST"), QStringLiteral("DBPORT"), QStringLiteral("DBNAME"), QStringLiteral("DBUSER"),
            QStringLiteral("DBPASSWORD")};
}

QString DemoRecorder::start(const ZentVArray &arguments, const QStringList &names)
{
    const tarn::ParameterLines lines(arguments);
    const QString host = line(lines, "DBHOST");
    const QString port = line(lines, "DBPORT", QStringLiteral("5432"));
    const QString database = line(lines, "DBNAME");
    const QString user = line(lines, "DBUSER");
    // Blanks may belong to a password: taken as it stands.
    m_password = lines.text(QStringLiteral("DBPASSWORD"));

    QStringList missing;
    if (host.isEmpty())
        missing << QStringLiteral("DBHOST=");
    if (database.isEmpty())
        missing << QStringLiteral("DBNAME=");
    if (user.isEmpty())
        missing << QStringLiteral("DBUSER=");
    // Three missing lines mean recording was not asked for. With DBHOST= alone given, two are
    // missing and 2 < 3 gives true; with none missing it is true as well, which covers the early
    // returns below.
    m_fellShort = missing.size() < 3;
    if (!missing.isEmpty())
        return QStringLiteral("DemoPlugin: nothing is recorded into the trend store, no parameter line %1")
            .arg(missing.join(QStringLiteral(", ")));

    const QString where = QStringLiteral("%1 on %2:%3 as %4").arg(database, host, port, user);
    m_store = std::make_unique<PostgresInterface>(host, port, database, user, m_password);
    const QString opened = m_store->OpenDatabase();
    if (opened != QLatin1String("Database Open")) {
        m_store.reset();
        return QStringLiteral("DemoPlugin: nothing is recorded, the trend store %1 does not open: %2")
            .arg(where, hidden(opened));
    }
    QStringList refused;
    for (const QString &name : names) {
        // TrendThis runs only for a name without a table; the name is refused when both calls
        // return an empty text.
        if (m_store->getTableFromSub(name).isEmpty() && m_store->TrendThis(name).isEmpty()) {
            refused << name;
            continue;
        }
        m_subscribers << new SqlSubscriber(name, m_store.get());
    }
    if (m_subscribers.isEmpty()) {
        m_store.reset();
        return QStringLiteral("DemoPlugin: nothing is recorded, the trend store %1 makes no trend table").arg(where);
    }
    QStringList recorded;
    for (const SqlSubscriber *subscriber : qAsConst(m_subscribers))
        recorded << subscriber->text();
    QString text = QStringLiteral("DemoPlugin: recording %1 into the trend store %2")
                       .arg(recorded.join(QStringLiteral(", ")), where);
    m_fellShort = !refused.isEmpty();
    if (!refused.isEmpty())
        text += QStringLiteral("; no trend table for %1").arg(refused.join(QStringLiteral(", ")));
    return text;
}
