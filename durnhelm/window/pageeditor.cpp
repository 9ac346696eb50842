/*
 * Takes the page of a window through an editing period. enter() hands the file's content to the
 * page, pageLoaded() makes the body editable once it is shown, and leave() loads the address
 * again. Unchecking the edit action runs leave(), and a failed entry uses that same path to undo
 * itself. The page gives its HTML asynchronously, so m_generation is noted with each request and
 * compared when the answer comes. Saving follows the same pattern, and maybeSave() waits for it in
 * a local event loop.
 */
#include "pageeditor.h"

#include "browserpage.h"
#include "pagechannel.h"
#include "pagefile.h"
#include "pagescript.h"
#include "platformconnection.h"
#include "sourceeditor.h"
#include "ui_mainwindow.h"

#include <QDebug>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QMainWindow>
#include <QMessageBox>
#include <QSignalBlocker>
#include <QTimer>
#include <QToolBar>
#include <QWebEngineHistory>
#include <QWebEngineView>

namespace {
// The engine shows no page content above 2 MB handed to it directly.
const qint64 MaxEditedPageBytes = 2 * 1024 * 1024;
// How long a save asked for before leaving edit mode or closing may take.
const int SaveWaitMs = 30000;
} // namespace

PageEditor::PageEditor(QMainWindow *window, Ui_MainWindow *ui, PageChannel *channel, platformconnection *bridge,
                       Hooks hooks)
    : QObject(window), m_window(window), m_ui(ui), m_channel(channel), m_bridge(bridge), m_view(ui->webView),
      m_hooks(std::move(hooks))
{
}

// Afterwards enter() refuses to start, scripts are no longer run, and leave() still restores the
// tool bars but reloads nothing.
void PageEditor::release()
{
    m_view = nullptr;
    m_bridge = nullptr;
}

void PageEditor::runInPage(const QString &statement)
{
    if (!statement.isEmpty() && m_view)
        m_view->page()->runJavaScript(statement);
}

void PageEditor::setContentEditable(bool on)
{
    runInPage(PageScript::contentEditable(on));
}

void PageEditor::showSource(const QString &html)
{
    if (m_source)
        m_source->setEditorContent(html);
}

bool PageEditor::findInSource(const QString &text)
{
    return m_source && m_source->findText(text);
}

void PageEditor::refreshSource()
{
    if (!m_view)
        return;
    QPointer<PageEditor> self(this);
    const int generation = m_generation;
    // The answer can come after the editor is gone or the period has ended: asked for in period 1,
    // it is dropped once leave() has counted to 2. The window is marked modified only when the
    // answer arrives, not when this method returns.
    m_view->page()->toHtml([self, generation](const QString &html) {
        if (!self || self->m_generation != generation)
            return;
        self->showSource(html);
        self->m_window->setWindowModified(true);
    });
}

void PageEditor::adjustActions()
{
    if (!m_view)
        return;
    m_ui->action_Undo->setEnabled(m_view->pageAction(QWebEnginePage::Undo)->isEnabled());
    m_ui->action_Redo->setEnabled(m_view->pageAction(QWebEnginePage::Redo)->isEnabled());
    m_ui->action_Cut->setEnabled(m_view->pageAction(QWebEnginePage::Cut)->isEnabled());
    m_ui->action_Copy->setEnabled(m_view->pageAction(QWebEnginePage::Copy)->isEnabled());
    m_ui->action_Paste->setEnabled(m_view->pageAction(QWebEnginePage::Paste)->isEnabled());
}

// ---------------------------------------------------------------- entering and leaving

void PageEditor::setEditMode(bool checked)
{
    if (checked)
        enter();
    else
        leave();
}

