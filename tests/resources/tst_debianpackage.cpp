// What a Debian user gets: the files `cmake --install` puts in place, checked
// by the validators the desktop uses, and the package `cpack -G DEB` builds,
// listed and checked by lintian. Each tool's check is skipped when the tool
// is not installed (scripts/deps.sh test installs them all). As root with
// debootstrap, the package is also installed into a fresh minimal Debian and
// used there (scripts/fresh-system-test.sh).
#include "nginxserver.h"
#include "programrun.h"
#include "testfiles.h"
#include "testprofile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QXmlStreamReader>

#include <unistd.h>

namespace {

using Run = ProgramRun::Result;

// Tools speak plain English UTF-8 here, whatever the machine's locale.
Run run(const QString &program, const QStringList &args, int timeoutMs = 120000)
{
    // LC_ALL outranks LANG and the other locale variables, so setting it alone is enough. Checks
    // that search the output for words such as "error:" depend on this.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    return ProgramRun::run(program, args, timeoutMs, env);
}

// Both paths are relative to the install prefix; installed() puts the prefix in front.
const QString metainfoPath = QStringLiteral("share/metainfo/org.orvane.Orvane.metainfo.xml");
const QString desktopPath = QStringLiteral("share/applications/orvane.desktop");

} // namespace

// The tests draw on two products of the same build. initTestCase() installs the files below
// m_prefix, and package() builds the .deb when a test first asks for it. A test that needs the
// package has to go through package(), since m_deb is empty until then.
class DebianPackageTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void desktopEntryValidates();
    void metainfoValidates();
    void metainfoMatchesTheInstall();
    void iconsRenderedAtTheirSize_data();
    void iconsRenderedAtTheirSize();
    void manPagesRenderWithoutWarnings_data();
    void manPagesRenderWithoutWarnings();
    void manPageAndCompletionKnowEveryOption();

    void installedProgramCarriesItsTranslation();
    void packageHoldsTheFiles();
    void lintianReportsNoError();
    void worksOnAFreshSystem();

private:
    // Takes a path without a leading slash, such as bin/orvane-get.
    QString installed(const QString &relative) const { return m_prefix + QLatin1Char('/') + relative; }
    // Builds the package once, for the tests that need it.
    QString package();

    QString m_buildDir;
    QString m_prefix;
    // At most one of m_deb and m_packageError is filled. Both empty means that the build has not
    // been tried yet.
    QString m_deb;
    QString m_packageError;
};

// Runs once before the tests. If a check fails here, Qt Test runs none of them, so they can rely
// on the installed tree.
void DebianPackageTest::initTestCase()
{
    m_buildDir = qEnvironmentVariable("ORVANE_BINARY_DIR");
    // package() hands this file to cpack later. Checking it now gives an early failure when the
    // environment variable is unset or points at a folder that was not configured.
    QVERIFY(QFileInfo::exists(m_buildDir + QStringLiteral("/CPackConfig.cmake")));
    m_prefix = TestProfile::freshDir(QStringLiteral("prefix"));
    // The explicit prefix overrides the configured one, so nothing is written to the system's own
    // folders.
    const Run install = run(QStringLiteral(ORVANE_CMAKE_COMMAND),
                            {QStringLiteral("--install"), m_buildDir, QStringLiteral("--prefix"), m_prefix});
    QVERIFY2(install.exitCode == 0, qPrintable(install.all()));
}

void DebianPackageTest::desktopEntryValidates()
{
    const QString validator = TestFiles::findProgram(QStringLiteral("desktop-file-validate"));
    if (validator.isEmpty())
        QSKIP("desktop-file-validate (desktop-file-utils) is not installed");
    const Run r = run(validator, {installed(desktopPath)});
    // The exit status is only half of the check: the text is searched too, so a warning fails the
    // test even if the tool returns 0.
    QVERIFY2(r.exitCode == 0, qPrintable(r.all()));
    // Hints are advice; a warning or an error is a broken entry.
    QVERIFY2(!r.all().contains(QLatin1String("error:")) && !r.all().contains(QLatin1String("warning:")), qPrintable(r.all()));
}

void DebianPackageTest::metainfoValidates()
{
    // The --no-net option below keeps the tool from trying the addresses in the file, so the
    // result does not depend on a connection.
    const QString appstreamcli = TestFiles::findProgram(QStringLiteral("appstreamcli"));
    if (appstreamcli.isEmpty())
        QSKIP("appstreamcli (appstream) is not installed");
    // Warnings fail the validation as well (exit status 3).
    const Run r = run(appstreamcli, {QStringLiteral("validate"), QStringLiteral("--no-net"), installed(metainfoPath)});
    QVERIFY2(r.exitCode == 0, qPrintable(r.all()));
}

