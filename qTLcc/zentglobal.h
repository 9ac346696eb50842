#pragma once
// The compiler's process-wide state and its free functions: diagnostics,
// preprocessor, statement translation, constant folding and the writers of
// the intermediate file. Each section has its own source file
// (zentglobal.cpp: state and diagnostics; zentpreprocessor.cpp,
// zenttranslation.cpp, zentfolding.cpp, zentwriters.cpp).
#include "filesave.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

// ---- state of a run
extern tarn::FileSave ofile;       // the intermediate file (checked save)
extern QStringList files;          // sources, in command-line order
extern QStringList includePaths;   // include directories, in command-line order
extern qint32 NumberErrors;
extern qint32 NumberWarnings;
extern QMap<QString, QString> defines; // define name -> raw value
extern qint32 OK_ProcessLine;      // nonzero: lines are processed
extern QList<qint32> ifdef;        // saved line states of the open conditionals
extern qint32 ProgramIndex;        // index of the next instruction record
extern qint32 DataIndex;           // member lines of global data written so far
extern QMap<QString, int> op_codes;
extern QSet<QString> filesRead;    // canonical paths of every file read

// Sets every part of the state above, the preprocessor's open conditionals
// and the procedure references back to their start, so that one process (a
// test) can compile several times; an open intermediate file is dropped.
void resetCompilerState();

// Most "#include" files open below a source at once; a deeper request is refused.
constexpr int MaxIncludeDepth = 200;

// ---- diagnostics
int Error(int lineNo, const QString &FileName, const QString &Text);
int Warning(int lineNo, const QString &FileName, const QString &Text);

// ---- preprocessor
int fileOpenPassOne(int lineNo, QString fileName, QString line);
int processLineNumberPassOne(int lineNo, QString fileName, QString line);
int stuffDefine(int lineNo, QString fileName, QString line);
int removeDefine(int lineNo, QString fileName, QString line);
int findDefine(const QString &name, QString &what);
int ResolveDefine(const QString &name, QString &what);
int isolateAsc(const QString &str, QString &what);
QStringList getToken(int lineNo, QString fileName, QString &src, QString delimiters,
                     QString doNotInclude);
QStringList ExtractWord(int WordPosition, const QString &from_this, const QString &delimitors,
                        Qt::SplitBehavior behavior);
int processLogic(QString j1, QString fileName, int lineNo);
void ListDefine(QString fileName);

// ---- statement translation
struct LANG_OP
{
    const char *opCodeName;
    int opCode;
};
extern const LANG_OP opCodeTable[];
extern const int opCodeTableSize;

void initOpCodes();
int IsOpCodeFind(const QString &key, QString &value);
int processLineOperationPassOne(int lineNo, QString fileName, QString line);
int processInstruction(QStringList tokens, int lineNo, QString fileName);
int processLocalRef(int lineNo, QString fileName);

// ---- constant folding
int resolveThought(QString &dst, QString &line, int lineNo, QString fileName);
int resolvePrens(QStringList &tokens, int lineNo, QString fileName);
QString resolveMath(QStringList tokens, int lineNo, QString fileName);
void correctQuote(QStringList &tokens);
QString mergeTwo(const QString &first, const QString &second);

// ---- writers of the intermediate file
int processData(QStringList tokens, int lineNo, QString fileName);
int processAddress(QStringList tokens, int lineNo, QString fileName);
int processAttachments(QStringList tokens, int lineNo, QString fileName);
int processNotifiers(QStringList tokens, int lineNo, QString fileName);
