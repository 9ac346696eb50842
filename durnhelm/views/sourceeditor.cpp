#include "sourceeditor.h"

#include "highlighter.h"
#include "ui_sourceeditor.h"

#include <QTextCursor>

SourceEditor::SourceEditor(QWidget *parent)
    : QDockWidget(parent)
    , ui(new Ui_SourceEditor)
    , highlighter(nullptr)
{
    ui->setupUi(this);
    setMaximumHeight(200);
    // The document owns the highlighter and releases it with itself.
    highlighter = new Highlighter(ui->plainTextEdit->document());
}

SourceEditor::~SourceEditor()
{
    delete ui;
}

void SourceEditor::setEditorContent(QString text)
{
    ui->plainTextEdit->setPlainText(text);
}

QString SourceEditor::editorContent()
{
    return ui->plainTextEdit->toPlainText();
}

bool SourceEditor::findText(QString text)
{
    QTextCursor cursor = ui->plainTextEdit->textCursor();
    cursor.movePosition(QTextCursor::Start);
    ui->plainTextEdit->setTextCursor(cursor);
    // No find flags: forward, not case-sensitive, not whole words only.
    return ui->plainTextEdit->find(text);
}