void DebianPackageTest::metainfoMatchesTheInstall()
{
    // What the software centre links: the desktop entry, the icon, the
    // programs and this version's release must all be the installed ones.
    QFile file(installed(metainfoPath));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    // Filled in one pass over the file, with elements matched by name at any depth. A repeated
    // launchable, icon or project_license overwrites the earlier value, while the lists collect
    // each occurrence.
    QStringList releases, categories, binaries;
    QString launchable, icon, license;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        // The name is a view that is valid only until the reader moves on. readElementText() moves
        // it, so nothing after that call in the same round may look at the name again.
        const auto name = xml.name();
        if (name == QLatin1String("release"))
            releases << xml.attributes().value(QLatin1String("version")).toString();
        else if (name == QLatin1String("launchable"))
            launchable = xml.readElementText();
        else if (name == QLatin1String("icon"))
            icon = xml.readElementText();
        else if (name == QLatin1String("category"))
            categories << xml.readElementText();
        else if (name == QLatin1String("binary"))
            binaries << xml.readElementText();
        else if (name == QLatin1String("project_license"))
            license = xml.readElementText();
    }
    // A parse error also ends the loop above, because atEnd() is then true. Without this check a
    // damaged file would look like one with entries missing. It also catches readElementText()
    // meeting a child element it did not expect.
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QVERIFY2(releases.contains(QStringLiteral(ORVANE_VERSION)),
             qPrintable(QStringLiteral("no release entry for %1: %2").arg(QStringLiteral(ORVANE_VERSION), releases.join(' '))));
    QVERIFY(QFileInfo::exists(installed(QStringLiteral("share/applications/") + launchable)));
    QVERIFY(QFileInfo::exists(installed(QStringLiteral("share/icons/hicolor/scalable/apps/%1.svg").arg(icon))));
    // The comparison includes the order in which the file lists the categories.
    QCOMPARE(categories, (QStringList{QStringLiteral("Game"), QStringLiteral("Network")}));
    QVERIFY(!license.isEmpty());
    // A program may be in either folder: the package puts orvane in games and the command-line
    // tools in bin.
    for (const QString &binary : std::as_const(binaries))
        QVERIFY2(QFileInfo(installed(QStringLiteral("bin/") + binary)).isExecutable()
                     || QFileInfo(installed(QStringLiteral("games/") + binary)).isExecutable(),
                 qPrintable(binary));
    // The loop passes for an empty list, so the count makes sure that all three programs are
    // named.
    QCOMPARE(binaries.size(), 3);
}

void DebianPackageTest::iconsRenderedAtTheirSize_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("48") << 48;
    QTest::newRow("128") << 128;
    QTest::newRow("256") << 256;
}

void DebianPackageTest::iconsRenderedAtTheirSize()
{
    QFETCH(int, size);
    // A desktop scales a wrong-sized bitmap and shows it blurred.
    QImageReader reader(installed(QStringLiteral("share/icons/hicolor/%1x%1/apps/orvane.png").arg(size)));
    // The format comes back empty for a file that is missing or cannot be recognised, so such a
    // file fails here, before anything is decoded.
    QCOMPARE(reader.format(), QByteArray("png"));
    const QImage image = reader.read();
    QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
    // The folder name promises the size, so the 48x48 folder must hold an image of exactly 48 by
    // 48 pixels.
    QCOMPARE(image.size(), QSize(size, size));
    // Rendered from the SVG, not an empty canvas: the rounded corner is
    // transparent, the middle is painted.
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(image.pixel(size / 2, size / 2)), 255);
}

void DebianPackageTest::manPagesRenderWithoutWarnings_data()
{
    QTest::addColumn<QString>("page");
    QTest::newRow("orvane-get") << "share/man/man1/orvane-get.1.gz";
    QTest::newRow("orvane-append-manifest") << "share/man/man1/orvane-append-manifest.1.gz";
    QTest::newRow("orvane") << "share/man/man6/orvane.6.gz";
}

void DebianPackageTest::manPagesRenderWithoutWarnings()
{
    QFETCH(QString, page);
    // The -l option used below makes man read the given file, so a page of the same name already
    // on the system cannot be shown instead. -E fixes the output encoding.
    const QString man = TestFiles::findProgram(QStringLiteral("man"));
    if (man.isEmpty())
        QSKIP("man (man-db) is not installed");
    const Run r = run(man, {QStringLiteral("--warnings"), QStringLiteral("-E"), QStringLiteral("UTF-8"),
                            QStringLiteral("-l"), installed(page)});
    QCOMPARE(r.exitCode, 0);
    // Formatting warnings go to the error stream and need not change the exit status, so an empty
    // error stream is what proves the page clean of them.
    QVERIFY2(r.err.isEmpty(), r.err.constData());
    QVERIFY(r.out.contains("NAME"));
}

