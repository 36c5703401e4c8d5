/*
 * Checks the rules that turn facts about a game and its download into what the user sees and what
 * the main button does. Two tests fill GameState::Facts by hand and compare the result of
 * GameState::compute, with no files involved. The other two write real files into a folder that
 * init() prepares before each row, then ask isInstalled and downloadFinished about them. The tests
 * are driven by tables, in which the input columns come first and the expected ones last.
 */
#include "download/downloadtask.h"
#include "games/gameinfo.h"
#include "games/gamestate.h"
#include "testfiles.h"
#include "testprofile.h"

#include <QtTest>

// A QTest column can only hold a type known to Qt's meta type system, and the play and tone
// columns hold these enums. The macro has to stand outside the namespace below.
Q_DECLARE_METATYPE(GameState::Play)
Q_DECLARE_METATYPE(GameState::Tone)

namespace {

using Menu = QList<GameState::MenuEntry>;
using Entry = GameState::MenuEntry;
using Play = GameState::Play;
using Tone = GameState::Tone;

using TestFiles::writeFile;

// Turns a menu into one comma-separated text in menu order, so a row can state both the entries
// and their order. An empty menu gives an empty text.
QString menuText(const Menu &menu)
{
    QStringList names;
    for (Entry e : menu) {
        // A new MenuEntry value needs a case here, or it would be left out of the text and a row
        // could pass without noticing it.
        switch (e) {
        case Entry::OpenFolder: names << QStringLiteral("OpenFolder"); break;
        case Entry::Reinstall: names << QStringLiteral("Reinstall"); break;
        case Entry::Uninstall: names << QStringLiteral("Uninstall"); break;
        case Entry::Redownload: names << QStringLiteral("Redownload"); break;
        case Entry::RemoveFromLibrary: names << QStringLiteral("RemoveFromLibrary"); break;
        }
    }
    return names.join(QLatin1Char(','));
}

} // namespace

// What a game shows and what PLAY does, from the facts alone, and the two
// looks at the disk those facts come from.
class GameStateTest : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void stateRules_data();
    void stateRules();
    void installedRule_data();
    void installedRule();
    void downloadFinishedRule_data();
    void downloadFinishedRule();
    void waitingAndOwnEntries_data();
    void waitingAndOwnEntries();

private:
    // Set by init() before each row; the two tests that touch the disk build their paths from it.
    QString caseDir;
};

// Runs before each row of each test. The folder name joins the function name and a hash of the
// row's tag, so a file such as f.bin written for "whole file" is not found by "no file".
void GameStateTest::init()
{
    // Tags hold spaces, commas and other free text; the hexadecimal hash makes them fit for a
    // folder name. The tag is null for a test without rows, which then uses the function name
    // alone.
    const QByteArray tag = QTest::currentDataTag() ? QByteArray::number(qHash(QByteArray(QTest::currentDataTag())), 16)
                                                   : QByteArray();
    caseDir = TestProfile::freshDir(QString::fromLatin1(QByteArray(QTest::currentTestFunction()) + tag));
}

