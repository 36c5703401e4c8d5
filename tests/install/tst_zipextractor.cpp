/*
 * Runs the extractor on archives built for each case and checks the return value, the error text,
 * the progress signals and the files left on disk. A Sandbox gives each case a folder of its own
 * with a target and neighbouring folders to watch; the archive is built there, extract() unpacks
 * it, and the tree is listed afterwards. Rows of a _data slot feed the slot of the same name. The
 * expectation behind the failing cases is that a refused, failed or cancelled extraction undoes
 * its own work and touches nothing outside the target.
 */
#include "archivefixtures.h"
#include "testprofile.h"

#include "install/pathguard.h"
#include "install/zipextractor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStorageInfo>
#include <QStandardPaths>
#include <QTest>

#include <clocale>
#include <memory>

using namespace ArchiveFixtures;

// Entry lists and raw byte names travel through the test tables as QVariant, which needs these
// types known to Qt's metatype system.
Q_DECLARE_METATYPE(QList<ArchiveFixtures::Entry>)
Q_DECLARE_METATYPE(QList<QByteArray>)

namespace {

// One case's folder: the archive, the extraction target two levels down (so
// that "../" and "../../" land in folders the test watches) and an "outside"
// folder that links and absolute names aim at.
struct Sandbox
{
    // dest exists before any extraction; cases in which the extractor has to make the target
    // itself use another path, such as out/fresh. out/side is the neighbour that a link to
    // "../side" reaches from dest.
    explicit Sandbox(const QString &name)
        : root(TestProfile::freshDir(QStringLiteral("zip/") + name))
    {
        QDir().mkpath(dest());
        QDir().mkpath(outside());
        QDir().mkpath(root + QStringLiteral("/out/side"));
    }
    // Only forms the name. The suffix matters to the outcome: the failures cases expect a file to
    // be read as what its name claims.
    QString archive(const QString &suffix = QStringLiteral("zip")) const { return root + QStringLiteral("/archive.") + suffix; }
    QString dest() const { return root + QStringLiteral("/out/dest"); }
    QString outside() const { return root + QStringLiteral("/outside"); }

    // Everything in the case folder that is not below dest.
    QStringList outsideDest() const
    {
        // The paths are relative to the case folder, so "out" and "out/side" stay in the list
        // while "out/dest" and what is below it drop out. The slash in the prefix keeps a sibling
        // such as "out/dest2" in the list.
        QStringList rest;
        const QStringList all = listTree(root);
        for (const QString &p : all) {
            if (!p.startsWith(QLatin1String("out/dest/")) && p != QLatin1String("out/dest"))
                rest << p;
        }
        return rest;
    }

    // Links below dest that lead out of it, on disk.
    QStringList escapingLinks() const
    {
        QStringList out;
        // Canonical, because existing link targets are resolved the same way below. If the case
        // folder were itself reached through a link, the plain path would not match as a prefix.
        const QString top = QFileInfo(dest()).canonicalFilePath();
        for (const QString &p : listTree(dest())) {
            const QFileInfo fi(dest() + QLatin1Char('/') + p);
            if (!fi.isSymLink())
                continue;
            // canonicalFilePath() is empty for a dangling link, so its target is only cleaned as
            // text. With top /r/out/dest, a link to the missing "../gone" gives /r/out/gone and
            // counts as escaping.
            const QString resolved = fi.exists() ? fi.canonicalFilePath() : QDir::cleanPath(fi.symLinkTarget());
            // The added slash keeps /r/out/dest2 from passing as a path inside /r/out/dest.
            if (resolved != top && !resolved.startsWith(top + QLatin1Char('/')))
                out << p;
        }
        return out;
    }

