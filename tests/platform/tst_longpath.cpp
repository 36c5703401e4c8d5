/*
 * Checks the path form handed to Windows calls and then the file helpers on a path too long for
 * the plain form. The apiForm() rows compare strings only, so they run on any platform. The second
 * test creates real files in a temporary folder and takes one target through the helpers in turn.
 * Its steps build on each other: the preallocated file is the one opened and written later.
 */
#include "platform/atomicfilewriter.h"
#include "platform/filelock.h"
#include "platform/linksafefile.h"
#include "platform/longpath.h"
#include "platform/preallocate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

class LongPathTest : public QObject
{
    Q_OBJECT

private slots:
    void apiForm_data();
    void apiForm();
    void filesDeepInAFolderTree();
};

void LongPathTest::apiForm_data()
{
    // The piece is 40 characters long, so seven of them make 280, past the limit for plain paths
    // whatever is put around them.
    const QString deep = QStringLiteral("/deep-folder-name-of-forty-characters-xx").repeated(7);
    const QString deepNative = QString(deep).replace(QLatin1Char('/'), QLatin1Char('\\'));
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("form");
    QTest::newRow("short drive path") << "C:/Games/x.zip" << "C:\\Games\\x.zip";
    QTest::newRow("short UNC path") << "//nas/share/x.zip" << "\\\\nas\\share\\x.zip";
    QTest::newRow("long drive path") << "C:" + deep + "/x.zip" << "\\\\?\\C:" + deepNative + "\\x.zip";
    // The two leading slashes of a network path are replaced by the UNC prefix, not kept behind
    // it.
    QTest::newRow("long UNC path") << "//nas/share" + deep << "\\\\?\\UNC\\nas\\share" + deepNative;
    // Windows does not resolve dots in a prefixed path, so they have to be gone before the prefix
    // is added.
    QTest::newRow("long path with dots is cleaned")
        << "C:" + deep + "/./a/../x.zip" << "\\\\?\\C:" + deepNative + "\\x.zip";
    // A path that already has the prefix comes back unchanged; a second prefix would break it.
    QTest::newRow("already prefixed") << "\\\\?\\C:\\x" << "\\\\?\\C:\\x";
    // 247 characters still work without the prefix, 248 do not.
    QTest::newRow("longest plain") << "C:/" + QString(244, QLatin1Char('a')) << "C:\\" + QString(244, QLatin1Char('a'));
    // The drive part counts for three characters, so 245 letters make 248.
    QTest::newRow("one past") << "C:/" + QString(245, QLatin1Char('a')) << "\\\\?\\C:\\" + QString(245, QLatin1Char('a'));
}

void LongPathTest::apiForm()
{
    QFETCH(QString, path);
    QFETCH(QString, form);
    QCOMPARE(LongPath::apiForm(path), form);
}

// A download deep in a game's folder tree: every platform call on the way
// (preallocation, the lock, the link-safe open, the atomic write) must reach
// a path past 260 characters.
void LongPathTest::filesDeepInAFolderTree()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    QString folder = tmp.path();
    // The length is built from many short folder names because file systems also limit a single
    // name, commonly to 255 bytes.
    while (folder.size() < 300)
        folder += QStringLiteral("/a-folder-of-a-game-with-a-long-name");
    QVERIFY(QDir().mkpath(folder));
    const QString target = folder + QStringLiteral("/game.zip");
    QVERIFY(target.size() > 300);

    QVERIFY(preAllocateFile(target + QStringLiteral(".download"), 4096));
    QCOMPARE(QFileInfo(target + QStringLiteral(".download")).size(), qint64(4096));

    FileLock lock(target + QStringLiteral(".lock"));
    QString lockError;
    QVERIFY2(lock.tryLock(&lockError), qPrintable(lockError));
    // A second lock object on the same path must be refused, which also shows that both reach the
    // same file through the long name.
    FileLock second(target + QStringLiteral(".lock"));
    QVERIFY(!second.tryLock());
    QVERIFY(second.heldElsewhere());
    lock.unlock();

    QFile file;
    QString error;
    QVERIFY2(LinkSafeFile::open(file, target + QStringLiteral(".download"), QIODevice::ReadWrite, &error),
             qPrintable(error));
    QVERIFY(file.seek(100));
    QCOMPARE(file.write("bytes"), qint64(5));
    file.close();

    QVERIFY(AtomicFileWriter::write(target + QStringLiteral(".meta"), QByteArrayLiteral("{}")));
    QFile meta(target + QStringLiteral(".meta"));
    QVERIFY(meta.open(QIODevice::ReadOnly));
    QCOMPARE(meta.readAll(), QByteArrayLiteral("{}"));
}

QTEST_GUILESS_MAIN(LongPathTest)
#include "tst_longpath.moc"
