/*
 * Runs an InstallManager against real files in scratch folders and checks both what it reports and
 * what it leaves on disk. A case builds a Setup, fills in its request, puts an archive, a set of
 * parts or a setup script into the download folder and calls install(). It then runs the event
 * loop until the result signal is recorded, or, in the destruction cases, drops the manager
 * midway. The file tree is often compared with a listing taken just before install(), so leftovers
 * show up. Texts such as %FILE% or %ROOT% in the data rows stand for paths known only once the
 * Setup exists.
 */
#include "archivefixtures.h"
#include "testdatabase.h"
#include "testfiles.h"
#include "testprofile.h"

#include "base/textutils.h"
#include "data/database.h"
#include "games/gameinfo.h"
#include "install/installmanager.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

#include <algorithm>
#include <memory>

using namespace ArchiveFixtures;

namespace {

// Names the scratch folder after the running function and row: installTypeChosen with the row "7z
// suffix" gives installTypeChosen-7z_suffix, and a function without rows gives its bare name. Only
// spaces are replaced. A slash in a row's tag would therefore add a folder level, and an
// apostrophe would end the single quotes that the setup scripts put around their paths.
QString caseName()
{
    QString name = QString::fromLatin1(QTest::currentTestFunction());
    if (QTest::currentDataTag())
        name += QLatin1Char('-') + QString::fromUtf8(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_'));
    return name;
}

// The same seed gives the same bytes, so the content can be compared after extraction and a
// failing run can be repeated. The size has to be a multiple of 4, because only whole 32-bit words
// are filled: a size of 10 would set 8 bytes and leave the last 2 undefined.
QByteArray randomBytes(int size, quint32 seed)
{
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator(seed).fillRange(reinterpret_cast<quint32 *>(data.data()), size / 4);
    return data;
}

// One installation's world: a download folder holding the downloaded file,
// a request pointing at it, and spies on every signal.
struct Setup
{
    // The spies take the manager's address, so they depend on it being constructed first. Members
    // are initialised in the order of their declaration below, not in the order of this list, so
    // the manager has to stay declared above the spies.
    explicit Setup(const QString &name)
        : root(TestProfile::freshDir(QStringLiteral("install/") + name)),
          manager(std::make_unique<InstallManager>()),
          started(manager.get(), &InstallManager::installStarted),
          progress(manager.get(), &InstallManager::installProgress),
          detail(manager.get(), &InstallManager::installDetailProgress),
          finished(manager.get(), &InstallManager::installFinished)
    {
        // The folder has to exist before setFile() or a case writes into it directly.
        QDir().mkpath(savePath());
        request.downloadFolder = savePath();
        // The id differs from case to case while the name stays the same. Cases that look for a
        // stored game therefore ask for an id that belongs to them alone.
        request.gameId = QStringLiteral("game-") + name;
        request.gameName = QStringLiteral("Star Game");
    }

    QString savePath() const { return root + QStringLiteral("/downloads"); }
    // Where the game should land when its name can be used as a folder name unchanged. It is
    // worked out anew from the current request, so a case that changes or clears the request has
    // to keep the value beforehand.
    QString target() const { return QDir(savePath()).filePath(request.gameName); }

    // Points the request at the file as well as writing it. Cases whose file has to be absent, or
    // is made by another tool, set request.file themselves.
    void setFile(const QString &fileName, const QByteArray &content)
    {
        request.file = savePath() + QLatin1Char('/') + fileName;
        writeFile(request.file, content);
    }

    // Runs the event loop while waiting, which is what lets a worker's posted result reach this
    // thread. It returns true as soon as one result has been recorded, so after a first
    // installation it no longer waits for a second.
    bool waitForResult(int timeoutMs = 20000)
    {
        return QTest::qWaitFor([this] { return !finished.isEmpty(); }, timeoutMs);
    }

    // Unpacks the recorded signal arguments; the result is the first argument of installFinished.
    // The entries stay in the order in which they were emitted.
    QList<InstallResult> results() const
    {
        QList<InstallResult> out;
        for (const QList<QVariant> &args : finished)
            out << args.at(0).value<InstallResult>();
        return out;
    }
    // The first installation's end.
    InstallResult result() const { return finished.isEmpty() ? InstallResult() : results().first(); }
    // Counts successes among all recorded results. Cases about a destroyed manager need this to be
    // 0 together with failedCount(), which means that no result was delivered at all.
    int completedCount() const
    {
        const QList<InstallResult> all = results();
        return int(std::count_if(all.cbegin(), all.cend(), [](const InstallResult &r) { return r.succeeded(); }));
    }
    // What did not succeed counts as failed. It is also 0 while nothing has finished, so a check
    // for 0 proves success only after waitForResult() has returned true.
    int failedCount() const { return int(finished.size()) - completedCount(); }
    QString failure() const { return result().error; }

    // Takes the second argument of each progress signal, the percentage, and keeps repeated
    // values. A case can thus check the exact sequence and not just the final 100.
    QList<int> progressValues() const
    {
        QList<int> out;
        for (const QList<QVariant> &args : progress)
            out << args.at(1).toInt();
        return out;
    }

    QString root;
    // Held by pointer so that a case can destroy the manager in the middle of a job. The spies are
    // objects of their own and keep what they recorded, so they can still be read afterwards.
    std::unique_ptr<InstallManager> manager;
    InstallRequest request;
    QSignalSpy started;
    QSignalSpy progress;
    QSignalSpy detail;
    QSignalSpy finished;
};

// A file of `size` zero bytes that takes no room: quick to make, and still
// read and hashed block by block like any other.
bool sparseFile(const QString &path, qint64 size)
{
    // Growing an empty file with resize() gives it the full length without writing data. On a file
    // system with sparse files a 1 GiB file then takes almost no space, yet reads back as 1 GiB of
    // zeros.
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.resize(size);
}

// The first line names the interpreter, which lets the system start a plain text file as a program
// once it has the execute bit. The closing newline ends the last command.
QByteArray script(const QByteArray &body)
{
    return QByteArray("#!/bin/sh\n") + body + '\n';
}

} // namespace

// Qt Test runs the private slots in the order of their declaration. It calls a slot once for each
// row that the slot of the same name ending in _data supplies, so the two names have to be kept in
// step.
class InstallManagerTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void archiveInstalled();
    void installTypeChosen_data();
    void installTypeChosen();
    void notAGame_data();
    void notAGame();
    void compressedSuffixes_data();
    void compressedSuffixes();
    void folderOfItsOwn_data();
    void folderOfItsOwn();
    void sameNameKeptApart();
    void chosenFolderWithOthersFiles_data();
    void chosenFolderWithOthersFiles();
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

// Runs once before the other slots. If the database does not open, Qt Test runs none of them, so
// they can look up stored games without checking for it again.
void InstallManagerTest::initTestCase()
{
    QVERIFY(Database::instance()->open());
}

void InstallManagerTest::archiveInstalled()
{
    // The plain case that the others vary: one archive, type given, launch program inside. It
    // fixes the full sequence of signals, which later cases check only in part.
    Setup s(caseName());
    s.request.installType = QStringLiteral("archive");
    s.request.launchExe = QStringLiteral("bin/star.sh");
    s.setFile("star.zip", storedZip({file("bin/star.sh", "#!/bin/sh\n"), file("data/map.dat", "map"),
                                     file("readme.txt", "hello")}));

    s.manager->install(s.request);
    QVERIFY(s.waitForResult());
    QVERIFY2(s.failedCount() == 0, qPrintable(s.failure()));

    const QString launch = s.target() + "/bin/star.sh";
    QCOMPARE(s.started.size(), 1);
    QCOMPARE(s.started.first().at(0).toString(), s.request.gameId);
    QCOMPARE(s.result().gameId, s.request.gameId);
    QCOMPARE(s.result().launchPath, launch);
    // The first 5 comes before any file. The three files then take equal steps of 27, giving 36,
    // 63 and 90, although they hold 10, 3 and 5 bytes: progress goes by the number of files, not
    // by their size. The final 100 is reported twice, and a change that drops the repetition shows
    // up here.
    QCOMPARE(s.progressValues(), QList<int>({5, 36, 63, 90, 100, 100}));
    QCOMPARE(s.detail.size(), 3);
    // The first index picks the second signal, the other its second argument, the text. The count
    // starts at 1 and follows the order of the entries in the archive.
    QCOMPARE(s.detail.at(1).at(1).toString(), QStringLiteral("Extracting 2/3: data/map.dat"));
    QCOMPARE(readFile(s.target() + "/data/map.dat"), QByteArray("map"));

    QCOMPARE(s.result().folder, s.target());
    QCOMPARE(s.result().launchPath, launch);
    // The workflow records the result through the library.
    QVERIFY2(!TestDatabase::storedGame(s.request.gameId), "the installer writes no games row");
    // The downloaded archive stays.
    QVERIFY(QFileInfo::exists(s.request.file));
}

void InstallManagerTest::installTypeChosen_data()
{
    QTest::addColumn<QString>("installType");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<bool>("asArchive");

    // An empty type leaves the choice to the file name. The rows cover a suffix in capitals and a
    // double suffix as well as a name that is not an archive's.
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

    // The file's content fits the expected choice, not its name: the row with an installer type
    // and game.zip holds a shell script. A wrong choice then fails plainly, since a script cannot
    // be extracted and an archive leaves no marker.
    Setup s(caseName());
    s.request.installType = installType;
    const QString marker = s.root + "/installer-ran";
    // An empty format means a ZIP built in memory, which also serves GAME.ZIP and setup.bin. The
    // other two formats are written straight to disk by writeArchive(), so request.file is set by
    // hand for them.
    const QString format = fileName.endsWith(QLatin1String(".7z"))       ? QStringLiteral("7zip")
                           : fileName.endsWith(QLatin1String(".tar.gz")) ? QStringLiteral("tar.gz")
                                                                         : QString();
    if (asArchive && !format.isEmpty()) {
        s.request.file = s.savePath() + QLatin1Char('/') + fileName;
        QVERIFY(writeArchive(s.request.file, format, {file("readme.txt", "extracted")}));
    } else if (asArchive)
        s.setFile(fileName, storedZip({file("readme.txt", "extracted")}));
    else
        s.setFile(fileName, script("touch '" + marker.toUtf8() + "'"));

    s.manager->install(s.request);
    QVERIFY(s.waitForResult());
    QVERIFY2(s.failedCount() == 0, qPrintable(s.failure()));
    // Both traces are checked in both directions, so a run that extracted the file and also
    // started it would fail. Progress serves as a third sign: an archive reports some, a setup
    // program none.
    QCOMPARE(QFileInfo::exists(s.target() + "/readme.txt"), asArchive);
    QCOMPARE(QFileInfo::exists(marker), !asArchive);
    QCOMPARE(s.progress.isEmpty(), !asArchive);
}

void InstallManagerTest::notAGame_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("installType");
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("launchExe");
    QTest::addColumn<QString>("expectedError");

