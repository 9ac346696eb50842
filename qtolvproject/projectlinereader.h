#pragma once
// The IDE's reader of project files as logical lines: "//" comments outside
// double quotes removed, tabs outside quotes made blanks, blank runs outside
// quotes reduced, empty lines skipped. A backslash is an ordinary character;
// only a physical line whose first backslash is its last character continues
// on the next line (that backslash dropped). The compiler reads Tolv source
// with a reader of its own rules (VQFile, qTLcc/vqfile.h).
#include <QByteArray>
#include <QFile>
#include <QString>

class ProjectLineReader : public QFile
{
    Q_OBJECT
public:
    explicit ProjectLineReader(const QString &name);
    ~ProjectLineReader() override;

    // The next non-empty logical line; empty at the end of the file.
    QString DataLine();
    // The next physical line (up to CR, LF, CR LF or the end of the file),
    // stripped of its comment and surplus blanks.
    QByteArray getStrippedLine();
    // Back to the start of the file.
    void Reset();

private:
    void discardRestOfLine();
    void skipLineFeedAfterReturn();
};