void PageEditor::enter()
{
    if (m_editing || !m_view || !m_bridge)
        return;
    if (!m_hooks.unlock()) {
        // This runs leave(), which returns at once because m_editing is still false.
        m_ui->action_EditMode->setChecked(false);
        return;
    }
    // Set before the file is read: if that fails, unchecking the action below must find an editing
    // period to leave, or the tool bars and the bridge would stay in edit mode.
    m_editing = true;
    ++m_generation;
    m_pageShown = false;
    m_bridge->setEditMode(true);
    // leave() only closes the source view; the old one is deleted here and a new one made after
    // the file was accepted.
    if (m_source) {
        delete m_source;
        m_source = nullptr;
    }
    m_ui->Navigation->hide();
    m_ui->editorToolBar->show();
    emit entered();
    connect(m_view->page(), &QWebEnginePage::loadFinished, this, &PageEditor::pageLoaded, Qt::UniqueConnection);

    m_currentUrl = m_view->url();
    // Empty for an address that is not a local file, such as a qrc page; loadEditedFile() refuses
    // the empty name.
    m_fileName = m_currentUrl.toLocalFile();
    // Must come before the content is handed over, since scripts are injected when the document is
    // created.
    m_channel->useEditModeScripts();
    if (loadEditedFile(m_fileName)) {
        m_source = new SourceEditor(nullptr);
        m_window->addDockWidget(Qt::BottomDockWidgetArea, m_source);
        m_source->show();
        m_window->setWindowModified(false);
        return;
    }
    m_channel->useBridgeScript();
    // Unchecking runs the whole of leave(), which connects pageLoaded() again for its reload. The
    // disconnect after it takes that connection back, so returning from a page that was never
    // edited does not clear the history.
    m_ui->action_EditMode->setChecked(false);
    disconnect(m_view->page(), &QWebEnginePage::loadFinished, this, &PageEditor::pageLoaded);
}

void PageEditor::leave()
{
    if (!m_editing)
        return;
    if (!maybeSave()) {
        // The operator cancelled or the save failed, so editing goes on. With the signals blocked,
        // checking the action again is not heard as a new request to edit.
        const QSignalBlocker blocker(m_ui->action_EditMode);
        m_ui->action_EditMode->setChecked(true);
        return;
    }
    m_ui->editorToolBar->hide();
    m_ui->Navigation->show();
    emit leaving();
    setContentEditable(false);
    m_window->setWindowModified(false);
    if (m_source)
        m_source->close();
    m_channel->useBridgeScript();
    m_editing = false;
    ++m_generation;
    m_pageShown = false;
    if (m_bridge)
        m_bridge->setEditMode(false);
    if (!m_view)
        return;
    // Connected before the reload starts, so that its end reaches pageLoaded() with m_editing off
    // and clears the history; the edited content is then no step to go back to. A unique
    // connection keeps one load from being handled twice.
    connect(m_view->page(), &QWebEnginePage::loadFinished, this, &PageEditor::pageLoaded, Qt::UniqueConnection);
    m_hooks.load(m_currentUrl);
}

void PageEditor::pageLoaded(bool ok)
{
    if (!m_view)
        return;
    if (!ok) {
        // A page that edit mode could not show is not edited (and so never
        // saved over its file).
        if (m_editing && !m_pageShown) {
            qDebug() << "the page could not be loaded for editing";
            disconnect(m_view->page(), &QWebEnginePage::loadFinished, this, &PageEditor::pageLoaded);
            // Cleared so that the leave() started by the next line does not ask whether to save a
            // page that was never shown.
            m_window->setWindowModified(false);
            m_ui->action_EditMode->setChecked(false);
        }
        return;
    }
    // One load is handled for each connection; later loads within the period do not come here.
    disconnect(m_view->page(), &QWebEnginePage::loadFinished, this, &PageEditor::pageLoaded);
    if (m_editing) {
        m_pageShown = true;
        setContentEditable(true);
        QPointer<PageEditor> self(this);
        const int generation = m_generation;
        m_view->page()->toHtml([self, generation](const QString &html) {
            if (self && self->m_generation == generation)
                self->showSource(html);
        });
    } else {
        m_view->history()->clear();
    }
}

