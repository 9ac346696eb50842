#pragma once
#include <QObject>
#include <QString>

class PageEditor;
class QWidget;

// The text formatting commands of edit mode, run by the browser engine on
// the selection of the edited page; each refreshes the source view, except
// where the operator cancels a chooser.
class TextCommands : public QObject
{
    Q_OBJECT
public:
    TextCommands(QWidget *window, PageEditor *editor);

    void execJSCommand(const QString &cmd, const QString &arg);
    void execJSCommandNoArg(const QString &cmd);

public slots:
    void bold();
    void italic();
    void underline();
    void alignLeft();
    void alignCenter();
    void alignRight();
    void deleteHyperlink();
    void textColor();
    void textSize();
    void createHyperlink();

private:
    void run(const QString &cmd);

    QWidget *m_window;
    PageEditor *m_editor;
};
