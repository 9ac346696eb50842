/*
 * Drives the key dialog against a real bridge whose settings lie in a temporary folder, and checks
 * both the table and the map behind it. Before each test init builds a fresh folder and a bridge
 * holding two keys. Edits are made by changing an item's data, which raises cellChanged, and are
 * followed by a short settle so that the queued refill has run before anything is compared.
 * Building a second bridge on the same folder stands for a restart.
 */
#include "browsertestenv.h"
#include "dialogdriver.h"
#include "keylistdialog.h"
#include "platformconnection.h"
#include "signalwaiter.h"

#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

using namespace tarntest;

class tst_KeyListDialog : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void showsKeysInOrder();
    void operatorEditReplacesTheValue();
    void equalValueChangesNothing();
    void deleteRemovesTheCurrentKey();
    void changesStayInMemoryUntilTheNextWrite();

private:
    // Declared before the bridge so that it is destroyed after it: members go in reverse order.
    std::unique_ptr<TempDir> m_dir;
    std::unique_ptr<platformconnection> m_bridge;
    QTableWidget *table(KeyListDialog &d) { return child<QTableWidget>(&d, "tableWidget"); }
    void edit(KeyListDialog &d, int row, const QString &text)
    {
        // As the operator's editor hands it back: the item's data changes.
        table(d)->item(row, 1)->setData(Qt::EditRole, text);
        settle(20);
    }
};

void tst_KeyListDialog::init()
{
    // The old bridge goes first, because the next line replaces the folder it was using.
    m_bridge.reset();
    m_dir = std::make_unique<TempDir>();
    // Must come before the bridge is built, since a new bridge reads its stored keys at
    // construction.
    browsertest::useSettingsFolder(*m_dir);
    m_bridge = std::make_unique<platformconnection>(nullptr);
    // Stored in reverse order, so the order test shows the map's sorting and not the order of
    // insertion; the number gives the type checks an integer to look for.
    m_bridge->setKey("beta", 5);
    m_bridge->setKey("alpha", "text");
}

void tst_KeyListDialog::showsKeysInOrder()
{
    KeyListDialog dialog(m_bridge.get());
    QCOMPARE(dialog.windowTitle(), QString("Dialog"));
    QCOMPARE(table(dialog)->rowCount(), 2);
    QCOMPARE(table(dialog)->columnCount(), 2);
    QCOMPARE(table(dialog)->item(0, 0)->text(), QString("alpha"));
    QCOMPARE(table(dialog)->item(0, 1)->text(), QString("text"));
    QCOMPARE(table(dialog)->item(1, 0)->text(), QString("beta"));
    QCOMPARE(table(dialog)->item(1, 1)->text(), QString("5"));
    QCOMPARE(child<QPushButton>(&dialog, "pushButtonDelete")->text(), QString("&Delete"));
    grab(&dialog, "keylistdialog");
}

void tst_KeyListDialog::operatorEditReplacesTheValue()
{
    KeyListDialog dialog(m_bridge.get());
    edit(dialog, 0, "changed");
    QCOMPARE(m_bridge->getMapOfKeys().value("alpha"), QVariant(QString("changed")));
    QCOMPARE(m_bridge->getMapOfKeys().value("alpha").userType(), int(QMetaType::QString));
    QCOMPARE(table(dialog)->item(0, 1)->text(), QString("changed"));
    // Editing the key column changes nothing.
    table(dialog)->item(1, 0)->setText("gamma");
    settle(20);
    // An edited key cell neither renames the entry nor adds one.
    QCOMPARE(m_bridge->getMapOfKeys().keys(), (QStringList{"alpha", "beta"}));
}

void tst_KeyListDialog::equalValueChangesNothing()
{
    KeyListDialog dialog(m_bridge.get());
    edit(dialog, 1, "5"); // the stored 5 compares equal to the text "5"
    // The text would read 5 either way; only the type shows that the entry was not replaced by a
    // string.
    QCOMPARE(m_bridge->getMapOfKeys().value("beta").userType(), int(QMetaType::Int));
}

void tst_KeyListDialog::deleteRemovesTheCurrentKey()
{
    KeyListDialog dialog(m_bridge.get());
    table(dialog)->setCurrentCell(-1, -1);
    clickButton(&dialog, "pushButtonDelete"); // no current row: nothing
    QCOMPARE(m_bridge->getMapOfKeys().size(), 2);
    table(dialog)->setCurrentCell(1, 0);
    clickButton(&dialog, "pushButtonDelete");
    QCOMPARE(m_bridge->getMapOfKeys().keys(), QStringList{"alpha"});
    // No settle is needed, as a deletion refills the table directly.
    QCOMPARE(table(dialog)->rowCount(), 1);
}

void tst_KeyListDialog::changesStayInMemoryUntilTheNextWrite()
{
    {
        KeyListDialog dialog(m_bridge.get());
        table(dialog)->setCurrentCell(0, 0);
        clickButton(&dialog, "pushButtonDelete");
        // With alpha deleted, beta has moved up to row 0, so this edit changes beta from 5 to 6.
        edit(dialog, 0, "6");
        pressStandardButton(&dialog, QDialogButtonBox::Ok);
    }
    // A restart without a write brings the stored keys back.
    QCOMPARE(platformconnection(nullptr).getMapOfKeys().keys(), (QStringList{"alpha", "beta"}));
    // The next write stores the dialog's changes with it.
    m_bridge->setKey("gamma", 1);
    platformconnection restarted(nullptr);
    // Storing gamma wrote the whole map: alpha is gone and beta holds the edited text, though
    // neither was passed to setKey after the dialog closed.
    QCOMPARE(restarted.getMapOfKeys().keys(), (QStringList{"beta", "gamma"}));
    QCOMPARE(restarted.getMapOfKeys().value("beta").toString(), QString("6"));
}

QTEST_MAIN(tst_KeyListDialog)
#include "tst_keylistdialog.moc"