    QString root;
};

// A spy holds one argument list per emission, in the order they came, and the percentage is the
// first argument.
QList<int> progressValues(const QSignalSpy &spy)
{
    QList<int> out;
    for (const QList<QVariant> &args : spy)
        out << args.at(0).toInt();
    return out;
}

// The function name keeps rows with equal tags in different tests apart, as in
// legacyNamesKeptApart-GBK. A test without a table has no tag and uses the function name alone.
QString caseName()
{
    QString name = QString::fromLatin1(QTest::currentTestFunction());
    if (QTest::currentDataTag())
        name += QLatin1Char('-') + QString::fromUtf8(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_'));
    return name;
}

} // namespace

// Qt Test calls the private slots in the order of declaration and pairs a table with its test by
// name, X_data with X, so renaming a test means renaming its table too.
class ZipExtractorTest : public QObject
{
    Q_OBJECT

private slots:
    void nestedFoldersWithoutDirectoryEntries();
    void progressSequence_data();
    void progressSequence();
    void entryNames_data();
    void entryNames();
    void failures_data();
    void failures();
    void unsafeEntriesRefused_data();
    void unsafeEntriesRefused();
    void plantedLinkNotFollowed();
    void linksInsideKept();
    void otherFormats_data();
    void otherFormats();
    void existingFileOverwritten();
    void permissionsKept_data();
    void permissionsKept();
    void legacyNamesKeptApart_data();
    void legacyNamesKeptApart();
    void collidingEntriesRefused_data();
    void collidingEntriesRefused();
    void repointedLinksRefused_data();
    void repointedLinksRefused();
    void bombStopped_data();
    void bombStopped();
    void spaceTakenWhileExtracting();
    void cancelStopsAtTheNextBlock();
    void deepChains_data();
    void deepChains();
    void onlyListedFilesReplaced_data();
    void onlyListedFilesReplaced();
    void namesDifferingInCase();
};

// Cases that need a symbolic link on disk, planted by QFile::link or made
// from a link entry: on Windows QFile::link writes a .lnk shortcut, and Wine
// makes no reparse points.
#ifdef Q_OS_WIN
#define SKIP_WITHOUT_LINKS_ON_DISK() QSKIP("needs symbolic links on disk, which Windows under Wine does not make")
#else
// The empty loop takes the semicolon after the macro and stays a single statement, so the macro
// can follow an if without braces.
#define SKIP_WITHOUT_LINKS_ON_DISK() \
    do {                             \
    } while (false)
#endif

// The archive lists two files and no folders, so bin and data/levels/deep have to be made from the
// paths of the files.
void ZipExtractorTest::nestedFoldersWithoutDirectoryEntries()
{
    QString error;
    Sandbox box(caseName());
    QVERIFY(writeFile(box.archive(), storedZip({file("bin/game.exe", "MZ-game"),
                                                file("data/levels/deep/1.dat", "level one")})));
    ZipExtractor extractor;
    QVERIFY2(extractor.extract(box.archive(), box.dest(), &error), qPrintable(error));
    QCOMPARE(readFile(box.dest() + "/bin/game.exe"), QByteArray("MZ-game"));
    QCOMPARE(readFile(box.dest() + "/data/levels/deep/1.dat"), QByteArray("level one"));
    // A success must not leave a message behind.
    QVERIFY(error.isEmpty());
}

void ZipExtractorTest::progressSequence_data()
{
    QTest::addColumn<QList<Entry>>("entries");
    QTest::addColumn<QList<int>>("expected");
    QTest::addColumn<QStringList>("details");

    // The values fit 10 + 80 * done / count in whole numbers: three entries give 10 + 26 = 36, 10
    // + 53 = 63 and 10 + 80 = 90, with 5 before the first entry and 100 at the end. Two entries
    // give 50 and 90.
    QTest::newRow("three files") << QList<Entry>{file("a.txt", "a"), file("b.txt", "bb"), file("c.txt", "ccc")}
                                 << QList<int>{5, 36, 63, 90, 100}
                                 << QStringList{"Extracting 1/3: a.txt", "Extracting 2/3: b.txt", "Extracting 3/3: c.txt"};
    // Directories move the bar but get no line of their own.
    QTest::newRow("directory counted") << QList<Entry>{directory("sub/"), file("sub/x.bin", "x")}
                                       << QList<int>{5, 50, 90, 100}
                                       << QStringList{"Extracting 2/2: sub/x.bin"};
}

void ZipExtractorTest::progressSequence()
{
    QString error;
    QFETCH(QList<Entry>, entries);
    QFETCH(QList<int>, expected);
    QFETCH(QStringList, details);

    Sandbox box(caseName());
    QVERIFY(writeFile(box.archive(), storedZip(entries)));
    ZipExtractor extractor;
    // Both spies are connected before extract(), which emits while it runs; connected later they
    // would miss the signals.
    QSignalSpy progress(&extractor, &ZipExtractor::progress);
    QSignalSpy detail(&extractor, &ZipExtractor::detailProgress);
    QVERIFY2(extractor.extract(box.archive(), box.dest(), &error), qPrintable(error));
    QCOMPARE(progressValues(progress), expected);
    QStringList lines;
    for (const QList<QVariant> &args : detail)
        lines << args.at(0).toString();
    QCOMPARE(lines, details);
    // This covers the folder entry as well: sub/ has to be on disk although it gets no progress
    // line.
    for (const Entry &e : entries) {
        const QString path = box.dest() + QLatin1Char('/') + QString::fromUtf8(e.name);
        QVERIFY2(QFileInfo::exists(path), qPrintable(path));
    }
}

void ZipExtractorTest::entryNames_data()
{
    QTest::addColumn<QByteArray>("rawName");
    QTest::addColumn<bool>("utf8Flag");
    // The latin-1 row expects a Greek capital theta, CE 98 in UTF-8, because that is what byte E9
    // means in code page 437; it is not read as the é of Latin-1.
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("plainCLocale");

    QTest::newRow("utf-8 flagged") << QByteArray("游戏/存档.dat") << true << QString::fromUtf8("游戏/存档.dat") << false;
    // A program started without LANG runs in the plain "C" locale.
    QTest::newRow("utf-8 flagged, plain C locale") << QByteArray("游戏/存档.dat") << true
                                                  << QString::fromUtf8("游戏/存档.dat") << true;
    // A name is data, so %1 and %2 in it must come through as they are. They would be lost if the
    // name were put into a message and a later arg() call then filled the lowest marker it found.
    QTest::newRow("placeholders in the name") << QByteArray("save %1 %2.dat") << false << QStringLiteral("save %1 %2.dat")
                                              << false;
    // A packer that wrote UTF-8 without setting the flag.
    QTest::newRow("unflagged, valid UTF-8") << QByteArray("donn\xc3\xa9" "es.txt") << false
                                            << QString::fromUtf8("donn\xc3\xa9" "es.txt") << false;
    // The literal is split after \xa9 because a hex escape takes in all hex digits that follow,
    // and the "e" of "es" is one.
    QTest::newRow("unflagged UTF-8, plain C locale") << QByteArray("donn\xc3\xa9" "es.txt") << false
                                                     << QString::fromUtf8("donn\xc3\xa9" "es.txt") << true;
    // Neither UTF-8 nor GBK (0xE9 followed by '.'), so the DOS code page.
    QTest::newRow("legacy latin-1 bytes") << QByteArray("caf\xe9.txt") << false
                                          << QString::fromUtf8("caf\xce\x98.txt") << false;
    // D6 D0 and CE C4 are the GBK codes of the two characters. They are not valid UTF-8, since D0
    // cannot continue a sequence begun by D6, and the result must be the same when the locale
    // knows only plain ASCII.
    QTest::newRow("legacy GBK, plain C locale") << QByteArray("\xd6\xd0\xce\xc4.txt") << false
                                                << QString::fromUtf8("中文.txt") << true;
}

void ZipExtractorTest::entryNames()
{
    QString error;
    QFETCH(QByteArray, rawName);
    QFETCH(bool, utf8Flag);
    QFETCH(QString, expected);
    QFETCH(bool, plainCLocale);

    // setlocale() with nullptr only asks, and the string it returns may be overwritten by the next
    // call, so it is copied into a QByteArray. The guard puts the locale back on every way out,
    // also when a check returns early; otherwise later rows would run in the C locale.
    const QByteArray previousLocale = std::setlocale(LC_CTYPE, nullptr);
    const auto restoreLocale = qScopeGuard([&previousLocale] { std::setlocale(LC_CTYPE, previousLocale.constData()); });
    if (plainCLocale)
        QVERIFY(std::setlocale(LC_CTYPE, "C"));

    Sandbox box(caseName());
    Entry e = file(rawName, "content");
    // The flag is set apart from the bytes, so a row can hold UTF-8 bytes that the archive does
    // not mark as UTF-8.
    e.utf8Flag = utf8Flag;
    QVERIFY(writeFile(box.archive(), storedZip({e})));
    ZipExtractor extractor;
    QSignalSpy detail(&extractor, &ZipExtractor::detailProgress);
    QVERIFY2(extractor.extract(box.archive(), box.dest(), &error), qPrintable(error));
    // The name is checked in the progress line and again on disk, so a conversion that goes wrong
    // in only one of the two places shows up.
    QCOMPARE(detail.size(), 1);
    QCOMPARE(detail.at(0).at(0).toString(), QStringLiteral("Extracting 1/1: ") + expected);
    QCOMPARE(readFile(QDir(box.dest()).filePath(expected)), QByteArray("content"));
}

void ZipExtractorTest::failures_data()
{
    QTest::addColumn<QString>("fixture");
    // The message has to begin with this text. %1 stands for the archive path and %2 for the
    // target folder; the test fills them in, as the case folder is not known while the table is
    // built.
    QTest::addColumn<QString>("expectedStart");
    QTest::addColumn<QStringList>("alsoContains");

    QTest::newRow("missing file") << "missing" << "Cannot open zip file: %1 (" << QStringList{};
    QTest::newRow("not an archive") << "text" << "Cannot init zip reader: %1" << QStringList{};
    QTest::newRow("zero bytes") << "zero" << "Cannot init zip reader: %1" << QStringList{};
    // Cut in half, the central directory is gone: nothing is extracted from
    // the local headers that remain.
    QTest::newRow("truncated zip") << "truncated-zip" << "Cannot init zip reader: %1" << QStringList{};
    // The listing before extraction finds the damage, so nothing is written.
    QTest::newRow("truncated tar.gz") << "truncated-tgz" << "Cannot stat entry 2" << QStringList{};
    // libarchive tells the method and the size of a ZIP entry, not its
    // compressed size or where its header lies: those are left out.
    QTest::newRow("damaged data") << "crc" << "Read error for entry payload.bin [method=0 size=4096] archive_error="
                                  << QStringList{"CRC"};
    QTest::newRow("folder in the way") << "blocked" << "Cannot create file: %2/payload.bin (" << QStringList{};
    // Nothing to install is no installation.
    QTest::newRow("empty zip") << "empty" << "The archive holds no files: %1" << QStringList{};
    // The same megabyte of zeros gives different errors under different suffixes: zero blocks are
    // how a tar ends, so a tar of nothing else is an empty one, while a ZIP needs a directory that
    // is not there.
    QTest::newRow("zeros named .tar") << "zeros-tar" << "The archive holds no files: %1" << QStringList{};
    // Read as what the name claims: other readers would see an empty tar.
    QTest::newRow("zeros named .zip") << "zeros" << "Cannot init zip reader: %1" << QStringList{};
    QTest::newRow("tar named .zip") << "tar-as-zip" << "Cannot init zip reader: %1" << QStringList{};
    // The two copies of an entry's name and size must agree.
    QTest::newRow("directory names another file")
        << "central-name" << "The archive's directory and the entry's own header disagree about its name: "
        << QStringList{"shown.txt"};
    // Here the name is the same in both copies and only the size differs, 10 in the directory
    // against 4096 in the entry's own header. In the row above, the message has to contain the
    // name from the directory, shown.txt.
    QTest::newRow("directory gives another size")
        << "central-size" << "The archive's directory and the entry's own header disagree about its size: "
        << QStringList{"payload.bin"};
}

void ZipExtractorTest::failures()
{
    QString error;
    QFETCH(QString, fixture);
    QFETCH(QString, expectedStart);
    QFETCH(QStringList, alsoContains);

    Sandbox box(caseName());
    QString archive = box.archive();
    const QByteArray payload(4096, 'p');
    // Base for the cut, damaged and blocked fixtures. first.txt stands ahead of the entry that
    // fails, so a file may already be on disk by then and has to be taken back.
    const QByteArray good = storedZip({file("first.txt", "first"), file("payload.bin", payload)});

    if (fixture == QLatin1String("missing")) {
        archive = box.root + "/no-such.zip";
    } else if (fixture == QLatin1String("text")) {
        QVERIFY(writeFile(archive, "This is a plain text file, not an archive.\n"));
    } else if (fixture == QLatin1String("zero")) {
        QVERIFY(writeFile(archive, QByteArray()));
    } else if (fixture == QLatin1String("truncated-zip")) {
        QVERIFY(writeFile(archive, good.left(good.size() / 2)));
    } else if (fixture == QLatin1String("truncated-tgz")) {
        archive = box.archive("tar.gz");
        // Incompressible, so that the cut falls inside this entry's data.
        QByteArray noise(1 << 20, Qt::Uninitialized);
        // The fixed seed gives the same megabyte on each run. fillRange() writes whole quint32
        // values, 1048576 / 4 = 262144 of them, which fills the array exactly.
        QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / 4);
        QVERIFY(writeArchive(archive, "tar.gz", {file("first.txt", "first"), file("noise.bin", noise)}));
        const QByteArray whole = readFile(archive);
        QVERIFY(writeFile(archive, whole.left(whole.size() / 2)));
    } else if (fixture == QLatin1String("crc")) {
        QByteArray damaged = good;
        // A stored entry keeps its bytes as they are, so the payload can be found in the archive
        // and one byte changed without touching a header; the recorded CRC then no longer fits.
        // The position is above 0 because the local header comes before the data.
        const int at = damaged.indexOf(payload);
        QVERIFY(at > 0);
        damaged[at + 100] = 'X';
        QVERIFY(writeFile(archive, damaged));
    } else if (fixture == QLatin1String("blocked")) {
        QVERIFY(writeFile(archive, good));
        // A folder that already has the file's name makes it impossible to create payload.bin. It
        // was there before the extraction, so it is also the one thing that must remain in the
        // target.
        QVERIFY(QDir().mkpath(box.dest() + "/payload.bin"));
    } else if (fixture == QLatin1String("empty")) {
        QVERIFY(writeFile(archive, storedZip({})));
    } else if (fixture == QLatin1String("zeros")) {
        QVERIFY(writeFile(archive, QByteArray(1 << 20, '\0')));
    } else if (fixture == QLatin1String("zeros-tar")) {
        archive = box.archive("tar");
        QVERIFY(writeFile(archive, QByteArray(1 << 20, '\0')));
    } else if (fixture == QLatin1String("tar-as-zip")) {
        QVERIFY(writeArchive(archive, "tar", {file("first.txt", "first")}));
    } else if (fixture == QLatin1String("central-name")) {
        Entry renamed = file("hidden.txt", "x");
        // An entry has a separate value for the directory's copy, which lets storedZip() write two
        // copies that disagree.
        renamed.centralName = "shown.txt";
        QVERIFY(writeFile(archive, storedZip({file("first.txt", "first"), renamed})));
    } else if (fixture == QLatin1String("central-size")) {
        Entry resized = file("payload.bin", payload);
        resized.centralSize = 10;
        QVERIFY(writeFile(archive, storedZip({file("first.txt", "first"), resized})));
    }

