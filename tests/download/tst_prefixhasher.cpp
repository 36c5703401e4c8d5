#include "download/prefixhasher.h"
#include "testprofile.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// The digest of a file taken as its prefix grows: what the file holds at the
// end, whatever order the bytes came in, and no digest where it cannot be
// sure of one.
class PrefixHasherTest : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

    static QByteArray pattern(qint64 size, char seed)
    {
        QByteArray data(int(size), Qt::Uninitialized);
        for (qint64 i = 0; i < size; ++i)
            data[int(i)] = char(seed + i * 7 + (i >> 9));
        return data;
    }
    static QString hex(const QByteArray &data)
    {
        return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
    }
    QString writeFile(const QString &name, const QByteArray &data)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size())
            return QString();
        return path;
    }

private slots:
    // Announced in steps of any size (across its 64 KiB reads, one byte,
    // the same mark twice, a mark that goes back), or only at the end.
    void digestOfTheWholeFile_data()
    {
        QTest::addColumn<QList<qint64>>("marks");
        QTest::addColumn<qint64>("size");
        const qint64 size = 1048576 + 4097;
        QTest::newRow("only at the end") << QList<qint64>{} << size;
        QTest::newRow("in odd steps") << QList<qint64>{1, 65535, 65537, 65537, 300000, 200000, 1048576}
                                      << size;
        QTest::newRow("all of it before the end") << QList<qint64>{size} << size;
        QTest::newRow("empty file") << QList<qint64>{} << qint64(0);
    }
    void digestOfTheWholeFile()
    {
        QFETCH(QList<qint64>, marks);
        QFETCH(qint64, size);
        const QByteArray data = pattern(size, 3);
        const QString path = writeFile("whole", data);
        QVERIFY(!path.isEmpty());
        PrefixHasher hasher;
        hasher.restart(path);
        for (qint64 m : marks)
            hasher.advanceTo(m);
        QCOMPARE(hasher.finishing(path, size)(), hex(data));
    }

    // The prefix is hashed before the end: what is left for finishing is
    // only the rest.
    void hashesAheadOfTheEnd()
    {
        const QByteArray data = pattern(3 * 1048576, 5);
        const QString path = writeFile("ahead", data);
        PrefixHasher hasher;
        hasher.restart(path);
        hasher.advanceTo(2 * 1048576);
        QTRY_COMPARE_WITH_TIMEOUT(hasher.hashedBytes(), qint64(2 * 1048576), 10000);
        QCOMPARE(hasher.finishing(path, data.size())(), hex(data));
    }

    // Bytes below the mark that change after a restart are hashed as they
    // are now; without the restart the digest would be the old bytes'.
    void restartStartsFromByteZero()
    {
        QByteArray data = pattern(262144, 9);
        const QString path = writeFile("restart", data);
        PrefixHasher hasher;
        hasher.restart(path);
        hasher.advanceTo(data.size());
        QTRY_COMPARE_WITH_TIMEOUT(hasher.hashedBytes(), qint64(data.size()), 10000);
        data[10] = char(data[10] + 1);
        QVERIFY(!writeFile("restart", data).isEmpty());
        hasher.restart(path);
        QCOMPARE(hasher.finishing(path, data.size())(), hex(data));
    }

    // No digest it cannot stand behind: a file shorter than the size asked
    // for, another file, a second finish, a stopped hasher.
    void noDigestWhenUnsure()
    {
        const QByteArray data = pattern(100000, 1);
        const QString path = writeFile("short", data);
        {
            PrefixHasher hasher;
            hasher.restart(path);
            QCOMPARE(hasher.finishing(path, data.size() + 1)(), QString());
        }
        {
            PrefixHasher hasher;
            hasher.restart(path);
            QCOMPARE(hasher.finishing(dir.filePath("other"), data.size())(), QString());
        }
        {
            PrefixHasher hasher;
            hasher.restart(path);
            QCOMPARE(hasher.finishing(path, data.size())(), hex(data));
            QCOMPARE(hasher.finishing(path, data.size())(), QString());
        }
        {
            PrefixHasher hasher;
            hasher.restart(path);
            const auto job = hasher.finishing(path, data.size());
            hasher.stop();
            QCOMPARE(job(), QString());
        }
        {
            PrefixHasher hasher;
            QCOMPARE(hasher.finishing(path, data.size())(), QString());
        }
    }
};

ORVANE_TEST_MAIN(PrefixHasherTest)
#include "tst_prefixhasher.moc"
