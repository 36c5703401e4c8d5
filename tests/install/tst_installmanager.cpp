#include "archivefixtures.h"
#include "testfiles.h"
#include "testprofile.h"

#include "app/textutils.h"
#include "data/database.h"
#include "download/downloadtask.h"
#include "games/gameinfo.h"
#include "install/installmanager.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

#include <memory>

using namespace ArchiveFixtures;

namespace {

QString caseName()
{
    QString name = QString::fromLatin1(QTest::currentTestFunction());
    if (QTest::currentDataTag())
        name += QLatin1Char('-') + QString::fromUtf8(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_'));
    return name;
}

QByteArray randomBytes(int size, quint32 seed)
{
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator(seed).fillRange(reinterpret_cast<quint32 *>(data.data()), size / 4);
    return data;
}

// One installation's world: a download folder holding the downloaded file,
// a task and a game pointing at it, and spies on every signal.
struct Setup
{
    explicit Setup(const QString &name)
        : root(TestProfile::freshDir(QStringLiteral("install/") + name)),
          manager(std::make_unique<InstallManager>()),
          task(std::make_unique<DownloadTask>()),
          game(std::make_unique<GameInfo>()),
          started(manager.get(), &InstallManager::installStarted),
          progress(manager.get(), &InstallManager::installProgress),
          detail(manager.get(), &InstallManager::installDetailProgress),
          completed(manager.get(), &InstallManager::installCompleted),
          failed(manager.get(), &InstallManager::installFailed)
    {
        QDir().mkpath(savePath());
        task->savePath = savePath();
        game->id = QStringLiteral("game-") + name;
        game->name = QStringLiteral("Star Game");
    }

    QString savePath() const { return root + QStringLiteral("/downloads"); }
    QString target() const { return QDir(savePath()).filePath(game->name); }

    void setFile(const QString &fileName, const QByteArray &content)
    {
        task->filePath = savePath() + QLatin1Char('/') + fileName;
        writeFile(task->filePath, content);
    }

    bool waitForResult(int timeoutMs = 20000)
    {
        return QTest::qWaitFor([this] { return completed.size() + failed.size() > 0; }, timeoutMs);
    }

    QString failure() const { return failed.isEmpty() ? QString() : failed.first().at(1).toString(); }

    QList<int> progressValues() const
    {
        QList<int> out;
        for (const QList<QVariant> &args : progress)
            out << args.at(1).toInt();
        return out;
    }

    QString root;
    std::unique_ptr<InstallManager> manager;
    std::unique_ptr<DownloadTask> task;
    std::unique_ptr<GameInfo> game;
    QSignalSpy started;
    QSignalSpy progress;
    QSignalSpy detail;
    QSignalSpy completed;
    QSignalSpy failed;
};

// A file of `size` zero bytes that takes no room: quick to make, and still
// read and hashed block by block like any other.
bool sparseFile(const QString &path, qint64 size)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.resize(size);
}

QByteArray script(const QByteArray &body)
{
    return QByteArray("#!/bin/sh\n") + body + '\n';
}

// The stored games row for an id, as the next start would read it.
std::unique_ptr<GameInfo> storedGame(const QString &id)
{
    std::unique_ptr<GameInfo> found;
    const QList<GameInfo *> games = Database::instance()->loadGames();
    for (GameInfo *g : games) {
        if (g->id == id && !found)
            found.reset(g);
        else
            delete g;
    }
    return found;
}

} // namespace

class InstallManagerTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void archiveInstalled();
    void installTypeChosen_data();
    void installTypeChosen();
    void emptyArchive();
    void extractionFailureReported();
    void multiPart_data();
    void multiPart();
    void singleFinishedPartExtractedDirectly();
    void installer_data();
    void installer();
    void checksum_data();
    void checksum();
    void unsafeFolders_data();
    void unsafeFolders();
    void objectsDestroyedWhileWorking_data();
    void objectsDestroyedWhileWorking();
    void destroyedDuringJoinOrCheck_data();
    void destroyedDuringJoinOrCheck();
    void setupProgramOutlivesManager();
};

