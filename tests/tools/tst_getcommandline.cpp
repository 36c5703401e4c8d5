// orvane-get's command line: which arguments make a run, where each file
// goes, and which combinations are refused before anything starts.
#include "orvane-get/getcommandline.h"
#include "testprofile.h"

#include <QDir>
#include <QTest>

// Checks GetCommandLine by parsing argument lists only; nothing is downloaded. Qt Test runs each
// _data slot first to fill a table, then calls the slot of the same name once per row. Each test
// passes its arguments through parse(), compares the returned command, and then reads the error
// text, options or help text left in the same GetCommandLine object.
class GetCommandLineTest : public QObject
{
    Q_OBJECT
private slots:
    void refused_data();
    void refused();
    void targets_data();
    void targets();
    void valuesAndFlags();
    void helpAndVersion_data();
    void helpAndVersion();
};

namespace {

// Expected targets are built on this folder, but the "dots cleaned" row spells out
// /home/user/g.zip, so changing one means changing the other.
const QString cwd = QStringLiteral("/home/user/work");
const QString a = QStringLiteral("http://127.0.0.1:9/files/a.bin");
// The query serves two checks: refused() looks for "secret" in error texts, and targets() expects
// plain b.bin as the file name.
const QString b = QStringLiteral("https://127.0.0.1:9/b.bin?key=secret");

GetCommandLine::Command parse(GetCommandLine &cl, QStringList args)
{
    // The list has the layout of argv, with the program name first. It is taken by value, so the
    // caller's list stays unchanged.
    args.prepend(QStringLiteral("orvane-get"));
    return cl.parse(args, cwd);
}

} // namespace

void GetCommandLineTest::refused_data()
{
    // Column names and types must match the QFETCH calls in refused(), or the rows cannot be read.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");

    QTest::newRow("no url") << QStringList() << "URL";
    QTest::newRow("unknown option") << QStringList{"--frobnicate", a} << "frobnicate";
    // The first address is valid, so this row shows that one bad address refuses the whole run.
    QTest::newRow("not http") << QStringList{a, "ftp://127.0.0.1/x.bin"} << "not an http or https address: ftp://";
    QTest::newRow("no host") << QStringList{"http:///x.bin"} << "not an http";
    QTest::newRow("zero connections") << QStringList{"-n", "0", a} << "-n";
    QTest::newRow("too many connections") << QStringList{"-n", "129", a} << "-n";
    QTest::newRow("short hash") << QStringList{"--sha256", "abc", a} << "sha256";
    // The hash has its full 64 digits, leaving the second URL as the only reason to refuse.
    QTest::newRow("hash with two urls") << QStringList{"--sha256", QString(64, 'a'), a, b} << "one URL";
    QTest::newRow("bad timeout") << QStringList{"--timeout", "x", a} << "--timeout";
    // -1 is also what options() holds for an unset speed, so it must not be accepted as a typed
    // value.
    QTest::newRow("negative speed") << QStringList{"--max-speed", "-1", a} << "--max-speed";
    QTest::newRow("-O with two urls") << QStringList{"-O", "x.bin", a, b} << "-O";
    QTest::newRow("-O to stdout") << QStringList{"-O", "-", a} << "standard output";
    QTest::newRow("-O a folder name") << QStringList{"-O", "out/", a} << "not a folder";
    // Unlike "out/", this name is known to be a folder because it exists on disk.
    QTest::newRow("-O an existing folder") << QStringList{"-O", QDir::tempPath(), a} << "not a folder";
    QTest::newRow("continue and restart") << QStringList{"--continue", "--restart", a} << "exclude";
    QTest::newRow("quiet and verbose") << QStringList{"-q", "--verbose", a} << "exclude";
    // Fetched in turn into one folder, the second would replace the first.
    QTest::newRow("two urls, one name") << QStringList{a, "http://127.0.0.1:9/other/a.bin"} << "both be saved as";
    QTest::newRow("same url twice") << QStringList{a, a} << "both be saved as";
}

void GetCommandLineTest::refused()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    GetCommandLine cl;
    QCOMPARE(parse(cl, args), GetCommandLine::Usage);
    QVERIFY2(cl.errorText().contains(message), qPrintable(cl.errorText()));
    // A refused address is named without the query that may carry a key.
    QVERIFY(!cl.errorText().contains(QLatin1String("secret")));
}

