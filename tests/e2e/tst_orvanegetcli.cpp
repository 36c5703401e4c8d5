// orvane-get as a command-line downloader: several URLs in one call with a
// summary, -O, what a pipe and a terminal see, --quiet, and --continue /
// --restart against a partial download left by an earlier run.
#include "download/downloadtask.h"
#include "orvanegetrunner.h"
#include "processcontrol.h"
#include "testfiles.h"
#include "testprofile.h"
#include "testserver.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <csignal>

// Runs the orvane-get binary as a child process against a test server and judges it from outside,
// by exit code, the two output streams, the files left on disk and the requests the server
// counted. One server, started in initTestCase, serves the whole run; each test registers its
// routes on it before launching the program and downloads into a folder of its own. The slots
// ending in _data supply rows, and Qt Test calls the slot of the same name once for each row. The
// last two tests also prepare the folder first, with a half-finished download or a file already in
// place.
class OrvaneGetCliTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void severalUrlsEachWithItsStatus_data();
    void severalUrlsEachWithItsStatus();
    void signalPausesAndLeavesTheRest();
    void outputFile_data();
    void outputFile();
    void pipeGetsPlainLines();
    void terminalGetsLiveProgressLine();
    void quiet_data();
    void quiet();
    void continueOrRestart_data();
    void continueOrRestart();
    void existingFile_data();
    void existingFile();

private:
    // Gives the address as text, used both as a command-line argument and as the text expected in
    // the program's output, so the two cannot drift apart.
    QString url(const QString &path) const { return m_server.url(path).toString(); }
    // Routes stay registered from one test to the next, so each test uses paths that no other test
    // uses.
    TestServer m_server;
};

// Qt Test calls this before the other slots; if it fails, none of them run, so they can rely on
// the binary and the server being there.
void OrvaneGetCliTest::initTestCase()
{
    QVERIFY2(!OrvaneGetRunner::binary().isEmpty(), "orvane-get was not built next to the tests");
    QVERIFY(m_server.start());
}

void OrvaneGetCliTest::severalUrlsEachWithItsStatus_data()
{
    QTest::addColumn<QStringList>("paths");
    // A failure must neither stop the files after it nor hide among them.
    QTest::newRow("good, then 404") << QStringList{"/one/good.bin", "/one/missing.bin"};
    // The missing path gets no route. With the failure first, a program that gave up at the first
    // error would leave good.bin unsaved.
    QTest::newRow("404, then good") << QStringList{"/one/missing.bin", "/one/good.bin"};
}

void OrvaneGetCliTest::severalUrlsEachWithItsStatus()
{
    QFETCH(QStringList, paths);
    // 3 MiB plus 5 is 3145733 bytes, which leaves a remainder of 1 when divided by 4, so the
    // connections asked for with -n 4 cannot all fetch equally long ranges.
    const qint64 size = (3 << 20) + 5;
    m_server.setRoute(QStringLiteral("/one/good.bin"), TestServer::Route::generated(size));
    const QString dir = TestProfile::freshDir(QStringLiteral("several"));

    const OrvaneGetRunner::Result r =
        OrvaneGetRunner::run({QStringLiteral("-n"), QStringLiteral("4"), QStringLiteral("-o"), dir, url(paths.at(0)), url(paths.at(1))});
    QVERIFY2(r.finished, r.err.constData());
    // One failed URL is enough for exit code 1, whichever place it has in the list.
    QCOMPARE(r.exitCode, 1);

    const QString good = dir + QStringLiteral("/good.bin");
    qint64 bad = -1;
    QVERIFY2(TestServer::verifyGeneratedFile(good, size, &bad), qPrintable(QString::number(bad)));
    QVERIFY(!QFileInfo::exists(dir + QStringLiteral("/missing.bin")));
    // stdout carries exactly the saved paths, for scripts.
    QCOMPARE(QString::fromUtf8(r.out), good + QLatin1Char('\n'));

    // The summary after both: one line per URL, the failure with its reason.
    const QString err = QString::fromUtf8(r.err);
    const int summary = err.indexOf(QStringLiteral("orvane-get: 1 of 2 files downloaded"));
    QVERIFY2(summary >= 0, qPrintable(err));
    // Cut at the summary's heading, so that the checks below cannot be met by a message about the
    // same URL printed earlier, during the download.
    const QString tail = err.mid(summary);
    // The state word is padded to 13 characters: "done" plus 9 spaces here, "failed" plus 7 below,
    // "not started" plus 2 in the signal test. The URLs therefore line up, and the spaces are part
    // of what is compared.
    QVERIFY2(tail.contains(QStringLiteral("done         %1 -> %2").arg(url(QStringLiteral("/one/good.bin")), good)), qPrintable(tail));
    QVERIFY2(tail.contains(QStringLiteral("failed       %1: ").arg(url(QStringLiteral("/one/missing.bin")))), qPrintable(tail));
    QVERIFY2(tail.contains(QStringLiteral("Not Found")), qPrintable(tail));
}

