#pragma once
// Records publications of the demonstration into a PostgreSQL trend store.
// The parameter lines name the server:
//   DBHOST=<address>  DBPORT=<port, 5432 by default>  DBNAME=<database>
//   DBUSER=<user>     DBPASSWORD=<password, empty by default>
// Without DBHOST, DBNAME and DBUSER nothing is recorded. The password is
// never written to a log or a message.
#include "zentvarray.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class SQLBase;
class SqlSubscriber;

class DemoRecorder
{
public:
    DemoRecorder();
    ~DemoRecorder();
    DemoRecorder(const DemoRecorder &) = delete;
    DemoRecorder &operator=(const DemoRecorder &) = delete;

    // Opens the store the lines name, makes the trend tables of the names
    // that are not recorded yet and records every change of each name from
    // now on. Returns the text for "Messages": what is recorded where, or
    // why nothing is.
    QString start(const ZentVArray &lines, const QStringList &names);
    // The keys start reads, for the plugin's list of its settings.
    static QStringList settingKeys();

    bool isRecording() const { return !m_subscribers.isEmpty(); }
    // Whether recording was asked for (one of "DBHOST=", "DBNAME=", "DBUSER="
    // given) and start() could not record all that was asked.
    bool fellShort() const { return m_fellShort; }

private:
    QString hidden(QString text) const;

    QString m_password;
    bool m_fellShort = false;
    std::unique_ptr<SQLBase> m_store;
    QList<SqlSubscriber *> m_subscribers;
};