    // The rows pair content with a name or type because the same bytes fail differently: zeros
    // named .zip cannot be opened, while zeros named .tar open as an archive without files.
    QTest::newRow("empty zip") << "empty.zip" << "" << "empty-zip" << "" << "The archive holds no files: %FILE%";
    // The tar reader would take the zeros for an empty archive; a .zip is
    // read as ZIP only.
    QTest::newRow("zeros named .zip") << "game.zip" << "" << "zeros" << "" << "Cannot init zip reader: %FILE%";
    QTest::newRow("zeros then noise named .zip") << "game.zip" << "" << "zeros-noise" << ""
                                                 << "Cannot init zip reader: %FILE%";
    QTest::newRow("zeros named .tar") << "game.tar" << "" << "zeros" << "" << "The archive holds no files: %FILE%";
    QTest::newRow("zeros as an ISO") << "game.iso" << "archive" << "zeros" << ""
                                     << "Cannot init zip reader: %FILE%";
    QTest::newRow("zeros, archive type, no suffix") << "game.bin" << "archive" << "zeros" << ""
                                                    << "The archive holds no files: %FILE%";
    QTest::newRow("launch program not in the archive") << "game.zip" << "" << "zip" << "bin/game.sh"
                                                       << "The archive does not hold the game's program %TARGET%/bin/game.sh";
}

