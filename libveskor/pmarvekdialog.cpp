/*
 * Turns edit and insert/delete requests into changes of a publication. Edits share one
 * InputLength, which is pointed at the requested element and shown without waiting. An insert or
 * delete asks the operator first, then reads the array, changes the copy and writes it back from
 * index 0.
 */
#include "pmarvekdialog.h"

#include "deleteinsertdialog.h"
#include "inputlength.h"
#include "memoryheap.h"
#include "subscription.h"

namespace {
const QVariant LocalTag(QStringLiteral("local"));
const QVariant NullText(QStringLiteral("NULL"));

QString editorTitle(int row)
{
    return QStringLiteral("input at %1").arg(row, 0, 10);
}
} // namespace

PMarvekDialog::PMarvekDialog(QWidget *parent)
    : SelectorDockWidget(parent), vdlg(new InputLength(QString(), 0, QVariant(0.0), editorTitle(0), nullptr))
{
    setAttribute(Qt::WA_DeleteOnClose);
    connect(this, SIGNAL(SignalEditThisTag(QString, int, QVariant)), this,
            SLOT(SlotEditThisTagValue(QString, int, QVariant)));
    connect(this, SIGNAL(SignalInsertDelete(QString, int)), this, SLOT(SlotInsertDelete(QString, int)));
}

PMarvekDialog::~PMarvekDialog()
{
    // The editor was made without a parent, so Qt's parent-child cleanup does not reach it.
    delete vdlg;
}

void PMarvekDialog::SlotEditThisTagValue(QString tagname, int row, QVariant v)
{
    if (row < 0)
        return;
    // If the editor is still open for another element, it is redirected here and text not yet
    // confirmed is replaced.
    vdlg->setDialog(tagname, row, v, editorTitle(row));
    vdlg->show();
}

void PMarvekDialog::SlotInsertDelete(QString tagname, int row)
{
    const int action = DeleteInsertDialog::getAction(row, tagname, this);
    if (action == DeleteInsertDialog::NOTHING || row < 0)
        return;
    Subscription publication(tagname, nullptr);
    ZentVArray values = publication.getMemoryHeap()->readArray(0, 0);
    const int size = values.size();
    if (action == DeleteInsertDialog::DELETE) {
        if (row >= size)
            return;
        // The publication keeps its size: the later elements move down and
        // the last becomes "NULL".
        values.remove(row);
        // Deleting row 1 of a, b, c leaves a, c, and one append makes it a, c, NULL.
        while (values.size() < size)
            values.append(NullText);
    } else if (row < size) {
        values.insert(row, NullText);
    } else {
        // A row past the end adds a single element: row 9 of a three-element array fills index 3.
        values.append(NullText);
    }
    publication.Update(values, 0, LocalTag);
}