    ZipExtractor extractor;
    QVERIFY(!extractor.extract(archive, box.dest(), &error));
    QVERIFY2(!error.isEmpty(), "a failure must leave a message");
    QString start = expectedStart;
    // A row uses either the archive path or the target folder, not both, so one branch is enough.
    if (start.contains(QLatin1String("%1")))
        start = start.arg(archive);
    else if (start.contains(QLatin1String("%2")))
        start.replace(QLatin1String("%2"), box.dest());
    QVERIFY2(error.startsWith(start), qPrintable(error));
    for (const QString &part : alsoContains)
        QVERIFY2(error.contains(part), qPrintable(error));
    QVERIFY2(!error.contains(QLatin1String("comp_size")) && !error.contains(QLatin1String("local_header_ofs")),
             qPrintable(error));
    // Whatever failed, nothing this extraction wrote stays behind.
    QCOMPARE(listTree(box.dest()), fixture == QLatin1String("blocked") ? QStringList{"payload.bin"} : QStringList{});
    // The neighbours are compared as one complete list, so a stray file anywhere in the case
    // folder fails the test. It is sorted because the archive's name is appended last but belongs
    // in front, and the missing fixture has no archive to list.
    QStringList untouched{"out", "out/side", "outside"};
    if (fixture != QLatin1String("missing"))
        untouched << QFileInfo(archive).fileName();
    untouched.sort();
    QCOMPARE(box.outsideDest(), untouched);
}

void ZipExtractorTest::unsafeEntriesRefused_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QList<Entry>>("entries");
    QTest::addColumn<QString>("refusedName");

    // A placeholder, replaced in the test by the real path of the outside folder, which does not
    // exist yet while the table is built.
    const QByteArray outside = "%OUTSIDE%";
    QTest::newRow("parent folder") << "stored" << QList<Entry>{file("../evil.txt", "x")} << "../evil.txt";
    // From out/dest, a/.. is dest again and the next two steps up reach the case folder itself, so
    // the file would land beside the archive. The test looks for evil.txt there at its end.
    QTest::newRow("climbs two levels") << "stored" << QList<Entry>{file("a/../../../evil.txt", "x")}
                                       << "a/../../../evil.txt";
    QTest::newRow("absolute") << "stored" << QList<Entry>{file(outside + "/evil.txt", "x")} << "%OUTSIDE%/evil.txt";
    // On a POSIX system this would be an ordinary relative path, but the row has no platform
    // condition, so it has to be refused there too.
    QTest::newRow("drive letter") << "stored" << QList<Entry>{file("C:/evil.txt", "x")} << "C:/evil.txt";
    // Names from Windows packers have their backslashes read as separators.
    QTest::newRow("backslash root") << "stored" << QList<Entry>{file("\\evil.txt", "x")} << "/evil.txt";
    // From out/dest the link reaches the outside folder, and the second entry would then be
    // written into it. The refusal has to name the link and not the file, so it must come when the
    // link is met.
    QTest::newRow("symlink up, then through it")
        << "tar" << QList<Entry>{symlink("link", "../../outside"), file("link/evil.txt", "x")} << "link";
    QTest::newRow("absolute symlink") << "tar" << QList<Entry>{symlink("link", outside), file("link/evil.txt", "x")}
                                      << "link";
    QTest::newRow("symlink in zip") << "zip" << QList<Entry>{symlink("link", "../../outside"), file("link/evil.txt", "x")}
                                    << "link";
    // No other entry uses the link: one that leads out is refused for itself, not only when
    // something is written through it.
    QTest::newRow("escaping symlink alone") << "tar" << QList<Entry>{symlink("link", "../side")} << "link";
    // On paper "up" stays inside (here/.. is the folder itself); on disk
    // "here" is the folder, so its ".." is the folder's parent.
    QTest::newRow("link through a link") << "tar"
                                         << QList<Entry>{symlink("here", "."), symlink("up", "here/../side"),
                                                         file("up/evil.txt", "x")}
                                         << "up";
    // A hard link shares the data of its target, so a later write to copy would change the secret
    // file outside.
    QTest::newRow("hard link outside") << "tar" << QList<Entry>{hardlink("copy", "../../outside/secret.txt")} << "copy";
    // Special files are refused as well, although a pipe does not point anywhere. An ordinary file
    // goes first, so the refusal comes in the middle of the archive.
    QTest::newRow("fifo") << "tar" << QList<Entry>{file("ok.txt", "fine"), fifo("pipe")} << "pipe";
    // "x" looks inside while "sub" does not exist; once "sub" is a link to
    // the folder itself, "sub/.." is the folder's parent.
    QTest::newRow("later link turns an earlier one out")
        << "tar" << QList<Entry>{symlink("x", "sub/../side"), symlink("sub", ".")} << "sub";
}

