#include "base/config.h"
#include "download/bandwidthlimiter.h"
#include "base/filehasher.h"
#include "download/speedmeter.h"
#include "platform/allocatedsize.h"
#include "platform/preallocate.h"
#include "testfiles.h"
#include "testprofile.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

// The speed figure, the process-wide speed budget, the file digest and the
// preallocation that every ranged download starts with.
class SpeedMeterTest : public QObject
{
    Q_OBJECT

private slots:
    void sampleAndSmoothing()
    {
        SpeedMeter m;
        m.reset();
        QCOMPARE(m.currentSpeed(), 0); // no 200 ms of data yet
        m.addBytes(1048576);
        QThread::msleep(500);
        const qint64 first = m.currentSpeed();
        // 1 MiB over roughly half a second.
        QVERIFY2(first > 1500000 && first <= 2097152, QByteArray::number(first));
        QThread::msleep(100);
        QCOMPARE(m.currentSpeed(), first); // too soon for a new sample
        QThread::msleep(400);
        // Nothing more arrived: 70 % of the previous figure, truncated.
        QCOMPARE(m.currentSpeed(), qint64(0.7 * double(first)));
    }

    void baselineIsNotSpeed()
    {
        SpeedMeter m;
        m.reset();
        m.addBaseline(500 * 1048576LL);
        QThread::msleep(250);
        QCOMPARE(m.currentSpeed(), 0);
        m.addBytes(100000);
        QThread::msleep(250);
        const qint64 s = m.currentSpeed();
        QVERIFY2(s > 0 && s <= 100000 * 1000 / 250, QByteArray::number(s));
    }

    void concurrentAdds()
    {
        SpeedMeter m;
        m.reset();
        QThread *a = QThread::create([&] { for (int i = 0; i < 100000; ++i) m.addBytes(1); });
        QThread *b = QThread::create([&] { for (int i = 0; i < 100000; ++i) m.addBytes(1); });
        a->start();
        b->start();
        a->wait();
        b->wait();
        delete a;
        delete b;
        QThread::msleep(210);
        const qint64 s = m.currentSpeed();
        // Every add counted: 200000 bytes over at least 210 ms.
        QVERIFY(s > 0 && s <= 200000 * 1000 / 210);
    }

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

    // The budget follows the setting while downloads run.
    void limiterReadsTheSettingAtUse()
    {
        BandwidthLimiter *l = BandwidthLimiter::instance();
        l->setRateOverride(-1);
        Config::instance()->setMaxSpeed(0);
        QTRY_COMPARE_WITH_TIMEOUT(l->rate(), qint64(0), 2000);
        Config::instance()->setMaxSpeed(300);
        QTRY_COMPARE_WITH_TIMEOUT(l->rate(), qint64(300 * 1024), 2000);
        QVERIFY(l->acquire(10 * 1048576) < 10 * 1048576);
        Config::instance()->setMaxSpeed(0);
        QTRY_COMPARE_WITH_TIMEOUT(l->rate(), qint64(0), 2000);
    }

    void digestMatchesKnownValues()
    {
        const QString dir = TestProfile::freshDir("hash");
        QFile f(dir + "/abc");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("abc");
        f.close();
        QCOMPARE(FileHasher::sha256Hex(dir + "/abc"),
                 QString("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
        // Larger than one read block, compared with an independent digest.
        QVERIFY(TestFiles::writeRandomFile(dir + "/big", 9 * 1048576 + 17, 3));
        QCOMPARE(FileHasher::sha256Hex(dir + "/big").toLatin1(), TestFiles::sha256OfFile(dir + "/big"));
        QVERIFY(FileHasher::sha256Hex(dir + "/missing").isEmpty());
    }

    void digestOfAFailedReadIsEmpty()
    {
        // Opens like a file, and its first read fails (offset 0 is never
        // mapped): exactly a read error part way through a file.
        const QString failing = QStringLiteral("/proc/self/mem");
        QFile probe(failing);
        if (!probe.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            QSKIP("no /proc/self/mem to read from");
        char byte;
        if (probe.read(&byte, 1) >= 0)
            QSKIP("reading /proc/self/mem at offset 0 does not fail here");
        probe.close();
        QCOMPARE(FileHasher::sha256Hex(failing), QString());
    }

    void preallocate()
    {
        const QString dir = TestProfile::freshDir("prealloc");
        QVERIFY(preAllocateFile(dir + "/zero", 0));
        QVERIFY(!QFile::exists(dir + "/zero"));

        QFile old(dir + "/f");
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(100, 'x'));
        old.close();
        QVERIFY(preAllocateFile(dir + "/f", 3 * 1048576 + 5));
        QCOMPARE(QFileInfo(dir + "/f").size(), 3 * 1048576 + 5);
        QFile check(dir + "/f");
        QVERIFY(check.open(QIODevice::ReadOnly));
        QCOMPARE(check.read(100), QByteArray(100, '\0')); // the old content is gone

        QVERIFY(!preAllocateFile(dir + "/f2", qint64(1) << 60)); // more than any disk
        QVERIFY(!preAllocateFile(dir + "/no/such/dir/f", 10));
    }

    // In memory the file keeps its length without holding the memory yet;
    // the bytes still read as zeros.
    void preallocateInMemoryStaysSparse()
    {
        if (QStorageInfo(QStringLiteral("/dev/shm")).fileSystemType() != "tmpfs")
            QSKIP("no tmpfs at /dev/shm");
        QTemporaryDir dir(QStringLiteral("/dev/shm/orvane-prealloc-XXXXXX"));
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("f"));
        const qint64 size = 8 * 1048576;
        QVERIFY(preAllocateFile(path, size));
        QCOMPARE(QFileInfo(path).size(), size);
        QVERIFY2(allocatedFileSize(path) < 1048576, qPrintable(QString::number(allocatedFileSize(path))));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.seek(size - 4096));
        QCOMPARE(f.read(4096), QByteArray(4096, '\0'));
    }
};

ORVANE_TEST_MAIN(SpeedMeterTest)
#include "tst_speedmeter.moc"