void InstallManagerTest::notAGame()
{
    QFETCH(QString, fileName);
    QFETCH(QString, installType);
    QFETCH(QString, content);
    QFETCH(QString, launchExe);
    QFETCH(QString, expectedError);

    Setup s(caseName());
    s.request.installType = installType;
    s.request.launchExe = launchExe;
    // The zeros are 1 MiB long. The mixed content has 64 KiB of zeros followed by 1 MiB of noise,
    // so the beginning alone looks like the empty case. The last branch is a sound archive that
    // only lacks the launch program.
    QByteArray bytes;
    if (content == QLatin1String("empty-zip"))
        bytes = storedZip({});
    else if (content == QLatin1String("zeros"))
        bytes = QByteArray(1 << 20, '\0');
    else if (content == QLatin1String("zeros-noise"))
        bytes = QByteArray(64 << 10, '\0') + randomBytes(1 << 20, 5);
    else
        bytes = storedZip({file("readme.txt", "no program here")});
    s.setFile(fileName, bytes);
    // Listed after the download is written and before install(). The comparison at the end then
    // demands that a failed installation adds nothing, neither a game folder nor a partial file,
    // and leaves the download in place.
    const QStringList before = listTree(s.root);

    s.manager->install(s.request);
    QVERIFY(s.waitForResult());
    QCOMPARE(s.completedCount(), 0);
    // The placeholders are filled in now because the paths depend on this row's scratch folder.
    expectedError.replace("%FILE%", s.request.file).replace("%TARGET%", s.target());
    QCOMPARE(s.failure(), QStringLiteral("Zip extraction failed: ") + expectedError);
    QVERIFY(s.result().folder.isEmpty());
    QCOMPARE(listTree(s.root), before);
}

void InstallManagerTest::compressedSuffixes_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QStringList>("bsdtarOptions");

    // The options -j, -J and -z make bsdtar compress with bzip2, xz and gzip. The .iso row changes
    // the container format instead of the compression.
    QTest::newRow(".tar.bz2") << "game.tar.bz2" << QStringList{"-j"};
    QTest::newRow(".tbz2") << "game.tbz2" << QStringList{"-j"};
    QTest::newRow(".txz") << "game.txz" << QStringList{"-J"};
    QTest::newRow(".tar.zst") << "game.tar.zst" << QStringList{"--zstd"};
    QTest::newRow(".tar.lz4") << "game.tar.lz4" << QStringList{"--lz4"};
    QTest::newRow(".iso") << "game.iso" << QStringList{"--format", "iso9660"};
    QTest::newRow(".TGZ in capitals") << "GAME.TGZ" << QStringList{"-z"};
}

// Without an install type, every name the extractor reads is extracted, not
// run as a setup program.
void InstallManagerTest::compressedSuffixes()
{
    QFETCH(QString, fileName);
    QFETCH(QStringList, bsdtarOptions);

    Setup s(caseName());
    s.request.launchExe = QStringLiteral("bin/run.sh");
    // The source tree lies beside the download folder, not in it, so it cannot be mistaken for
    // something that was extracted.
    const QString source = s.root + "/source";
    QVERIFY(QDir().mkpath(source + "/bin"));
    QVERIFY(writeFile(source + "/bin/run.sh", "#!/bin/sh\n"));
    s.request.file = s.savePath() + QLatin1Char('/') + fileName;
    // The relative name "bin" makes the entries start at bin/, so the launch path bin/run.sh fits.
    // That works only because bsdtar runs with the source folder as its working directory; an
    // absolute name would put other paths into the archive.
    QVERIFY(run(QStringLiteral("bsdtar"), QStringList{"-c"} + bsdtarOptions + QStringList{"-f", s.request.file, "bin"},
                source));

    s.manager->install(s.request);
    QVERIFY(s.waitForResult());
    QVERIFY2(s.failedCount() == 0, qPrintable(s.failure()));
    QCOMPARE(readFile(s.target() + "/bin/run.sh"), QByteArray("#!/bin/sh\n"));
    QCOMPARE(s.result().launchPath, s.target() + "/bin/run.sh");
}

void InstallManagerTest::folderOfItsOwn_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("folder");

    // A number where a string belongs reads as an empty name.
    QTest::newRow("empty name") << "" << "game-id 7";
    // When nothing usable remains of the name, the folder is named after the game id. The id goes
    // through the same kind of cleaning: game-id/7 becomes "game-id 7", with a space for the
    // slash.
    QTest::newRow("dot") << "." << "game-id 7";
    QTest::newRow("dot dot") << ".." << "game-id 7";
    QTest::newRow("separators only") << "/\\/" << "game-id 7";
    // Windows reserves names such as CON and NUL for devices, in any case and also with a suffix,
    // so neither can serve as a folder name.
    QTest::newRow("device name") << "CON" << "game-id 7";
    QTest::newRow("device name with suffix") << "nul.txt" << "game-id 7";
    // These names keep a usable rest. Leading dots and slashes go, and a separator inside the name
    // becomes a space, so "/etc/x" gives "etc x" and stays a single folder level.
    QTest::newRow("climbing name") << "../../x" << "x";
    QTest::newRow("absolute name") << "/etc/x" << "etc x";
    QTest::newRow("characters Windows refuses") << "Star: Game?" << "Star Game";
    QTest::newRow("trailing dots and spaces") << "Game. . " << "Game";
    QTest::newRow("plain name") << "Star Game" << "Star Game";
}

// A game's folder is one of its own below the download folder, never the
// download folder itself: the user's files beside the download, and the
// archive, stay as they were even when the archive holds the same names.
void InstallManagerTest::folderOfItsOwn()
{
    QFETCH(QString, name);
    QFETCH(QString, folder);

    Setup s(caseName());
    s.request.gameId = QStringLiteral("game-id/7");
    s.request.gameName = name;
    s.request.launchExe = QStringLiteral("run.sh");
    // Two of the entries deliberately bear names already present in the download folder:
    // readme.txt and the archive's own game.zip. Extracting one level too high would overwrite the
    // user's file or the archive being read.
    s.setFile("game.zip", storedZip({file("run.sh", "#!/bin/sh\n"), file("readme.txt", "the game's"),
                                     file("game.zip", "not the archive")}));
    // Kept in memory before the installation, to show later that the archive was not changed while
    // it was read.
    const QByteArray archive = readFile(s.request.file);
    QVERIFY(writeFile(s.savePath() + "/readme.txt", "the user's"));

    s.manager->install(s.request);
    QVERIFY(s.waitForResult());
    QVERIFY2(s.failedCount() == 0, qPrintable(s.failure()));
    const QString target = s.savePath() + QLatin1Char('/') + folder;
    QCOMPARE(s.result().folder, target);
    QCOMPARE(readFile(target + "/readme.txt"), QByteArray("the game's"));
    QCOMPARE(readFile(s.savePath() + "/readme.txt"), QByteArray("the user's"));
    QCOMPARE(readFile(s.request.file), archive);
    // Only names without a slash pass the filter, which leaves the top level of the download
    // folder: "Game" stays and "Game/readme.txt" goes. The expected names are sorted to match the
    // listing's order, since the folder's place depends on the row.
    QStringList expected{folder, "game.zip", "readme.txt"};
    expected.sort();
    QCOMPARE(listTree(s.savePath()).filter(QRegularExpression(QStringLiteral("^[^/]*$"))), expected);
}

