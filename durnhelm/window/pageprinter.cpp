/*
 * Shows the print dialog on a printer kept as long as this object, so that the choices of one
 * print are there for the next, and then lets the page write a PDF file or print.
 */
#include "pageprinter.h"

#include <QPrintDialog>
#include <QPrinter>
#include <QWebEnginePage>
#include <QWebEngineView>

PagePrinter::PagePrinter(QWidget *window, QWebEngineView *view, std::function<void()> failed)
    : QObject(window), m_window(window), m_view(view), m_failed(std::move(failed)),
      m_printer(new QPrinter(QPrinter::ScreenResolution))
{
}

PagePrinter::~PagePrinter()
{
    delete m_printer;
}

void PagePrinter::print()
{
    if (!m_view)
        return;
    QPrintDialog dialog(m_printer, m_window);
    if (dialog.exec() != QDialog::Accepted)
        return;
    QWebEnginePage *page = m_view->page();
    if (m_printer->outputFormat() == QPrinter::PdfFormat && !m_printer->outputFileName().isEmpty()) {
        // The page's pdfPrintingFinished tells of a failure.
        page->printToPdf(m_printer->outputFileName(), m_printer->pageLayout());
        return;
    }
    // The answer comes after print() has returned, so the printer is a member, not a local, and
    // the callback checks that this object still exists.
    QPointer<PagePrinter> self(this);
    page->print(m_printer, [self](bool ok) {
        if (!ok && self && self->m_failed)
            self->m_failed();
    });
}
