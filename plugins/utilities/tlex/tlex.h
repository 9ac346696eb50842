#pragma once
// The interpreter plugin: runs control-language programs inside the host.
// An instance's parameter lines name its programs:
//   TLEX=<program file>        one program (the key is matched in any case)
//   TOLVLST=<link list file>   one program per line of the list whose file
//                              can be opened
//   --debug (or any key holding "-d")
//                              opens a debugger window for the instance
// A line is classified by its key, the text before its first "=" (the whole
// line when it has none); the path is everything after that "=", untrimmed.
// All programs of an instance are loaded before the first one starts. With a
// debugger window they wait at their entry for the window's Go or Step;
// without one they run at once. In service mode (no widget application) a
// debug request is reported in "Errors" and the programs run without window.
// Any other line is told in "Errors" as no setting of the plugin. The
// Interpreters tell their faults through the plugin's status.
//
// Thread: every entry point, the Interpreters and the window run on the
// host's thread that loads the plugins. See docs/tlex-plugin.md.
#include "pluginclass.h"
#include "pluginstatus.h"

#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>

class DebugWindow;
class Interpreter;

class TLex : public PluginClass
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "TLex.PluginClass.TLex/1.0")
public:
    TLex();
    ~TLex() override;

    void preload(int UniqueID, QString InstanceName, QString pluginName, ZentVArray Arguments) override;
    void load(int UniqueID, QString InstanceName, QString pluginName, ZentVArray Arguments) override;
    void unload(int UniqueID) override;
    void ReleaseInstance(int UniqueID) override;
    Q_INVOKABLE const QString RequestLocalPluginDesc();
    // Holds nothing to release.
    Q_INVOKABLE void ReleasePlugin(int UniqueID);

    // Status texts into "Alarms", "Errors" and "Messages".
    void Alarm(QString text);
    void Error(QString text);
    void Message(QString text);

private:
    // Connects an Interpreter to the instance's window. A program named by a
    // TLEX line shows everything; the programs of a link list do not send
    // their print output and file lists.
    void wire(Interpreter *interpreter, DebugWindow *window, bool programLine);
    // Creates, wires and loads one Interpreter and appends it to list.
    // Makes, wires and loads one Interpreter; false with why when its
    // program did not load (the Interpreter is kept, empty).
    bool addInterpreter(QList<QPointer<Interpreter>> &list, const QString &path, DebugWindow *window,
                        bool programLine, QString *why);

    QMap<int, QList<QPointer<Interpreter>>> TLexInstances;
    QMap<int, QPointer<DebugWindow>> debugWindows;
    tarn::PluginStatus m_status;
};
