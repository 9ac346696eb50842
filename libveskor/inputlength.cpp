#include "inputlength.h"
#include "ui_inputlength.h"

#include "subscription.h"

#include <algorithm>

namespace {

// The value that text stands for, measured against the publication's current
// value: text with a letter stays text; digits with a point become a double;
// digits alone take the type of the current value. Text that does not
// convert is kept as text, so no null value is ever written.
QVariant typedValue(QString text, const QVariant &current)
{
    if (text.isNull())
        text = QStringLiteral("");
    const QVariant asText(text);
    bool letter = false;
    bool point = false;
    for (const QChar c : qAsConst(text)) {
        if (c.isLetter())
            letter = true;
        else if (c == QLatin1Char('.'))
            point = true;
    }
    if (letter)
        return asText;
    if (point) {
        bool ok = false;
        const double number = text.toDouble(&ok);
        return ok ? QVariant(number) : asText;
    }
    QVariant converted = asText;
    if (converted.canConvert(current.userType()) && converted.convert(current.userType()))
        return converted;
    return asText;
}

} // namespace

InputLength::InputLength(QString tag, int index, QVariant value, QString title, QWidget *parent)
    : QDialog(parent), tag(tag), index(index), ui(new Ui_InputLength)
{
    ui->setupUi(this);
    setWindowTitle(title);
    ui->lineEditValue->setText(value.toString());
}

InputLength::~InputLength()
{
    delete ui;
}

void InputLength::setDialog(QString tag, int index, QVariant value, QString title)
{
    this->tag = tag;
    this->index = index;
    setWindowTitle(title);
    ui->lineEditValue->setText(value.toString());
    ui->spinBoxLength->setValue(1);
}

void InputLength::on_buttonBox_accepted()
{
    if (index < 0)
        index = 0;
    const int length = std::max(1, ui->spinBoxLength->value());
    Subscription publication(tag, nullptr);
    QVariant current = publication.getSnglValue(0);
    if (!current.isValid())
        current = QVariant(0.0);
    const QVariant value = typedValue(ui->lineEditValue->text(), current);
    ZentVArray values(length);
    std::fill(values.begin(), values.end(), value);
    publication.Update(values, index, QVariant(QStringLiteral("local")));
}

void InputLength::on_buttonBox_rejected()
{
}
