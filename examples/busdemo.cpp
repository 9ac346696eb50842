// A small look at the value bus: a device thread publishes a moving value,
// a display in the main thread hears every change and prints it.
#include <QCoreApplication>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <cmath>

#include "publicationregistration.h"
#include "subscription.h"

// The main thread runs the event loop and prints, while the device thread publishes and sleeps.
// The end of the device thread ends the loop, and with it the program.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    InitCloudInstance(&app);
    // Without an argument the demo runs 3 seconds; text that is no number gives 0, and then
    // nothing is published.
    const int seconds = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 3;

    QTextStream out(stdout);
    Subscription display(QStringLiteral("Demo.Wave"));
    QObject::connect(&display, &Subscription::SignalNamedEventOccured, &app,
                     [&](QString name, qint16 index, qint16 count, QVariant src) {
                         const ZentVArray values = display.RequestValues(index, count);
                         QStringList texts = MemoryHeap::toQStringList(values);
                         // The last index is inclusive: index 0 with count 4 prints [0..3].
                         out << name << " [" << index << ".." << (index + count - 1) << "] from \""
                             << src.toString() << "\": " << texts.join(QLatin1Char(' ')) << Qt::endl;
                     });

    QThread *device = QThread::create([seconds] {
        // Created inside the thread function, so the writer belongs to the device thread and is
        // destroyed there before finished is emitted.
        Subscription writer(QStringLiteral("Demo.Wave[Owner]"));
        // Four steps of 250 ms make about one second, so 3 seconds give 12 updates.
        for (int step = 0; step < seconds * 4; ++step) {
            ZentVArray values;
            // Rounds to two decimals: step 0 yields 0, 0.39, 0.72 and 0.93.
            for (int i = 0; i < 4; ++i)
                values.append(std::round(100.0 * std::sin((step + i) * 0.4)) / 100.0);
            writer.Update(values, 0, QVariant(QStringLiteral("local")));
            QThread::msleep(250);
        }
    });
    // With app as context the lambda runs in the main thread, like the printing above, so out is
    // not used by two threads.
    QObject::connect(device, &QThread::finished, &app, [&] {
        out << "names on the bus: " << GetAllPublicationNames().join(QStringLiteral(", ")) << Qt::endl;
        app.quit();
    });
    device->start();
    const int rc = app.exec();
    // finished is emitted shortly before the thread has really ended, and a QThread must not be
    // deleted while it still runs.
    device->wait();
    delete device;
    return rc;
}