void InstallManagerTest::initTestCase()
{
    QVERIFY(Database::instance()->open());
}

void InstallManagerTest::archiveInstalled()
{
    Setup s(caseName());
    s.game->installType = QStringLiteral("archive");
    s.game->launchExe = QStringLiteral("bin/star.sh");
    s.setFile("star.zip", storedZip({file("bin/star.sh", "#!/bin/sh\n"), file("data/map.dat", "map"),
                                     file("readme.txt", "hello")}));

    s.manager->install(s.task.get(), s.game.get());
    QVERIFY(s.waitForResult());
    QVERIFY2(s.failed.isEmpty(), qPrintable(s.failure()));

    const QString launch = s.target() + "/bin/star.sh";
    QCOMPARE(s.started.size(), 1);
    QCOMPARE(s.started.first().at(0).toString(), s.game->id);
    QCOMPARE(s.completed.first().at(0).toString(), s.game->id);
    QCOMPARE(s.completed.first().at(1).toString(), launch);
    QCOMPARE(s.progressValues(), QList<int>({5, 36, 63, 90, 100, 100}));
    QCOMPARE(s.detail.size(), 3);
    QCOMPARE(s.detail.at(1).at(1).toString(), QStringLiteral("Extracting 2/3: data/map.dat"));
    QCOMPARE(readFile(s.target() + "/data/map.dat"), QByteArray("map"));

    QCOMPARE(s.game->filePath, s.target());
    QCOMPARE(s.game->launchExe, launch);
    QVERIFY(s.game->completedAt.isValid());
    const auto stored = storedGame(s.game->id);
    QVERIFY(stored);
    QCOMPARE(stored->filePath, s.target());
    QCOMPARE(stored->launchExe, launch);
    // The downloaded archive stays.
    QVERIFY(QFileInfo::exists(s.task->filePath));
}

void InstallManagerTest::installTypeChosen_data()
{
    QTest::addColumn<QString>("installType");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<bool>("asArchive");

    QTest::newRow("ZIP suffix in capitals") << "" << "GAME.ZIP" << true;
    QTest::newRow("7z suffix") << "" << "game.7z" << true;
    QTest::newRow("tar.gz suffix") << "" << "game.tar.gz" << true;
    QTest::newRow("no type, program") << "" << "setup.exe" << false;
    QTest::newRow("archive type, any name") << "archive" << "setup.bin" << true;
    // Only the exact word selects extraction.
    QTest::newRow("Archive with a capital") << "Archive" << "game.zip" << false;
    QTest::newRow("installer type on a zip name") << "installer" << "game.zip" << false;
}

void InstallManagerTest::installTypeChosen()
{
    QFETCH(QString, installType);
    QFETCH(QString, fileName);
    QFETCH(bool, asArchive);

    Setup s(caseName());
    s.game->installType = installType;
    const QString marker = s.root + "/installer-ran";
    if (asArchive)
        s.setFile(fileName, storedZip({file("readme.txt", "extracted")}));
    else
        s.setFile(fileName, script("touch '" + marker.toUtf8() + "'"));

    s.manager->install(s.task.get(), s.game.get());
    QVERIFY(s.waitForResult());
    QVERIFY2(s.failed.isEmpty(), qPrintable(s.failure()));
    QCOMPARE(QFileInfo::exists(s.target() + "/readme.txt"), asArchive);
    QCOMPARE(QFileInfo::exists(marker), !asArchive);
    QCOMPARE(s.progress.isEmpty(), !asArchive);
}

void InstallManagerTest::emptyArchive()
{
    Setup s(caseName());
    s.setFile("empty.zip", storedZip({}));
    s.manager->install(s.task.get(), s.game.get());
    QVERIFY(s.waitForResult());
    QVERIFY2(s.failed.isEmpty(), qPrintable(s.failure()));
    const QList<int> values = s.progressValues();
    // The extractor's 5 and 100, then the 100 that precedes completion.
    QCOMPARE(values, QList<int>({5, 100, 100}));
    QCOMPARE(s.completed.first().at(1).toString(), s.target());
    QCOMPARE(s.game->launchExe, s.target());
    QVERIFY(QFileInfo(s.target()).isDir());
}