void DebianPackageTest::manPageAndCompletionKnowEveryOption()
{
    // Every long option orvane-get accepts is documented in its manual page
    // and offered by its bash completion, and neither names one it lacks.
    const Run help = run(installed(QStringLiteral("bin/orvane-get")), {QStringLiteral("--help")});
    // The program's own help text is the reference; the manual page and the completion are both
    // measured against it.
    QCOMPARE(help.exitCode, 0);
    QSet<QString> accepted;
    // Takes the name behind two dashes, so --output=FILE gives "output". The look-behind rejects
    // dashes that follow a letter, digit, underscore or another dash, which keeps dashes inside a
    // word or a ruled line from counting as options.
    static const QRegularExpression longOption(QStringLiteral("(?<![\\w-])--([a-z][a-z0-9-]+)"));
    for (auto it = longOption.globalMatch(QString::fromUtf8(help.out)); it.hasNext();)
        accepted.insert(it.next().captured(1));
    // Two options known to exist guard against an expression that matches nothing: three empty
    // sets would be equal and the test would pass without checking anything.
    QVERIFY(accepted.contains(QStringLiteral("output")) && accepted.contains(QStringLiteral("restart")));

    // The page is read from the source tree because the installed one is compressed.
    QFile manFile(qEnvironmentVariable("ORVANE_SOURCE_DIR") + QStringLiteral("/resources/orvane-get.1"));
    QVERIFY(manFile.open(QIODevice::ReadOnly));
    // roff writes a dash as "\-".
    const QString manText = QString::fromUtf8(manFile.readAll()).replace(QLatin1String("\\-"), QLatin1String("-"));
    QFile completionFile(installed(QStringLiteral("share/bash-completion/completions/orvane-get")));
    QVERIFY(completionFile.open(QIODevice::ReadOnly));
    const QString completion = QString::fromUtf8(completionFile.readAll());

    // Comparing whole sets catches both directions, an option left out and one that the program
    // does not have. Repeated mentions collapse into one entry.
    for (const QString &text : {manText, completion}) {
        QSet<QString> named;
        for (auto it = longOption.globalMatch(text); it.hasNext();)
            named.insert(it.next().captured(1));
        QVERIFY2(named == accepted, qPrintable(QStringLiteral("accepted: %1\nnamed: %2")
                                                   .arg(QStringList(accepted.values()).join(' '),
                                                        QStringList(named.values()).join(' '))));
    }
}

// Returns the path of the package, or an empty string with the reason in m_packageError, so
// callers check the result before using it. A failure is remembered like a success, and later
// tests report it again without another build.
QString DebianPackageTest::package()
{
    if (!m_deb.isEmpty() || !m_packageError.isEmpty())
        return m_deb;
    const QString out = TestProfile::freshDir(QStringLiteral("package"));
    const Run cpack = run(QStringLiteral(ORVANE_CPACK_COMMAND),
                          {QStringLiteral("--config"), m_buildDir + QStringLiteral("/CPackConfig.cmake"),
                           QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("-B"), out});
    // The file name ends in Debian's name for the machine type, such as amd64, which can differ
    // from what the kernel calls it, so dpkg is asked.
    const Run arch = run(QStringLiteral("dpkg"), {QStringLiteral("--print-architecture")});
    const QString name = QStringLiteral("orvane_%1_%2.deb").arg(QStringLiteral(ORVANE_VERSION), QString::fromUtf8(arch.out.trimmed()));
    // A zero exit status is not enough: a package written under another name counts as a failure
    // as well, because the callers need this exact path.
    if (cpack.exitCode != 0 || !QFileInfo::exists(out + QLatin1Char('/') + name))
        m_packageError = QStringLiteral("cpack did not write %1:\n%2").arg(name, cpack.all());
    else
        m_deb = out + QLatin1Char('/') + name;
    return m_deb;
}