void OrvaneGetCliTest::signalPausesAndLeavesTheRest()
{
    // The first file takes seconds; Ctrl+C during it pauses that one and
    // starts none of the others, and the summary says which is which.
    const qint64 size = 16 << 20;
    TestServer::Route slow = TestServer::Route::generated(size);
    // 16 MiB at 2 MiB/s lasts 8 seconds, and still 4 if both connections get that rate each, so
    // the signal arrives well before the end.
    slow.bytesPerSecond = 2 << 20;
    m_server.setRoute(QStringLiteral("/stop/slow.bin"), slow);
    m_server.setRoute(QStringLiteral("/stop/next.bin"), TestServer::Route::generated(1000));
    const QString dir = TestProfile::freshDir(QStringLiteral("stop"));
    const QString target = dir + QStringLiteral("/slow.bin");

    QProcess p;
    p.start(OrvaneGetRunner::binary(), {QStringLiteral("-n"), QStringLiteral("2"), QStringLiteral("-o"), dir,
                                        url(QStringLiteral("/stop/slow.bin")), url(QStringLiteral("/stop/next.bin"))});
    QVERIFY(p.waitForStarted());
    QDeadlineTimer deadline(20000);
    // The signal must wait until the download has written its meta file; sent earlier, it could
    // arrive before there is anything to pause. The loop also ends on the deadline, so the check
    // after it tells the two outcomes apart.
    while (!QFileInfo::exists(target + QStringLiteral(".meta")) && !deadline.hasExpired())
        QTest::qWait(20);
    QVERIFY(QFileInfo::exists(target + QStringLiteral(".meta")));
    // Skipping leaves the function while the child still runs; the QProcess destructor then kills
    // it.
    if (!ProcessControl::sendSignal(p, SIGINT))
        QSKIP("Windows cannot send a signal to another process");
    QVERIFY(p.waitForFinished(20000));
    // A process that dies of SIGINT itself is reported as CrashExit, so NormalExit shows that the
    // program caught the signal and left on its own. 130 is the shell convention for that: 128
    // plus 2, the number of SIGINT.
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 130);
    QVERIFY(p.readAllStandardOutput().isEmpty());
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QVERIFY2(err.contains(QStringLiteral("orvane-get: 0 of 2 files downloaded")), qPrintable(err));
    QVERIFY2(err.contains(QStringLiteral("paused       %1").arg(url(QStringLiteral("/stop/slow.bin")))), qPrintable(err));
    QVERIFY2(err.contains(QStringLiteral("not started  %1").arg(url(QStringLiteral("/stop/next.bin")))), qPrintable(err));
    // Counted at the server as well as on disk: a file that was requested and then dropped would
    // leave no trace in the folder.
    QCOMPARE(m_server.requestCount(QStringLiteral("/stop/next.bin")), 0);
    QVERIFY(!QFileInfo::exists(dir + QStringLiteral("/next.bin")));
    // The partial data has to survive the pause, or a later run would have nothing to continue
    // from.
    QVERIFY(QFileInfo::exists(target + QStringLiteral(".download")));
}

void OrvaneGetCliTest::outputFile_data()
{
    QTest::addColumn<QStringList>("options"); // %D stands for the test's folder
    QTest::addColumn<QString>("expected");    // relative to the test's folder

    QTest::newRow("-O absolute") << QStringList{"-O", "%D/named.iso"} << "named.iso";
    QTest::newRow("-O inside -o, folder created") << QStringList{"-o", "%D", "--output", "sub/named.iso"} << "sub/named.iso";
}

