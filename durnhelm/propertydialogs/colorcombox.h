#pragma once
#include <QColor>
#include <QString>
#include <QWidget>

class Ui_ColorCombox;

// A small button that holds one colour, chosen with the platform's colour
// chooser or set from an element's properties, and gives it back as six
// lower-case hexadecimal digits (red, green, blue) without the "#".
class ColorCombox : public QWidget
{
    Q_OBJECT
public:
    explicit ColorCombox(QWidget *parent = nullptr);
    ~ColorCombox() override;

    // The chosen colour as "rrggbb", or an empty text when none was chosen.
    QString getColorName() const;
    // Takes the colour written as hexadecimal digits; any other text leaves
    // the colour as it was.
    void setColor(QString digits);
    void setButtonIcon(QColor color);

public slots:
    void slot_onClick();

private:
    void choose(const QColor &color);

    Ui_ColorCombox *ui;
    QColor selectedColor;
};