void DebianPackageTest::packageHoldsTheFiles()
{
    // Asked before package() so that a system without Debian's tools skips the test and does not
    // fail in the build.
    if (TestFiles::findProgram(QStringLiteral("dpkg-deb")).isEmpty())
        QSKIP("dpkg-deb is not installed");
    const QString deb = package();
    QVERIFY2(!deb.isEmpty(), qPrintable(m_packageError));

    const Run list = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-c"), deb});
    QCOMPARE(list.exitCode, 0);
    QSet<QString> files;
    for (const QString &line : QString::fromUtf8(list.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // The path is the last column of the listing, found by the last space, so this relies on
        // packaged paths having no spaces.
        const QString path = line.section(QLatin1Char(' '), -1);
        // Everything under /usr, nothing in /usr/local (dpkg's tree is not
        // the administrator's).
        QVERIFY2(path.startsWith(QLatin1String("./usr/")) && !path.startsWith(QLatin1String("./usr/local")), qPrintable(line));
        // The listing starts with the file mode, where a leading d marks a folder. Dropping the
        // first character turns ./usr/bin/orvane-get into /usr/bin/orvane-get, the form used in
        // the list below.
        if (!line.startsWith(QLatin1Char('d')))
            files.insert(path.mid(1));
    }
    // Each of these must be in the package. Further files under /usr are not an error here.
    const QStringList expected{
        "/usr/games/orvane",
        "/usr/bin/orvane-get",
        "/usr/bin/orvane-append-manifest",
        "/usr/share/applications/orvane.desktop",
        "/usr/share/icons/hicolor/scalable/apps/orvane.svg",
        "/usr/share/icons/hicolor/48x48/apps/orvane.png",
        "/usr/share/icons/hicolor/128x128/apps/orvane.png",
        "/usr/share/icons/hicolor/256x256/apps/orvane.png",
        "/usr/share/metainfo/org.orvane.Orvane.metainfo.xml",
        "/usr/share/man/man1/orvane-get.1.gz",
        "/usr/share/man/man1/orvane-append-manifest.1.gz",
        "/usr/share/man/man6/orvane.6.gz",
        "/usr/share/bash-completion/completions/orvane-get",
        "/usr/share/doc/orvane/copyright",
        "/usr/share/doc/orvane/changelog.gz",
    };
    for (const QString &path : expected)
        QVERIFY2(files.contains(path), qPrintable(QStringLiteral("%1 missing from the package:\n%2").arg(path, QString::fromUtf8(list.out))));

    // Dependencies read from the linked libraries, with their versions.
    const Run depends = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), deb, QStringLiteral("Depends")});
    // The opening "(>=" in the names below is part of the check: a library listed without a
    // minimum version fails.
    const QString deps = QString::fromUtf8(depends.out);
    for (const char *lib : {"libqt6core6 (>=", "libqt6widgets6 (>=", "libqt6network6 (>=", "libqt6keychain1 (>=",
                            "libarchive13 (>=", "libssl3 (>=", "libc6 (>="})
        QVERIFY2(deps.contains(QLatin1String(lib)), qPrintable(deps));
    // And what the programs load at run time, which no linker sees.
    const QStringList named = deps.split(QLatin1Char(','));
    // These are compared as whole entries, so a longer package name that merely contains one does
    // not count. Splitting at commas leaves a space in front of later entries, hence the two
    // forms.
    for (const char *plugins : {"libqt6sql6-sqlite", "qt6-qpa-plugins", "qt6-image-formats-plugins", "ca-certificates"})
        QVERIFY2(named.contains(QLatin1String(plugins)) || named.contains(QLatin1Char(' ') + QLatin1String(plugins)),
                 qPrintable(deps));
    // Qt's own Chinese texts (standard buttons, file dialogs).
    const Run recommends = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), deb, QStringLiteral("Recommends")});
    QVERIFY2(recommends.out.contains("qt6-translations-l10n"), recommends.out.constData());
    const Run name = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), deb, QStringLiteral("Package"), QStringLiteral("Version")});
    // Asked for two fields, dpkg-deb prints each with its name; for a single field, as above, it
    // prints the bare value.
    QCOMPARE(QString::fromUtf8(name.out), QStringLiteral("Package: orvane\nVersion: %1\n").arg(QStringLiteral(ORVANE_VERSION)));
}

// The translations are inside the programs, so an installed orvane-get
// speaks Chinese in a Chinese locale without any file beside it.
void DebianPackageTest::installedProgramCarriesItsTranslation()
{
    const QString program = installed(QStringLiteral("bin/orvane-get"));
    QVERIFY(QFileInfo::exists(program));
    // The second row shows that the Chinese text comes from the locale and is not simply always
    // printed.
    for (const auto &[locale, expected] : {std::pair{"zh_CN.UTF-8", "至少需要一个网址"},
                                           std::pair{"C.UTF-8", "at least one URL is required"}}) {
        // The helper run() would force the C locale, so this test builds its own environment and
        // calls ProgramRun directly.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LC_ALL"), QLatin1String(locale));
        env.insert(QStringLiteral("LANG"), QLatin1String(locale));
        const ProgramRun::Result r = ProgramRun::run(program, {}, 20000, env);
        // Started without arguments, the program must stop with a usage error. That gives a
        // translated message without needing a server or a download.
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(QString::fromUtf8(r.err).contains(QString::fromUtf8(expected)), r.err.constData());
    }
}