void OrvaneGetCliTest::outputFile()
{
    QFETCH(QStringList, options);
    QFETCH(QString, expected);
    const qint64 size = 1 << 20;
    m_server.setRoute(QStringLiteral("/dl/server-name.bin"), TestServer::Route::generated(size));
    const QString dir = TestProfile::freshDir(QStringLiteral("outfile"));
    // The rows are built before the folder is created, so they carry a placeholder that is filled
    // in here, in this row's own copy of the options.
    options.replaceInStrings(QStringLiteral("%D"), dir);

    const OrvaneGetRunner::Result r = OrvaneGetRunner::run(options << QStringLiteral("-n") << QStringLiteral("2")
                                                                   << url(QStringLiteral("/dl/server-name.bin")));
    QVERIFY2(r.finished, r.err.constData());
    QCOMPARE(r.exitCode, 0);
    const QString target = dir + QLatin1Char('/') + expected;
    QCOMPARE(QString::fromUtf8(r.out.trimmed()), target);
    qint64 bad = -1;
    QVERIFY2(TestServer::verifyGeneratedFile(target, size, &bad), qPrintable(QString::number(bad)));
    // Only the named file: nothing under the server's name, no leftovers.
    QCOMPARE(QDir(QFileInfo(target).absolutePath()).entryList(QDir::Files), QStringList{QFileInfo(target).fileName()});
    // In the second row the target lies in sub, so the listing above does not look at the outer
    // folder; this check does.
    QVERIFY(!QFileInfo::exists(dir + QStringLiteral("/server-name.bin")));
}

void OrvaneGetCliTest::pipeGetsPlainLines()
{
    // About three seconds at 2 MiB/s on one connection: several progress
    // ticks, so the plain progress lines really get written.
    const qint64 size = 6 << 20;
    TestServer::Route route = TestServer::Route::generated(size);
    route.bytesPerSecond = 2 << 20;
    m_server.setRoute(QStringLiteral("/pipe.bin"), route);
    const QString dir = TestProfile::freshDir(QStringLiteral("pipe"));

    const OrvaneGetRunner::Result r =
        OrvaneGetRunner::run({QStringLiteral("-n"), QStringLiteral("1"), QStringLiteral("-o"), dir, url(QStringLiteral("/pipe.bin"))});
    QVERIFY2(r.finished, r.err.constData());
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(!r.err.contains('\r'), r.err.constData());
    QVERIFY2(!r.err.contains('\033'), r.err.constData());
    int progressLines = 0;
    // Only lines that name the file right after the program's prefix are counted, so other
    // messages, the summary among them, do not add to the number.
    for (const QByteArray &line : r.err.split('\n')) {
        if (line.startsWith("orvane-get: pipe.bin  ") && line.contains("% ") && line.endsWith(" left"))
            ++progressLines;
    }
    // One line per tenth at most, and at least some of them.
    QVERIFY2(progressLines >= 2 && progressLines <= 10, r.err.constData());
    QVERIFY(TestServer::verifyGeneratedFile(dir + QStringLiteral("/pipe.bin"), size));
}

void OrvaneGetCliTest::terminalGetsLiveProgressLine()
{
    // script(1) gives the program a pseudo-terminal, as an interactive shell would.
    const QString script = TestFiles::findProgram(QStringLiteral("script"));
    if (script.isEmpty())
        QSKIP("script (util-linux) is not installed");
    const qint64 size = 4 << 20;
    TestServer::Route route = TestServer::Route::generated(size);
    route.bytesPerSecond = 2 << 20;
    m_server.setRoute(QStringLiteral("/tty.bin"), route);
    const QString dir = TestProfile::freshDir(QStringLiteral("tty"));

    // script takes the command as one string and hands it to a shell, hence the single quotes
    // around the paths and the URL.
    const QString command = QStringLiteral("'%1' -n 1 -o '%2' '%3'").arg(OrvaneGetRunner::binary(), dir, url(QStringLiteral("/tty.bin")));
    QProcess p;
    // -q drops script's own start and end messages, -e makes it return the exit code of the
    // command, which the check below relies on, and /dev/null takes the typescript file.
    p.start(script, {QStringLiteral("-q"), QStringLiteral("-e"), QStringLiteral("-c"), command, QStringLiteral("/dev/null")});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 0);
    // On a pseudo-terminal the program's stdout and stderr are one stream, which script copies to
    // its own stdout, so the progress line is read from there.
    const QByteArray out = p.readAllStandardOutput();
    // Redrawn in place: carriage returns, and a line with percent, sizes,
    // speed and time left.
    QVERIFY2(out.count('\r') >= 2, out.constData());
    // The size is exactly 4 << 20 bytes, which is why the total reads 4.0 MiB.
    QVERIFY2(out.contains("% ") && out.contains(" MiB / 4.0 MiB ") && out.contains("/s ") && out.contains(" left"), out.constData());
    QVERIFY(TestServer::verifyGeneratedFile(dir + QStringLiteral("/tty.bin"), size));
}

void OrvaneGetCliTest::quiet_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("success says nothing on stderr") << "/quiet/ok.bin" << 0;
    QTest::newRow("a failure is still told") << "/quiet/missing.bin" << 1;
}