// Two games of one name, and a folder of the user's that has the name: each
// gets a folder of its own, and installing a game again goes back to its own.
void InstallManagerTest::sameNameKeptApart()
{
    Setup s(caseName());
    s.setFile("first.zip", storedZip({file("run.sh", "first")}));
    s.request.launchExe = QStringLiteral("run.sh");
    s.manager->install(s.request);
    QVERIFY(s.waitForResult());
    QVERIFY2(s.failedCount() == 0, qPrintable(s.failure()));
    QCOMPARE(s.result().folder, s.target());
    // Stands for something the player made after the installation. The later archives carry a
    // save.dat too, so sharing the folder would replace this text with "fresh".
    QVERIFY(writeFile(s.target() + "/save.dat", "first game's save"));

    // Installs another game of the same name through the same manager and returns its folder, or a
    // text telling what went wrong, which then shows up in the failed comparison. The calls below
    // pass an empty recorded path, so finding a game's folder again does not rest on the caller
    // supplying it.
    const auto installOther = [&](const QString &id, const QString &archive, const QByteArray &content,
                                  const QString &recorded) {
        InstallRequest other;
        other.gameId = id;
        other.gameName = s.request.gameName;
        other.launchExe = QStringLiteral("run.sh");
        other.recordedPath = recorded;
        other.downloadFolder = s.savePath();
        other.file = s.savePath() + QLatin1Char('/') + archive;
        writeFile(other.file, storedZip({file("run.sh", content), file("save.dat", "fresh")}));
        // A spy of its own is needed, because s.finished already holds the first game's result and
        // would end the wait at once.
        QSignalSpy done(s.manager.get(), &InstallManager::installFinished);
        s.manager->install(other);
        if (!QTest::qWaitFor([&] { return !done.isEmpty(); }, 20000))
            return QStringLiteral("no result");
        const InstallResult result = done.first().at(0).value<InstallResult>();
        return result.succeeded() ? result.folder : QStringLiteral("failed: ") + result.error;
    };

    const QString second = installOther(QStringLiteral("second"), QStringLiteral("second.zip"), "second", QString());
    // The plain name is taken by the first game, so the second one gets the next free number,
    // starting at 2.
    QCOMPARE(second, s.target() + " (2)");
    QCOMPARE(readFile(second + "/run.sh"), QByteArray("second"));
    QCOMPARE(readFile(s.target() + "/run.sh"), QByteArray("first"));
    QCOMPARE(readFile(s.target() + "/save.dat"), QByteArray("first game's save"));

    // The second game again: its own folder, with its own files replaced.
    QCOMPARE(installOther(QStringLiteral("second"), QStringLiteral("second-v2.zip"), "second v2", QString()), second);
    QCOMPARE(readFile(second + "/run.sh"), QByteArray("second v2"));

    // A folder of the user's with the next name is passed over too.
    QVERIFY(QDir().mkpath(s.target() + " (3)"));
    // Now the plain name and (2) belong to games and (3) holds a user's file, which makes (4) the
    // first one free for the third game.
    QVERIFY(writeFile(s.target() + " (3)/notes.txt", "mine"));
    QCOMPARE(installOther(QStringLiteral("third"), QStringLiteral("third.zip"), "third", QString()),
             s.target() + " (4)");
    QCOMPARE(readFile(s.target() + " (3)/notes.txt"), QByteArray("mine"));
    QCOMPARE(listTree(s.target() + " (3)"), QStringList{"notes.txt"});
}

void InstallManagerTest::chosenFolderWithOthersFiles_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("archiveHasBashrc");
    QTest::addColumn<QString>("expectedError");

    const QString refused = QStringLiteral("The folder %ROOT%/home already holds files that are not this game's; "
                                           "choose an empty folder to install into");
    // "none" means that no question function is set at all. Nobody can then agree, so the outcome
    // has to be the same refusal as for a plain no.
    QTest::newRow("unattended") << "none" << false << refused;
    QTest::newRow("user says no") << "no" << false << refused;
    QTest::newRow("user says yes") << "yes" << false << "";
    QTest::newRow("yes, but the archive brings the same file") << "yes" << true
        << "Zip extraction failed: Refused to replace %ROOT%/home/.bashrc: the installation did not write it";
}

// An absolute installDir naming a folder full of someone's files: asked
// first, and even when allowed nothing that was there is replaced or removed.
void InstallManagerTest::chosenFolderWithOthersFiles()
{
    QFETCH(QString, answer);
    QFETCH(bool, archiveHasBashrc);
    QFETCH(QString, expectedError);

    Setup s(caseName());
    const QString home = s.root + "/home";
    QVERIFY(QDir().mkpath(home));
    QVERIFY(writeFile(home + "/.bashrc", "the user's settings"));
    s.request.installDir = home;
    s.request.launchExe = QStringLiteral("game/run.sh");
    // The harmless entry comes first and the clashing one second. The refusal at .bashrc therefore
    // also has to leave no game/run.sh behind, which the listing of the folder checks.
    QList<Entry> entries{file("game/run.sh", "#!/bin/sh\n")};
    if (archiveHasBashrc)
        entries << file(".bashrc", "the game's settings");
    s.setFile("game.zip", storedZip(entries));
    QStringList asked;
    if (answer != QLatin1String("none")) {
        // Records each folder it is asked about, so the comparison below fails if the question is
        // left out, put twice or put for another folder.
        s.manager->setFolderQuestion([&asked, answer](const QString &, const QString &folder) {
            asked << folder;
            return answer == QLatin1String("yes");
        });
    }

    s.manager->install(s.request);
    QVERIFY(s.waitForResult());
    expectedError.replace("%ROOT%", s.root);
    QCOMPARE(asked, answer == QLatin1String("none") ? QStringList() : QStringList{home});
    // Checked before the outcomes part, because the user's file has to survive in each of the
    // rows, the allowed ones included.
    QCOMPARE(readFile(home + "/.bashrc"), QByteArray("the user's settings"));
    if (!expectedError.isEmpty()) {
        QCOMPARE(s.failure(), expectedError);
        QCOMPARE(listTree(home), QStringList{".bashrc"});
        return;
    }
    QVERIFY2(s.failedCount() == 0, qPrintable(s.failure()));
    QCOMPARE(readFile(home + "/game/run.sh"), QByteArray("#!/bin/sh\n"));
}

