// The compiler's run state, the start of a clean run and the diagnostics.
// The other sections: zentpreprocessor.cpp, zenttranslation.cpp,
// zentfolding.cpp and zentwriters.cpp.
#include "zentglobal.h"

#include "localreferences.h"
#include "zentinternal.h"

#include <QDebug>

tarn::FileSave ofile;
QStringList files;
QStringList includePaths;
qint32 NumberErrors = 0;
qint32 NumberWarnings = 0;
QMap<QString, QString> defines;
qint32 OK_ProcessLine = 1;
QList<qint32> ifdef;
qint32 ProgramIndex = 0;
qint32 DataIndex = 0;
QMap<QString, int> op_codes;
QSet<QString> filesRead;

void resetCompilerState()
{
    ofile.cancel();
    ofile.setFileName(QString());
    files.clear();
    includePaths.clear();
    NumberErrors = 0;
    NumberWarnings = 0;
    defines.clear();
    OK_ProcessLine = 1;
    ifdef.clear();
    ProgramIndex = 0;
    DataIndex = 0;
    // initOpCodes has to run again after this, or every instruction is reported as unknown.
    op_codes.clear();
    filesRead.clear();
    WorkingLocalRef = REFLIST();
    localRef.clear();
    // The preprocessor's list of taken branches must be emptied together with ifdef: "#endif"
    // removes the last entry of both after testing ifdef alone.
    zent::resetPreprocessor();
}

// ---------------------------------------------------------------- diagnostics

int Error(int lineNo, const QString &FileName, const QString &Text)
{
    // The three texts go into one arg() call, so a "%1" inside a file name or message is not taken
    // for a placeholder.
    const QString line = QStringLiteral("compiler error;%1;%2;%3")
                             .arg(QString::number(lineNo), FileName.trimmed(), Text.trimmed());
    qCritical() << line;
    ++NumberErrors;
    // Reporting does not stop the run; the count is what records the failure, since the return
    // value is 1 in any case.
    return 1;
}

int Warning(int lineNo, const QString &FileName, const QString &Text)
{
    const QString line = QStringLiteral("compiler warning;%1;%2;%3")
                             .arg(QString::number(lineNo), FileName.trimmed(), Text.trimmed());
    qWarning() << line;
    ++NumberWarnings;
    return 1;
}
