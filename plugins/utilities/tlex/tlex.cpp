/*
 * Turns an instance's parameter lines into running Interpreters, with an optional debugger window
 * beside them. preload makes the window and load looks it up, so preload has to come first for the
 * programs to be wired to it. load creates and loads the Interpreters before it starts them;
 * unload deletes them and ReleaseInstance drops the window. Both maps are keyed by UniqueID and
 * hold QPointers, so an object deleted elsewhere reads as null.
 */
#include "tlex.h"
#include "debugwindow.h"
#include "interpreter.h"
#include "parameterlines.h"
#include "publicationregistration.h"
#include "tlexlines.h"
#include "windowsupport.h"

#include <QHash>
#include <QMetaType>

TLex::TLex() : PluginClass(nullptr), m_status(QStringLiteral("TLex"), lcTlex())
{
    // The breakpoint table may cross a queued connection.
    qRegisterMetaType<QHash<int, int>>("QHash<int,int>");
    qRegisterMetaType<QMap<QString, QHash<int, int>>>("QMap<QString,QHash<int,int> >");
}

TLex::~TLex()
{
    // Interpreters and windows belong to the instances: unload and
    // ReleaseInstance delete them. One still here stops writing through
    // this plugin's status.
    for (const QList<QPointer<Interpreter>> &interpreters : qAsConst(TLexInstances)) {
        for (const QPointer<Interpreter> &interpreter : interpreters) {
            if (interpreter)
                interpreter->setStatus(nullptr);
        }
    }
    // The maps hold QPointers, so clearing them deletes neither Interpreters nor windows.
    TLexInstances.clear();
    debugWindows.clear();
}

const QString TLex::RequestLocalPluginDesc()
{
    return tr("General TLex Control Executive");
}

void TLex::ReleasePlugin(int UniqueID)
{
    Q_UNUSED(UniqueID)
}

void TLex::Alarm(QString text)
{
    m_status.alarm(text);
}

void TLex::Error(QString text)
{
    m_status.error(text);
}

void TLex::Message(QString text)
{
    m_status.message(text);
}

// An instance gets at most one window: a live one is kept when preload runs again, and the first
// line that asks for the debugger ends the search.
void TLex::preload(int UniqueID, QString InstanceName, QString pluginName, ZentVArray Arguments)
{
    Q_UNUSED(InstanceName)
    Q_UNUSED(pluginName)
    if (debugWindows.value(UniqueID))
        return;
    for (const QVariant &argument : Arguments) {
        if (!tlexlines::asksForDebugger(argument.toString()))
            continue;
        // Without a widget application the programs run without window.
        if (!tarn::windowAllowed(QStringLiteral("TLex")))
            return;
        auto *window = new DebugWindow(this, UniqueID, GetCloudInstance()->GuiThread());
        window->show();
        debugWindows.insert(UniqueID, window);
        return;
    }
}

