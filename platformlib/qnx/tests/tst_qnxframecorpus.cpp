// Replays the fuzz corpus of the QNX frame reader as an ordinary test.
#include <QDir>
#include <QtTest>

#include <cstdint>

// The libFuzzer entry point comes with no header, so it is declared by hand; C linkage must match
// its definition.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

class tst_QnxFrameCorpus : public QObject
{
    Q_OBJECT
private slots:
    void replay_data();
    void replay();
};

void tst_QnxFrameCorpus::replay_data()
{
    QTest::addColumn<QString>("path");
    const QDir dir(QStringLiteral(QNX_FRAME_CORPUS));
    const QStringList files = dir.entryList(QDir::Files, QDir::Name);
    // A wrong corpus path gives an empty list, which must fail here instead of replaying nothing.
    QVERIFY(files.size() >= 10);
    for (const QString &file : files)
        QTest::newRow(qPrintable(file)) << dir.filePath(file);
}

void tst_QnxFrameCorpus::replay()
{
    QFETCH(QString, path);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray input = file.readAll();
    // Zero is the normal libFuzzer result; a bad input shows itself by crashing inside the call.
    QCOMPARE(LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(input.constData()), size_t(input.size())), 0);
}

QTEST_GUILESS_MAIN(tst_QnxFrameCorpus)
#include "tst_qnxframecorpus.moc"