void DebianPackageTest::lintianReportsNoError()
{
    // Both tools are looked up before package(), so that a missing one skips the test without the
    // cost of a build.
    const QString lintian = TestFiles::findProgram(QStringLiteral("lintian"));
    if (lintian.isEmpty() || TestFiles::findProgram(QStringLiteral("dpkg-deb")).isEmpty())
        QSKIP("lintian or dpkg-deb is not installed");
    const QString deb = package();
    QVERIFY2(!deb.isEmpty(), qPrintable(m_packageError));
    const Run r = run(lintian, {QStringLiteral("--no-cfg"), deb}, 180000);
    // Checked first, because an exit code means little if lintian could not be started.
    QVERIFY(r.started);
    // Exit status 2 means lintian itself failed; 1 means it found an error.
    QVERIFY2(r.exitCode == 0, qPrintable(r.all()));
    // Error tags start a line with "E: ". They are searched for as well, so the test does not rest
    // on the exit status alone.
    const QStringList errors = r.all().split(QLatin1Char('\n')).filter(QRegularExpression(QStringLiteral("^E: ")));
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join('\n')));
    // Tags below the level of an error do not fail the test, but they are logged so that they can
    // be seen.
    qInfo().noquote() << "lintian:" << (r.out.trimmed().isEmpty() ? QStringLiteral("no tags") : QString::fromUtf8(r.out.trimmed()));
}

void DebianPackageTest::worksOnAFreshSystem()
{
    // A bare system installs no recommended packages: whatever the programs
    // load must come with the package's own dependencies.
    if (::geteuid() != 0)
        QSKIP("installing into a fresh Debian system needs root (debootstrap, chroot)");
    if (TestFiles::findProgram(QStringLiteral("debootstrap")).isEmpty())
        QSKIP("debootstrap is not installed (scripts/deps.sh test installs it)");
    if (!NginxServer::isAvailable())
        QSKIP("nginx is not installed");
    // The build comes after the skips above, so a machine that cannot run this test does not pay
    // for it here.
    const QString deb = package();
    QVERIFY2(!deb.isEmpty(), qPrintable(m_packageError));

    // The server is a local object, so it lives until the test returns and can answer while the
    // script runs.
    NginxServer nginx;
    const QString file = nginx.docRoot() + QStringLiteral("/fresh.bin");
    // The size is 5243003 bytes, 123 past 5 MiB, so the download does not end on a round boundary.
    QVERIFY(TestFiles::writeRandomFile(file, (5 << 20) + 123));
    QVERIFY2(nginx.start(), qPrintable(nginx.lastError()));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    // The made system is kept in the user's cache, not in this test's profile.
    env.insert(QStringLiteral("ORVANE_FRESH_SYSTEM_CACHE"), QStringLiteral(ORVANE_FRESH_SYSTEM_CACHE));
    // The script receives the package, the address to download and the SHA-256 of the served file,
    // against which a download can be compared. The limit of 1500000 ms is 25 minutes, since
    // making a system can take long.
    const Run r = ProgramRun::run(QStringLiteral("bash"),
                                  {qEnvironmentVariable("ORVANE_SOURCE_DIR") + QStringLiteral("/scripts/fresh-system-test.sh"),
                                   deb, nginx.url(QStringLiteral("/fresh.bin")).toString(),
                                   QString::fromLatin1(TestFiles::sha256OfFile(file))},
                                  1500000, env);
    // Logged before the result is judged, so the script's output is kept for passed and skipped
    // runs too.
    qInfo().noquote() << r.all().trimmed();
    // The script uses exit status 77, a common convention for a skipped test, to say that it could
    // not run. The last line of its output then becomes the reason shown.
    if (r.exitCode == 77)
        QSKIP(qPrintable(QString::fromUtf8(r.out.trimmed()).section(QLatin1Char('\n'), -1)));
    QVERIFY2(r.exitCode == 0, qPrintable(r.all()));
}

ORVANE_TEST_MAIN(DebianPackageTest)
#include "tst_debianpackage.moc"