void InstallManagerTest::extractionFailureReported()
{
    Setup s(caseName());
    s.game->filePath = QStringLiteral("untouched");
    s.setFile("broken.zip", "this is not an archive");
    s.manager->install(s.task.get(), s.game.get());
    QVERIFY(s.waitForResult());
    QCOMPARE(s.completed.size(), 0);
    QCOMPARE(s.failed.size(), 1);
    QCOMPARE(s.failed.first().at(0).toString(), s.game->id);
    QCOMPARE(s.failure(), "Zip extraction failed: Cannot init zip reader: " + s.task->filePath);
    QCOMPARE(s.game->filePath, QStringLiteral("untouched"));
    QVERIFY2(!QFileInfo::exists(s.target()), "a failed installation leaves no game folder");
}

void InstallManagerTest::multiPart_data()
{
    QTest::addColumn<QString>("variant");
    QTest::addColumn<QString>("expectedError");

    QTest::newRow("joined and extracted") << "plain" << "";
    QTest::newRow("part digests match") << "part-hashes" << "";
    QTest::newRow("whole digest matches") << "whole-hash" << "";
    QTest::newRow("second part damaged") << "damaged-part" << "Checksum mismatch: expected %HASH2%, got %ACTUAL2%";
    QTest::newRow("whole digest wrong") << "wrong-whole" << "Checksum mismatch: expected %ZEROS%, got %WHOLE%";
    QTest::newRow("part missing") << "missing-part" << "Cannot open part 2: %PART2%";
    QTest::newRow("joined file no archive") << "not-archive" << "Multi-part extraction failed: Cannot init zip reader: %MERGED%";
    QTest::newRow("joined file cannot be created") << "merged-is-folder" << "Cannot create merged file";
    // The joined file leads to a device that refuses every write.
    QTest::newRow("short write while joining") << "disk-full"
                                               << "Write error merging part 1: wrote 0 of %BLOCK% bytes";
    // The parts fit the download folder's volume, a joined copy beside them does not.
    QTest::newRow("no room to join") << "no-room" << "%NOROOM%";
}

