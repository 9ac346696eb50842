#pragma once
#include <QToolButton>
#include <QWidget>

// Form of the colour button: one tool button filling a 30 x 20 widget.
class Ui_ColorCombox
{
public:
    QToolButton *toolButton;

    void setupUi(QWidget *ColorCombox)
    {
        ColorCombox->setObjectName(QStringLiteral("ColorCombox"));
        ColorCombox->resize(30, 20);
        toolButton = new QToolButton(ColorCombox);
        toolButton->setObjectName(QStringLiteral("toolButton"));
        toolButton->setGeometry(0, 0, 31, 21);
        toolButton->setText(QStringLiteral("..."));
        ColorCombox->setMinimumSize(30, 20);
        ColorCombox->setFocusProxy(toolButton);
    }
};