void InstallManagerTest::extractionFailureReported()
{
    Setup s(caseName());
    // The suffix alone selects extraction, so the failure arises when the content is opened. The
    // case checks that it arrives as one result that names the game and gives no folder.
    s.setFile("broken.zip", "this is not an archive");
    s.manager->install(s.request);
    QVERIFY(s.waitForResult());
    QCOMPARE(s.completedCount(), 0);
    QCOMPARE(s.failedCount(), 1);
    QCOMPARE(s.result().gameId, s.request.gameId);
    QCOMPARE(s.failure(), "Zip extraction failed: Cannot init zip reader: " + s.request.file);
    QVERIFY(s.result().folder.isEmpty());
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
    // Whatever is at the joined file's usual name is left alone: the join
    // goes to a name that was free.
    QTest::newRow("folder at the joined name") << "merged-is-folder" << "";
    QTest::newRow("link to a victim at the joined name") << "merged-is-link" << "";
    QTest::newRow("user's file at the joined name") << "merged-is-file" << "";
    // A FIFO would block the read for good.
    QTest::newRow("part is a FIFO") << "fifo-part" << "Part 2 is not a regular file: %PART2%";
    // The parts fit the download folder's volume, a joined copy beside them does not.
    QTest::newRow("no room to join") << "no-room" << "%NOROOM%";
}

void InstallManagerTest::multiPart()
{
    QFETCH(QString, variant);
    QFETCH(QString, expectedError);

    Setup s(caseName());
    // Declared after the Setup and so destroyed before it, which lets the small volume go while
    // the folder it is mounted on is still in use by nothing else here.
    std::unique_ptr<ScratchVolume> small;
    if (variant == QLatin1String("no-room")) {
        if (!runsAsRoot())
            QSKIP("mounting a small volume needs root");
        // The parts together take about 13 MiB and fit into 24 MiB, but a joined copy would bring
        // the total to about 26 MiB. The volume has to be mounted before the parts are written, or
        // it would hide them.
        small = std::make_unique<ScratchVolume>(s.savePath(), 24 << 20);
        QVERIFY2(small->isMounted(), "mount -t tmpfs failed");
    }
    s.request.installType = QStringLiteral("archive");
    // Parts above the 4 MiB copy block, so each is copied in several reads.
    const QByteArray big = randomBytes(13 << 20, 11);
    QByteArray archive = storedZip({file("game/big.bin", big), file("game/small.txt", "small")});
    // The same length with other content: the parts keep their sizes and join without trouble, and
    // only the reading of the joined file fails.
    if (variant == QLatin1String("not-archive"))
        archive = QByteArray(archive.size(), 'T');
    const qint64 third = archive.size() / 3;
    // The last piece takes the remainder of the division: 100 bytes would split into 33, 33 and
    // 34. The pieces put together are therefore exactly the archive.
    const QList<QByteArray> pieces{archive.left(third), archive.mid(third, third), archive.mid(2 * third)};

    QStringList partFiles;
    QStringList partHashes;
    for (int i = 0; i < 3; ++i) {
        const QString path = s.savePath() + QStringLiteral("/game.part%1.zip").arg(i + 1);
        QVERIFY(writeFile(path, pieces.at(i)));
        partFiles << path;
        partHashes << QString::fromLatin1(TestFiles::sha256(pieces.at(i)));
    }
    s.request.parts = partFiles;
    // No file is written under this name. For a download in parts it only gives the base from
    // which the name of the joined copy is formed.
    s.request.file = s.savePath() + "/game.zip";
    const QString merged = s.request.file + ".merged";
    const QString whole = QString::fromLatin1(TestFiles::sha256(archive));
    const QString zeros(64, QLatin1Char('0'));

    if (variant == QLatin1String("part-hashes"))
        s.request.partHashes = partHashes;
    // Given in capitals, while the test's other digests are passed as computed, so the comparison
    // has to ignore case.
    if (variant == QLatin1String("whole-hash"))
        s.request.fileHash = whole.toUpper();
    if (variant == QLatin1String("wrong-whole"))
        s.request.fileHash = zeros;
    QString actual2;
    if (variant == QLatin1String("damaged-part")) {
        s.request.partHashes = partHashes;
        QByteArray bad = pieces.at(1);
        // Flips bits in one byte and keeps the length, so only a digest can reveal the damage. The
        // expected digests were computed from the intact pieces above and stay as they were.
        bad[1000] = char(bad[1000] ^ 0x55);
        QVERIFY(writeFile(partFiles.at(1), bad));
        actual2 = QString::fromLatin1(TestFiles::sha256(bad));
    }
    if (variant == QLatin1String("missing-part"))
        QVERIFY(QFile::remove(partFiles.at(1)));
    const QString victim = s.root + "/victim.txt";
    if (variant == QLatin1String("merged-is-folder"))
        QVERIFY(QDir().mkpath(merged));
    // Writing to the usual name would follow the link and overwrite the victim, which is why the
    // victim's content is read again at the end.
    if (variant == QLatin1String("merged-is-link")) {
        QVERIFY(writeFile(victim, "victim"));
        QVERIFY(QFile::link(victim, merged));
    }
    if (variant == QLatin1String("merged-is-file"))
        QVERIFY(writeFile(merged, "the user's own file"));
    if (variant == QLatin1String("fifo-part")) {
        QVERIFY(QFile::remove(partFiles.at(1)));
        QVERIFY(run(QStringLiteral("mkfifo"), {partFiles.at(1)}));
    }

    s.manager->install(s.request);
    QVERIFY(s.waitForResult());

    expectedError.replace("%HASH2%", shortDigest(partHashes.at(1))).replace("%ACTUAL2%", shortDigest(actual2))
        .replace("%ZEROS%", shortDigest(zeros)).replace("%WHOLE%", shortDigest(whole)).replace("%PART2%", partFiles.at(1)).replace("%MERGED%", merged)
        .replace("%BLOCK%", QString::number(qMin<qint64>(4 << 20, pieces.at(0).size())));
    if (expectedError.isEmpty()) {
        QVERIFY2(s.failedCount() == 0, qPrintable(s.failure()));
        QCOMPARE(readFile(s.target() + "/game/big.bin"), big);
        QCOMPARE(readFile(s.target() + "/game/small.txt"), QByteArray("small"));
        QCOMPARE(s.result().folder, s.target());
        // Joined archives report no progress but the final 100.
        QCOMPARE(s.progressValues(), QList<int>{100});
    } else {
        QCOMPARE(s.completedCount(), 0);
        // This text is a marker, not a placeholder to be filled in. The real message goes on with
        // sizes, so only its beginning is compared.
        if (expectedError == QLatin1String("%NOROOM%"))
            QVERIFY2(s.failure().startsWith(QLatin1String("Not enough disk space: the archive needs ")), qPrintable(s.failure()));
        else
            QCOMPARE(s.failure(), expectedError);
        QVERIFY(!QFileInfo::exists(s.target()));
    }
    if (variant == QLatin1String("merged-is-folder")) {
        QVERIFY2(QFileInfo(merged).isDir(), "what the join did not create stays");
    } else if (variant == QLatin1String("merged-is-link")) {
        QVERIFY2(QFileInfo(merged).isSymLink(), "the link stays");
        QCOMPARE(readFile(victim), QByteArray("victim"));
    } else if (variant == QLatin1String("merged-is-file")) {
        QCOMPARE(readFile(merged), QByteArray("the user's own file"));
    } else {
        // Both questions are needed: exists() follows a link and answers no when its target is
        // gone, so a dangling link would go unnoticed without isSymLink().
        QVERIFY2(!QFileInfo(merged).exists() && !QFileInfo(merged).isSymLink(),
                 "the joined file is removed whatever the result");
    }
    // Nor is any other joined copy left behind.
    const QStringList left = QDir(s.savePath()).entryList({QStringLiteral("game.zip.merged.*")}, QDir::AllEntries | QDir::System);
    QVERIFY2(left.isEmpty(), qPrintable(left.join(QLatin1Char(' '))));
    // Parts have to survive success and failure alike. The one exception is the part that the test
    // itself deleted.
    for (int i = 0; i < 3; ++i) {
        if (!(variant == QLatin1String("missing-part") && i == 1))
            QVERIFY(QFileInfo::exists(partFiles.at(i)));
    }
}

