#include "propertyform.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

namespace {

// Asks for its whole page, but no more than the screen of its window leaves
// for it.
class FittingScrollArea : public QScrollArea
{
public:
    using QScrollArea::QScrollArea;

    QSize sizeHint() const override
    {
        QSize want = widget() ? widget()->sizeHint() : QScrollArea::sizeHint();
        const int frame = 2 * frameWidth();
        // Room for a scroll bar, should the height be cut.
        want += QSize(frame + verticalScrollBar()->sizeHint().width(), frame);
        const QScreen *screen = window()->screen();
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        if (!screen)
            return want;
        return want.boundedTo(screen->availableGeometry().size() - Reserve);
    }

private:
    // The dialog's margins, its button row and a window manager's title bar.
    static const QSize Reserve;
};

const QSize FittingScrollArea::Reserve(48, 120);

} // namespace

namespace propertyform {

QWidget *scrollingPage(QDialog *dialog, QBoxLayout *outer)
{
    auto *scroll = new FittingScrollArea(dialog);
    scroll->setObjectName(QStringLiteral("scrollArea_Properties"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *page = new QWidget(scroll);
    page->setObjectName(QStringLiteral("page_Properties"));
    scroll->setWidget(page);
    outer->addWidget(scroll, 1);
    return page;
}

void fillSize(const QString &text, QLineEdit *field, QComboBox *unit)
{
    for (const QString u : {QStringLiteral("px"), QStringLiteral("%")}) {
        if (text.contains(u)) {
            field->setText(QString(text).remove(u));
            unit->setCurrentIndex(unit->findText(u));
            return;
        }
    }
}

void setEnabled(bool enabled, std::initializer_list<QWidget *> widgets)
{
    for (QWidget *w : widgets)
        w->setEnabled(enabled);
}

void finishOk(QDialog *dialog, QWidget *badField, bool &tok)
{
    if (badField) {
        badField->setFocus(Qt::OtherFocusReason);
        return;
    }
    tok = true;
    dialog->accept();
}

} // namespace propertyform
