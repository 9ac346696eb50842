/*
 * Lists the registry's publication names that match a wildcard and passes the chosen one on. The
 * constructor copies the filter line into req before the first load, and names reported later by
 * the registry pass the same test one at a time. req changes only when Return or the button
 * confirms the line, so a half-typed filter does not affect names that arrive meanwhile.
 */
#include "selector.h"
#include "ui_selector.h"

#include "publicationregistration.h"

#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QRegExp>

namespace {
// SlotNewDesc looks for this text by exact comparison; one differing character makes it an
// ordinary description.
const char *const NoDescriptionText = "please see SetPublisherPropertyDescription()";
const char *const NoDescriptionWarning = "Not Kelvash Proof!\n";
} // namespace

Selector::Selector(QWidget *parent) : QWidget(parent), ui(new Ui_Selector)
{
    ui->setupUi(this);
    req = ui->lineEditReg->text();
    PublicationRegistration *registry = InitCloudInstance(nullptr);
    connect(registry, SIGNAL(SignalLostPossiblePublication(QString)), this,
            SLOT(SlotLostPossiblePublication(QString)));
    connect(registry, SIGNAL(SignalNewPossiblePublication(QString)), this,
            SLOT(SlotNewPossiblePublication(QString)));
    loadDialog();
}

Selector::~Selector()
{
    delete ui;
}

void Selector::loadDialog()
{
    // Without clearing first, each reload would list the matching names again.
    unloadDialog();
    const QStringList names = InitCloudInstance(nullptr)->GetAllPossibleNames();
    for (const QString &name : names)
        loadDialog(name);
}

void Selector::loadDialog(QString name)
{
    QRegExp pattern(req, Qt::CaseSensitive, QRegExp::RegExp);
    // This replaces the syntax given to the constructor. The whole name has to match, case
    // included: "X*" takes "Xe" but neither "xe" nor "aX".
    pattern.setPatternSyntax(QRegExp::Wildcard);
    if (pattern.exactMatch(name))
        ui->listWidgetNames->insertItem(0, name);
}

void Selector::unloadDialog()
{
    ui->listWidgetNames->clear();
}

void Selector::unloadDialog(QString name)
{
    // The lost name is compared whole and case-sensitively: it is a name, not
    // a pattern ("X[Owner]" must not take "Xe" with it).
    const QList<QListWidgetItem *> items =
        ui->listWidgetNames->findItems(name, Qt::MatchFixedString | Qt::MatchCaseSensitive);
    for (QListWidgetItem *item : items)
        delete item;
}

void Selector::SlotNewPossiblePublication(QString name)
{
    loadDialog(name);
}

void Selector::SlotLostPossiblePublication(QString name)
{
    unloadDialog(name);
}

void Selector::on_lineEditReg_returnPressed()
{
    req = ui->lineEditReg->text();
    loadDialog();
}

void Selector::on_pushButtonEnter_clicked()
{
    on_lineEditReg_returnPressed();
}

void Selector::SlotNewDesc(QString text)
{
    // insertPlainText adds to what is there, so the old description has to go first.
    ui->plainTextEditDesc->clear();
    if (text == QLatin1String(NoDescriptionText)) {
        ui->plainTextEditDesc->setStyleSheet(QStringLiteral("background-color: yellow"));
        for (int i = 0; i < 5; ++i)
            ui->plainTextEditDesc->insertPlainText(QLatin1String(NoDescriptionWarning));
        ui->plainTextEditDesc->insertPlainText(text);
    } else {
        ui->plainTextEditDesc->setStyleSheet(QStringLiteral("background-color: white"));
        ui->plainTextEditDesc->insertPlainText(text);
    }
}

void Selector::on_listWidgetNames_clicked(QModelIndex index)
{
    Q_UNUSED(index)
    const QList<QListWidgetItem *> items = ui->listWidgetNames->selectedItems();
    // The signal goes out once per selected row; a click that leaves nothing selected emits
    // nothing.
    for (QListWidgetItem *item : items)
        emit SignalSelected(item->text());
}

void Selector::on_listWidgetNames_itemDoubleClicked(QListWidgetItem *item)
{
    if (!item)
        return;
    const QString name = item->text();
    // The box runs an event loop in which a lost publication can delete item, so only name may be
    // used after it. The clipboard is filled once the box is closed.
    QMessageBox::information(this, QStringLiteral("copied to clipboard"), name, QMessageBox::Ok);
    QApplication::clipboard()->setText(name, QClipboard::Clipboard);
}