void ZipExtractorTest::unsafeEntriesRefused()
{
    QFETCH(QString, format);
    QFETCH(QList<Entry>, entries);
    QFETCH(QString, refusedName);
    // The other rows have to be refused on Windows as well; this one depends on where x leads once
    // sub is a real link on disk.
    if (QByteArray(QTest::currentDataTag()) == "later link turns an earlier one out")
        SKIP_WITHOUT_LINKS_ON_DISK();

    Sandbox box(caseName());
    QVERIFY(writeFile(box.outside() + "/secret.txt", "secret"));
    // QFETCH gave the test its own copies, so the placeholders can be replaced in place without
    // changing the table.
    for (Entry &e : entries) {
        e.name.replace("%OUTSIDE%", box.outside().toUtf8());
        e.target.replace("%OUTSIDE%", box.outside().toUtf8());
    }
    refusedName.replace(QLatin1String("%OUTSIDE%"), box.outside());

    // "stored" means a ZIP made by storedZip() and needs the suffix zip; the other format names
    // serve as file suffixes too.
    const QString archive = box.archive(format == QLatin1String("stored") ? QStringLiteral("zip") : format);
    QString error;
    if (format == QLatin1String("stored")) {
        QVERIFY(writeFile(archive, storedZip(entries)));
    } else {
        QVERIFY2(writeArchive(archive, format, entries, &error), qPrintable(error));
    }

    // Taken after secret.txt and the archive are in place, so any difference later on comes from
    // the extraction.
    const QStringList before = box.outsideDest();
    ZipExtractor extractor;
    QVERIFY(!extractor.extract(archive, box.dest(), &error));
    QVERIFY2(error.contains(refusedName), qPrintable(error));
    QCOMPARE(box.outsideDest(), before);
    QCOMPARE(box.escapingLinks(), QStringList{});
    QCOMPARE(listTree(box.outside()), QStringList{"secret.txt"});
    QCOMPARE(readFile(box.outside() + "/secret.txt"), QByteArray("secret"));
    QVERIFY(!QFileInfo::exists(box.root + "/evil.txt"));
}

void ZipExtractorTest::plantedLinkNotFollowed()
{
    SKIP_WITHOUT_LINKS_ON_DISK();
    QString error;
    // A folder left from an earlier install may hold a link to elsewhere;
    // a new archive must neither write through it nor into its target.
    Sandbox box(caseName());
    // Two links with different outcomes: planted is a folder link on the way to an entry, so the
    // entry is refused; replaced stands at an entry's own name and gives way to a plain file,
    // because removing a link leaves its target alone.
    QVERIFY(QFile::link(box.outside(), box.dest() + "/planted"));
    QVERIFY(QFile::link(box.outside() + "/victim.txt", box.dest() + "/replaced"));
    QVERIFY(writeFile(box.outside() + "/victim.txt", "original"));

    QVERIFY(writeFile(box.archive(), storedZip({file("replaced", "new content")})));
    ZipExtractor extractor;
    QVERIFY2(extractor.extract(box.archive(), box.dest(), &error), qPrintable(error));
    QVERIFY(!QFileInfo(box.dest() + "/replaced").isSymLink());
    QCOMPARE(readFile(box.dest() + "/replaced"), QByteArray("new content"));
    QCOMPARE(readFile(box.outside() + "/victim.txt"), QByteArray("original"));

    // The first archive is overwritten with one whose entry goes through the folder link.
    // Followed, it would put evil.txt into the outside folder.
    QVERIFY(writeFile(box.archive(), storedZip({file("planted/evil.txt", "x")})));
    QVERIFY(!extractor.extract(box.archive(), box.dest(), &error));
    QVERIFY2(error.contains(QLatin1String("planted/evil.txt")), qPrintable(error));
    QCOMPARE(listTree(box.outside()), QStringList{"victim.txt"});
}

void ZipExtractorTest::linksInsideKept()
{
    SKIP_WITHOUT_LINKS_ON_DISK();
    Sandbox box(caseName());
    QString error;
    // A link's target counts from the folder the link is in: bin/data with "../share/data" is
    // share/data below the target. The entry bin/data/level.dat goes through that link and has to
    // turn up as share/data/level.dat. A hard link's target counts from the top of the archive
    // instead, so lib/copy.so names lib/libgame.so.1 in full.
    QVERIFY2(writeArchive(box.archive("tar"), "tar",
                          {file("lib/libgame.so.1", "elf"), symlink("lib/libgame.so", "libgame.so.1"),
                           directory("share/data/"), symlink("bin/data", "../share/data"),
                           file("bin/data/level.dat", "through the link"), hardlink("lib/copy.so", "lib/libgame.so.1")},
                          &error),
             qPrintable(error));
    // One object runs twice here. Names written in the first run must not count as taken in the
    // second, although a name met twice within a single run is refused.
    ZipExtractor extractor;
    QVERIFY2(extractor.extract(box.archive("tar"), box.dest(), &error), qPrintable(error));
    // A reinstall over the same folder meets its own links again.
    QVERIFY2(extractor.extract(box.archive("tar"), box.dest(), &error), qPrintable(error));
    const QFileInfo so(box.dest() + "/lib/libgame.so");
    QVERIFY(so.isSymLink());
    // QFile::symLinkTarget() gives an absolute path even for a relative link, hence the absolute
    // path on the other side.
    QCOMPARE(QFile::symLinkTarget(so.filePath()), QFileInfo(box.dest() + "/lib/libgame.so.1").absoluteFilePath());
    QCOMPARE(readFile(so.filePath()), QByteArray("elf"));
    QCOMPARE(readFile(box.dest() + "/share/data/level.dat"), QByteArray("through the link"));
    QCOMPARE(readFile(box.dest() + "/lib/copy.so"), QByteArray("elf"));
    QCOMPARE(box.outsideDest(), QStringList({"archive.tar", "out", "out/side", "outside"}));
    QCOMPARE(box.escapingLinks(), QStringList{});
}

void ZipExtractorTest::otherFormats_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QStringList>("command");

    // %A becomes the archive path. The archivers run inside the source folder with "." as their
    // input, so entry names may begin with "./" and there may be an entry for the folder itself;
    // the extractor has to take both.
    QTest::newRow("zip deflated") << "zip" << QStringList{"zip", "-qr", "%A", "."};
    QTest::newRow("7z") << "7z" << QStringList{"bsdtar", "--format", "7zip", "-cf", "%A", "."};
    QTest::newRow("tar.gz") << "tar.gz" << QStringList{"bsdtar", "-czf", "%A", "."};
    QTest::newRow("tar.xz") << "tar.xz" << QStringList{"bsdtar", "-cJf", "%A", "."};
}

void ZipExtractorTest::otherFormats()
{
    QString error;
    QFETCH(QString, suffix);
    QFETCH(QStringList, command);

    const QString program = QStandardPaths::findExecutable(command.first());
    if (program.isEmpty())
        QSKIP("archiver not installed (scripts/deps.sh test)");

    Sandbox box(caseName());
    const QString source = box.root + "/source";
    QByteArray big(300000, Qt::Uninitialized);
    // The bytes run through a cycle of 251, and each block of 4096 is mixed with its own number, 0
    // to 73. A block that is lost, doubled or out of place therefore shows in the comparison.
    for (int i = 0; i < big.size(); ++i)
        big[i] = char((i % 251) ^ (i / 4096));
    QVERIFY(writeFile(source + "/game.bin", big));
    QVERIFY(writeFile(source + "/assets/textures/stone.png", QByteArray(5000, 's')));
    QVERIFY(writeFile(source + "/assets/readme.txt", "read me"));

    const QString archive = box.archive(suffix);
    QStringList args = command.mid(1);
    args.replaceInStrings(QStringLiteral("%A"), archive);
    QVERIFY(run(program, args, source));

    ZipExtractor extractor;
    QSignalSpy progress(&extractor, &ZipExtractor::progress);
    QVERIFY2(extractor.extract(archive, box.dest(), &error), qPrintable(error));
    QCOMPARE(readFile(box.dest() + "/game.bin"), big);
    QCOMPARE(readFile(box.dest() + "/assets/textures/stone.png"), QByteArray(5000, 's'));
    QCOMPARE(readFile(box.dest() + "/assets/readme.txt"), QByteArray("read me"));
    // Only the first and last values are fixed, because the number of entries depends on the
    // archiver, which may add some for folders.
    QCOMPARE(progressValues(progress).first(), 5);
    QCOMPARE(progressValues(progress).last(), 100);
}