void OrvaneGetCliTest::quiet()
{
    QFETCH(QString, path);
    QFETCH(int, exitCode);
    m_server.setRoute(QStringLiteral("/quiet/ok.bin"), TestServer::Route::generated(1 << 20));
    const QString dir = TestProfile::freshDir(QStringLiteral("quiet"));
    const OrvaneGetRunner::Result r = OrvaneGetRunner::run({QStringLiteral("-q"), QStringLiteral("-o"), dir, url(path)});
    QVERIFY2(r.finished, r.err.constData());
    QCOMPARE(r.exitCode, exitCode);
    if (exitCode == 0) {
        QVERIFY2(r.err.isEmpty(), r.err.constData());
        // mid() starts at the last slash and keeps it: "/quiet/ok.bin" gives "/ok.bin", ready to
        // append to the folder.
        QCOMPARE(QString::fromUtf8(r.out.trimmed()), dir + path.mid(path.lastIndexOf(QLatin1Char('/'))));
    } else {
        QVERIFY(r.out.isEmpty());
        QVERIFY2(r.err.startsWith("orvane-get: ") && r.err.contains("Not Found"), r.err.constData());
        // Exactly one line: the reason for the failure, with no progress and no summary around it.
        QCOMPARE(r.err.count('\n'), 1);
    }
}

void OrvaneGetCliTest::continueOrRestart_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<bool>("startsOver");
    // An empty option means that no switch is passed; the default has to behave just like
    // --continue.
    QTest::newRow("default") << QString() << false;
    QTest::newRow("--continue") << QStringLiteral("--continue") << false;
    QTest::newRow("--restart") << QStringLiteral("--restart") << true;
}

void OrvaneGetCliTest::continueOrRestart()
{
    QFETCH(QString, option);
    QFETCH(bool, startsOver);

    // A partial download as an earlier run leaves it: two ranges, the first
    // complete according to a clean meta file. For --restart the bytes on
    // disk are wrong, so only a real start from byte 0 ends byte-exact.
    const qint64 size = 16 << 20, half = size / 2;
    m_server.setRoute(QStringLiteral("/again.bin"), TestServer::Route::generated(size));
    const QString dir = TestProfile::freshDir(QStringLiteral("again"));
    const QString target = dir + QStringLiteral("/again.bin");

    // Saving through DownloadTask itself gives the meta file the format and both files the names
    // that the program looks for.
    DownloadTask planted;
    planted.url = url(QStringLiteral("/again.bin"));
    planted.fileName = QStringLiteral("again.bin");
    planted.savePath = dir;
    planted.filePath = target;
    planted.fileSize = size;
    planted.supportsRange = true;
    planted.connectionCount = 2;
    ChunkInfo first, second;
    first.index = 0;
    first.startByte = 0;
    // Ends are inclusive. With half at 8388608, the first range is 0 to 8388607 and the second
    // 8388608 to 16777215; an end of half would make them overlap by one byte.
    first.endByte = half - 1;
    first.downloadedBytes = half;
    first.completed = true;
    second.index = 1;
    second.startByte = half;
    second.endByte = size - 1;
    planted.chunks = {first, second};
    QVERIFY(planted.saveMeta(planted.metaFilePath(), planted.chunks, true));
    QFile temp(planted.tempFilePath());
    QVERIFY(temp.open(QIODevice::WriteOnly));
    QVERIFY(temp.write(startsOver ? QByteArray(half, '\0') : TestServer::generatedBytes(0, half)) == half);
    // The file gets its full length although only the first half is written, so its size says
    // nothing about progress; only the meta file does.
    QVERIFY(temp.resize(size));
    temp.close();

    // The rows share one route, so without this the requests of the previous row would count
    // towards this one.
    m_server.resetCounters();
    QStringList args{QStringLiteral("-n"), QStringLiteral("2"), QStringLiteral("-o"), dir};
    if (!option.isEmpty())
        args << option;
    const OrvaneGetRunner::Result r = OrvaneGetRunner::run(args << planted.url);
    QVERIFY2(r.finished, r.err.constData());
    QCOMPARE(r.exitCode, 0);
    qint64 bad = -1;
    QVERIFY2(TestServer::verifyGeneratedFile(target, size, &bad), qPrintable(QStringLiteral("first wrong byte at %1").arg(bad)));
    QVERIFY(!QFileInfo::exists(planted.metaFilePath()));
    QVERIFY(!QFileInfo::exists(planted.tempFilePath()));

    const qint64 sent = m_server.bodyBytesSent(QStringLiteral("/again.bin"));
    bool probed = false;
    // Either way of asking for the size counts as a probe: a HEAD request, or a request for the
    // first byte alone.
    for (const TestServer::Request &req : m_server.requests(QStringLiteral("/again.bin")))
        probed = probed || req.method == "HEAD" || req.header("range") == "bytes=0-0";
    if (startsOver) {
        // A fresh start asks for the size again and fetches every byte.
        QVERIFY(probed);
        QVERIFY2(sent >= size, qPrintable(QString::number(sent)));
        QVERIFY2(!r.err.contains("resuming"), r.err.constData());
    } else {
        QVERIFY(!probed);
        // At most the missing 8 MiB may be sent. As the whole file was verified above, the first
        // half must have come from disk.
        QVERIFY2(sent <= size - half, qPrintable(QString::number(sent)));
        QVERIFY2(r.err.contains("resuming again.bin"), r.err.constData());
    }
}