// The first six columns, up to installError, are the facts; the other eight are what compute()
// must answer. A taskStatus of -1 means there is no task, and an install of -1 means no
// installation is running.
void GameStateTest::stateRules_data()
{
    QTest::addColumn<bool>("installStep");
    QTest::addColumn<bool>("installed");
    QTest::addColumn<int>("taskStatus");
    QTest::addColumn<bool>("fileWhole");
    QTest::addColumn<int>("install");
    QTest::addColumn<QString>("installError");
    QTest::addColumn<QString>("status");
    QTest::addColumn<Tone>("tone");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("clickable");
    QTest::addColumn<bool>("options");
    QTest::addColumn<QString>("menu");
    QTest::addColumn<Play>("play");
    QTest::addColumn<QString>("error");

    const Tone neutral = Tone::Neutral;
    const Tone bad = Tone::Bad;
    const Tone busy = Tone::Busy;
    const int none = -1;
    // Kept as int because QTest rejects a value whose type differs from its column's, and the
    // column is int so that it can also hold -1. The int() casts in the rows serve the same end.
    const int failed = DownloadTask::Failed;
    const int completed = DownloadTask::Completed;
    const QString installedMenu = QStringLiteral("OpenFolder,Reinstall,Uninstall");

    // With no download to install from, INSTALL leads to AskFolder. Compare "completed, not
    // installed" below, where the file is whole and the same caption leads to Install.
    QTest::newRow("no task") << true << false << none << false << -1 << ""
        << "Not Installed" << neutral << "INSTALL" << true << true << "Redownload" << Play::AskFolder << "";
    QTest::newRow("installed") << true << true << completed << true << -1 << ""
        << "Installed" << Tone::Good << "PLAY" << true << true << installedMenu << Play::Launch << "";
    // The game counts as installed, yet the running installation decides everything: the button is
    // dead, the options are hidden and the menu is empty.
    QTest::newRow("installing wins") << true << true << int(DownloadTask::Installing) << true << 40 << ""
        << "Installing... 40%" << busy << "INSTALLING" << false << false << "" << Play::Nothing << "";
    // Of the unfinished downloads in this table, only the paused one leaves the button usable.
    QTest::newRow("paused") << true << false << int(DownloadTask::Paused) << false << -1 << ""
        << "Paused" << Tone::Waiting << "RESUME" << true << false << "" << Play::Resume << "";
    QTest::newRow("queued") << true << false << int(DownloadTask::Queued) << false << -1 << ""
        << "Queued" << neutral << "QUEUED" << false << false << "" << Play::Nothing << "";
    QTest::newRow("downloading") << true << false << int(DownloadTask::Downloading) << false << -1 << ""
        << "Downloading..." << busy << "DOWNLOADING" << false << false << "" << Play::Nothing << "";
    // The download itself broke off: fetching again is the cure.
    QTest::newRow("download failed") << true << false << failed << false << -1 << ""
        << "Download Failed" << bad << "RETRY" << true << true << "Redownload" << Play::Retry << "task says why";
    // The file came down whole; its installation failed in an earlier run.
    QTest::newRow("install failed before") << true << false << failed << true << -1 << ""
        << "Install Failed" << bad << "INSTALL" << true << true << "Redownload" << Play::Install << "task says why";
    // A plain download has no installation that could have failed.
    QTest::newRow("plain download failed, file whole") << false << false << failed << true << -1 << ""
        << "Download Failed" << bad << "RETRY" << true << true << "Redownload" << Play::Retry << "task says why";
    // Both errors are set here, since a failed task also carries "task says why". The
    // installation's own message has to win.
    QTest::newRow("install failed now") << true << false << failed << true << -1 << "Zip extraction failed: x"
        << "Install Failed" << bad << "INSTALL" << true << true << "Redownload" << Play::Install
        << "Zip extraction failed: x";
    // A reinstall's task is not in the queue; the failure is still the game's.
    QTest::newRow("install failed, no task") << true << false << none << false << -1 << "Checksum mismatch"
        << "Install Failed" << bad << "INSTALL" << true << true << "Redownload" << Play::Install
        << "Checksum mismatch";
    // A new download after the failure: the old error no longer applies.
    QTest::newRow("install failed, downloading again") << true << false << int(DownloadTask::Downloading) << false
        << -1 << "old error" << "Downloading..." << busy << "DOWNLOADING" << false << false << "" << Play::Nothing << "";
    // The menu can hold Redownload while the options are hidden, so this row and the two after it
    // check the two columns apart from each other.
    QTest::newRow("completed, not installed") << true << false << completed << true << -1 << ""
        << "Not Installed" << neutral << "INSTALL" << true << false << "Redownload" << Play::Install << "";
    // Without an install step and without the file there is nothing to install, so the INSTALL
    // caption stays but the button is dead.
    QTest::newRow("completed plain download, file gone") << false << false << completed << false << -1 << ""
        << "Not Installed" << neutral << "INSTALL" << false << false << "Redownload" << Play::Nothing << "";
    QTest::newRow("verifying") << true << false << int(DownloadTask::Merging) << false << -1 << ""
        << "Not Installed" << neutral << "INSTALL" << false << false << "Redownload" << Play::Nothing << "";
}

