#pragma once
// The linker's records of attachments (a global datum bound to a named
// value) and notifiers (a procedure run when a global datum changes).
#include "qutil.h"

#include <QString>

class AttachLinks : public Resolved
{
public:
    AttachLinks() = default;
    explicit AttachLinks(const TLCC_BLOCK &block);

    qint32 get_resolvedDataAddress() const { return resolvedDataAddress; }
    qint32 get_lineNumber() const { return lineNumber; }
    qint32 get_firstArticle() const { return firstArticle; }
    qint32 get_nbrArticles() const { return nbrArticles; }
    bool get_is_po() const { return is_po; }
    QString get_symbolicLinkToLabel() const { return symbolicLinkToLabel; }
    QString get_fileName() const { return fileName; }
    QString get_PublicationName() const { return PublicationName; }

    // Writes the attachment's record for the datum at dataAddress.
    void WriteAssemble(FILE *fp, qint32 dataAddress) const;

private:
    qint32 resolvedDataAddress = -1;
    qint32 lineNumber = 0;
    qint32 firstArticle = 0;
    qint32 nbrArticles = 0;
    bool is_po = false;
    QString symbolicLinkToLabel;
    QString fileName;
    QString PublicationName;
};

class NotifierLinks : public Resolved
{
public:
    NotifierLinks() = default;
    NotifierLinks(const TLCC_BLOCK &block, int absAddress);

    int get_globalAddress() const { return globalAddress; }
    int get_localDataAddress() const { return localDataAddress; }
    int get_lineNumber() const { return lineNumber; }
    QString get_symbolicLinkToLabel() const { return symbolicLinkToLabel; }
    QString get_fileName() const { return fileName; }

private:
    int globalAddress = 0;
    int localDataAddress = 0;
    int lineNumber = 0;
    QString symbolicLinkToLabel;
    QString fileName;
};