void InstallManagerTest::multiPart()
{
    QFETCH(QString, variant);
    QFETCH(QString, expectedError);

    Setup s(caseName());
    std::unique_ptr<ScratchVolume> small;
    if (variant == QLatin1String("no-room")) {
        if (!runsAsRoot())
            QSKIP("mounting a small volume needs root");
        small = std::make_unique<ScratchVolume>(s.savePath(), 24 << 20);
        QVERIFY2(small->isMounted(), "mount -t tmpfs failed");
    }
    s.game->installType = QStringLiteral("archive");
    // Parts above the 4 MiB copy block, so each is copied in several reads.
    const QByteArray big = randomBytes(13 << 20, 11);
    QByteArray archive = storedZip({file("game/big.bin", big), file("game/small.txt", "small")});
    if (variant == QLatin1String("not-archive"))
        archive = QByteArray(archive.size(), 'T');
    const qint64 third = archive.size() / 3;
    const QList<QByteArray> pieces{archive.left(third), archive.mid(third, third), archive.mid(2 * third)};

    QStringList partFiles;
    QStringList partHashes;
    for (int i = 0; i < 3; ++i) {
        const QString path = s.savePath() + QStringLiteral("/game.part%1.zip").arg(i + 1);
        QVERIFY(writeFile(path, pieces.at(i)));
        partFiles << path;
        partHashes << QString::fromLatin1(TestFiles::sha256(pieces.at(i)));
        s.task->partUrls << QStringLiteral("http://127.0.0.1/game.part%1.zip").arg(i + 1);
    }
    s.task->completedPartFiles = partFiles;
    s.task->filePath = s.savePath() + "/game.zip";
    const QString merged = s.task->filePath + ".merged";
    const QString whole = QString::fromLatin1(TestFiles::sha256(archive));
    const QString zeros(64, QLatin1Char('0'));

    if (variant == QLatin1String("part-hashes"))
        s.game->partHashes = partHashes;
    if (variant == QLatin1String("whole-hash"))
        s.game->fileHash = whole.toUpper();
    if (variant == QLatin1String("wrong-whole"))
        s.game->fileHash = zeros;
    QString actual2;
    if (variant == QLatin1String("damaged-part")) {
        s.game->partHashes = partHashes;
        QByteArray bad = pieces.at(1);
        bad[1000] = char(bad[1000] ^ 0x55);
        QVERIFY(writeFile(partFiles.at(1), bad));
        actual2 = QString::fromLatin1(TestFiles::sha256(bad));
    }
    if (variant == QLatin1String("missing-part"))
        QVERIFY(QFile::remove(partFiles.at(1)));
    if (variant == QLatin1String("merged-is-folder"))
        QVERIFY(QDir().mkpath(merged));
    if (variant == QLatin1String("disk-full")) {
        if (!QFileInfo::exists(QStringLiteral("/dev/full")))
            QSKIP("no /dev/full on this system");
        QVERIFY(QFile::link(QStringLiteral("/dev/full"), merged));
    }

    s.manager->install(s.task.get(), s.game.get());
    QVERIFY(s.waitForResult());

    expectedError.replace("%HASH2%", shortDigest(partHashes.at(1))).replace("%ACTUAL2%", shortDigest(actual2))
        .replace("%ZEROS%", shortDigest(zeros)).replace("%WHOLE%", shortDigest(whole)).replace("%PART2%", partFiles.at(1)).replace("%MERGED%", merged)
        .replace("%BLOCK%", QString::number(qMin<qint64>(4 << 20, pieces.at(0).size())));
    if (expectedError.isEmpty()) {
        QVERIFY2(s.failed.isEmpty(), qPrintable(s.failure()));
        QCOMPARE(readFile(s.target() + "/game/big.bin"), big);
        QCOMPARE(readFile(s.target() + "/game/small.txt"), QByteArray("small"));
        QCOMPARE(s.game->filePath, s.target());
        // Joined archives report no progress but the final 100.
        QCOMPARE(s.progressValues(), QList<int>{100});
    } else {
        QCOMPARE(s.completed.size(), 0);
        if (expectedError == QLatin1String("%NOROOM%"))
            QVERIFY2(s.failure().startsWith(QLatin1String("Not enough disk space: the archive needs ")), qPrintable(s.failure()));
        else
            QCOMPARE(s.failure(), expectedError);
        QVERIFY(!QFileInfo::exists(s.target()));
    }
    if (variant == QLatin1String("merged-is-folder"))
        QVERIFY2(QFileInfo(merged).isDir(), "what the join did not create stays");
    else
        QVERIFY2(!QFileInfo(merged).exists() && !QFileInfo(merged).isSymLink(),
                 "the joined file is removed whatever the result");
    for (int i = 0; i < 3; ++i) {
        if (!(variant == QLatin1String("missing-part") && i == 1))
            QVERIFY(QFileInfo::exists(partFiles.at(i)));
    }
}

void InstallManagerTest::singleFinishedPartExtractedDirectly()
{
    Setup s(caseName());
    s.game->installType = QStringLiteral("archive");
    s.setFile("game.part1.zip", storedZip({file("only.txt", "one part")}));
    s.task->partUrls = {QStringLiteral("http://127.0.0.1/game.part1.zip"), QStringLiteral("http://127.0.0.1/game.part2.zip")};
    s.task->completedPartFiles = {s.task->filePath};
    s.manager->install(s.task.get(), s.game.get());
    QVERIFY(s.waitForResult());
    QVERIFY2(s.failed.isEmpty(), qPrintable(s.failure()));
    QCOMPARE(readFile(s.target() + "/only.txt"), QByteArray("one part"));
    QCOMPARE(s.progressValues().first(), 5);
    QVERIFY(!QFileInfo::exists(s.task->filePath + ".merged"));
}