// Builds the facts from the row and compares each field of the state with its column. inCatalogue
// and taskRetry keep their defaults, and the expected menus are those of a catalogue game.
void GameStateTest::stateRules()
{
    QFETCH(bool, installStep);
    QFETCH(bool, installed);
    QFETCH(int, taskStatus);
    QFETCH(bool, fileWhole);
    QFETCH(int, install);
    QFETCH(QString, installError);

    GameState::Facts facts;
    facts.hasInstallStep = installStep;
    facts.installed = installed;
    facts.taskStatus = taskStatus;
    // The same for all rows, and different from the 40 of the "installing wins" row, whose text
    // must show the installation's progress and not the download's.
    facts.taskProgress = 0.5;
    facts.downloadFinished = fileWhole;
    // Only a failed task brings an error text, so the rows that expect "task says why" are failed
    // ones without an installError.
    facts.taskError = taskStatus == DownloadTask::Failed ? QStringLiteral("task says why") : QString();
    facts.installProgress = install;
    facts.installError = installError;
    const GameState state = GameState::compute(facts);

    QTEST(state.statusText, "status");
    QTEST(state.tone, "tone");
    QTEST(state.caption, "caption");
    QTEST(state.clickable, "clickable");
    QTEST(state.optionsVisible, "options");
    QTEST(menuText(state.menu), "menu");
    QTEST(state.play, "play");
    QTEST(state.errorText, "error");
    // A button that cannot be pressed never has an action behind it.
    if (!state.clickable)
        QCOMPARE(state.play, Play::Nothing);
}

// An empty installType marks a plain download, for which the file alone is enough. For the other
// types filePath must be a folder, and a named program must exist inside it.
void GameStateTest::installedRule_data()
{
    QTest::addColumn<QString>("installType");
    QTest::addColumn<QString>("filePath"); // relative to the case folder
    QTest::addColumn<QString>("launchExe");
    QTest::addColumn<bool>("installed");

    // On disk: game/ (a folder holding bin/run), archive.zip (a file).
    QTest::newRow("plain download, file there") << "" << "archive.zip" << "" << true;
    QTest::newRow("plain download, file gone") << "" << "gone.zip" << "" << false;
    QTest::newRow("installed folder and program") << "archive" << "game" << "bin/run" << true;
    // The folder alone does not count once a program is named: game/ exists here but bin/missing
    // does not.
    QTest::newRow("installed folder, program gone") << "archive" << "game" << "bin/missing" << false;
    QTest::newRow("installed folder, no program named") << "archive" << "game" << "" << true;
    // The downloaded archive is there, but no installation completed.
    QTest::newRow("only the archive") << "archive" << "archive.zip" << "" << false;
    // game/bin/run does exist beside the archive, so the answer must be false because filePath is
    // a file and not a folder.
    QTest::newRow("only the archive, program named") << "installer" << "archive.zip" << "game/bin/run" << false;
    QTest::newRow("nothing recorded") << "archive" << "" << "" << false;
}

void GameStateTest::installedRule()
{
    QFETCH(QString, installType);
    QFETCH(QString, filePath);
    QFETCH(QString, launchExe);
    QVERIFY(writeFile(caseDir + QStringLiteral("/game/bin/run"), "#!/bin/sh\n"));
    QVERIFY(writeFile(caseDir + QStringLiteral("/archive.zip"), "zip"));

    GameInfo game;
    game.installType = installType;
    // An empty path has to stay empty. Joined to the case folder it would name a folder that
    // exists, and "nothing recorded" would test something else.
    game.filePath = filePath.isEmpty() ? QString() : caseDir + QLatin1Char('/') + filePath;
    game.launchExe = launchExe;
    QTEST(GameState::isInstalled(game), "installed");
}

