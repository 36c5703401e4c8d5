#include "base/fileutils.h"
#include "smalltmpfs.h"
#include "testprofile.h"

#include <QtTest>

namespace {

void writeFile(const QString &path, const QByteArray &content)
{
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
    QCOMPARE(f.write(content), qint64(content.size()));
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return f.readAll();
}

} // namespace

class FileUtilsTest : public QObject
{
    Q_OBJECT

private slots:
    void uniqueFilePath_data();
    void uniqueFilePath();
    void uniqueFilePathRelativeBecomesAbsolute();
    void uniqueFilePathCountsDanglingLinkAsTaken();
    void ensureDirectory();
    void availableDiskSpaceOfMissingFolder();
    void availableDiskSpaceReclaiming_data();
    void availableDiskSpaceReclaiming();
    void replaceFileOverExisting();
    void replaceFileFailureKeepsDestination_data();
    void replaceFileFailureKeepsDestination();
    void replaceFileAcrossFileSystems();
};

void FileUtilsTest::uniqueFilePath_data()
{
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    QTest::newRow("free name unchanged") << QStringList{} << "setup.exe" << "setup.exe";
    QTest::newRow("first number") << QStringList{"setup.exe"} << "setup.exe" << "setup (1).exe";
    QTest::newRow("next free number")
        << QStringList{"setup.exe", "setup (1).exe"} << "setup.exe" << "setup (2).exe";
    QTest::newRow("gap is reused")
        << QStringList{"setup.exe", "setup (2).exe"} << "setup.exe" << "setup (1).exe";
    QTest::newRow("only the last suffix") << QStringList{"setup.tar.gz"} << "setup.tar.gz"
                                          << "setup.tar (1).gz";
    QTest::newRow("no dot") << QStringList{"README"} << "README" << "README (1)";
    QTest::newRow("directory counts as taken") << QStringList{"folder/"} << "folder" << "folder (1)";
    QTest::newRow("placeholders in names")
        << QStringList{"100%1 %2/", "100%1 %2/a%3.%4"} << "100%1 %2/a%3.%4" << "100%1 %2/a%3 (1).%4";
}

void FileUtilsTest::uniqueFilePath()
{
    QFETCH(QStringList, existing);
    QFETCH(QString, input);
    QFETCH(QString, expected);
    const QString dir = TestProfile::freshDir(QStringLiteral("unique-") + QTest::currentDataTag());
    for (const QString &name : existing) {
        if (name.endsWith(QLatin1Char('/')))
            QVERIFY(QDir(dir).mkpath(name));
        else
            writeFile(dir + QLatin1Char('/') + name, "x");
    }
    QCOMPARE(::uniqueFilePath(dir + QLatin1Char('/') + input), dir + QLatin1Char('/') + expected);
}

void FileUtilsTest::uniqueFilePathRelativeBecomesAbsolute()
{
    const QString dir = TestProfile::freshDir(QStringLiteral("relative"));
    writeFile(dir + QStringLiteral("/game.zip"), "x");
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir));
    const QString result = ::uniqueFilePath(QStringLiteral("game.zip"));
    QDir::setCurrent(before);
    QCOMPARE(result, QFileInfo(dir).canonicalFilePath() + QStringLiteral("/game (1).zip"));
}

void FileUtilsTest::uniqueFilePathCountsDanglingLinkAsTaken()
{
    const QString dir = TestProfile::freshDir(QStringLiteral("dangling"));
    if (!QFile::link(dir + QStringLiteral("/nowhere"), dir + QStringLiteral("/game.zip")))
        QSKIP("symbolic links are not available here");
    QCOMPARE(::uniqueFilePath(dir + QStringLiteral("/game.zip")), dir + QStringLiteral("/game (1).zip"));
}

void FileUtilsTest::ensureDirectory()
{
    const QString dir = TestProfile::freshDir(QStringLiteral("ensure"));
    const QString deep = dir + QStringLiteral("/a/b/c");
    QVERIFY(::ensureDirectory(deep));
    QVERIFY(QFileInfo(deep).isDir());
    QVERIFY(::ensureDirectory(deep));

    // A file where the folder should be cannot become a folder.
    writeFile(dir + QStringLiteral("/file"), "x");
    QVERIFY(!::ensureDirectory(dir + QStringLiteral("/file")));
    QVERIFY(!::ensureDirectory(dir + QStringLiteral("/file/sub")));
}

void FileUtilsTest::availableDiskSpaceOfMissingFolder()
{
    const QString dir = TestProfile::freshDir(QStringLiteral("space"));
    const qint64 existing = ::availableDiskSpace(dir);
    QVERIFY(existing > 0);
    // A folder that is yet to be created is measured on the volume that will
    // hold it; free space moves a little between the calls.
    const qint64 missing = ::availableDiskSpace(dir + QStringLiteral("/not/yet/there"));
    QVERIFY(missing > 0);
    QVERIFY(qAbs(missing - existing) < 64 * 1024 * 1024);
}

void FileUtilsTest::availableDiskSpaceReclaiming_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<qint64>("reclaimed");
    QTest::newRow("written file") << "written" << qint64(1 << 20);
    QTest::newRow("sparse file of the same length") << "sparse" << qint64(0);
    QTest::newRow("link to a written file") << "link" << qint64(0);
    QTest::newRow("missing") << "missing" << qint64(0);
}

