/*
 * Checks preAllocateFile() for the resulting length, for zeroed content and for requests that must
 * fail. One test works in the profile's folder, the other on tmpfs, where it also uses
 * allocatedFileSize() to see how much memory the file takes.
 */
#include "platform/allocatedsize.h"
#include "platform/preallocate.h"
#include "testprofile.h"

#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>

// The preallocation that every ranged download starts with.
class PreallocateTest : public QObject
{
    Q_OBJECT

private slots:
    void preallocate()
    {
        const QString dir = TestProfile::freshDir("prealloc");
        // A size of zero is a success that creates no file.
        QVERIFY(preAllocateFile(dir + "/zero", 0));
        QVERIFY(!QFile::exists(dir + "/zero"));

        QFile old(dir + "/f");
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(100, 'x'));
        old.close();
        // The size is 3145733 bytes, five past a whole number of mebibytes, so a length rounded to
        // blocks would show.
        QVERIFY(preAllocateFile(dir + "/f", 3 * 1048576 + 5));
        QCOMPARE(QFileInfo(dir + "/f").size(), 3 * 1048576 + 5);
        QFile check(dir + "/f");
        QVERIFY(check.open(QIODevice::ReadOnly));
        QCOMPARE(check.read(100), QByteArray(100, '\0')); // the old content is gone

        // The cast comes before the shift because shifting a plain int by 60 is undefined.
        QVERIFY(!preAllocateFile(dir + "/f2", qint64(1) << 60)); // more than any disk
        // Missing parent folders are not created; the call fails.
        QVERIFY(!preAllocateFile(dir + "/no/such/dir/f", 10));
    }

    // In memory the file keeps its length without holding the memory yet;
    // the bytes still read as zeros.
    void preallocateInMemoryStaysSparse()
    {
        if (QStorageInfo(QStringLiteral("/dev/shm")).fileSystemType() != "tmpfs")
            QSKIP("no tmpfs at /dev/shm");
        // QTemporaryDir deletes the folder when the test returns, also after a failed check, so no
        // memory stays in use.
        QTemporaryDir dir(QStringLiteral("/dev/shm/orvane-prealloc-XXXXXX"));
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("f"));
        const qint64 size = 8 * 1048576;
        QVERIFY(preAllocateFile(path, size));
        QCOMPARE(QFileInfo(path).size(), size);
        // Of the 8 MiB length less than 1 MiB may be taken, which leaves room for some overhead of
        // the file system.
        QVERIFY2(allocatedFileSize(path) < 1048576, qPrintable(QString::number(allocatedFileSize(path))));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Reading the last 4096 bytes shows that the length is really there up to the end.
        QVERIFY(f.seek(size - 4096));
        QCOMPARE(f.read(4096), QByteArray(4096, '\0'));
    }
};

ORVANE_TEST_MAIN(PreallocateTest)
#include "tst_preallocate.moc"