// The new text is shorter than the old one, so a write that did not cut the file first would leave
// the tail of the old settings behind.
void ZipExtractorTest::existingFileOverwritten()
{
    QString error;
    Sandbox box(caseName());
    QVERIFY(writeFile(box.dest() + "/config.ini", "old settings that are much longer than the new ones"));
    QVERIFY(writeFile(box.archive(), storedZip({file("config.ini", "new")})));
    ZipExtractor extractor;
    QVERIFY2(extractor.extract(box.archive(), box.dest(), &error), qPrintable(error));
    QCOMPARE(readFile(box.dest() + "/config.ini"), QByteArray("new"));
}

namespace {

// Permission bits as the file system reports them, set-id and sticky included.
int modeOnDisk(const QString &path)
{
    // Qt's permission flags have no set-id or sticky bits, so the stat program is asked instead.
    // Its %a prints the mode in octal, which is why the text is read with base 8.
    QProcess stat;
    stat.start(QStringLiteral("stat"), {QStringLiteral("-c"), QStringLiteral("%a"), path});
    // -1 is not a valid mode, so when stat fails the comparison in the test fails too instead of
    // passing by accident.
    if (!stat.waitForFinished(30000) || stat.exitCode() != 0)
        return -1;
    bool ok = false;
    const int mode = QString::fromLatin1(stat.readAllStandardOutput()).trimmed().toInt(&ok, 8);
    return ok ? mode : -1;
}

// The umask() call can read the mask only by setting a new one. A child shell inherits the mask of
// the test process and prints it in octal, so the test's own mask stays as it is.
int currentUmask()
{
    QProcess sh;
    sh.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("umask")});
    if (!sh.waitForFinished(30000) || sh.exitCode() != 0)
        return -1;
    bool ok = false;
    const int mask = QString::fromLatin1(sh.readAllStandardOutput()).trimmed().toInt(&ok, 8);
    return ok ? mask : -1;
}

} // namespace

void ZipExtractorTest::permissionsKept_data()
{
    QTest::addColumn<QString>("format");
    // Octal, as for chmod; -1 stands for an entry without a mode.
    QTest::addColumn<int>("entryMode");
    QTest::addColumn<int>("expected");

    // Expected modes are before the umask, which the test applies below.
    QTest::newRow("tar, executable") << "tar" << 0755 << 0755;
    QTest::newRow("zip, executable") << "zip" << 0755 << 0755;
    QTest::newRow("7z, owner only") << "7zip" << 0700 << 0700;
    QTest::newRow("tar.gz, read-only data") << "tar.gz" << 0444 << 0444;
    // 07755 is 0755 with the set-user-id, set-group-id and sticky bits (07000) on top. Those three
    // have to go whatever the umask is, while the executable bits stay.
    QTest::newRow("tar, set-id and sticky dropped") << "tar" << 07755 << 0755;
    // The umask alone narrows this one: with a mask of 022 the file ends up as 0755.
    QTest::newRow("zip, writable for all") << "zip" << 0777 << 0777;
    // A ZIP from a DOS or Windows packer carries no mode.
    QTest::newRow("stored zip without mode") << "stored" << -1 << 0666;
}

void ZipExtractorTest::permissionsKept()
{
    QFETCH(QString, format);
    QFETCH(int, entryMode);
    QFETCH(int, expected);
#ifdef Q_OS_WIN
    QSKIP("POSIX permission bits and the umask; Windows files carry neither");
#endif

    const int umask = currentUmask();
    // The next check moves the mask's read bits onto its execute bits to compare the two. 027
    // gives 004 >> 2 = 001 against 001 and the case runs; 023 gives 0 against 001 and the case is
    // skipped.
    QVERIFY(umask >= 0);
    // Execute bits are given where the umask lets reading through; a mask
    // that treats the two differently is not what this case is about.
    if (((umask & 0444) >> 2) != (umask & 0111))
        QSKIP("umask masks read and execute differently");

    Sandbox box(caseName());
    // A shell script with a #! line, so that the last step can start the unpacked file directly.
    Entry program = file("bin/start.sh", "#!/bin/sh\nexit 0\n");
    program.mode = entryMode;
    const QString archive = box.archive(format == QLatin1String("stored") ? QStringLiteral("zip") : format);
    QString error;
    if (format == QLatin1String("stored")) {
        QVERIFY(writeFile(archive, storedZip({program})));
    } else {
        QVERIFY2(writeArchive(archive, format, {program}, &error), qPrintable(error));
    }

    ZipExtractor extractor;
    QVERIFY2(extractor.extract(archive, box.dest(), &error), qPrintable(error));
    const QString path = box.dest() + "/bin/start.sh";
    // With a mask of 022, 0755 stays 0755 and 0666 becomes 0644. The modes are compared as octal
    // text so that a failure prints them in readable form.
    const int want = expected & ~umask & 0777;
    QCOMPARE(QString::number(modeOnDisk(path), 8), QString::number(want, 8));
    // The test owns the file it unpacked, so the owner's execute bit decides whether it can be
    // started. Rows such as 0444 and 0666 end here.
    if (want & 0100) {
        // The point of it all: the program starts straight from the folder.
        QProcess p;
        p.start(path, {});
        QVERIFY2(p.waitForFinished(30000), qPrintable(p.errorString()));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
    }
}

void ZipExtractorTest::legacyNamesKeptApart_data()
{
    QTest::addColumn<QList<QByteArray>>("rawNames");
    QTest::addColumn<QStringList>("expected");

    // Before, both came out as "????.txt" and the second replaced the first.
    QTest::newRow("GBK") << QList<QByteArray>{"\xd6\xd0\xce\xc4.txt", "\xb2\xe2\xca\xd4.txt"}
                         << QStringList{QString::fromUtf8("中文.txt"), QString::fromUtf8("测试.txt")};
    QTest::newRow("GBK in folders") << QList<QByteArray>{"\xd3\xce\xcf\xb7/\xb4\xe6\xb5\xb5.dat", "\xd3\xce\xcf\xb7/a.txt"}
                                    << QStringList{QString::fromUtf8("游戏/存档.dat"), QString::fromUtf8("游戏/a.txt")};
    // "Caf\x82." is no GBK (0x82 is followed by '.'), so the whole archive
    // is read as DOS names, also "\x8erger" that alone would pass for GBK.
    QTest::newRow("CP437") << QList<QByteArray>{"Caf\x82.txt", "\x8erger.txt"}
                           << QStringList{QString::fromUtf8("Café.txt"), QString::fromUtf8("Ärger.txt")};
    // C9 CD could be a GBK pair, but BB is followed by '.', which cannot be a second byte in GBK.
    // The names are therefore read as code page 437, where these bytes draw box corners and lines.
    QTest::newRow("CP437 box drawing") << QList<QByteArray>{"\xc9\xcd\xbb.txt", "\xc8\xcd\xbc.txt"}
                                       << QStringList{QString::fromUtf8("╔═╗.txt"), QString::fromUtf8("╚═╝.txt")};
}

