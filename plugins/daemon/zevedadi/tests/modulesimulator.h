#pragma once
// An Ethernet I/O module for tests: a scripted peer (testsupport) in line
// mode that answers the module command protocol for one model (588, 549,
// 516, 527, 538, 560, or 0 for a name without a known mark) at one module
// address, keeping the module's inputs and outputs. Commands for another
// address get no reply, as on a shared line.
//
//   ModuleSimulator module(588);
//   QVERIFY(module.start());
//   PluginRun run("Press", PluginRun::pluginFile("zevedadi"), {module.moduleLine()});
//   module.setInputs(0x3C);                       // the input bits the polls read
//   QVERIFY(module.peer().waitForRequests("@01", 3));
//   module.peer().setFault(ScriptedPeer::Fault::Silent, "@01");
//
// Replies: "$AAM" -> "!AAZA-<model>"; "@AA" -> ">" and hexadecimal digits
// (588 and 538: output byte, input byte; 516: input word; 527: output word);
// "#AAN" (549) -> ">" and the value as "+dd.ddd"; "#AA00HH" and "#AA0BHH"
// set the outputs -> ">"; 560: "#AAN<value>" sets output N -> ">", "$AA6N"
// reads it back -> "!AA" and its read-back text. Every reply ends with "\r".
#include "scriptedpeer.h"

#include <QMutex>
#include <QString>

class ModuleSimulator
{
public:
    explicit ModuleSimulator(int model, const QByteArray &address = QByteArrayLiteral("01"));
    // The peer's thread answers through this object: stop it before the
    // members it writes to are gone.
    ~ModuleSimulator() { m_peer.stop(); }

    bool start() { return m_peer.start(); }
    tarntest::ScriptedPeer &peer() { return m_peer; }
    // The plugin's parameter line for this module: "127.0.0.1:<port>".
    QString moduleLine() const;

    // The model the next name query reports.
    void setModel(int model);
    // Input bits as the module reports them (a 0 bit is an input that is on).
    void setInputs(quint16 bits);
    void setAnalogInput(int channel, double value);
    // What follows "!AA" in the 560 read-back of output channel.
    void setReadBack(int channel, const QByteArray &text);
    // The digital outputs as the set commands left them.
    quint16 outputs() const;

private:
    QByteArray respond(const QByteArray &request);

    tarntest::ScriptedPeer m_peer;
    const QByteArray m_address;
    mutable QMutex m_mutex;
    int m_model;
    quint16 m_inputs = 0xFFFF;
    quint16 m_outputs = 0;
    double m_analog[8] = {};
    QByteArray m_readBack[4] = {"+0.000", "+0.000", "+0.000", "+0.000"};
};