void TLex::load(int UniqueID, QString InstanceName, QString pluginName, ZentVArray Arguments)
{
    Q_UNUSED(pluginName)
    Message(QStringLiteral("TLex Started"));
    // isSetting wants an "=" on program and list lines, so a bare "TLEX" is told here and then
    // skipped by the loop below.
    m_status.unknownSettings(InstanceName, tarn::ParameterLines(Arguments).unknownLines(
                                               {}, {}, [](const tarn::ParameterLine &line) {
                                                   return tlexlines::isSetting(line.text());
                                               }));

    DebugWindow *window = debugWindows.value(UniqueID);
    QList<QPointer<Interpreter>> interpreters;
    // What cannot run is told in "Errors", one text a file, naming the
    // instance: the operator sees why a program does not run.
    QStringList faults;
    // Counts only programs that loaded, while interpreters also keeps the failed ones: one good
    // and one bad TLEX line give loaded 1, two entries and one fault.
    int loaded = 0;
    for (const QVariant &argument : Arguments) {
        const QString line = argument.toString();
        const tlexlines::Kind kind = tlexlines::kindOf(line);
        QString path;
        if (kind == tlexlines::Kind::Other || !tlexlines::pathOf(line, &path))
            continue;
        if (kind == tlexlines::Kind::Program) {
            QString why;
            if (addInterpreter(interpreters, path, window, true, &why))
                ++loaded;
            else
                faults << QStringLiteral("program %1 (%2) not loaded: %3").arg(path, tlexlines::keyOf(line), why);
            continue;
        }
        // Listed files that cannot be opened are already in faults when readLinkList returns; the
        // loop adds those whose load then fails.
        for (const QString &program : tlexlines::readLinkList(path, &faults)) {
            QString why;
            if (addInterpreter(interpreters, program, window, false, &why))
                ++loaded;
            else
                faults << QStringLiteral("program %1 of link list %2 not loaded: %3").arg(program, path, why);
        }
    }
    for (const QString &fault : qAsConst(faults))
        Error(m_status.aboutInstance(InstanceName, fault));
    // The general text covers cases without a fault of their own, such as a link list holding only
    // empty lines.
    if (loaded == 0) {
        if (faults.isEmpty())
            Error(m_status.aboutInstance(InstanceName,
                                         QStringLiteral("no TLEX or TOLVLST line names a program; nothing runs")));
        setStartFailed(UniqueID);
    }
    if (interpreters.isEmpty())
        return;
    // A second load for the same id adds to what runs; unload ends all.
    TLexInstances[UniqueID] += interpreters;
    // Starts what this call added, not the programs of an earlier load for the same id.
    for (const QPointer<Interpreter> &interpreter : qAsConst(interpreters)) {
        if (interpreter)
            interpreter->Go(window == nullptr);
    }
}

bool TLex::addInterpreter(QList<QPointer<Interpreter>> &list, const QString &path, DebugWindow *window,
                          bool programLine, QString *why)
{
    auto *interpreter = new Interpreter(programLine ? objectReference() : nullptr);
    interpreter->setStatus(&m_status);
    // Appended before loading, so that an Interpreter whose program fails to load still reaches
    // TLexInstances and is deleted by unload.
    list.append(interpreter);
    if (window)
        wire(interpreter, window, programLine);
    return interpreter->loadProgram(path, why);
}

void TLex::wire(Interpreter *interpreter, DebugWindow *window, bool programLine)
{
    if (programLine)
        interpreter->moveToThread(window->thread());
    // These connections use Qt's default type, which picks direct or queued delivery at each emit
    // by the receiver's thread.
    connect(interpreter, &Interpreter::DisplayLocalValues, window, &DebugWindow::slotDisplayLocalValues);
    connect(interpreter, &Interpreter::DisplayAboutToDoValues, window, &DebugWindow::slotDisplayAboutToDoValues);
    if (programLine) {
        connect(interpreter, &Interpreter::DisplayPrint, window, &DebugWindow::DisplayPrint);
        connect(interpreter, &Interpreter::DisplayAllFiles, window, &DebugWindow::DisplayAllFiles);
    }
    // Each Interpreter of the instance is connected to the same window signals, so one Go or Step
    // reaches all its programs.
    connect(window, &DebugWindow::signalReset, interpreter, &Interpreter::slot_reset);
    connect(window, &DebugWindow::signalSetBreakPoints, interpreter, &Interpreter::slot_addBreakPoints);
    connect(window, &DebugWindow::signalGo, interpreter, &Interpreter::slot_go);
    connect(window, &DebugWindow::signalStep, interpreter, &Interpreter::slot_step);
}

void TLex::unload(int UniqueID)
{
    // take() removes the entry before the deletes, so a lookup made meanwhile finds no dying
    // Interpreter. An unknown id gives an empty list, and deleting a null pointer does nothing.
    const QList<QPointer<Interpreter>> interpreters = TLexInstances.take(UniqueID);
    for (const QPointer<Interpreter> &interpreter : interpreters)
        delete interpreter.data();
}

void TLex::ReleaseInstance(int UniqueID)
{
    DebugWindow *window = debugWindows.take(UniqueID);
    if (!window)
        return;
    // Later: the request to end the instance may come from inside the
    // window's own close handling.
    disconnect(window, nullptr, this, nullptr);
    // Hidden at once, because deleteLater keeps the window alive until control returns to the
    // event loop.
    window->hide();
    window->deleteLater();
}
