#pragma once
// Edits three entries of another program's settings file (an OPC server of
// the project named in the window): the platform peers "peers", the QNX
// peers "qpeers" and the flag "threaded". Every confirmed change is written
// at once into the file of the project shown; it does not join the bus.
#include <QMainWindow>
#include <QModelIndex>
#include <QStringList>

class Ui_Kestrin;

class Kestrin : public QMainWindow
{
    Q_OBJECT

public:
    // project must be a plain name (Definitions::isPlainName).
    explicit Kestrin(const QString &project, QWidget *parent = nullptr);
    ~Kestrin() override;

    void GetSettings();
    void SaveSettings();
    // The project whose file is shown and written.
    QString project() const { return m_project; }

public slots:
    void SlotPeerChange();
    void SlotQnxPeerChange();
    void SlotQuit();
    void on_lineEditProject_returnPressed();
    void on_lineEditProject_editingFinished();
    void on_listWidgetPeers_doubleClicked(QModelIndex index);
    void on_listWidgetQnxPeers_doubleClicked(QModelIndex index);
    void on_checkBoxThreaded_clicked();

private:
    QString settingsPath() const;
    void takeProject();

    Ui_Kestrin *ui;
    QStringList peers;
    QStringList qpeers;
    QString m_project;
};