void ZipExtractorTest::legacyNamesKeptApart()
{
    QString error;
    QFETCH(QList<QByteArray>, rawNames);
    QFETCH(QStringList, expected);

    Sandbox box(caseName());
    QList<Entry> entries;
    // The content carries the entry's index, so the last loop can tell that a name holds the bytes
    // of its own entry and not those of a neighbour.
    for (int i = 0; i < rawNames.size(); ++i)
        entries << file(rawNames.at(i), "content " + QByteArray::number(i));
    QVERIFY(writeFile(box.archive(), storedZip(entries)));

    ZipExtractor extractor;
    QVERIFY2(extractor.extract(box.archive(), box.dest(), &error), qPrintable(error));
    // Folders are left out of this list, because the table names files only.
    QStringList files;
    for (const QString &p : listTree(box.dest())) {
        if (QFileInfo(box.dest() + QLatin1Char('/') + p).isFile())
            files << p;
    }
    // The order of the table is needed again below, where position i gives the expected content,
    // so a copy is sorted instead.
    QStringList sortedExpected = expected;
    sortedExpected.sort();
    QCOMPARE(files, sortedExpected);
    for (int i = 0; i < expected.size(); ++i)
        QCOMPARE(readFile(box.dest() + QLatin1Char('/') + expected.at(i)), "content " + QByteArray::number(i));
}

void ZipExtractorTest::collidingEntriesRefused_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QList<Entry>>("entries");
    QTest::addColumn<QString>("named");

    QTest::newRow("same name twice") << "stored" << QList<Entry>{file("a.txt", "first"), file("a.txt", "second")}
                                     << "a.txt";
    // An unrelated entry stands between the two, so comparing a name with the previous one alone
    // would not be enough.
    QTest::newRow("same name in a folder") << "stored"
                                           << QList<Entry>{file("d/x.bin", "1"), file("e.txt", "2"), file("d/x.bin", "3")}
                                           << "d/x.bin";
    // alias leads to data, so alias/f.txt and data/f.txt are one file under two names. Comparing
    // the names as text would miss that.
    QTest::newRow("through a link onto a written file")
        << "tar" << QList<Entry>{file("data/f.txt", "real"), symlink("alias", "data"), file("alias/f.txt", "shadow")}
        << "alias/f.txt";
    // The link stays inside the folder and is no way out; it is refused for taking the place of a
    // file that this same run wrote.
    QTest::newRow("link over a written file") << "tar" << QList<Entry>{file("run.sh", "x"), symlink("run.sh", "other")}
                                              << "run.sh";
    QTest::newRow("hard link over a written file")
        << "tar" << QList<Entry>{file("a", "a"), file("b", "b"), hardlink("b", "a")} << "b";
    // The file that was there before is overwritten first, then put back.
    QTest::newRow("after replacing a kept file")
        << "stored" << QList<Entry>{file("saves/slot1.sav", "blank"), file("a", "1"), file("a", "2")} << "a";
}

void ZipExtractorTest::collidingEntriesRefused()
{
    QFETCH(QString, format);
    QFETCH(QList<Entry>, entries);
    QFETCH(QString, named);
    if (QByteArray(QTest::currentDataTag()) == "through a link onto a written file")
        SKIP_WITHOUT_LINKS_ON_DISK();

    Sandbox box(caseName());
    // Left from before: neither part of the archive nor to be touched.
    QVERIFY(writeFile(box.dest() + "/saves/slot1.sav", "my progress"));
    const QString archive = box.archive(format == QLatin1String("stored") ? QStringLiteral("zip") : format);
    QString error;
    if (format == QLatin1String("stored")) {
        QVERIFY(writeFile(archive, storedZip(entries)));
    } else {
        QVERIFY2(writeArchive(archive, format, entries, &error), qPrintable(error));
    }

    ZipExtractor extractor;
    QVERIFY(!extractor.extract(archive, box.dest(), &error));
    // The entry named is the later one of the pair, at which the clash is noticed.
    QCOMPARE(error, QStringLiteral("Two entries of the archive write the same file: ") + named);
    // Folders made for the archive, such as d and data, have to go along with its files, so that
    // just the state from before remains.
    QCOMPARE(listTree(box.dest()), QStringList({"saves", "saves/slot1.sav"}));
    QCOMPARE(readFile(box.dest() + "/saves/slot1.sav"), QByteArray("my progress"));
}

void ZipExtractorTest::repointedLinksRefused_data()
{
    QTest::addColumn<QList<Entry>>("earlier");
    // The last entry of each row turns an earlier link outwards. In the row with t/u/p/../.. the
    // path reads as t while t/u/p does not exist; once p leads to the target folder, the same path
    // ends two levels above it.
    QTest::addColumn<QList<Entry>>("entries");

    // Each link looks harmless when it is made; only a later entry turns an
    // earlier one into a way out of the folder.
    QTest::newRow("b re-pointed under a") << QList<Entry>{}
                                          << QList<Entry>{directory("t/sub/"), symlink("b", "t/sub"), symlink("a", "b/.."),
                                                          symlink("b", ".")};
    // While b leads to t/sub, the path m/.. is t. When b becomes ".", m leads to the target folder
    // and a to its parent, though neither a nor m was touched.
    QTest::newRow("through a second link") << QList<Entry>{}
                                           << QList<Entry>{directory("t/sub/"), symlink("b", "t/sub"), symlink("m", "b"),
                                                           symlink("a", "m/.."), symlink("b", ".")};
    // b comes from an earlier installation into the same folder, so the
    // archive may replace it; a must still not end up leading out.
    QTest::newRow("b left by an earlier install") << QList<Entry>{directory("t/sub/"), symlink("b", "t/sub")}
                                                  << QList<Entry>{symlink("a", "b/.."), symlink("b", ".")};
    // Nothing is replaced here: a link made later, deep down, sits on the
    // path of an earlier one that climbs two levels.
    QTest::newRow("two levels up through a new link")
        << QList<Entry>{}
        << QList<Entry>{directory("t/u/"), symlink("x", "t/u/p/../.."), file("t/u/keep.txt", "k"), symlink("t/u/p", "../..")};
    // sub is missing when x is made, so sub/../side reads as side inside the folder. Once sub is
    // the folder itself, x leads to out/side. The file between the two links has to be taken back
    // as well.
    QTest::newRow("sibling link made later") << QList<Entry>{}
                                             << QList<Entry>{symlink("x", "sub/../side"), file("f.txt", "f"), symlink("sub", ".")};
}

void ZipExtractorTest::repointedLinksRefused()
{
    SKIP_WITHOUT_LINKS_ON_DISK();
    QFETCH(QList<Entry>, earlier);
    QFETCH(QList<Entry>, entries);

    Sandbox box(caseName());
    QVERIFY(writeFile(box.outside() + "/secret.txt", "secret"));
    QString error;
    ZipExtractor extractor;
    if (!earlier.isEmpty()) {
        QVERIFY2(writeArchive(box.root + "/earlier.tar", "tar", earlier, &error), qPrintable(error));
        QVERIFY2(extractor.extract(box.root + "/earlier.tar", box.dest(), &error), qPrintable(error));
    }
    QVERIFY2(writeArchive(box.archive("tar"), "tar", entries, &error), qPrintable(error));

    // Both listings are taken after the earlier install, so its folders and links count as state
    // to be restored.
    const QStringList before = box.outsideDest();
    const QStringList destBefore = listTree(box.dest());
    QVERIFY(!extractor.extract(box.archive("tar"), box.dest(), &error));
    // Either refusal will do. In the first two rows the second b both repeats a name of the
    // archive and turns another link outwards, and the test leaves open which of the two is
    // noticed first.
    QVERIFY2(error.startsWith(QLatin1String("Refused link leading outside the target folder: "))
                 || error.startsWith(QLatin1String("Two entries of the archive write the same file: ")),
             qPrintable(error));
    QCOMPARE(box.escapingLinks(), QStringList{});
    // Also the link of the earlier install that the archive replaced is back.
    QCOMPARE(listTree(box.dest()), destBefore);
    QCOMPARE(box.outsideDest(), before);
    QCOMPARE(readFile(box.outside() + "/secret.txt"), QByteArray("secret"));
}

