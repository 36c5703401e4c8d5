#include "platform/linksafefile.h"
#include "testfiles.h"
#include "testprofile.h"

#include <QDir>
#include <QFile>
#include <QtTest>

namespace {

using TestFiles::contentsOrUnreadable;
using TestFiles::writeFile;

} // namespace

class LinkSafeFileTest : public QObject
{
    Q_OBJECT

private slots:
    // Every way the engine opens its files, with a link planted at the name
    // (to a user's file, or dangling): the user's file keeps its bytes, the
    // link is gone, and the open either makes a fresh file of our own or,
    // where it must not create one, fails.
    void linkIsRemovedNeverWrittenThrough_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("dangling");
        QTest::addColumn<bool>("opens");
        const int rw = int(QIODevice::ReadWrite | QIODevice::Unbuffered);
        const int existing = int(QIODevice::ReadWrite | QIODevice::Unbuffered | QIODevice::ExistingOnly);
        const int wo = int(QIODevice::WriteOnly | QIODevice::Unbuffered);
        const int ro = int(QIODevice::ReadOnly);
        QTest::newRow("write-only") << wo << false << true;
        QTest::newRow("write-only, dangling link") << wo << true << true;
        QTest::newRow("read-write") << rw << false << true;
        QTest::newRow("read-write existing only") << existing << false << false;
        QTest::newRow("read-only") << ro << false << false;
    }
    void linkIsRemovedNeverWrittenThrough()
    {
        QFETCH(int, mode);
        QFETCH(bool, dangling);
        QFETCH(bool, opens);
        const QString dir = TestProfile::freshDir(QStringLiteral("link-%1").arg(QTest::currentDataTag()));
        const QString victim = dir + "/save-game.dat";
        if (!dangling)
            QVERIFY(writeFile(victim, "the user's data"));
        const QString path = dir + "/file.bin.download";
        QVERIFY(QFile::link(victim, path));
        QVERIFY(LinkSafeFile::isLink(path));

        QFile file;
        QString error;
        const bool opened = LinkSafeFile::open(file, path, QIODevice::OpenMode(mode), &error);
        QCOMPARE(opened, opens);
        if (opened && (mode & QIODevice::WriteOnly)) {
            QCOMPARE(file.write("ours"), qint64(4));
            file.close();
            QCOMPARE(contentsOrUnreadable(path), QByteArray("ours"));
        }
        QVERIFY(!LinkSafeFile::isLink(path));
        if (dangling)
            QVERIFY(!QFileInfo::exists(victim));
        else
            QCOMPARE(contentsOrUnreadable(victim), QByteArray("the user's data"));
    }

    // Without a link the opens behave like QFile's: write-only truncates,
    // read-write keeps the bytes and can seek and resize, existing-only
    // never creates.
    void regularFilesOpenLikeQFile()
    {
        const QString dir = TestProfile::freshDir(QStringLiteral("regular"));
        const QString path = dir + "/file.bin.download";
        QFile missing;
        QString error;
        QVERIFY(!LinkSafeFile::open(missing, path, QIODevice::ReadWrite | QIODevice::ExistingOnly, &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!QFileInfo::exists(path));

        QVERIFY(writeFile(path, "0123456789"));
        {
            QFile f;
            QVERIFY(LinkSafeFile::open(f, path, QIODevice::ReadWrite | QIODevice::Unbuffered | QIODevice::ExistingOnly));
            QCOMPARE(f.size(), qint64(10));
            QVERIFY(f.seek(4));
            QCOMPARE(f.write("ab"), qint64(2));
        }
        QCOMPARE(contentsOrUnreadable(path), QByteArray("0123ab6789"));
        {
            QFile f;
            QVERIFY(LinkSafeFile::open(f, path, QIODevice::ReadWrite | QIODevice::ExistingOnly));
            QVERIFY(f.resize(3));
        }
        QCOMPARE(contentsOrUnreadable(path), QByteArray("012"));
        {
            QFile f;
            QVERIFY(LinkSafeFile::open(f, path, QIODevice::WriteOnly));
            QCOMPARE(f.size(), qint64(0));
        }
        QCOMPARE(contentsOrUnreadable(path), QByteArray());
    }
};

ORVANE_TEST_MAIN(LinkSafeFileTest)
#include "tst_linksafefile.moc"