// What a file gives back is the blocks it holds, not its length, and a link
// never lends the space of what it points at. A tmpfs of our own keeps the
// free space still while it is measured.
void FileUtilsTest::availableDiskSpaceReclaiming()
{
    QFETCH(QString, kind);
    QFETCH(qint64, reclaimed);
    SmallTmpfs fs(8 << 20);
    if (!fs.available())
        QSKIP(qPrintable(fs.skipReason()));
    const QString dir = fs.path();
    const QString path = dir + QStringLiteral("/file.bin.download");
    if (kind == QLatin1String("written")) {
        writeFile(path, QByteArray(1 << 20, 'x'));
    } else if (kind == QLatin1String("sparse")) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.resize(1 << 20));
    } else if (kind == QLatin1String("link")) {
        writeFile(dir + QStringLiteral("/other"), QByteArray(1 << 20, 'x'));
        QVERIFY(QFile::link(dir + QStringLiteral("/other"), path));
    }
    const qint64 plain = ::availableDiskSpace(dir);
    QCOMPARE(::availableDiskSpaceReclaiming(dir, {path}) - plain, reclaimed);
}

void FileUtilsTest::replaceFileOverExisting()
{
    const QString dir = TestProfile::freshDir(QStringLiteral("replace"));
    const QString source = dir + QStringLiteral("/new.part");
    const QString destination = dir + QStringLiteral("/game.zip");
    writeFile(source, "new content");
    writeFile(destination, "old");
    QVERIFY(::replaceFile(source, destination));
    QCOMPARE(readFile(destination), QByteArray("new content"));
    QVERIFY(!QFileInfo::exists(source));

    // Onto a free name as well.
    writeFile(source, "second");
    QVERIFY(::replaceFile(source, dir + QStringLiteral("/other.zip")));
    QCOMPARE(readFile(dir + QStringLiteral("/other.zip")), QByteArray("second"));

#ifndef Q_OS_WIN
    // A link at the source name never becomes the destination. (Windows
    // reparse points cannot be made here: QFile::link writes a .lnk file.)
    const QString users = dir + QStringLiteral("/save.dat");
    writeFile(users, "user's");
    QVERIFY(QFile::link(users, source));
    QVERIFY(!::replaceFile(source, destination));
    QCOMPARE(readFile(destination), QByteArray("new content"));
    QVERIFY(!QFileInfo(destination).isSymLink());
#endif
}

// A rename that cannot happen must not cost the file already in place.
void FileUtilsTest::replaceFileFailureKeepsDestination_data()
{
    QTest::addColumn<QString>("failure");
    QTest::newRow("source missing") << "missing";
    QTest::newRow("destination folder read-only") << "readonly";
    QTest::newRow("destination is a non-empty folder") << "folder";
}

void FileUtilsTest::replaceFileFailureKeepsDestination()
{
    QFETCH(QString, failure);
    const QString dir = TestProfile::freshDir(QStringLiteral("keep-") + failure);
    const QString source = dir + QStringLiteral("/src/new.part");
    QString destination = dir + QStringLiteral("/dst/game.zip");
    QVERIFY(QDir().mkpath(dir + QStringLiteral("/src")));
    QVERIFY(QDir().mkpath(dir + QStringLiteral("/dst")));
    if (failure != QLatin1String("missing"))
        writeFile(source, "new");

    if (failure == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(destination));
        writeFile(destination + QStringLiteral("/inside"), "old");
        QVERIFY(!::replaceFile(source, destination));
        QCOMPARE(readFile(destination + QStringLiteral("/inside")), QByteArray("old"));
        QCOMPARE(readFile(source), QByteArray("new"));
        return;
    }

    writeFile(destination, "old");
    QFile::Permissions saved;
    if (failure == QLatin1String("readonly")) {
        saved = QFile::permissions(dir + QStringLiteral("/dst"));
        QVERIFY(QFile::setPermissions(dir + QStringLiteral("/dst"),
                                      QFile::ReadOwner | QFile::ExeOwner));
        QFile probe(dir + QStringLiteral("/dst/probe"));
        if (probe.open(QIODevice::WriteOnly)) {
            probe.close();
            probe.remove();
            QFile::setPermissions(dir + QStringLiteral("/dst"), saved);
            QSKIP("running with rights that ignore folder permissions");
        }
    }
    const bool replaced = ::replaceFile(source, destination);
    if (failure == QLatin1String("readonly"))
        QFile::setPermissions(dir + QStringLiteral("/dst"), saved);
    QVERIFY(!replaced);
    QCOMPARE(readFile(destination), QByteArray("old"));
    if (failure != QLatin1String("missing"))
        QCOMPARE(readFile(source), QByteArray("new"));
}

void FileUtilsTest::replaceFileAcrossFileSystems()
{
    // /dev/shm is a tmpfs of its own on Linux; the profile usually lives
    // elsewhere. The move must then copy, and still never lose either file.
    const QString dir = TestProfile::freshDir(QStringLiteral("cross"));
    QTemporaryDir other(QStringLiteral("/dev/shm/orvane-test-XXXXXX"));
    if (!other.isValid()
        || QStorageInfo(other.path()).device() == QStorageInfo(dir).device())
        QSKIP("no second file system to move across");
    const QString source = other.path() + QStringLiteral("/new.part");
    const QString destination = dir + QStringLiteral("/game.zip");
    const QByteArray content(300 * 1024, 'n');
    writeFile(source, content);
    writeFile(destination, "old");
    QVERIFY(::replaceFile(source, destination));
    QCOMPARE(readFile(destination), content);
    QVERIFY(!QFileInfo::exists(source));
    QCOMPARE(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("game.zip")});
}

ORVANE_TEST_MAIN(FileUtilsTest)
#include "tst_fileutils.moc"