void InstallManagerTest::installer_data()
{
    QTest::addColumn<QByteArray>("program");
    QTest::addColumn<QString>("installerArgs");
    QTest::addColumn<QString>("expectedError");
    QTest::addColumn<bool>("leavesGame");

    QTest::newRow("exit 0, game installed")
        << script("mkdir -p '%TARGET%/bin' && : > '%TARGET%/bin/run.sh' && printf '%s\\n' \"$@\" > '%ROOT%/args'")
        << "  --silent  --dir x " << "" << true;
    QTest::newRow("exit 0, nothing at the launch path") << script("exit 0") << "" << "" << false;
    QTest::newRow("exit 3") << script("exit 3") << "" << "Installer exited with code 3" << false;
    QTest::newRow("program missing") << QByteArray("<missing>") << "" << "Installer failed to start: " << false;
    QTest::newRow("not a program") << QByteArray("\x01\x02 no interpreter, no binary") << ""
                                   << "Installer failed to start: " << false;
}

void InstallManagerTest::installer()
{
    QFETCH(QByteArray, program);
    QFETCH(QString, installerArgs);
    QFETCH(QString, expectedError);
    QFETCH(bool, leavesGame);

    Setup s(caseName());
    s.game->installType = QStringLiteral("installer");
    s.game->launchExe = QStringLiteral("bin/run.sh");
    s.game->installerArgs = installerArgs;
    if (program == "<missing>") {
        s.task->filePath = s.savePath() + "/setup.sh";
    } else {
        // Written without the execute bit, as a download arrives.
        program.replace("%TARGET%", s.target().toUtf8()).replace("%ROOT%", s.root.toUtf8());
        s.setFile("setup.sh", program);
    }
    const QFileDevice::Permissions permissionsBefore = QFile::permissions(s.task->filePath);

    s.manager->install(s.task.get(), s.game.get());
    QVERIFY(s.waitForResult());
    QCOMPARE(s.started.size(), 1);
    QVERIFY(s.progress.isEmpty());

    const QString launch = s.target() + "/bin/run.sh";
    if (!expectedError.isEmpty()) {
        QCOMPARE(s.completed.size(), 0);
        QCOMPARE(s.failed.size(), 1);
        QVERIFY2(s.failure().startsWith(expectedError), qPrintable(s.failure()));
        if (expectedError.endsWith(QLatin1String(": ")))
            QVERIFY2(s.failure().size() > expectedError.size(), "the process error text follows");
        // A file that did not start is no program and keeps no execute bit.
        if (expectedError.startsWith(QLatin1String("Installer failed to start")))
            QCOMPARE(QFile::permissions(s.task->filePath), permissionsBefore);
        QVERIFY(s.game->filePath.isEmpty());
        return;
    }

    QVERIFY2(s.failed.isEmpty(), qPrintable(s.failure()));
    QCOMPARE(s.completed.first().at(1).toString(), launch);
    QVERIFY(s.game->completedAt.isValid());
    if (leavesGame) {
        QCOMPARE(s.game->filePath, s.target());
        QCOMPARE(s.game->launchExe, launch);
        QCOMPARE(readFile(s.root + "/args"), QByteArray("--silent\n--dir\nx\n"));
    } else {
        QCOMPARE(s.game->filePath, s.task->filePath);
        QCOMPARE(s.game->launchExe, QStringLiteral("bin/run.sh"));
    }
    const auto stored = storedGame(s.game->id);
    QVERIFY(stored);
    QCOMPARE(stored->filePath, s.game->filePath);
}

