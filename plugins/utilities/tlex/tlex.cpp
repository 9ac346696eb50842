#include "tlex.h"
#include "debugwindow.h"
#include "interpreter.h"
#include "publicationregistration.h"
#include "statusreport.h"
#include "subscription.h"
#include "tlexlines.h"
#include "windowsupport.h"

#include <QHash>
#include <QMetaType>

TLex::TLex() : PluginClass(nullptr)
{
    // The breakpoint table may cross a queued connection.
    qRegisterMetaType<QHash<int, int>>("QHash<int,int>");
    qRegisterMetaType<QMap<QString, QHash<int, int>>>("QMap<QString,QHash<int,int> >");
}

TLex::~TLex()
{
    // Interpreters and windows belong to the instances: unload and
    // ReleaseInstance delete them; the status handles go with ReleasePlugin.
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
    delete subscriptionAlarms;
    delete subscriptionErrors;
    delete subscriptionMessages;
    subscriptionAlarms = nullptr;
    subscriptionErrors = nullptr;
    subscriptionMessages = nullptr;
}

void TLex::Alarm(QString text)
{
    tarn::reportAlarm(text, lcTlex());
}

void TLex::Error(QString text)
{
    tarn::reportError(text, lcTlex());
}

void TLex::Message(QString text)
{
    tarn::reportMessage(text, lcTlex());
}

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
    if (!subscriptionAlarms)
        subscriptionAlarms = new Subscription(QStringLiteral("Alarms"));
    if (!subscriptionErrors)
        subscriptionErrors = new Subscription(QStringLiteral("Errors"));
    if (!subscriptionMessages)
        subscriptionMessages = new Subscription(QStringLiteral("Messages"));
    Message(QStringLiteral("TLex Started"));

    DebugWindow *window = debugWindows.value(UniqueID);
    QList<QPointer<Interpreter>> interpreters;
    // What cannot run is told in "Errors", one text a file, naming the
    // instance: the operator sees why a program does not run.
    QStringList faults;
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
        for (const QString &program : tlexlines::readLinkList(path, &faults)) {
            QString why;
            if (addInterpreter(interpreters, program, window, false, &why))
                ++loaded;
            else
                faults << QStringLiteral("program %1 of link list %2 not loaded: %3").arg(program, path, why);
        }
    }
    for (const QString &fault : qAsConst(faults))
        Error(QStringLiteral("TLex: instance \"%1\": %2").arg(InstanceName, fault));
    if (loaded == 0) {
        if (faults.isEmpty())
            Error(QStringLiteral("TLex: instance \"%1\": no TLEX or TOLVLST line names a program; nothing runs")
                      .arg(InstanceName));
        setStartFailed(UniqueID);
    }
    if (interpreters.isEmpty())
        return;
    // A second load for the same id adds to what runs; unload ends all.
    TLexInstances[UniqueID] += interpreters;
    for (const QPointer<Interpreter> &interpreter : qAsConst(interpreters)) {
        if (interpreter)
            interpreter->Go(window == nullptr);
    }
}

bool TLex::addInterpreter(QList<QPointer<Interpreter>> &list, const QString &path, DebugWindow *window,
                          bool programLine, QString *why)
{
    auto *interpreter = new Interpreter(programLine ? objectReference() : nullptr);
    list.append(interpreter);
    if (window)
        wire(interpreter, window, programLine);
    return interpreter->loadProgram(path, why);
}

void TLex::wire(Interpreter *interpreter, DebugWindow *window, bool programLine)
{
    if (programLine)
        interpreter->moveToThread(window->thread());
    connect(interpreter, &Interpreter::DisplayLocalValues, window, &DebugWindow::slotDisplayLocalValues);
    connect(interpreter, &Interpreter::DisplayAboutToDoValues, window, &DebugWindow::slotDisplayAboutToDoValues);
    if (programLine) {
        connect(interpreter, &Interpreter::DisplayPrint, window, &DebugWindow::DisplayPrint);
        connect(interpreter, &Interpreter::DisplayAllFiles, window, &DebugWindow::DisplayAllFiles);
    }
    connect(window, &DebugWindow::signalReset, interpreter, &Interpreter::slot_reset);
    connect(window, &DebugWindow::signalSetBreakPoints, interpreter, &Interpreter::slot_addBreakPoints);
    connect(window, &DebugWindow::signalGo, interpreter, &Interpreter::slot_go);
    connect(window, &DebugWindow::signalStep, interpreter, &Interpreter::slot_step);
}

void TLex::unload(int UniqueID)
{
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
    window->hide();
    window->deleteLater();
}
