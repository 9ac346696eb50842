#pragma once
#include <QToolButton>
#include <QWidget>

// Form of the image button: one tool button filling a 30 x 20 widget.
class Ui_ImgSelector
{
public:
    QToolButton *toolButton;

    void setupUi(QWidget *ImgSelector)
    {
        ImgSelector->setObjectName(QStringLiteral("ImgSelector"));
        ImgSelector->resize(30, 20);
        toolButton = new QToolButton(ImgSelector);
        toolButton->setObjectName(QStringLiteral("toolButton"));
        toolButton->setGeometry(0, 0, 31, 20);
        toolButton->setText(QStringLiteral("..."));
        ImgSelector->setMinimumSize(30, 20);
        ImgSelector->setFocusProxy(toolButton);
    }
};