// True means only that the content was handed to the page; whether it is shown is told later by
// loadFinished. The view must already hold the BrowserPage that PageChannel::create() made,
// because the cast is not checked.
bool PageEditor::loadEditedFile(const QString &file)
{
    QFile page(file);
    if (file.isEmpty() || !page.exists()) {
        qDebug() << "not exists";
        return false;
    }
    if (!page.open(QIODevice::ReadOnly)) {
        qDebug() << "can not open?";
        return false;
    }
    // The engine shows no content above 2 MB handed to it this way; such a
    // page is not edited, so that it is never saved from an empty view.
    if (page.size() > MaxEditedPageBytes) {
        qDebug() << "too large to edit:" << file;
        return false;
    }
    // The page's own address is the base: its style sheets, pictures and
    // scripts are found as when it is shown live.
    static_cast<BrowserPage *>(m_view->page())
        ->setOwnContent(page.readAll(), QStringLiteral("text/html;charset=UTF-8"), QUrl::fromLocalFile(file));
    return true;
}

// ---------------------------------------------------------------- saving

void PageEditor::save()
{
    savePage(m_fileName.isEmpty(), nullptr);
}

void PageEditor::saveAs()
{
    savePage(true, nullptr);
}

// A refused save calls done(false) before this method returns, otherwise done is called from the
// page's later answer. maybeSave() has to handle both.
void PageEditor::savePage(bool saveAs, std::function<void(bool)> done)
{
    if (!m_editing || !m_pageShown || !m_view) {
        if (done)
            done(false);
        return;
    }
    // Editing is switched off while the HTML is fetched and written, and on again afterwards even
    // when the write failed.
    setContentEditable(false);
    QPointer<PageEditor> self(this);
    const int generation = m_generation;
    m_view->page()->toHtml([self, saveAs, generation, done](const QString &html) {
        if (!self) {
            if (done)
                done(false);
            return;
        }
        // writePage() may show dialogs, during which the period can end; that is why the
        // generation is compared after it and not before.
        const bool ok = self->writePage(saveAs, html);
        // Editing goes on only in the page that was saved.
        if (self->m_editing && self->m_generation == generation)
            self->setContentEditable(true);
        if (done)
            done(ok);
    });
}

// Every way out with false leaves the modified flag set, so a cancelled file dialog or a failed
// write is asked about again. A chosen name counts for this save only; m_fileName stays the file
// that was entered.
bool PageEditor::writePage(bool saveAs, const QString &html)
{
    QString target = m_fileName;
    if (saveAs) {
        const QString chosen = QFileDialog::getSaveFileName(m_window, tr("Save as..."), QString(),
                                                            tr("HTML-Files (*.htm *.html);;All Files (*)"));
        if (chosen.isEmpty())
            return false;
        target = PageFile::saveAsName(chosen);
    }
    QString error;
    if (!PageFile::write(target, html, &error)) {
        QMessageBox::warning(m_window, tr("Warning"), tr("The page could not be saved to %1: %2").arg(target, error),
                             QMessageBox::Ok);
        return false;
    }
    m_window->setWindowModified(false);
    return true;
}

bool PageEditor::maybeSave()
{
    if (!m_window->isWindowModified())
        return true;
    const QMessageBox::StandardButton answer =
        QMessageBox::warning(m_window, tr("HTML Editor"),
                             tr("The document has been modified.\nDo you want to save your changes?"),
                             QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
    // The modified flag stays set here; leave() clears it itself.
    if (answer == QMessageBox::Discard)
        return true;
    if (answer != QMessageBox::Save)
        return false;
    // The save completes before the caller reloads or closes the page.
    QEventLoop loop;
    bool finished = false;
    bool saved = false;
    savePage(m_fileName.isEmpty(), [&](bool ok) {
        saved = ok;
        finished = true;
        loop.quit();
    });
    // A refused save has already called back. Its quit() came before exec() and has no effect on
    // it, so entering the loop then would only wait for the timer.
    if (!finished) {
        QTimer::singleShot(SaveWaitMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return finished && saved;
}
