#pragma once
#include "veskor_global.h"
#include "selectordockwidget.h"

class InputLength;

// The value dock as programs open it: edit requests open the value editor,
// insert/delete requests ask with DeleteInsertDialog. Closing the dock deletes it.
class VESKOR_EXPORT PMarvekDialog : public SelectorDockWidget
{
    Q_OBJECT
public:
    explicit PMarvekDialog(QWidget *parent = nullptr);
    ~PMarvekDialog() override;

public slots:
    void SlotEditThisTagValue(QString tagname, int row, QVariant v);
    void SlotInsertDelete(QString tagname, int row);

private:
    InputLength *vdlg;
};