// A download is finished when its file is there, no temporary file is left and the size matches
// the expected one, if that is known.
void GameStateTest::downloadFinishedRule_data()
{
    QTest::addColumn<qint64>("expectedSize");
    QTest::addColumn<int>("fileBytes"); // -1: no file
    QTest::addColumn<bool>("tempLeft");
    QTest::addColumn<bool>("finished");

    QTest::newRow("whole file") << qint64(10) << 10 << false << true;
    // An expected size of 0 means unknown, so the 10 bytes on disk are accepted as they are.
    QTest::newRow("size unknown") << qint64(0) << 10 << false << true;
    // The file already has all 10 of its 10 bytes, so only the leftover temporary file can make
    // this false.
    QTest::newRow("temporary file left") << qint64(10) << 10 << true << false;
    QTest::newRow("short file") << qint64(10) << 4 << false << false;
    QTest::newRow("no file") << qint64(10) << -1 << false << false;
}

void GameStateTest::downloadFinishedRule()
{
    QFETCH(qint64, expectedSize);
    QFETCH(int, fileBytes);
    QFETCH(bool, tempLeft);

    DownloadTask task;
    task.savePath = caseDir;
    task.filePath = caseDir + QStringLiteral("/f.bin");
    task.fileSize = expectedSize;
    if (fileBytes >= 0)
        QVERIFY(writeFile(task.filePath, QByteArray(fileBytes, 'x')));
    // The name comes from the task itself, so the test keeps working if the naming of temporary
    // files changes.
    if (tempLeft)
        QVERIFY(writeFile(task.tempFilePath(), "partial"));
    QTEST(GameState::downloadFinished(task), "finished");
}

// Covers the two facts the large table leaves at their defaults: the retry text and whether the
// game is in the catalogue.
void GameStateTest::waitingAndOwnEntries_data()
{
    QTest::addColumn<bool>("inCatalogue");
    QTest::addColumn<bool>("installed");
    QTest::addColumn<int>("taskStatus");
    QTest::addColumn<QString>("retry");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("menu");

    const int none = -1;
    const QString waiting = QStringLiteral("Reconnecting (try 3 of 30, next in 8 s)");
    // A download waiting to reconnect says so instead of "Downloading...".
    QTest::newRow("waiting to reconnect") << true << false << int(DownloadTask::Downloading) << waiting << waiting
                                          << "";
    // The retry text replaces the status while connecting too, and is shown word for word.
    QTest::newRow("connecting through a dead proxy")
        << true << false << int(DownloadTask::Connecting)
        << "Waiting for the proxy 127.0.0.1:9 (connection refused)"
        << "Waiting for the proxy 127.0.0.1:9 (connection refused)" << "";
    // The user's own entry is removed from the library, never "uninstalled".
    QTest::newRow("own entry, installed") << false << true << none << QString() << "Installed"
                                          << "OpenFolder,RemoveFromLibrary";
    // With the file gone there is no folder to open, and an own entry offers no Redownload, so
    // removal is all that remains.
    QTest::newRow("own entry, file gone") << false << false << none << QString() << "Not Installed"
                                          << "RemoveFromLibrary";
    QTest::newRow("catalogue game, installed") << true << true << none << QString() << "Installed"
                                               << "OpenFolder,Reinstall,Uninstall";
}

void GameStateTest::waitingAndOwnEntries()
{
    QFETCH(bool, inCatalogue);
    QFETCH(bool, installed);
    QFETCH(int, taskStatus);
    QFETCH(QString, retry);

    GameState::Facts facts;
    // One column feeds both facts, so an own entry here is also one without an install step.
    facts.hasInstallStep = inCatalogue;
    facts.installed = installed;
    facts.taskStatus = taskStatus;
    facts.taskRetry = retry;
    facts.inCatalogue = inCatalogue;
    const GameState state = GameState::compute(facts);
    QTEST(state.statusText, "status");
    QTEST(menuText(state.menu), "menu");
    // Hidden options must come with an empty menu. This holds for the rows of this table only;
    // stateRules has completed downloads that keep Redownload while the options are hidden.
    QVERIFY(state.optionsVisible || state.menu.isEmpty());
}

ORVANE_TEST_MAIN(GameStateTest)
#include "tst_gamestate.moc"