void ZipExtractorTest::bombStopped_data()
{
    QTest::addColumn<QList<Entry>>("entries");
    QTest::addColumn<QString>("errorPattern");
    // Only cases about the free space need the small volume; the others run
    // on any disk, root or not.
    QTest::addColumn<bool>("needsSmallVolume");

    // The sizes depend on the archive and the volume, so the pattern fixes only their form, one
    // number with a fraction and a unit each. The anchors make sure that nothing else is in the
    // message.
    const QString noSpace = QStringLiteral("^Not enough disk space: the archive needs (\\d+\\.\\d+ [KMG]iB), "
                                           "(\\d+\\.\\d+ [KMG]iB) is free$");
    // Each blob holds 4096 bytes but declares 1 << 30, so the ten together claim 10 GiB while
    // their real data is 40 KiB. The declared sizes alone have to be enough for the refusal.
    QList<Entry> tenGigabytes;
    for (int i = 0; i < 10; ++i) {
        Entry e = file("blob" + QByteArray::number(i) + ".bin", QByteArray(4096, '\0'));
        e.deflate = true;
        e.declaredSize = qint64(1) << 30;
        tenGigabytes << e;
    }
    QTest::newRow("ten declared gigabytes") << tenGigabytes << noSpace << true;

    // Declares a kilobyte and inflates to 64 MiB.
    Entry liar = file("liar.bin", QByteArray(64 << 20, '\0'));
    // Zeros deflate to very little, so the archive stays small. A check of declared sizes sees
    // 1024 bytes, the 1.0 KiB of the message, and has no reason to refuse; the excess shows only
    // when the bytes are counted as they come out.
    liar.deflate = true;
    liar.declaredSize = 1024;
    QTest::newRow("entry larger than declared") << QList<Entry>{file("readme.txt", "hello"), liar}
                                                << "^Entry liar\\.bin holds more data than the archive declares \\(1\\.0 KiB\\)$"
                                                << false;

    // A byte each, but every file takes a whole block of the volume.
    QList<Entry> tiny;
    // With blocks of 4096 bytes, 5000 files take 5000 * 4096 = 20,480,000 bytes, more than the
    // 16,777,216 of the 16 MiB volume, although the data adds up to just 5000 bytes.
    for (int i = 0; i < 5000; ++i)
        tiny << file("many/" + QByteArray::number(i), "x");
    QTest::newRow("five thousand one-byte files") << tiny << noSpace << true;
}

void ZipExtractorTest::bombStopped()
{
    QString error;
    QFETCH(QList<Entry>, entries);
    QFETCH(QString, errorPattern);
    QFETCH(bool, needsSmallVolume);

    if (needsSmallVolume && !runsAsRoot())
        QSKIP("mounting a small volume needs root");
    Sandbox box(caseName());
    QVERIFY(writeFile(box.archive(), storedZip(entries)));
    entries.clear();

    // A pointer, because the volume is mounted only for root. Without root the same path becomes a
    // plain folder, and the steps after it are the same for both.
    std::unique_ptr<ScratchVolume> small;
    if (runsAsRoot()) {
        small = std::make_unique<ScratchVolume>(box.root + "/volume", 16 << 20);
        QVERIFY2(small->isMounted(), "mount -t tmpfs failed");
    } else {
        QVERIFY(QDir().mkpath(box.root + "/volume"));
    }
    const QString volumePath = box.root + "/volume";
    // Game does not exist yet. If a refused run makes it, the run also has to remove it, since the
    // listing of the volume must come out empty.
    const QString dest = volumePath + "/Game";

    ZipExtractor extractor;
    QVERIFY(!extractor.extract(box.archive(), dest, &error));
    const QRegularExpressionMatch match = QRegularExpression(errorPattern).match(error);
    QVERIFY2(match.hasMatch(), qPrintable(error));
    QCOMPARE(listTree(volumePath), QStringList{});

    // The same volume still takes a game that fits.
    const QString fitting = box.root + "/fits.zip";
    // 4 MiB and a small file fit into 16 MiB. The same extractor object is used again, so a
    // refusal must not stick to it the way a cancel does.
    QVERIFY(writeFile(fitting, storedZip({file("bin/game", QByteArray(4 << 20, 'g')), file("data.pak", "pak")})));
    QVERIFY2(extractor.extract(fitting, dest, &error), qPrintable(error));
    QCOMPARE(QFileInfo(dest + "/bin/game").size(), qint64(4 << 20));
}

void ZipExtractorTest::spaceTakenWhileExtracting()
{
    QString error;
    if (!runsAsRoot())
        QSKIP("mounting a small volume needs root");
    Sandbox box(caseName());
    // Empty files need no room of their own, so the check before extracting
    // passes and only the look at the free space every so many entries can
    // see the volume filling up.
    QList<Entry> entries;
    // The volume fills up at the tenth entry; the 590 after it leave room for a later look at the
    // free space before the archive ends.
    for (int i = 0; i < 600; ++i)
        entries << file("saves/" + QByteArray::number(i) + ".sav", QByteArray());
    QVERIFY(writeFile(box.archive(), storedZip(entries)));

    ScratchVolume volume(box.root + "/volume", 16 << 20);
    QVERIFY2(volume.isMounted(), "mount -t tmpfs failed");
    const QString dest = volume.path() + "/Game";
    const QString filler = volume.path() + "/other-program.dat";

    ZipExtractor extractor;
    // Another program takes all but half a megabyte while the extraction runs.
    connect(&extractor, &ZipExtractor::detailProgress, &extractor, [&](const QString &line) {
        // The direct connection runs this inside extract(), so the volume is full before the
        // extraction goes on. The slash in the prefix makes it fire for entry 10 alone and not for
        // entries 100 to 109.
        if (!line.startsWith(QLatin1String("Extracting 10/")))
            return;
        // The free space is read at this moment, so what has been unpacked so far is already
        // counted. On a 16 MiB volume the difference fits easily into an int.
        QStorageInfo info(volume.path());
        QFile f(filler);
        if (f.open(QIODevice::WriteOnly))
            f.write(QByteArray(int(info.bytesAvailable() - (512 << 10)), 'f'));
    }, Qt::DirectConnection);

    QVERIFY(!extractor.extract(box.archive(), dest, &error));
    QVERIFY2(error.startsWith(QLatin1String("Not enough disk space: the archive needs ")),
             qPrintable(error));
    // The filler belongs to someone else, so undoing the extraction has to leave it and take away
    // only Game.
    QVERIFY(QFileInfo::exists(filler));
    QCOMPARE(listTree(volume.path()), QStringList{"other-program.dat"});
}

void ZipExtractorTest::cancelStopsAtTheNextBlock()
{
    Sandbox box(caseName());
    QString error;
    // first.bin is complete when the cancel comes and big.bin has just begun, so there may be a
    // finished and an unfinished file to remove. never.bin would come only after the cancel.
    QVERIFY2(writeArchive(box.archive("tar"), "tar",
                          {file("first.bin", QByteArray(1 << 20, 'a')), file("big.bin", QByteArray(48 << 20, 'b')),
                           file("never.bin", "c")},
                          &error),
             qPrintable(error));
    // Not box.dest(), which the sandbox has already made: this folder is for the extractor to make
    // and to remove again.
    const QString dest = box.root + "/out/fresh";

    ZipExtractor extractor;
    // Cancelled as the big entry starts: the first place that can see it is
    // the check between that entry's blocks.
    connect(&extractor, &ZipExtractor::detailProgress, &extractor, [&extractor](const QString &line) {
        // Called on the extracting thread from inside extract(), which still has to notice the
        // request by itself and return.
        if (line.endsWith(QLatin1String("big.bin")))
            extractor.cancel();
    }, Qt::DirectConnection);
    QSignalSpy progress(&extractor, &ZipExtractor::progress);
    QVERIFY(!extractor.extract(box.archive("tar"), dest, &error));
    QCOMPARE(error, QStringLiteral("Extraction cancelled"));
    // 100 stands for a finished extraction, so a listener must not receive it from a cancelled
    // one.
    QVERIFY(!progressValues(progress).contains(100));
    // The folder was this extraction's own, so it goes as well.
    QVERIFY(!QFileInfo::exists(dest));
    QCOMPARE(box.outsideDest(), QStringList({"archive.tar", "out", "out/side", "outside"}));

    // A cancelled extractor stays cancelled and writes nothing.
    QVERIFY(extractor.isCancelled());
    // Cancelling is final for the object, so another attempt needs a new ZipExtractor. The folder
    // must not even be made this time.
    QVERIFY(!extractor.extract(box.archive("tar"), dest, &error));
    QVERIFY(!QFileInfo::exists(dest));
}

