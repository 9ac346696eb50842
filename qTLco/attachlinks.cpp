/*
 * Turns ATTACH and NOTIFY blocks of the intermediate file into records that refer to a global
 * datum by its label. The constructors only parse and report; the linker later matches the labels,
 * marks the records resolved and supplies the datum's address. An attachment then writes itself,
 * while a notifier has no writer here and reaches the program file as an address listed under its
 * datum.
 */
#include "attachlinks.h"

AttachLinks::AttachLinks(const TLCC_BLOCK &block)
{
    const QStringList head = headerTokens(block);
    lineNumber = getElement(head, 1).toInt();
    fileName = getElement(head, 2);
    if (block.nbrLine() < 7)
        Error(lineNumber, fileName, QStringLiteral("E110: Missing Members"));
    symbolicLinkToLabel = block.getLine(2).trimmed();
    const QString direction = block.getLine(3).trimmed();
    // An empty line gives a null character, which matches neither letter and so ends in E111.
    const QChar first = direction.isEmpty() ? QChar() : direction.at(0).toLower();
    if (first == QLatin1Char('s'))
        is_po = false;
    else if (first == QLatin1Char('p'))
        is_po = true;
    else
        Error(lineNumber, fileName, QStringLiteral("E111: Missing PO or SN"));
    firstArticle = block.getLine(4).trimmed().toInt();
    nbrArticles = block.getLine(5).trimmed().toInt();
    PublicationName = block.getLine(6).trimmed();
    checkNameLength(PublicationName, lineNumber, fileName);
    checkNameLength(fileName, lineNumber, fileName);
}

void AttachLinks::WriteAssemble(FILE *fp, qint32 dataAddress) const
{
    const QByteArray publication = nameBytes(PublicationName);
    const QByteArray file = nameBytes(fileName);
    PDSATTACHMENT rec;
    rec.AbsAddress = dataAddress;
    rec.FirstArticle = firstArticle;
    rec.NumberArticles = nbrArticles;
    rec.Publication = is_po ? 1 : 0;
    rec.LineNumber = lineNumber;
    rec.PublicationNameLength = publication.size();
    rec.FileNameLength = file.size();
    writeTag(fp, TAG_PDS_ATTACHMENT);
    writeBytes(fp, &rec, sizeof rec);
    writeTexts(fp, {publication, file});
}

NotifierLinks::NotifierLinks(const TLCC_BLOCK &block, int absAddress) : globalAddress(absAddress)
{
    readBlockPosition(block, 3, localDataAddress, lineNumber, fileName);
    symbolicLinkToLabel = block.getLine(2).trimmed();
}
