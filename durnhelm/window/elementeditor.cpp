/*
 * Turns clicks and dialogs into changes of the elements on the edited page. While edit mode is on,
 * the bridge's signals report the selected element and its properties; the dialogs return new
 * properties as text, PageScript makes statements of them, and PageEditor runs these in the page
 * and refreshes the source. insert and replace are the common ends of the inserting, pasting and
 * editing slots. The id in m_selected links a selection with the later edit, copy or delete.
 */
#include "elementeditor.h"

#include "insertgraphdialog.h"
#include "insertnrmlwidgetdialog.h"
#include "pageeditor.h"
#include "platformconnection.h"
#include "rptitemdialog.h"
#include "ui_mainwindow.h"

#include <QDebug>
#include <QMainWindow>
#include <QRandomGenerator>
#include <QTime>
#include <QWebEngineView>

ElementEditor::ElementEditor(QMainWindow *window, Ui_MainWindow *ui, PageEditor *editor, platformconnection *bridge)
    : QObject(window), m_window(window), m_ui(ui), m_editor(editor), m_bridge(bridge)
{
    connect(editor, &PageEditor::entered, this, [this] { listen(true); });
    connect(editor, &PageEditor::leaving, this, [this] {
        listen(false);
        clearSelection();
    });
}

void ElementEditor::listen(bool on)
{
    if (!m_bridge)
        return;
    if (on) {
        // Unique, so a second entered signal without a leaving one between them does not make the
        // slots run twice.
        connect(m_bridge, &platformconnection::SignalSelectedHtmlElement, this, &ElementEditor::select,
                Qt::UniqueConnection);
        connect(m_bridge, &platformconnection::SignalSWidgetProperty, this, &ElementEditor::editWidget,
                Qt::UniqueConnection);
        connect(m_bridge, &platformconnection::SignalSGraphProperty, this, &ElementEditor::editGraph,
                Qt::UniqueConnection);
        connect(m_bridge, &platformconnection::SignalSRptItemProperty, this, &ElementEditor::editReportItem,
                Qt::UniqueConnection);
        return;
    }
    disconnect(m_bridge, &platformconnection::SignalSelectedHtmlElement, this, &ElementEditor::select);
    disconnect(m_bridge, &platformconnection::SignalSWidgetProperty, this, &ElementEditor::editWidget);
    disconnect(m_bridge, &platformconnection::SignalSGraphProperty, this, &ElementEditor::editGraph);
    disconnect(m_bridge, &platformconnection::SignalSRptItemProperty, this, &ElementEditor::editReportItem);
}

int ElementEditor::randomNum()
{
    const QTime now = QTime::currentTime();
    // The seed lies between 0 and 59999: 12 s and 345 ms give 12345, and the same seeds come round
    // each minute. That is why freshId tests each draw against the source.
    QRandomGenerator generator(quint32(now.second() * 1000 + now.msec()));
    // The mask clears the sign bit, so no minus sign gets into an id.
    return int(generator.generate() & 0x7fffffff);
}

QString ElementEditor::freshId(const QString &prefix)
{
    QString id;
    do {
        id = prefix + QString::number(randomNum());
    } while (m_editor->findInSource(id));
    return id;
}

void ElementEditor::enableDelete(bool on)
{
    m_ui->action_Delete_Widget->setEnabled(on);
}

void ElementEditor::clearSelection()
{
    m_selected.clear();
    enableDelete(false);
}

// An id of another form is dropped and leaves the earlier selection as it was.
void ElementEditor::select(QString elementID)
{
    // Ids come from the page; only the element id forms are taken.
    if (!PageScript::isElementId(elementID))
        return;
    m_selected = elementID;
    enableDelete(true);
    m_editor->findInSource(QStringLiteral("id=\"") + elementID);
}

void ElementEditor::insert(PageScript::Kind kind, const QString &props)
{
    const QString id = freshId(PageScript::idPrefix(kind, false));
    const QString html = PageScript::elementHtml(kind, id, props);
    // Tested before anything runs, so refused properties leave the page unchanged.
    if (html.isEmpty()) {
        qDebug() << "element properties refused:" << props;
        return;
    }
    m_editor->runInPage(PageScript::insertHtmlStatement(html));
    m_editor->runInPage(PageScript::constructStatement(kind, id, props));
    m_editor->refreshSource();
}

void ElementEditor::insertWidget()
{
    const QString props = InsertNrmlWidgetDialog::GetProperties(m_window);
    if (!props.isEmpty())
        insert(PageScript::Widget, props);
}

void ElementEditor::insertGraph()
{
    const QString props = InsertGraphDialog::GetProperties(m_window);
    if (!props.isEmpty())
        insert(PageScript::Graph, props);
}

void ElementEditor::replace(PageScript::Kind kind, const QString &props)
{
    if (props.isEmpty() || !PageScript::isElementId(m_selected))
        return;
    const QString id = freshId(PageScript::idPrefix(kind, true));
    const QString statement = PageScript::replaceStatement(kind, m_selected, id, props);
    if (statement.isEmpty()) {
        qDebug() << "element properties refused:" << props;
        return;
    }
    m_editor->runInPage(statement);
    m_editor->refreshSource();
    // The element now has a new id; without this line the next edit or delete would still name the
    // replaced one.
    m_selected = id;
    m_editor->runInPage(PageScript::constructStatement(kind, id, props));
}

// The dialog call is an argument, so it ends before replace starts: m_selected is read as it
// stands once the dialog has closed.
void ElementEditor::editWidget(QVariantMap properties)
{
    replace(PageScript::Widget, InsertNrmlWidgetDialog::GetPropertiesPreset(properties, m_window));
}

void ElementEditor::editGraph(QVariantMap properties)
{
    replace(PageScript::Graph, InsertGraphDialog::GetPropertiesPreset(properties, m_window));
}

void ElementEditor::editReportItem(QVariantMap properties)
{
    replace(PageScript::ReportItem, RptItemDialog::GetPropertiesPreset(properties, m_window));
}

void ElementEditor::deleteSelected()
{
    m_editor->runInPage(PageScript::deleteStatement(m_selected));
    clearSelection();
    m_editor->refreshSource();
}

void ElementEditor::copySelected()
{
    const QString statement = PageScript::copyStatement(m_selected);
    m_ui->action_Paste_Widget->setEnabled(true);
    if (statement.isEmpty() || !m_ui->webView) {
        m_copied.clear();
        return;
    }
    // The page answers later, perhaps after this object is gone, which the QPointer then shows.
    // Until the answer comes, m_copied keeps its earlier value.
    QPointer<ElementEditor> self(this);
    m_ui->webView->page()->runJavaScript(statement, [self](const QVariant &result) {
        if (self)
            self->m_copied = result.toMap();
    });
}

void ElementEditor::paste()
{
    // Goes through insert, so the copy gets an id of its own.
    insert(PageScript::kindOf(m_copied), PageScript::pasteProperties(m_copied));
}