void InstallManagerTest::singleFinishedPartExtractedDirectly()
{
    Setup s(caseName());
    s.request.installType = QStringLiteral("archive");
    s.setFile("game.part1.zip", storedZip({file("only.txt", "one part")}));
    // A list with one part that is the file itself. There is nothing to join, so the part is read
    // as an ordinary archive.
    s.request.parts = {s.request.file};
    s.manager->install(s.request);
    QVERIFY(s.waitForResult());
    QVERIFY2(s.failedCount() == 0, qPrintable(s.failure()));
    QCOMPARE(readFile(s.target() + "/only.txt"), QByteArray("one part"));
    // Tells the two ways apart: a joined archive reports only the final 100, so a leading 5 shows
    // that the direct way was taken.
    QCOMPARE(s.progressValues().first(), 5);
    QVERIFY(!QFileInfo::exists(s.request.file + ".merged"));
}

void InstallManagerTest::installer_data()
{
    QTest::addColumn<QByteArray>("program");
    QTest::addColumn<QString>("installerArgs");
    QTest::addColumn<QString>("expectedError");
    QTest::addColumn<bool>("leavesGame");

    // The script creates the launch program and writes its arguments one to a line. The argument
    // text has stray spaces at both ends and a double one inside, so an empty argument would
    // appear as an empty line.
    QTest::newRow("exit 0, game installed")
        << script("mkdir -p '%TARGET%/bin' && : > '%TARGET%/bin/run.sh' && printf '%s\\n' \"$@\" > '%ROOT%/args'")
        << "  --silent  --dir x " << "" << true;
    QTest::newRow("exit 0, nothing at the launch path") << script("exit 0") << "" << "" << false;
    QTest::newRow("exit 3") << script("exit 3") << "" << "Installer exited with code 3" << false;
    // Errors that end in a colon and a space are beginnings only. What follows is the system's own
    // wording and differs between machines.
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
    s.request.installType = QStringLiteral("installer");
    s.request.launchExe = QStringLiteral("bin/run.sh");
    s.request.installerArgs = installerArgs;
    if (program == "<missing>") {
        s.request.file = s.savePath() + "/setup.sh";
    } else {
        // Written without the execute bit, as a download arrives.
        program.replace("%TARGET%", s.target().toUtf8()).replace("%ROOT%", s.root.toUtf8());
        s.setFile("setup.sh", program);
    }
    // Read before the installation, because starting a downloaded program requires adding the
    // execute bit. The comparison later shows that the bit is taken back when the start fails.
    const QFileDevice::Permissions permissionsBefore = QFile::permissions(s.request.file);

    s.manager->install(s.request);
    QVERIFY(s.waitForResult());
    QCOMPARE(s.started.size(), 1);
    QVERIFY(s.progress.isEmpty());

    const QString launch = s.target() + "/bin/run.sh";
    if (!expectedError.isEmpty()) {
        QCOMPARE(s.completedCount(), 0);
        QCOMPARE(s.failedCount(), 1);
        QVERIFY2(s.failure().startsWith(expectedError), qPrintable(s.failure()));
        if (expectedError.endsWith(QLatin1String(": ")))
            QVERIFY2(s.failure().size() > expectedError.size(), "the process error text follows");
        // A file that did not start is no program and keeps no execute bit.
        if (expectedError.startsWith(QLatin1String("Installer failed to start")))
            QCOMPARE(QFile::permissions(s.request.file), permissionsBefore);
        QVERIFY(s.result().folder.isEmpty());
        return;
    }

    QVERIFY2(s.failedCount() == 0, qPrintable(s.failure()));
    QCOMPARE(s.result().launchPath, launch);
    if (leavesGame) {
        QCOMPARE(s.result().folder, s.target());
        // Three lines from "  --silent  --dir x " show that the text is split at spaces and that
        // the empty pieces between them are dropped.
        QCOMPARE(readFile(s.root + "/args"), QByteArray("--silent\n--dir\nx\n"));
    } else {
        // Recorded as the setup program, to be run again.
        QCOMPARE(s.result().folder, s.request.file);
    }
    QVERIFY2(!TestDatabase::storedGame(s.request.gameId), "the installer writes no games row");
}

