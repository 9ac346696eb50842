#pragma once
// Binding of a program's global datum to a named value of the bus: the
// attachment (TLEX_PDS_OPERATONS) and its subscription (G_AUTO_SUBSCRIBER).
// Both live on the Interpreter's thread. A change written in another thread
// is handed to that thread (queued) and the bound range is read there; a
// change written on the Interpreter's own thread is taken at once, so its
// notifier procedures run before the writer's Update returns.
#include "headers.h"
#include "subscription.h"

#include <QString>

// The subscription of one attachment. Made only as Attached<G_AUTO_SUBSCRIBER>.
class G_AUTO_SUBSCRIBER : public Subscription
{
    Q_OBJECT
public:
    void UserEventOccured(qint16 index, qint16 count, QVariant src) override;
    // A reset replaces every value: a change of all of them.
    void UserResetEventOccured(qint16 size, QVariant src) override;

    TLEX_GLOBAL_DATA *getGlobalData() const { return GlobalData; }
    int boundIndex() const { return _index; }
    int boundCount() const { return _count; }

protected:
    // Binds datum to the range [index, index + count) of the name (index 0
    // with count 0: the whole name). publishes: the program writes the range
    // (PO), so a change comes back into the datum at the range's place.
    G_AUTO_SUBSCRIBER(const QString &name, TLEX_GLOBAL_DATA *datum, int index, int count, bool global,
                      bool publishes, QObject *parent);

private:
    void takeChange(int index, int count, bool all);

    TLEX_GLOBAL_DATA *GlobalData;
    int _index;
    int _count;
    bool m_publishes;
};

// One attachment of a loaded program. Copies share the one subscriber, which
// is a Qt child of the Interpreter and deleted with it.
class TLEX_PDS_OPERATONS : public HEADER
{
public:
    TLEX_PDS_OPERATONS() = default;
    // The record's range must fit the datum (the loader checked it).
    TLEX_PDS_OPERATONS(TLEX_GLOBAL_DATA *datum, const PDSATTACHMENT *record, const QString &fileName,
                       const QString &publicationName, QObject *parent);
    TLEX_PDS_OPERATONS(const TLEX_PDS_OPERATONS &) = default;
    TLEX_PDS_OPERATONS &operator=(const TLEX_PDS_OPERATONS &) = default;
    void Copy(const TLEX_PDS_OPERATONS *other) { *this = *other; }

    bool isPublication() const { return publication; }
    G_AUTO_SUBSCRIBER *getsubscriber() const { return subscriber; }
    TLEX_GLOBAL_DATA *getGlobalData() const { return GlobalData; }
    QString getPublicationName() const { return PublicationName; }
    int getFirstArticle() const { return FirstArticle; }
    int getNumberArticles() const { return NumberArticles; }

    // Writes the datum's bound range into the named value with the tag "local".
    void Update();

    // The datum holds the whole range of the record.
    static bool rangeFits(const PDSATTACHMENT &record, int datumLength);

private:
    int FirstArticle = 0;
    int NumberArticles = 0;
    G_AUTO_SUBSCRIBER *subscriber = nullptr;
    TLEX_GLOBAL_DATA *GlobalData = nullptr;
    QString PublicationName;
    bool publication = false;
};