void ZipExtractorTest::deepChains_data()
{
    QTest::addColumn<int>("depth");
    // With directory entries each level is an entry of its own that finds its parent already made;
    // without them a single file entry brings the whole chain with it.
    QTest::addColumn<bool>("directoryEntries");
    QTest::addColumn<bool>("fits");

#ifdef Q_OS_WIN
    // Past the 260 characters of a plain Windows path, which the long form
    // (\\?\) lifts to 32,767. Wine looks a path up one folder at a time, so
    // the POSIX depths take it minutes, and a chain too long for Windows
    // would take it hours.
    QTest::newRow("200 levels, file entry only") << 200 << false << true;
    // 200 levels of "a/" are 400 characters, which is past the 260 even before the target path is
    // added.
    QTest::newRow("200 levels, a directory entry per level") << 200 << true << true;
#else
    // 1500 levels of "a/" are 3000 characters, below the 4096 bytes that Linux takes for a path
    // with room left for the target folder. The 3000 levels further down make 6000 and go over it.
    QTest::newRow("1500 levels, file entry only") << 1500 << false << true;
    QTest::newRow("1500 levels, a directory entry per level") << 1500 << true << true;
    // Longer than the system takes for a path: a clean failure, and every
    // folder made on the way is taken back.
    QTest::newRow("3000 levels") << 3000 << false << false;
#endif
}

// One entry nested deep: each level is made and checked once, and a chain
// that cannot be made leaves nothing behind.
void ZipExtractorTest::deepChains()
{
    QFETCH(int, depth);
    QFETCH(bool, directoryEntries);
    QFETCH(bool, fits);

    Sandbox box(caseName());
    QList<Entry> entries;
    QByteArray path;
    for (int level = 0; level < depth; ++level) {
        // The path keeps growing, so the directory entries come as a/, a/a/ and so on, each parent
        // before its child.
        path += "a/";
        if (directoryEntries)
            entries << directory(path);
    }
    entries << file(path + "deep.txt", "at the bottom");
    QString error;
    QVERIFY2(writeArchive(box.archive("tar"), "tar", entries, &error), qPrintable(error));
    const QString dest = box.root + "/out/fresh";

    ZipExtractor extractor;
    const bool ok = extractor.extract(box.archive("tar"), dest, &error);
    QCOMPARE(ok, fits);
    if (fits) {
        QCOMPARE(readFile(dest + QLatin1Char('/') + QString::fromLatin1(path) + "deep.txt"), QByteArray("at the bottom"));
        return;
    }
    // The message may hold a path of thousands of characters, so only its first 200 are printed.
    QVERIFY2(error.startsWith(QLatin1String("Cannot create folder: ")), qPrintable(error.left(200)));
    // The target folder was new as well, so not even the top of the unfinished chain may be left.
    QVERIFY(!QFileInfo::exists(dest));
}

void ZipExtractorTest::onlyListedFilesReplaced_data()
{
    QTest::addColumn<QStringList>("replaceable");
    // This overrides the list: the first row lists nothing and still succeeds, while the last one
    // differs from it only here and is refused.
    QTest::addColumn<bool>("any");
    QTest::addColumn<bool>("succeeds");

    QTest::newRow("any file may be replaced") << QStringList{} << true << true;
    QTest::newRow("both files listed") << QStringList{"game.dat", "sub/config.ini"} << false << true;
    QTest::newRow("one of them not listed") << QStringList{"game.dat"} << false << false;
    QTest::newRow("nothing listed") << QStringList{} << false << false;
}

// Files that were there before are replaced only where the caller allows it;
// a refusal takes back what was written and leaves every old file as it was.
void ZipExtractorTest::onlyListedFilesReplaced()
{
    QString error;
    QFETCH(QStringList, replaceable);
    QFETCH(bool, any);
    QFETCH(bool, succeeds);

    Sandbox box(caseName());
    QVERIFY(writeFile(box.dest() + "/game.dat", "old game data"));
    QVERIFY(QDir().mkpath(box.dest() + "/sub"));
    QVERIFY(writeFile(box.dest() + "/sub/config.ini", "old config"));
    QVERIFY(writeFile(box.dest() + "/save.dat", "the player's save"));
    // The order of the entries matters. With only game.dat listed, new.txt and game.dat come
    // before sub/config.ini is refused, so both a new file and a replaced one may have to be
    // undone.
    QVERIFY(writeFile(box.archive(), storedZip({file("new.txt", "new"), file("game.dat", "new game data"),
                                                file("sub/config.ini", "new config")})));

    ZipExtractor extractor;
    // The names are relative to the target folder and use forward slashes, as in the archive.
    extractor.setReplaceable(QSet<QString>(replaceable.cbegin(), replaceable.cend()), any);
    QCOMPARE(extractor.extract(box.archive(), box.dest(), &error), succeeds);
    // save.dat is not in the archive, so it has to come through both outcomes unchanged.
    QCOMPARE(readFile(box.dest() + "/save.dat"), QByteArray("the player's save"));
    if (succeeds) {
        QCOMPARE(readFile(box.dest() + "/game.dat"), QByteArray("new game data"));
        QCOMPARE(readFile(box.dest() + "/sub/config.ini"), QByteArray("new config"));
        // New and replaced files are both reported, in the order of the archive; the comparison
        // would fail on any other order.
        QCOMPARE(extractor.writtenFiles(), QStringList({"new.txt", "game.dat", "sub/config.ini"}));
        return;
    }
    QVERIFY2(error.startsWith(QLatin1String("Refused to replace ")), qPrintable(error));
    QCOMPARE(readFile(box.dest() + "/game.dat"), QByteArray("old game data"));
    QCOMPARE(readFile(box.dest() + "/sub/config.ini"), QByteArray("old config"));
    // new.txt has to be gone, and no leftover from setting an old file aside may show up beside
    // the originals.
    QCOMPARE(listTree(box.dest()), QStringList({"game.dat", "save.dat", "sub", "sub/config.ini"}));
}

// Where the volume tells case apart both names are files of their own; where
// it does not (Windows, a FAT stick, a case-folding folder) they would be one
// file, and the extraction stops instead of losing one of them.
void ZipExtractorTest::namesDifferingInCase()
{
    QString error;
    Sandbox box(caseName());
    QVERIFY(writeFile(box.archive(), storedZip({file("Readme.txt", "upper"), file("README.TXT", "shouting")})));
    // The folder is asked and not the platform, because the handling of case belongs to the volume
    // or even to the single folder. The answer decides which of the two outcomes below is the
    // right one.
    const bool folds = PathGuard::isCaseInsensitiveFolder(box.dest());
    // The probe cleans up after itself.
    QCOMPARE(listTree(box.dest()), QStringList());

    ZipExtractor extractor;
    const bool ok = extractor.extract(box.archive(), box.dest(), &error);
    if (folds) {
        QVERIFY(!ok);
        // README.TXT is the second entry, the one that would have overwritten Readme.txt.
        QCOMPARE(error, QStringLiteral("Two entries of the archive write the same file: README.TXT"));
        QCOMPARE(listTree(box.dest()), QStringList());
        return;
    }
    QVERIFY2(ok, qPrintable(error));
    // The two contents differ, so if the names had ended up as one file, one of these comparisons
    // would fail.
    QCOMPARE(readFile(box.dest() + "/Readme.txt"), QByteArray("upper"));
    QCOMPARE(readFile(box.dest() + "/README.TXT"), QByteArray("shouting"));
}

// The class with Q_OBJECT is declared in a .cpp file, so the code that moc generates for it has to
// be included after this line.
ORVANE_TEST_MAIN(ZipExtractorTest)
#include "tst_zipextractor.moc"