void InstallManagerTest::checksum_data()
{
    QTest::addColumn<QString>("installType");
    QTest::addColumn<bool>("hashMatches");
    // The digest the download already confirmed for this file; when it is
    // the game's, the file is not hashed again (so a file that would not
    // match any more still installs: proof that no second hash ran).
    QTest::addColumn<bool>("verifiedByDownload");

    QTest::newRow("archive, digest matches") << "archive" << true << false;
    QTest::newRow("archive, digest differs") << "archive" << false << false;
    QTest::newRow("installer, digest matches") << "installer" << true << false;
    QTest::newRow("installer, digest differs") << "installer" << false << false;
    QTest::newRow("archive, verified by the download") << "archive" << false << true;
    QTest::newRow("installer, verified by the download") << "installer" << false << true;
}

void InstallManagerTest::checksum()
{
    QFETCH(QString, installType);
    QFETCH(bool, hashMatches);
    QFETCH(bool, verifiedByDownload);

    Setup s(caseName());
    s.game->installType = installType;
    const QString marker = s.root + "/installer-ran";
    const QByteArray content = installType == QLatin1String("archive")
                                   ? storedZip({file("readme.txt", "extracted")})
                                   : script("touch '" + marker.toUtf8() + "'");
    s.setFile("download.bin", content);
    const QString actual = QString::fromLatin1(TestFiles::sha256(content));
    const QString other = QString::fromLatin1(TestFiles::sha256("something else"));
    // Catalogue digests come in either case.
    s.game->fileHash = hashMatches ? actual.toUpper() : other;

    s.manager->install(s.task.get(), s.game.get(), verifiedByDownload ? other.toUpper() : QString());
    QVERIFY(s.waitForResult());
    const bool ran = QFileInfo::exists(marker) || QFileInfo::exists(s.target() + "/readme.txt");
    if (hashMatches || verifiedByDownload) {
        QVERIFY2(s.failed.isEmpty(), qPrintable(s.failure()));
        QVERIFY(ran);
    } else {
        QCOMPARE(s.completed.size(), 0);
        QCOMPARE(s.failure(), QStringLiteral("Checksum mismatch: expected %1, got %2").arg(shortDigest(other), shortDigest(actual)));
        QVERIFY2(!ran, "nothing may be extracted or run before the digest is confirmed");
        QVERIFY2(!QFileInfo::exists(s.target()), "no empty game folder after a failed check");
    }
}

void InstallManagerTest::unsafeFolders_data()
{
    QTest::addColumn<QString>("installType");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("installDir");
    QTest::addColumn<QString>("launchExe");
    QTest::addColumn<QString>("expectedError");

    QTest::newRow("name climbs out") << "archive" << "../../x" << "" << "" << "Invalid install folder: ../../x";
    QTest::newRow("relative installDir climbs out") << "archive" << "Game" << "../elsewhere" << ""
                                                    << "Invalid install folder: ../elsewhere";
    QTest::newRow("absolute name") << "archive" << "%ROOT%/outside" << "" << ""
                                   << "Invalid install folder: %ROOT%/outside";
    QTest::newRow("installer, name climbs out") << "installer" << "../x" << "" << "" << "Invalid install folder: ../x";
    QTest::newRow("launch program climbs out") << "archive" << "Game" << "" << "../../evil.sh"
                                               << "Invalid launch path: ../../evil.sh";
    QTest::newRow("climbing that stays inside") << "archive" << "Game" << "sub/../Game" << "bin/../run.sh" << "";
    // A folder the user chose themselves.
    QTest::newRow("absolute installDir") << "archive" << "Game" << "%ROOT%/chosen" << "run.sh" << "";
}

