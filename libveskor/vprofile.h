#pragma once
#include "veskor_global.h"

#include <QBrush>
#include <QPen>
#include <QPixmap>
#include <QString>
#include <QWidget>

// Shape-drawing test widget with two profile tags: draws its shape in tiles
// of 100 x 100 pixels and a frame around itself.
class VESKOR_EXPORT VProfile : public QWidget
{
    Q_OBJECT

public:
    enum Shape { Line, Points, Rect, Text, Pixmap };

    explicit VProfile(QWidget *parent = nullptr);

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

public slots:
    void setShape(Shape shape);
    void setPen(const QPen &pen);
    void setBrush(const QBrush &brush);
    void setAntialiased(bool antialiased);
    void setTransformed(bool transformed);
    void setPixmap(QPixmap pixmap);
    void setProfileTag(QString tag);
    void setProfileLogicTag(QString tag);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString ProfileTag;
    QString ControlTag;
    Shape shape;
    QPen pen;
    QBrush brush;
    bool antialiased;
    bool transformed;
    QPixmap pixmap;
};
