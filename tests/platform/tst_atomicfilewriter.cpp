#include "platform/atomicfilewriter.h"
#include "smalltmpfs.h"
#include "testfiles.h"
#include "testprofile.h"

#include <QDir>
#include <QFile>
#include <QtTest>

namespace {

using TestFiles::contentsOrUnreadable;
using TestFiles::writeFile;

} // namespace

class AtomicFileWriterTest : public QObject
{
    Q_OBJECT

private slots:
    // New and replaced files alike end up holding exactly the new bytes and
    // leave no staging file in the folder.
    void writesAndReplaces_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("new file") << QByteArray() << QByteArray("{\"chunks\":[]}");
        QTest::newRow("longer replaced by shorter") << QByteArray(70000, 'x') << QByteArray("{}");
        QTest::newRow("replaced by empty") << QByteArray("old") << QByteArray();
    }
    void writesAndReplaces()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        const QString dir = TestProfile::freshDir(QStringLiteral("replace-%1").arg(QTest::currentDataTag()));
        const QString path = dir + "/file.bin.meta";
        if (!before.isEmpty())
            QVERIFY(writeFile(path, before));
        QString error;
        QVERIFY2(AtomicFileWriter::write(path, after, &error), qPrintable(error));
        QCOMPARE(contentsOrUnreadable(path), after);
        QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList{"file.bin.meta"});
    }

    // A writer whose right to replace the file is taken away while it
    // writes: its gate declines the rename, the old file stays byte for
    // byte and nothing staged is left; a gate that lets it through replaces.
    void gateDecidesTheRename_data()
    {
        QTest::addColumn<bool>("allowed");
        QTest::newRow("declined") << false;
        QTest::newRow("allowed") << true;
    }
    void gateDecidesTheRename()
    {
        QFETCH(bool, allowed);
        const QString dir = TestProfile::freshDir(QStringLiteral("gate-%1").arg(QTest::currentDataTag()));
        const QString path = dir + "/file.bin.meta";
        QVERIFY(writeFile(path, "old"));
        bool asked = false;
        const auto gate = [&](const std::function<bool()> &rename) {
            asked = true;
            return allowed && rename();
        };
        QString error;
        QCOMPARE(AtomicFileWriter::write(path, "new", &error, true, gate), allowed);
        QVERIFY(asked);
        QCOMPARE(contentsOrUnreadable(path), allowed ? QByteArray("new") : QByteArray("old"));
        QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList{"file.bin.meta"});
        if (!allowed)
            QVERIFY2(error.contains(QLatin1String("superseded")), qPrintable(error));
    }

    // A link at the name is replaced by the new file; the file it pointed
    // at keeps its content.
    void linkAtNameIsReplacedNotFollowed()
    {
        const QString dir = TestProfile::freshDir(QStringLiteral("link"));
        const QString victim = dir + "/users-notes.txt";
        QVERIFY(writeFile(victim, "precious"));
        const QString path = dir + "/file.bin.meta";
        QVERIFY(QFile::link(victim, path));
        QVERIFY(AtomicFileWriter::write(path, "{}"));
        QCOMPARE(contentsOrUnreadable(victim), QByteArray("precious"));
        QVERIFY(!QFileInfo(path).isSymLink());
        QCOMPARE(contentsOrUnreadable(path), QByteArray("{}"));
    }

    void missingFolderFailsWithReason()
    {
        const QString dir = TestProfile::freshDir(QStringLiteral("missing"));
        QString error;
        QVERIFY(!AtomicFileWriter::write(dir + "/no/such/x.meta", "{}", &error));
        QVERIFY(!error.isEmpty());
    }

    // The full disk that made QSaveFile put an empty file in place of a good
    // one: the write fails, says why, and the old file is byte-identical.
    void fullDiskKeepsOldFile()
    {
        SmallTmpfs fs(1 << 20);
        if (!fs.available())
            QSKIP(qPrintable(fs.skipReason()));
        const QString path = fs.path() + "/file.bin.meta";
        const QByteArray old = QByteArray("{\"chunks\":[") + QByteArray(3000, '1') + "]}";
        QVERIFY(writeFile(path, old));
        QVERIFY(fs.fill() > 0);
        // Small enough to sit in a write buffer until the end, like a real
        // meta file: the case where QSaveFile::commit() said yes.
        const QByteArray next(1000, '2');
        QString error;
        QVERIFY(!AtomicFileWriter::write(path, next, &error));
        QVERIFY2(error.contains("space", Qt::CaseInsensitive), qPrintable(error));
        QCOMPARE(contentsOrUnreadable(path), old);
        // Without the syncs every write and the close are still checked.
        QVERIFY(!AtomicFileWriter::write(path, next, &error, false));
        QCOMPARE(contentsOrUnreadable(path), old);
        fs.release();
        QCOMPARE(QDir(fs.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"file.bin.meta"});
        QVERIFY(AtomicFileWriter::write(path, next));
        QCOMPARE(contentsOrUnreadable(path), next);
    }
};

ORVANE_TEST_MAIN(AtomicFileWriterTest)
#include "tst_atomicfilewriter.moc"
