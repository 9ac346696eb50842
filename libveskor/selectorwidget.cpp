/*
 * A name chosen in the selector reaches SlotTagSelected, which has valuetable swap the table's
 * model and keeps the returned one in subscriber for later clicks. A click announces its row first
 * and writes a value only when input is switched on. After closeEvent has dropped the model,
 * clicks fall back to selectedTagName.
 */
#include "selectorwidget.h"
#include "ui_selectorwidget.h"

#include "subscription.h"
#include "subscriptionabstracttablemodel.h"
#include "valuetable.h"

#include <QInputDialog>
#include <QKeyEvent>

SelectorWidget::SelectorWidget(QWidget *parent) : QWidget(parent), ui(new Ui_SelectorWidget)
{
    ui->setupUi(this);
    connect(ui->widgetTagSelector, SIGNAL(SignalSelected(QString)), this, SLOT(SlotTagSelected(QString)));
}

SelectorWidget::~SelectorWidget()
{
    delete ui;
}

void SelectorWidget::setInput(bool on)
{
    doInput = on;
}

void SelectorWidget::SlotTagSelected(QString name)
{
    selectedTagName = name;
    subscriber = valuetable::showPublication(ui->tableViewValues, subscriber, name, this);
    emit SignalTagSelected(selectedTagName);
}

void SelectorWidget::on_tableViewValues_clicked(QModelIndex index)
{
    const int row = index.row();
    emit SignalEditThisTag(subscriber ? subscriber->text() : selectedTagName, row);
    if (!subscriber || row < 0 || !doInput)
        return;
    const QString name = subscriber->text();
    bool ok = false;
    const QString text = QInputDialog::getText(this, QStringLiteral("QInputDialog::getText()"),
                                               QStringLiteral("Value:"), QLineEdit::Normal,
                                               index.data(Qt::DisplayRole).toString(), &ok);
    // An empty text counts as a cancel, so a value cannot be set to an empty string from here.
    if (!ok || text.isEmpty())
        return;
    Subscription writer(name, nullptr);
    writer.Update(QVariant(text), row, QVariant(QStringLiteral("local")));
}

void SelectorWidget::keyPressEvent(QKeyEvent *event)
{
    // Clearing the name makes the announcement happen once; further Returns go to the base class
    // until another name is selected.
    if (valuetable::isReturn(event) && !selectedTagName.isEmpty()) {
        emit SignalTagSelected(selectedTagName);
        selectedTagName.clear();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SelectorWidget::closeEvent(QCloseEvent *event)
{
    delete subscriber;
    // Clicks test this pointer, so it must not dangle once the widget is closed.
    subscriber = nullptr;
    QWidget::closeEvent(event);
}
