#include "download/speedmeter.h"
#include "testprofile.h"

#include <QTest>
#include <QThread>

#include <atomic>

// The speed figure, on a clock the test moves by hand.
class SpeedMeterTest : public QObject
{
    Q_OBJECT

private:
    std::atomic<qint64> now{1000};
    SpeedMeter::Clock clock()
    {
        return [this] { return now.load(); };
    }
    void advance(qint64 ms) { now += ms; }

private slots:
    void sampleAndSmoothing()
    {
        SpeedMeter m(clock());
        m.reset();
        QCOMPARE(m.currentSpeed(), 0); // no 200 ms of data yet
        m.addBytes(1048576);
        advance(199);
        QCOMPARE(m.currentSpeed(), 0); // still short of a sample
        advance(301);
        const qint64 first = m.currentSpeed();
        // 1 MiB over half a second.
        QCOMPARE(first, qint64(2097152));
        advance(100);
        QCOMPARE(m.currentSpeed(), first); // too soon for a new sample
        advance(400);
        // Nothing more arrived: 70 % of the previous figure, truncated.
        QCOMPARE(m.currentSpeed(), qint64(0.7 * double(first)));
    }

    void baselineIsNotSpeed()
    {
        SpeedMeter m(clock());
        m.reset();
        m.addBaseline(500 * 1048576LL);
        advance(250);
        QCOMPARE(m.currentSpeed(), 0);
        m.addBytes(100000);
        advance(250);
        QCOMPARE(m.currentSpeed(), qint64(100000 * 1000 / 250));
    }

    // A reset forgets the bytes and the figure, and starts the sample anew.
    void resetStartsAgain()
    {
        SpeedMeter m(clock());
        m.addBytes(400000);
        advance(200);
        QCOMPARE(m.currentSpeed(), qint64(2000000));
        m.reset();
        QCOMPARE(m.currentSpeed(), 0);
        advance(100);
        m.addBytes(30000);
        advance(100);
        QCOMPARE(m.currentSpeed(), qint64(30000 * 1000 / 200));
    }

    void concurrentAdds()
    {
        SpeedMeter m(clock());
        m.reset();
        QThread *a = QThread::create([&] { for (int i = 0; i < 100000; ++i) m.addBytes(1); });
        QThread *b = QThread::create([&] { for (int i = 0; i < 100000; ++i) m.addBytes(1); });
        a->start();
        b->start();
        a->wait();
        b->wait();
        delete a;
        delete b;
        advance(210);
        // Every add counted: 200000 bytes over 210 ms.
        QCOMPARE(m.currentSpeed(), qint64(200000 * 1000 / 210));
    }

    // Without a clock of its own the meter reads a real one.
    void steadyClockByDefault()
    {
        SpeedMeter m;
        m.reset();
        m.addBytes(1000000);
        QTRY_VERIFY_WITH_TIMEOUT(m.currentSpeed() > 0, 5000);
        QVERIFY(m.currentSpeed() <= 1000000 * 1000 / 200);
    }
};

ORVANE_TEST_MAIN(SpeedMeterTest)
#include "tst_speedmeter.moc"
