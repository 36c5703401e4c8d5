#include "download/bandwidthlimiter.h"
#include "testprofile.h"

#include <QElapsedTimer>
#include <QTest>
#include <QThread>

// The process-wide speed budget: what it grants, and which rate it holds.
class BandwidthLimiterTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        BandwidthLimiter::instance()->setRateOverride(-1);
        BandwidthLimiter::instance()->setLimitKiBps(0);
    }
    void cleanup() { init(); }

    void limiterGrantsNoMoreThanTheBudget()
    {
        BandwidthLimiter *l = BandwidthLimiter::instance();
        l->setRateOverride(0);
        QCOMPARE(l->acquire(123456789), 123456789); // unlimited costs nothing
        l->setRateOverride(1000000);
        QElapsedTimer clock;
        clock.start();
        qint64 granted = 0;
        while (clock.elapsed() < 600) {
            granted += l->acquire(1 << 20);
            QThread::msleep(5);
        }
        const qint64 elapsed = clock.elapsed();
        // Never more than the rate over the time spent plus one burst.
        QVERIFY2(granted <= 1000000 * elapsed / 1000 + 50000, QByteArray::number(granted));
        QVERIFY(granted > 0);
        l->setRateOverride(-1);
    }

    // The rate is what it was told, at once: the user's limit, unless a tool
    // fixed one of its own.
    void rateIsTheLimitItWasTold_data()
    {
        QTest::addColumn<int>("limitKiBps");
        QTest::addColumn<qint64>("override");
        QTest::addColumn<qint64>("rate");
        QTest::newRow("unlimited") << 0 << qint64(-1) << qint64(0);
        QTest::newRow("user's limit") << 300 << qint64(-1) << qint64(300 * 1024);
        QTest::newRow("negative limit is unlimited") << -5 << qint64(-1) << qint64(0);
        QTest::newRow("override wins") << 300 << qint64(5000) << qint64(5000);
        QTest::newRow("override of no limit") << 300 << qint64(0) << qint64(0);
    }
    void rateIsTheLimitItWasTold()
    {
        QFETCH(int, limitKiBps);
        QFETCH(qint64, override);
        QFETCH(qint64, rate);
        BandwidthLimiter *l = BandwidthLimiter::instance();
        l->setLimitKiBps(limitKiBps);
        l->setRateOverride(override);
        QCOMPARE(l->rate(), rate);
        QCOMPARE(l->isLimited(), rate > 0);
        if (rate > 0)
            QVERIFY(l->acquire(10 * 1048576) < 10 * 1048576);
        else
            QCOMPARE(l->acquire(10 * 1048576), 10 * 1048576);
    }

    // Lifting the override goes back to the user's limit, which was kept.
    void overrideLiftedBackToTheLimit()
    {
        BandwidthLimiter *l = BandwidthLimiter::instance();
        l->setLimitKiBps(300);
        l->setRateOverride(0);
        QCOMPARE(l->rate(), qint64(0));
        l->setRateOverride(-1);
        QCOMPARE(l->rate(), qint64(300 * 1024));
        l->setLimitKiBps(0);
        QCOMPARE(l->rate(), qint64(0));
    }
};

ORVANE_TEST_MAIN(BandwidthLimiterTest)
#include "tst_bandwidthlimiter.moc"
