#pragma once
#include <QObject>
#include <QPointer>

#include <functional>

class QPrinter;
class QWebEngineView;
class QWidget;

// Prints the page a window shows: a print dialog on the window's one
// printer (screen resolution); to a PDF file the page writes itself, so that
// its text stays text; to a printer the page is handed over. A failure is
// told to the window.
class PagePrinter : public QObject
{
    Q_OBJECT
public:
    PagePrinter(QWidget *window, QWebEngineView *view, std::function<void()> failed);
    ~PagePrinter() override;

    QPrinter *printer() const { return m_printer; }

public slots:
    void print();

private:
    QWidget *m_window;
    QPointer<QWebEngineView> m_view;
    std::function<void()> m_failed;
    QPrinter *m_printer;
};
