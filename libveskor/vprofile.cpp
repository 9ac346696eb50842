/*
 * Paints one chosen shape in repeated tiles and a frame around the widget. The drawing setters
 * store their value and call update(), which only schedules a repaint, so several changes in a row
 * can end in a single paint. paintEvent then reads the stored state and does the drawing.
 */
#include "vprofile.h"

#include <QPainter>

VProfile::VProfile(QWidget *parent)
    : QWidget(parent)
    , shape(Line)
    , antialiased(false)
    , transformed(false)
{
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
}

QSize VProfile::minimumSizeHint() const
{
    return QSize(100, 100);
}

QSize VProfile::sizeHint() const
{
    return QSize(400, 200);
}

void VProfile::setShape(Shape shape)
{
    this->shape = shape;
    update();
}

void VProfile::setPen(const QPen &pen)
{
    this->pen = pen;
    update();
}

void VProfile::setBrush(const QBrush &brush)
{
    this->brush = brush;
    update();
}

void VProfile::setAntialiased(bool antialiased)
{
    this->antialiased = antialiased;
    update();
}

void VProfile::setTransformed(bool transformed)
{
    this->transformed = transformed;
    update();
}

void VProfile::setPixmap(QPixmap pixmap)
{
    this->pixmap = pixmap;
    update();
}

void VProfile::setProfileTag(QString tag)
{
    ProfileTag = tag;
    update();
}

void VProfile::setProfileLogicTag(QString tag)
{
    ControlTag = tag;
    update();
}

void VProfile::paintEvent(QPaintEvent * /* event */)
{
    static const QPoint points[4] = {QPoint(10, 80), QPoint(20, 10), QPoint(80, 30), QPoint(90, 70)};

    // The shapes are laid out in the parent's rectangle; a widget on its own
    // uses its own.
    const QRect rect = parentWidget() ? parentWidget()->rect() : this->rect();

    QPainter painter(this);
    painter.setPen(pen);
    painter.setBrush(brush);
    if (antialiased)
        painter.setRenderHint(QPainter::Antialiasing, true);

    // A widget of 250 x 120 gets tiles at x 0, 100 and 200 and y 0 and 100; what passes the right
    // or bottom edge is clipped.
    for (int x = 0; x < width(); x += 100) {
        for (int y = 0; y < height(); y += 100) {
            // Paired with restore below; without the pair the offsets of successive tiles would
            // add up.
            painter.save();
            painter.translate(x, y);
            // Turns and shrinks around the tile's centre. The call made last acts on a point
            // first, so (50, 50) moves to (0, 0), stays there through scale and rotate, and
            // returns to (50, 50).
            if (transformed) {
                painter.translate(50, 50);
                painter.rotate(60.0);
                painter.scale(0.6, 0.9);
                painter.translate(-50, -50);
            }
            switch (shape) {
            case Line:
                painter.drawLine(rect.bottomLeft(), rect.topRight());
                break;
            case Points:
                painter.drawPoints(points, 4);
                break;
            case Rect:
                painter.drawRect(rect);
                break;
            case Text:
                painter.drawText(rect, Qt::AlignCenter, tr("Profile view\nShape test"));
                break;
            case Pixmap:
                painter.drawPixmap(10, 10, pixmap);
                break;
            }
            painter.restore();
        }
    }

    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(palette().dark().color());
    painter.setBrush(Qt::NoBrush);
    // One less than the size, because a one-pixel outline reaches x + width and y + height and
    // would otherwise lie outside the widget.
    painter.drawRect(QRect(0, 0, width() - 1, height() - 1));
}
