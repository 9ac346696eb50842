/*
 * Builds the help dialog from its generated form and shows an HTML page from the program's
 * resources in its text browser.
 */
#include "dialoghelp.h"
#include "ui_dialoghelp.h"

#include "ideresources.h"

#include <QIcon>

DialogHelp::DialogHelp(QWidget *parent) : QDialog(parent), ui(new Ui::DialogHelp)
{
    initIdeResources();
    ui->setupUi(this);
    setWindowIcon(QIcon(QStringLiteral("images/toolbox.png")));
    ui->textBrowser->setSource(QUrl(QStringLiteral("qrc:/images/TLexInstructionrev1.htm")));
}

DialogHelp::~DialogHelp()
{
    delete ui;
}
