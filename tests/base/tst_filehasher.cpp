#include "base/filehasher.h"
#include "testfiles.h"
#include "testprofile.h"

#include <QFile>
#include <QTest>

// The file digest that every verified download and install relies on.
class FileHasherTest : public QObject
{
    Q_OBJECT

private slots:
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
};

ORVANE_TEST_MAIN(FileHasherTest)
#include "tst_filehasher.moc"
