#pragma once
// The IDE's reader of project files as logical lines: "//" comments outside
// double quotes removed, tabs outside quotes made blanks, blank runs outside
// quotes reduced, empty lines skipped. A backslash is an ordinary character;
// only a physical line whose first backslash is its last character continues
// on the next line (that backslash dropped).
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
    // The next physical line (up to CR, LF, CR LF or the end of the file),
    // stripped of its comment and surplus blanks.
    QByteArray getStrippedLine();
    // Back to the start of the file.
    void Reset();

private:
    void discardRestOfLine();
    void skipLineFeedAfterReturn();
};
