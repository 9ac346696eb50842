// The window check in a widget application (the window hosts' case); the
// service mode's case is in tst_statusreport.
#include <QApplication>
#include <QtTest>

#include "recordingsubscription.h"
#include "windowsupport.h"

class tst_WindowSupport : public QObject
{
    Q_OBJECT
private slots:
    void windowsAllowed();
};

void tst_WindowSupport::windowsAllowed()
{
    QVERIFY(tarn::canShowWindows());
    RecordingSubscription errors(QStringLiteral("Errors"));
    QVERIFY(tarn::windowAllowed(QStringLiteral("Probe")));
    QVERIFY(errors.take().isEmpty());
    QCOMPARE(errors.getSize(), 0);
}

QTEST_MAIN(tst_WindowSupport)
#include "tst_windowsupport.moc"