// A file already at the target's name is never replaced silently: only one
// that orvane-get itself finished from the same address and digest, and
// untouched since, is fetched again; --overwrite and -O replace anything.
void OrvaneGetCliTest::existingFile_data()
{
    QTest::addColumn<bool>("firstRunOurs");     // else the user's own file is there
    QTest::addColumn<QString>("change");        // "", "touched": the user rewrote our file
    QTest::addColumn<QStringList>("secondArgs");
    QTest::addColumn<bool>("replaced");
    QTest::newRow("the user's file") << false << QString() << QStringList() << false;
    QTest::newRow("the user's file, --overwrite") << false << QString() << QStringList{"--overwrite"} << true;
    QTest::newRow("the user's file, -O") << false << QString() << QStringList{"-O", "%D/same.bin"} << true;
    QTest::newRow("our own finished download") << true << QString() << QStringList() << true;
    QTest::newRow("ours, then rewritten by the user") << true << QStringLiteral("touched") << QStringList() << false;
    // The digest passed is the correct one for the served content, so the refusal comes from
    // asking differently than the first run did, not from a mismatch.
    QTest::newRow("ours, asked again with a digest") << true << QString() << QStringList{"--sha256", "%H"} << false;
}

void OrvaneGetCliTest::existingFile()
{
    QFETCH(bool, firstRunOurs);
    QFETCH(QString, change);
    QFETCH(QStringList, secondArgs);
    QFETCH(bool, replaced);
    const qint64 size = 200000;
    m_server.setRoute(QStringLiteral("/same.bin"), TestServer::Route::generated(size));
    const QString dir = TestProfile::freshDir(QStringLiteral("existing"));
    const QString target = dir + QStringLiteral("/same.bin");
    const QStringList common{QStringLiteral("-o"), dir, QStringLiteral("-n"), QStringLiteral("2")};
    if (firstRunOurs) {
        const OrvaneGetRunner::Result first = OrvaneGetRunner::run(QStringList(common) << url(QStringLiteral("/same.bin")));
        QVERIFY2(first.finished && first.exitCode == 0, first.err.constData());
    } else {
        QFile mine(target);
        QVERIFY(mine.open(QIODevice::WriteOnly));
        mine.write("the user's own notes\n");
    }
    if (change == QLatin1String("touched")) {
        QFile mine(target);
        QVERIFY(mine.open(QIODevice::WriteOnly | QIODevice::Truncate));
        mine.write("the user's own notes\n");
    }
    // Taken after both preparation steps, when the QFile objects have gone out of scope and
    // flushed their data, so it holds exactly what the second run finds.
    const QByteArray before = TestFiles::readFile(target);
    const QString digest = QString::fromLatin1(
        QCryptographicHash::hash(TestServer::generatedBytes(0, size), QCryptographicHash::Sha256).toHex());
    secondArgs.replaceInStrings(QStringLiteral("%D"), dir);
    secondArgs.replaceInStrings(QStringLiteral("%H"), digest);

    const OrvaneGetRunner::Result r =
        OrvaneGetRunner::run(QStringList(common) << secondArgs << url(QStringLiteral("/same.bin")));
    QVERIFY(r.finished);
    const QString err = QString::fromUtf8(r.err);
    if (replaced) {
        QVERIFY2(r.exitCode == 0, qPrintable(err));
        QVERIFY(TestServer::verifyGeneratedFile(target, size));
    } else {
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(err.contains(target + QStringLiteral(" exists; use --overwrite or -O")), qPrintable(err));
        // A refusal must leave the file byte for byte as it was, and the next check makes sure
        // that no download was begun beside it.
        QCOMPARE(TestFiles::readFile(target), before);
        QVERIFY(!QFileInfo::exists(target + QStringLiteral(".download")));
    }
}

ORVANE_TEST_MAIN(OrvaneGetCliTest)
#include "tst_orvanegetcli.moc"
