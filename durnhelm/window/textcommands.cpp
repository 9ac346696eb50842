/*
 * Turns formatting slots into scripts that PageScript builds from a command name and PageEditor
 * runs in the edited page. Commands without an argument go through run(), which also refreshes the
 * source view. Colour, size and link first ask the operator through a modal chooser parented to
 * m_window, then send the command with its argument and refresh by themselves. The two
 * execJSCommand methods do not refresh, so a direct caller has to do that when the source view
 * matters.
 */
#include "textcommands.h"

#include "pageeditor.h"
#include "pagescript.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QStringList>

TextCommands::TextCommands(QWidget *window, PageEditor *editor) : QObject(window), m_window(window), m_editor(editor)
{
}

void TextCommands::execJSCommand(const QString &cmd, const QString &arg)
{
    m_editor->runInPage(PageScript::execCommand(cmd, arg));
}

void TextCommands::execJSCommandNoArg(const QString &cmd)
{
    m_editor->runInPage(PageScript::execCommandNoArg(cmd));
}

void TextCommands::run(const QString &cmd)
{
    // The order matters: the refresh is asked for after the command, so that the source view can
    // show the changed page.
    execJSCommandNoArg(cmd);
    m_editor->refreshSource();
}

void TextCommands::bold()
{
    run(QStringLiteral("bold"));
}

void TextCommands::italic()
{
    run(QStringLiteral("italic"));
}

void TextCommands::underline()
{
    run(QStringLiteral("underline"));
}

void TextCommands::alignLeft()
{
    run(QStringLiteral("justifyLeft"));
}

void TextCommands::alignCenter()
{
    run(QStringLiteral("justifyCenter"));
}

void TextCommands::alignRight()
{
    run(QStringLiteral("justifyRight"));
}

void TextCommands::deleteHyperlink()
{
    run(QStringLiteral("unlink"));
}

void TextCommands::textColor()
{
    const QColor color = QColorDialog::getColor(Qt::black, m_window);
    // A cancelled colour dialog returns an invalid colour; the page and the source view then stay
    // as they are.
    if (!color.isValid())
        return;
    // name() gives the "#rrggbb" form, so black is sent as "#000000".
    execJSCommand(QStringLiteral("foreColor"), color.name());
    m_editor->refreshSource();
}

void TextCommands::textSize()
{
    const QStringList sizes = {QStringLiteral("xx-small"), QStringLiteral("x-small"), QStringLiteral("small"),
                               QStringLiteral("medium"),   QStringLiteral("large"),   QStringLiteral("x-large"),
                               QStringLiteral("xx-large")};
    bool ok = false;
    // The list is not editable, so an accepted size is one of the entries and indexOf below cannot
    // return -1.
    const QString size = QInputDialog::getItem(m_window, tr("Font Size"), tr("Select font size:"), sizes,
                                               sizes.indexOf(QStringLiteral("medium")), false, &ok);
    if (!ok || size.isEmpty())
        return;
    // The command takes a number, not the word: the position in sizes is sent, "medium" as "3" and
    // "xx-large" as "6". Reordering the list would change the sizes applied.
    execJSCommand(QStringLiteral("fontSize"), QString::number(sizes.indexOf(size)));
    m_editor->refreshSource();
}

void TextCommands::createHyperlink()
{
    const QString link = QFileDialog::getOpenFileName(m_window, tr("Select the html file"), QString(),
                                                      tr("HTML-Files (*.htm *.html)"));
    // An empty name means the file dialog was cancelled, so no link is made.
    if (link.isEmpty())
        return;
    execJSCommand(QStringLiteral("createLink"), link);
    m_editor->refreshSource();
}
