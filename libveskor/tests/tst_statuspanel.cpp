// The status panel of the host and browser windows: the three labels in
// their order, texts cut where the window asks for it, markup shown as text,
// "NULL" shown as nothing, and an empty publication leaving the label as it
// was.
#include "statuspanel.h"
#include "subscription.h"

#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>
#include <QtTest>

// Each case builds its own window and panel, so label texts and limits do not carry over. Values
// reach a label in two steps: a subscription is watched, then refresh() fetches its value.
class tst_StatusPanel : public QObject
{
    Q_OBJECT
private slots:
    void labelsInOrder();
    void shownTexts_data();
    void shownTexts();
    void emptyPublicationKeepsTheText();
};

// Before anything is watched, the labels carry their own names, which also makes their order
// readable here.
void tst_StatusPanel::labelsInOrder()
{
    QMainWindow window;
    StatusPanel panel(window.statusBar());
    QStringList texts;
    // Children are returned in the order in which they were added to the status bar, so the list
    // reflects the order of the labels.
    for (QLabel *label : window.statusBar()->findChildren<QLabel *>()) {
        texts << label->text();
        QCOMPARE(label->frameStyle(), int(QFrame::Panel | QFrame::Sunken));
        QCOMPARE(label->textFormat(), Qt::PlainText);
    }
    QCOMPARE(texts, (QStringList{"Messages", "Errors", "Alarms"}));
    QCOMPARE(panel.label(tarn::StatusKind::Alarm)->text(), QString("Alarms"));
}

// The kind travels as an int and is cast back in shownTexts(), so the enum needs no registration
// as a meta type.
void tst_StatusPanel::shownTexts_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("shown");
    const QString hundred(100, QChar('a'));
    // A limit of 0 switches cutting off: all 101 characters are shown.
    QTest::newRow("no limit, long") << int(tarn::StatusKind::Message) << 0 << hundred + "b" << hundred + "b";
    // The limit is inclusive, so exactly 100 characters stay whole.
    QTest::newRow("at the limit") << int(tarn::StatusKind::Alarm) << 100 << hundred << hundred;
    // With 101 characters the first 100 are kept and " ..." is added after them, so the shown text
    // is longer than the limit, 104 characters.
    QTest::newRow("one over") << int(tarn::StatusKind::Alarm) << 100 << hundred + "b" << hundred + " ...";
    QTest::newRow("markup as text") << int(tarn::StatusKind::Error) << 60 << "<b>pump</b>" << "<b>pump</b>";
    // "NULL", the first value of a status publication, is no text.
    QTest::newRow("NULL error") << int(tarn::StatusKind::Error) << 60 << "NULL" << "";
    QTest::newRow("NULL alarm") << int(tarn::StatusKind::Alarm) << 100 << "NULL" << "";
    // Only a text that is "NULL" as a whole is blanked, not one that contains it.
    QTest::newRow("NULL in a text") << int(tarn::StatusKind::Error) << 60 << "NULL pointer" << "NULL pointer";
}

void tst_StatusPanel::shownTexts()
{
    QFETCH(int, kind);
    QFETCH(int, limit);
    QFETCH(QString, written);
    QFETCH(QString, shown);
    const auto k = tarn::StatusKind(kind);
    // The data tag becomes part of the name, which gives each row a publication of its own.
    const QString name = QStringLiteral("PanelTest.%1").arg(QTest::currentDataTag());
    QMainWindow window;
    StatusPanel panel(window.statusBar());
    Subscription source(name);
    panel.watch(k, &source);
    panel.setLimit(k, limit);
    source.Update(QVariant(written), 0, QVariant("test"));
    // Called by hand after the write, so the result does not depend on events being processed.
    panel.refresh(k);
    QCOMPARE(panel.text(k), shown);
    QCOMPARE(panel.label(k)->textFormat(), Qt::PlainText);
}

// Covers two reasons for a label to keep its text: the watched publication has no value yet, or
// the panel has let go of it.
void tst_StatusPanel::emptyPublicationKeepsTheText()
{
    QMainWindow window;
    StatusPanel panel(window.statusBar());
    Subscription source(QStringLiteral("PanelTest.Empty"));
    panel.watch(tarn::StatusKind::Error, &source);
    panel.refresh(tarn::StatusKind::Error);
    QCOMPARE(panel.text(tarn::StatusKind::Error), QString("Errors"));
    // From here on the panel no longer reads the source, so the value written next must not reach
    // the label even through refresh().
    panel.forget();
    source.Update(QVariant(QStringLiteral("later")), 0, QVariant("test"));
    panel.refresh(tarn::StatusKind::Error);
    QCOMPARE(panel.text(tarn::StatusKind::Error), QString("Errors"));
}

QTEST_MAIN(tst_StatusPanel)
#include "tst_statuspanel.moc"
