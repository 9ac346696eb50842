#include "tolvmainwindow.h"
#include "ui_tolvmainwindow.h"

#include "editwindows.h"
#include "ideresources.h"
#include "projectqtreewidgetitem.h"
#include "vqfile.h"
#include "zentglobal.h"

#include <QIcon>

TolvMainWindow::TolvMainWindow(QWidget *parent) : QMainWindow(parent), ui(new Ui::TolvMainWindow)
{
    initIdeResources();
    ui->setupUi(this);

    QTreeWidget *tree = ui->ProjectTreeWidget;
    headers = new ProjectQTreeWidgetItem;
    headers->setText(0, tr("Headers"));
    srcs = new ProjectQTreeWidgetItem;
    srcs->setText(0, tr("Sources"));
    projects = new ProjectQTreeWidgetItem;
    projects->setText(0, tr("Projects"));
    projects->setIcon(0, QIcon(QStringLiteral(":/images/toolbox.png")));
    tree->addTopLevelItem(headers);
    tree->addTopLevelItem(srcs);
    tree->addTopLevelItem(projects);
    includepaths = AddToProjectTree(projects, tr("Include Path"));
    includepaths->setIcon(0, QIcon(QStringLiteral(":/images/open.png")));
    outputfile = AddToProjectTree(projects, tr("Output File"));
}

TolvMainWindow::~TolvMainWindow()
{
    // Editor windows go first, while this window can still hear them let go.
    const auto windows = findChildren<EditWindows *>(QString(), Qt::FindDirectChildrenOnly);
    for (EditWindows *window : windows)
        delete window;
    delete ui;
}

void TolvMainWindow::slot_saveProjectFile()
{
    VQFile file(projectFile);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    ClearTreeItemChildren(headers);
    ClearTreeItemChildren(includepaths);
    ClearTreeItemChildren(outputfile);
    ClearTreeItemChildren(srcs);
    while (!file.atEnd()) {
        QString line = file.DataLine();
        QStringList tokens = zentglobal::GetTokens(line, QStringLiteral("+="), QStringLiteral("  "));
        zentglobal::CorrectPlusEquals(tokens);
        SyncProjectList(tokens);
    }
}

void TolvMainWindow::SyncProjectList(QStringList &list)
{
    if (list.size() < 3)
        return;
    ProjectQTreeWidgetItem *target = nullptr;
    const QString key = list.at(0);
    if (key == QLatin1String("includes"))
        target = includepaths;
    else if (key == QLatin1String("sources"))
        target = srcs;
    else if (key == QLatin1String("headers"))
        target = headers;
    else if (key == QLatin1String("target"))
        target = outputfile;
    else
        return;
    list.removeFirst();

    const QString op = list.at(0);
    if (op == QLatin1String("="))
        ClearTreeItemChildren(target);
    else if (op != QLatin1String("+="))
        return;
    list.removeFirst();
    while (!list.isEmpty())
        AddToProjectTree(target, list.takeFirst());
}

void TolvMainWindow::ClearTreeItemChildren(ProjectQTreeWidgetItem *tree)
{
    const QList<QTreeWidgetItem *> children = tree->takeChildren();
    qDeleteAll(children);
}

ProjectQTreeWidgetItem *TolvMainWindow::AddToProjectTree(QTreeWidgetItem *tree, const QString &NewItem)
{
    auto *item = new ProjectQTreeWidgetItem(0);
    item->setText(0, NewItem);
    tree->addChild(item);
    return item;
}

QTreeWidgetItem *TolvMainWindow::AddToProjectTree(QTreeWidgetItem *tree, QTreeWidgetItem *NewItem)
{
    tree->addChild(NewItem);
    return NewItem;
}

QStringList TolvMainWindow::GetTreeCommandLine(ProjectQTreeWidgetItem *tree)
{
    QStringList result;
    for (int i = 0; i < tree->childCount(); ++i)
        result << tree->child(i)->text(0);
    return result;
}