void InstallManagerTest::unsafeFolders()
{
    QFETCH(QString, installType);
    QFETCH(QString, name);
    QFETCH(QString, installDir);
    QFETCH(QString, launchExe);
    QFETCH(QString, expectedError);

    Setup s(caseName());
    for (QString *text : {&name, &installDir, &expectedError})
        text->replace(QLatin1String("%ROOT%"), s.root);
    s.game->installType = installType;
    s.game->name = name;
    s.game->installDir = installDir;
    s.game->launchExe = launchExe;
    const QString marker = s.root + "/installer-ran";
    if (installType == QLatin1String("archive"))
        s.setFile("game.zip", storedZip({file("run.sh", "#!/bin/sh\n")}));
    else
        s.setFile("setup.sh", script("touch '" + marker.toUtf8() + "'"));
    const QStringList before = listTree(s.root);

    s.manager->install(s.task.get(), s.game.get());
    QVERIFY(s.waitForResult());

    if (!expectedError.isEmpty()) {
        QCOMPARE(s.failure(), expectedError);
        QCOMPARE(s.completed.size(), 0);
        QCOMPARE(listTree(s.root), before);
        const QString wouldBe = QDir(s.savePath()).filePath(installDir.isEmpty() ? name : installDir);
        QVERIFY2(!QFileInfo::exists(wouldBe), qPrintable(wouldBe));
        QVERIFY(!QFileInfo::exists(marker));
        return;
    }
    QVERIFY2(s.failed.isEmpty(), qPrintable(s.failure()));
    const QString target = QDir::cleanPath(QDir(s.savePath()).filePath(installDir));
    QCOMPARE(readFile(target + "/run.sh"), QByteArray("#!/bin/sh\n"));
    QCOMPARE(s.completed.first().at(1).toString(), target + "/run.sh");
    QCOMPARE(s.game->filePath, target);
}

void InstallManagerTest::objectsDestroyedWhileWorking_data()
{
    QTest::addColumn<bool>("destroyManager");
    // The window's end: the extraction is cancelled and takes back what it wrote.
    QTest::newRow("manager destroyed") << true;
    QTest::newRow("game destroyed") << false;
}

void InstallManagerTest::objectsDestroyedWhileWorking()
{
    QFETCH(bool, destroyManager);

    Setup s(caseName());
    s.game->installType = QStringLiteral("archive");
    s.setFile("game.zip", storedZip({file("big.bin", randomBytes(8 << 20, 3)), file("more.bin", randomBytes(32 << 20, 4))}));
    const QString gameId = s.game->id;
    const QString target = s.target();
    QPointer<GameInfo> game = s.game.get();

    s.manager->install(s.task.get(), s.game.get());
    // Before the worker's result can arrive: results are posted to this thread.
    if (destroyManager)
        s.manager.reset();
    else
        s.game.reset();

    QThreadPool::globalInstance()->waitForDone();
    QTest::qWait(50);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    if (destroyManager) {
        QVERIFY2(!QFileInfo::exists(target), "the cancelled installation's folder is removed");
        QCOMPARE(s.completed.size(), 0);
        QCOMPARE(s.failed.size(), 0);
        QVERIFY(game);
        QVERIFY2(game->filePath.isEmpty(), "no record update once the manager is gone");
    } else {
        QCOMPARE(readFile(target + "/big.bin").size(), 8 << 20);
        QCOMPARE(s.completed.size(), 1);
        QCOMPARE(s.completed.first().at(0).toString(), gameId);
        QVERIFY(!storedGame(gameId));
    }
}

void InstallManagerTest::destroyedDuringJoinOrCheck_data()
{
    QTest::addColumn<QString>("installType");
    QTest::addColumn<int>("partCount");
    QTest::addColumn<qint64>("fileSize");

    // Each run ends at a wrong whole-file digest, so that a run left alone
    // does all of the work: join and hash, or hash.
    QTest::newRow("joining parts") << "archive" << 4 << (qint64(128) << 20);
    QTest::newRow("archive digest check") << "archive" << 1 << (qint64(1) << 30);
    QTest::newRow("setup program digest check") << "installer" << 1 << (qint64(1) << 30);
}