void InstallManagerTest::checksum_data()
{
    QTest::addColumn<QString>("installType");
    QTest::addColumn<bool>("hashMatches");
    // The digest the download already confirmed for this file; when it is
    // the game's, the file is not hashed again (so a file that would not
    // match any more still installs: proof that no second hash ran).
    QTest::addColumn<bool>("verifiedByDownload");

    // In the last two rows the digest does not match the content, so they can succeed only if the
    // file is not hashed a second time.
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
    s.request.installType = installType;
    const QString marker = s.root + "/installer-ran";
    const QByteArray content = installType == QLatin1String("archive")
                                   ? storedZip({file("readme.txt", "extracted")})
                                   : script("touch '" + marker.toUtf8() + "'");
    // The suffix says nothing about the kind of file, so the install type alone decides between
    // extracting and running.
    s.setFile("download.bin", content);
    const QString actual = QString::fromLatin1(TestFiles::sha256(content));
    const QString other = QString::fromLatin1(TestFiles::sha256("something else"));
    // Catalogue digests come in either case.
    s.request.fileHash = hashMatches ? actual.toUpper() : other;

    // The game's digest is in lower case here and the confirmed one in upper case. Recognising
    // them as the same therefore has to ignore case.
    s.request.verifiedDigest = verifiedByDownload ? other.toUpper() : QString();
    s.manager->install(s.request);
    QVERIFY(s.waitForResult());
    // Either trace counts: the marker comes from the script, readme.txt from the archive. One
    // check thus serves both install types.
    const bool ran = QFileInfo::exists(marker) || QFileInfo::exists(s.target() + "/readme.txt");
    if (hashMatches || verifiedByDownload) {
        QVERIFY2(s.failedCount() == 0, qPrintable(s.failure()));
        QVERIFY(ran);
    } else {
        QCOMPARE(s.completedCount(), 0);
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

    QTest::newRow("relative installDir climbs out") << "archive" << "Game" << "../elsewhere" << ""
                                                    << "Invalid install folder: ../elsewhere";
    QTest::newRow("installer, installDir climbs out") << "installer" << "Game" << "../x" << ""
                                                      << "Invalid install folder: ../x";
    // "sub/.." stays below the download folder in its wording but resolves to the folder itself,
    // which may not become a game's folder.
    QTest::newRow("installDir is the download folder") << "archive" << "Game" << "sub/.." << ""
                                                       << "Invalid install folder: sub/..";
    QTest::newRow("launch program climbs out") << "archive" << "Game" << "" << "../../evil.sh"
                                               << "Invalid launch path: ../../evil.sh";
    QTest::newRow("absolute launch program elsewhere") << "archive" << "Game" << "" << "/bin/sh"
                                                       << "Invalid launch path: /bin/sh";
    QTest::newRow("installer, absolute launch program") << "installer" << "Game" << "" << "/bin/sh"
                                                        << "Invalid launch path: /bin/sh";
    // Dots are not refused as such; what counts is where the path ends up. "sub/../Game" comes to
    // Game and "bin/../run.sh" to run.sh, both still inside.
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
    // Changes the fetched texts in place through pointers; a loop over plain values would change
    // copies only.
    for (QString *text : {&name, &installDir, &expectedError})
        text->replace(QLatin1String("%ROOT%"), s.root);
    s.request.installType = installType;
    s.request.gameName = name;
    s.request.installDir = installDir;
    s.request.launchExe = launchExe;
    const QString marker = s.root + "/installer-ran";
    if (installType == QLatin1String("archive"))
        s.setFile("game.zip", storedZip({file("run.sh", "#!/bin/sh\n")}));
    else
        s.setFile("setup.sh", script("touch '" + marker.toUtf8() + "'"));
    const QStringList before = listTree(s.root);

    s.manager->install(s.request);
    QVERIFY(s.waitForResult());

    if (!expectedError.isEmpty()) {
        QCOMPARE(s.failure(), expectedError);
        QCOMPARE(s.completedCount(), 0);
        QCOMPARE(listTree(s.root), before);
        // The path is deliberately not cleaned. Cleaned, "sub/.." would name the download folder,
        // which does exist; left as it is, the lookup fails as long as no folder named sub was
        // created on the way.
        const QString wouldBe = QDir(s.savePath()).filePath(installDir.isEmpty() ? name : installDir);
        QVERIFY2(!QFileInfo::exists(wouldBe), qPrintable(wouldBe));
        QVERIFY(!QFileInfo::exists(marker));
        return;
    }
    QVERIFY2(s.failedCount() == 0, qPrintable(s.failure()));
    // An absolute installDir passes through filePath() unchanged, and a relative one is put below
    // the download folder. Cleaning then turns ".../sub/../Game" into ".../Game", the form in
    // which the result reports it.
    const QString target = QDir::cleanPath(QDir(s.savePath()).filePath(installDir));
    QCOMPARE(readFile(target + "/run.sh"), QByteArray("#!/bin/sh\n"));
    QCOMPARE(s.result().launchPath, target + "/run.sh");
    QCOMPARE(s.result().folder, target);
}

void InstallManagerTest::objectsDestroyedWhileWorking_data()
{
    QTest::addColumn<bool>("destroyManager");
    // The window's end: the extraction is cancelled and takes back what it wrote.
    QTest::newRow("manager destroyed") << true;
    // The caller's request is a copy: what the caller does with its own
    // after install() returns does not reach the installation.
    QTest::newRow("caller's request changed") << false;
}

void InstallManagerTest::objectsDestroyedWhileWorking()
{
    QFETCH(bool, destroyManager);

    Setup s(caseName());
    s.request.installType = QStringLiteral("archive");
    // 40 MiB of content, so that the extraction has real work left when the next statements take
    // effect.
    s.setFile("game.zip", storedZip({file("big.bin", randomBytes(8 << 20, 3)), file("more.bin", randomBytes(32 << 20, 4))}));
    // Kept now because one row clears the request, after which neither the id nor target() would
    // give the old values.
    const QString gameId = s.request.gameId;
    const QString target = s.target();

    s.manager->install(s.request);
    // Before the worker's result can arrive: results are posted to this thread.
    if (destroyManager)
        s.manager.reset();
    else
        s.request = InstallRequest();

    // The order matters. First the worker ends, then the event loop runs briefly to deliver a
    // result that was posted, and then objects marked for later deletion are really deleted.
    // Checking earlier could miss a result that still arrives after the manager is gone.
    QThreadPool::globalInstance()->waitForDone();
    QTest::qWait(50);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    if (destroyManager) {
        QVERIFY2(!QFileInfo::exists(target), "the cancelled installation's folder is removed");
        QCOMPARE(s.completedCount(), 0);
        // Zero on both counts: a cancelled installation is not reported as a failure either.
        QCOMPARE(s.failedCount(), 0);
    } else {
        QCOMPARE(readFile(target + "/big.bin").size(), 8 << 20);
        QCOMPARE(s.completedCount(), 1);
        QCOMPARE(s.result().gameId, gameId);
        QCOMPARE(s.result().folder, target);
        QVERIFY(!TestDatabase::storedGame(gameId));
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

    // Builds the same job for the measured run and the cancelled one, and returns false when a
    // file could not be made. With one part the list of parts stays empty and the file is checked
    // directly.
    const auto prepare = [&](Setup &s) {
        s.request.installType = installType;
        s.request.fileHash = QString(64, QLatin1Char('0'));
        s.request.file = s.savePath() + (installType == QLatin1String("archive") ? "/game.zip" : "/setup.bin");
        if (partCount == 1)
            return sparseFile(s.request.file, fileSize);
        for (int i = 1; i <= partCount; ++i) {
            const QString part = s.savePath() + QStringLiteral("/game.part%1.zip").arg(i);
            if (!sparseFile(part, fileSize))
                return false;
            s.request.parts << part;
        }
        // Every part is checked before it is copied: hashing, which is
        // steadier in time than writing, then makes up most of the join.
        const QString partDigest = QString::fromLatin1(TestFiles::sha256OfFile(s.request.parts.first()));
        s.request.partHashes = QStringList(partCount, partDigest);
        return !partDigest.isEmpty();
    };

    // The whole job, measured in this run on this machine.
    qint64 wholeMs = 0;
    {
        // The block ends this Setup before the second one starts, so the two jobs do not overlap
        // and the measured time is that of one job alone.
        Setup whole(caseName() + "-whole");
        QVERIFY(prepare(whole));
        QElapsedTimer timer;
        timer.start();
        whole.manager->install(whole.request);
        QVERIFY(whole.waitForResult(60000));
        wholeMs = timer.elapsed();
        QVERIFY2(whole.failure().startsWith(QLatin1String("Checksum mismatch")), qPrintable(whole.failure()));
    }

    Setup s(caseName() + "-cancelled");
    QVERIFY(prepare(s));
    const QStringList before = listTree(s.root);
    QElapsedTimer timer;
    timer.start();
    s.manager->install(s.request);
    // The manager goes early in the job: once a quarter of the parts is
    // joined, or a fifth of the whole job's time into a digest check. What
    // is left would take several times what has run so far, which is the
    // bound for stopping.
    if (partCount > 1) {
        const QString joined = s.request.file + ".merged";
        // For four parts of 128 MiB the limit is 128 MiB, the size of one part. The QFileInfo is
        // made anew on each try because an existing one may go on returning the size it read
        // first.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(joined).size() >= fileSize * partCount / 4, 60000);
    } else {
        QTest::qWait(int(wholeMs / 5));
    }
    // Had the job already ended, stopping would take no time and the bound below would prove
    // nothing.
    QVERIFY2(s.finished.isEmpty(), "the job is still under way when the manager goes");
    // restart() returns the time run so far and begins again at zero, so one timer gives both
    // values. Destroying the manager falls into the second span, which means that waiting inside
    // its destructor counts as well.
    const qint64 ranMs = timer.restart();
    s.manager.reset();
    QThreadPool::globalInstance()->waitForDone();
    const qint64 stoppedMs = timer.elapsed();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    qInfo("whole job %lld ms; manager destroyed after %lld ms; stopped %lld ms later", wholeMs, ranMs, stoppedMs);

    // The bound scales with the machine. If the whole digest check takes 1000 ms, the manager goes
    // after about 200 ms and the pool has to be idle within another 200 ms, while running on to
    // the end would need about 800.
    QVERIFY2(stoppedMs < ranMs, qPrintable(QStringLiteral("stopping took %1 ms, the job had run %2 ms").arg(stoppedMs).arg(ranMs)));
    QCOMPARE(listTree(s.root), before);
    QCOMPARE(s.completedCount(), 0);
    QCOMPARE(s.failedCount(), 0);
}

void InstallManagerTest::setupProgramOutlivesManager()
{
    Setup s(caseName());
    s.request.installType = QStringLiteral("installer");
    const QString marker = s.root + "/setup-finished";
    // The pause of one second keeps the program running well past the moment the manager is
    // destroyed.
    s.setFile("setup.sh", script("sleep 1; echo done > '" + marker.toUtf8() + "'"));

    s.manager->install(s.request);
    // The file is written without the execute bit, so seeing it set means that the manager has
    // come to the point of starting the program. The started signal alone would not show that.
    QTRY_VERIFY_WITH_TIMEOUT(s.started.size() == 1 && QFile::permissions(s.request.file) & QFileDevice::ExeOwner, 10000);
    // Give the program time to be started before the manager goes.
    QTest::qWait(200);
    s.manager.reset();

    // It was not killed: it finishes its work on its own.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(marker), 20000);
    // The shell creates the marker, still empty, before echo writes to it. Its existence is
    // therefore not enough, and the content is awaited separately.
    QTRY_COMPARE_WITH_TIMEOUT(readFile(marker), QByteArray("done\n"), 5000);
    // The program ended after the manager was gone, so no result may have been reported for it.
    QCOMPARE(int(s.finished.size()), 0);
}

// The .moc include below is needed because a class with Q_OBJECT is defined in a .cpp file: it
// brings in the generated code through which Qt Test finds the slots by name.
ORVANE_TEST_MAIN(InstallManagerTest)
#include "tst_installmanager.moc"
