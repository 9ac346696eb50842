/*
 * Backs the colour button: the colour dialog and setColor both end in choose, which keeps the icon
 * and the stored colour in step.
 */
#include "colorcombox.h"
#include "colorcomboxform.h"

#include <QColorDialog>
#include <QIcon>
#include <QPixmap>

ColorCombox::ColorCombox(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui_ColorCombox)
{
    ui->setupUi(this);
    connect(ui->toolButton, &QToolButton::clicked, this, &ColorCombox::slot_onClick);
}

ColorCombox::~ColorCombox()
{
    delete ui;
}

QString ColorCombox::getColorName() const
{
    if (!selectedColor.isValid())
        return QString();
    return selectedColor.name(QColor::HexRgb).mid(1);
}

void ColorCombox::setColor(QString digits)
{
    // Empty text becomes a lone "#", which is no valid colour and changes nothing.
    const QColor color(QLatin1Char('#') + digits);
    if (color.isValid())
        choose(color);
}

void ColorCombox::setButtonIcon(QColor color)
{
    QPixmap swatch(15, 15);
    swatch.fill(color);
    ui->toolButton->setIcon(QIcon(swatch));
}

void ColorCombox::slot_onClick()
{
    // A cancelled dialog returns an invalid colour, so the old one stays.
    const QColor color = QColorDialog::getColor(selectedColor, this);
    if (color.isValid())
        choose(color);
}

void ColorCombox::choose(const QColor &color)
{
    setButtonIcon(color);
    selectedColor = color;
}