// Quitting must not wait for a join or a digest check to run to its end: the
// pool is idle again soon after the manager is gone, and no joined copy or
// game folder is left behind.
void InstallManagerTest::destroyedDuringJoinOrCheck()
{
    QFETCH(QString, installType);
    QFETCH(int, partCount);
    QFETCH(qint64, fileSize);

    const auto prepare = [&](Setup &s) {
        s.game->installType = installType;
        s.game->fileHash = QString(64, QLatin1Char('0'));
        s.task->filePath = s.savePath() + (installType == QLatin1String("archive") ? "/game.zip" : "/setup.bin");
        if (partCount == 1)
            return sparseFile(s.task->filePath, fileSize);
        for (int i = 1; i <= partCount; ++i) {
            const QString part = s.savePath() + QStringLiteral("/game.part%1.zip").arg(i);
            if (!sparseFile(part, fileSize))
                return false;
            s.task->completedPartFiles << part;
            s.task->partUrls << QStringLiteral("http://127.0.0.1/game.part%1.zip").arg(i);
        }
        // Every part is checked before it is copied: hashing, which is
        // steadier in time than writing, then makes up most of the join.
        const QString partDigest = QString::fromLatin1(TestFiles::sha256OfFile(s.task->completedPartFiles.first()));
        s.game->partHashes = QStringList(partCount, partDigest);
        return !partDigest.isEmpty();
    };

    // The whole job, measured in this run on this machine.
    qint64 wholeMs = 0;
    {
        Setup whole(caseName() + "-whole");
        QVERIFY(prepare(whole));
        QElapsedTimer timer;
        timer.start();
        whole.manager->install(whole.task.get(), whole.game.get());
        QVERIFY(whole.waitForResult(60000));
        wholeMs = timer.elapsed();
        QVERIFY2(whole.failure().startsWith(QLatin1String("Checksum mismatch")), qPrintable(whole.failure()));
    }

    Setup s(caseName() + "-cancelled");
    QVERIFY(prepare(s));
    const QStringList before = listTree(s.root);
    QElapsedTimer timer;
    timer.start();
    s.manager->install(s.task.get(), s.game.get());
    // The manager goes early in the job: once a quarter of the parts is
    // joined, or a fifth of the whole job's time into a digest check. What
    // is left would take several times what has run so far, which is the
    // bound for stopping.
    if (partCount > 1) {
        const QString joined = s.task->filePath + ".merged";
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(joined).size() >= fileSize * partCount / 4, 60000);
    } else {
        QTest::qWait(int(wholeMs / 5));
    }
    QVERIFY2(s.failed.isEmpty() && s.completed.isEmpty(), "the job is still under way when the manager goes");
    const qint64 ranMs = timer.restart();
    s.manager.reset();
    QThreadPool::globalInstance()->waitForDone();
    const qint64 stoppedMs = timer.elapsed();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    qInfo("whole job %lld ms; manager destroyed after %lld ms; stopped %lld ms later", wholeMs, ranMs, stoppedMs);

    QVERIFY2(stoppedMs < ranMs, qPrintable(QStringLiteral("stopping took %1 ms, the job had run %2 ms").arg(stoppedMs).arg(ranMs)));
    QCOMPARE(listTree(s.root), before);
    QCOMPARE(s.completed.size(), 0);
    QCOMPARE(s.failed.size(), 0);
}

void InstallManagerTest::setupProgramOutlivesManager()
{
    Setup s(caseName());
    s.game->installType = QStringLiteral("installer");
    const QString marker = s.root + "/setup-finished";
    s.setFile("setup.sh", script("sleep 1; echo done > '" + marker.toUtf8() + "'"));

    s.manager->install(s.task.get(), s.game.get());
    QTRY_VERIFY_WITH_TIMEOUT(s.started.size() == 1 && QFile::permissions(s.task->filePath) & QFileDevice::ExeOwner, 10000);
    // Give the program time to be started before the manager goes.
    QTest::qWait(200);
    s.manager.reset();

    // It was not killed: it finishes its work on its own.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(marker), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(readFile(marker), QByteArray("done\n"), 5000);
    QCOMPARE(s.completed.size() + s.failed.size(), 0);
}

ORVANE_TEST_MAIN(InstallManagerTest)
#include "tst_installmanager.moc"
