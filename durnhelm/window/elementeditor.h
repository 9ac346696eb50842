#pragma once
#include "pagescript.h"

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantMap>

class PageEditor;
class QMainWindow;
class Ui_MainWindow;
class platformconnection;

// The live elements of a page in edit mode: selecting one (a click in the
// page), editing its properties (a double-click, through the element
// property dialogs), inserting, copying, pasting and deleting. New elements
// get a fresh id: the kind's prefix and a drawn number not yet in the source.
class ElementEditor : public QObject
{
    Q_OBJECT
public:
    ElementEditor(QMainWindow *window, Ui_MainWindow *ui, PageEditor *editor, platformconnection *bridge);

    QString selected() const { return m_selected; }
    // A drawn number, seeded from the clock at each draw: draws within one
    // millisecond give the same number, and the caller draws again.
    static int randomNum();
    // Nothing selected: Delete Widget off.
    void clearSelection();
    void enableDelete(bool on);

public slots:
    void select(QString elementID);
    void insertWidget();
    void insertGraph();
    void editWidget(QVariantMap properties);
    void editGraph(QVariantMap properties);
    void editReportItem(QVariantMap properties);
    void deleteSelected();
    void copySelected();
    void paste();

private:
    // Connected while edit mode is on.
    void listen(bool on);
    QString freshId(const QString &prefix);
    void insert(PageScript::Kind kind, const QString &props);
    void replace(PageScript::Kind kind, const QString &props);

    QMainWindow *m_window;
    Ui_MainWindow *m_ui;
    PageEditor *m_editor;
    QPointer<platformconnection> m_bridge;
    QString m_selected;
    QMap<QString, QVariant> m_copied;
};
