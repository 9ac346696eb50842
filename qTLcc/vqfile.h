#pragma once
// Reads a Tolv source file as logical lines: comments removed, blanks
// reduced, continued lines joined, empty lines skipped, physical lines counted.
#include <QByteArray>
#include <QFile>
#include <QString>

class VQFile : public QFile
{
    Q_OBJECT
public:
    explicit VQFile(const QString &name);
    ~VQFile() override;

    // The next non-empty logical line; empty at the end of the file.
    QString DataLine();
    // The next physical line, stripped of comments and surplus blanks.
    QByteArray getStrippedLine();
    // Number of the last physical line consumed (counting from 1).
    int LineNo() const;
    void Reset();

private:
    void discardRestOfLine();

    int lineNo = 0;
};