void GetCommandLineTest::targets_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("current folder") << QStringList{a} << QStringList{cwd + "/a.bin"};
    QTest::newRow("relative -o") << QStringList{"-o", "dl", a, b} << QStringList{cwd + "/dl/a.bin", cwd + "/dl/b.bin"};
    QTest::newRow("absolute -o") << QStringList{"--output-dir", "/srv/x/", a} << QStringList{"/srv/x/a.bin"};
    QTest::newRow("-O alone") << QStringList{"-O", "game.zip", a} << QStringList{cwd + "/game.zip"};
    // A relative -O is resolved against the -o folder, not the current one, and may add a
    // subfolder.
    QTest::newRow("-O inside -o") << QStringList{"-o", "/srv/x", "-O", "sub/game.zip", a} << QStringList{"/srv/x/sub/game.zip"};
    QTest::newRow("absolute -O wins over -o") << QStringList{"-o", "/srv/x", "--output", "/data/g.zip", a} << QStringList{"/data/g.zip"};
    QTest::newRow("dots cleaned") << QStringList{"-O", "../g.zip", a} << QStringList{"/home/user/g.zip"};
}

void GetCommandLineTest::targets()
{
    QFETCH(QStringList, args);
    QFETCH(QStringList, expected);
    GetCommandLine cl;
    // A failed QCOMPARE leaves the function, so targets are read only after a successful parse.
    QCOMPARE(parse(cl, args), GetCommandLine::Run);
    QStringList got;
    // Targets are collected in URL order, so the comparison covers order and count as well as
    // paths.
    for (const QString &url : cl.options().urls)
        got << cl.options().targetFor(url);
    QCOMPARE(got, expected);
}

void GetCommandLineTest::valuesAndFlags()
{
    GetCommandLine cl;
    QCOMPARE(parse(cl, {"-n", "8", "--sha256", QString(64, 'F'), "--timeout", "30", "--retries", "0",
                        "--max-speed", "0", "-q", "--restart", " " + a + " "}),
             GetCommandLine::Run);
    const GetCommandLine::Options &o = cl.options();
    // The address was passed with a space on either side; equality with a shows they were trimmed.
    QCOMPARE(o.urls, QStringList{a});
    QCOMPARE(o.connections, 8);
    QCOMPARE(o.sha256, QString(64, 'F'));
    QCOMPARE(o.timeoutSeconds, 30);
    // Zero is a value here, not "unset": no retries, no speed limit.
    QCOMPARE(o.retries, 0);
    QCOMPARE(o.maxSpeedKBps, 0);
    QVERIFY(o.quiet);
    QVERIFY(o.restart);

    // Unset values fall back to the settings, which main() reads.
    QCOMPARE(parse(cl, {"-c", a, b}), GetCommandLine::Run);
    QCOMPARE(cl.options().urls, (QStringList{a, b}));
    // The same object was parsed before with -n 8, so 0 also proves that old values don't carry
    // over. Zero can mean unset here because "-n 0" is refused, whereas retries and speed need -1.
    QCOMPARE(cl.options().connections, 0);
    QCOMPARE(cl.options().timeoutSeconds, -1);
    QCOMPARE(cl.options().retries, -1);
    QCOMPARE(cl.options().maxSpeedKBps, -1);
    QVERIFY(!cl.options().restart);
    QVERIFY(!cl.options().quiet);
}

void GetCommandLineTest::helpAndVersion_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("command");
    QTest::newRow("-h") << QStringList{"-h"} << int(GetCommandLine::Help);
    // "-n 0" alone is a usage error, and no URL is given either; help still comes first.
    QTest::newRow("--help wins over a bad option value") << QStringList{"-n", "0", "--help"} << int(GetCommandLine::Help);
    QTest::newRow("-v") << QStringList{"-v"} << int(GetCommandLine::Version);
    QTest::newRow("-V") << QStringList{"-V"} << int(GetCommandLine::Version);
    QTest::newRow("--version") << QStringList{"--version", a} << int(GetCommandLine::Version);
}

void GetCommandLineTest::helpAndVersion()
{
    QFETCH(QStringList, args);
    QFETCH(int, command);
    GetCommandLine cl;
    // The cast gives both sides the int type of the column, as QCOMPARE needs matching types.
    QCOMPARE(int(parse(cl, args)), command);
    // The help names the program, whatever binary parsed it.
    QVERIFY2(cl.helpText().startsWith(QLatin1String("Usage: orvane-get [options] URL...\n")), qPrintable(cl.helpText()));
}

ORVANE_TEST_MAIN(GetCommandLineTest)
#include "tst_getcommandline.moc"
