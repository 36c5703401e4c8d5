/*
 * Checks switching the program's start at login on and off, mainly by reading back what Autostart
 * stored. Where desktop entries are used, the tests parse the file at Autostart::location(); on
 * Windows just runKeyOnWindows() goes ahead, reading the same location through QSettings. init()
 * decides which tests fit the platform and removes the entry, so a test cannot lean on what an
 * earlier one enabled. execArgument() undoes two layers of escaping so that a test can compare
 * plain program paths.
 */
#include "platform/autostart.h"
#include "testprofile.h"

#include <QtTest>

namespace {

// Reads the Exec value back the way a desktop would: undo the string escapes
// of the key file, then the quoting of the argument.
QString execArgument(const QString &desktopFile)
{
    QFile f(desktopFile);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    // With several Exec lines the last one wins; with none, raw stays empty and is reported below
    // as not quoted.
    QString raw;
    for (const QString &line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("Exec=")))
            raw = line.mid(5);
    }
    // The key file's escapes were applied last, so they come off first. For a path holding a"b the
    // file has a\\"b: this loop makes it a\"b, and the second loop makes that a"b.
    QString unescaped;
    for (int i = 0; i < raw.size(); ++i) {
        if (raw[i] == QLatin1Char('\\') && i + 1 < raw.size()) {
            const QChar n = raw[++i];
            unescaped += n == QLatin1Char('n') ? QChar(QLatin1Char('\n')) : n;
        } else {
            unescaped += raw[i];
        }
    }
    // The length check matters because a lone quote character both starts and ends with a quote.
    // The text in angle brackets cannot equal a real path, so the failing comparison also shows
    // the reason.
    if (unescaped.size() < 2 || !unescaped.startsWith(QLatin1Char('"')) || !unescaped.endsWith(QLatin1Char('"')))
        return QStringLiteral("<not quoted: %1>").arg(unescaped);
    const QString inner = unescaped.mid(1, unescaped.size() - 2);
    QString arg;
    for (int i = 0; i < inner.size(); ++i) {
        if (inner[i] == QLatin1Char('\\') && i + 1 < inner.size()) {
            arg += inner[++i];
        } else if (inner[i] == QLatin1Char('%') && i + 1 < inner.size() && inner[i + 1] == QLatin1Char('%')) {
            // A doubled percent sign stands for one, so 100%%f reads back as 100%f. Both
            // characters are consumed, or the second would be copied too.
            arg += QLatin1Char('%');
            ++i;
        } else if (inner[i] == QLatin1Char('"') || inner[i] == QLatin1Char('`') || inner[i] == QLatin1Char('$')) {
            // Inside the quotes these three may appear only behind a backslash, which the first
            // branch has already consumed. Meeting one here means it was written bare.
            return QStringLiteral("<unescaped %1>").arg(inner[i]);
        } else {
            arg += inner[i];
        }
    }
    return arg;
}

} // namespace

class AutostartTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void livesUnderTheUsersConfigFolder();
    void enableDisable();
    void execQuotesThePath_data();
    void execQuotesThePath();
    void disabledByTheDesktop_data();
    void disabledByTheDesktop();
    void runKeyOnWindows();
};

// Qt Test calls this before each test function and each data row, and a skip here keeps the test
// body from running.
void AutostartTest::init()
{
#ifdef Q_OS_WIN
    if (QTest::currentTestFunction() != QLatin1String("runKeyOnWindows"))
        QSKIP("Windows starts programs at login from the Run key, not from XDG entries");
#else
    if (QTest::currentTestFunction() == QLatin1String("runKeyOnWindows"))
        QSKIP("the Run key is Windows' own");
#endif
    QFile::remove(Autostart::location());
}

void AutostartTest::livesUnderTheUsersConfigFolder()
{
    // Test mode makes QStandardPaths ignore XDG_CONFIG_HOME, so it is off for this one call. It
    // goes back on before the first check because a failing QCOMPARE returns at once and would
    // leave it off for the tests that follow.
    QStandardPaths::setTestModeEnabled(false);
    const QString location = Autostart::location();
    QStandardPaths::setTestModeEnabled(true);
    QCOMPARE(location, qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/autostart/orvane.desktop"));
    QVERIFY(Autostart::location().startsWith(TestProfile::root()));
}

void AutostartTest::enableDisable()
{
    QVERIFY(!Autostart::isEnabled());
    QVERIFY(Autostart::setEnabled(true, QStringLiteral("/opt/orvane/orvane")));
    QVERIFY(Autostart::isEnabled());
    // Enabling twice must succeed and leave a valid entry, which the checks below then read.
    QVERIFY(Autostart::setEnabled(true, QStringLiteral("/opt/orvane/orvane")));
    QVERIFY(Autostart::isEnabled());

    QSettings entry(Autostart::location(), QSettings::IniFormat);
    entry.beginGroup(QStringLiteral("Desktop Entry"));
    QCOMPARE(entry.value(QStringLiteral("Type")).toString(), QStringLiteral("Application"));
    QCOMPARE(entry.value(QStringLiteral("Name")).toString(), QStringLiteral("Orvane"));
    QCOMPARE(execArgument(Autostart::location()), QStringLiteral("/opt/orvane/orvane"));

    QVERIFY(Autostart::setEnabled(false));
    QVERIFY(!Autostart::isEnabled());
    QVERIFY(!QFileInfo::exists(Autostart::location()));
    // Disabling when there is no entry left counts as success.
    QVERIFY(Autostart::setEnabled(false));
}

void AutostartTest::execQuotesThePath_data()
{
    QTest::addColumn<QString>("program");
    // An empty program asks for the running executable, which execQuotesThePath() expects as
    // applicationFilePath().
    QTest::newRow("own executable") << QString();
    QTest::newRow("spaces") << "/home/u/My Games/Orvane/orvane";
    QTest::newRow("shell characters") << "/home/u/$HOME/`id`/a\"b/orvane";
    QTest::newRow("backslash") << "/home/u/back\\slash/orvane";
    QTest::newRow("field code lookalike") << "/home/u/100%f/orvane";
    QTest::newRow("non-ASCII") << "/home/u/游戏/orvane";
}

void AutostartTest::execQuotesThePath()
{
    QFETCH(QString, program);
    QVERIFY(Autostart::setEnabled(true, program));
    const QString expected = program.isEmpty() ? QCoreApplication::applicationFilePath() : program;
    QCOMPARE(execArgument(Autostart::location()), expected);
}

void AutostartTest::disabledByTheDesktop_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("hidden") << "Hidden=true" << false;
    QTest::newRow("gnome switch off") << "X-GNOME-Autostart-enabled=false" << false;
    QTest::newRow("hidden false") << "Hidden=false" << true;
}

void AutostartTest::disabledByTheDesktop()
{
    QFETCH(QString, line);
    QFETCH(bool, enabled);
    QVERIFY(Autostart::setEnabled(true, QStringLiteral("/opt/orvane/orvane")));
    QFile f(Autostart::location());
    QVERIFY(f.open(QIODevice::ReadOnly | QIODevice::Text));
    QString text = QString::fromUtf8(f.readAll());
    f.close();
    // The existing switch is taken out first so that the added line is not a second, conflicting
    // value for the same key. The added line goes at the end of the text, so it belongs to
    // whichever group comes last.
    text.replace(QLatin1String("X-GNOME-Autostart-enabled=true\n"), QString());
    text += line + QLatin1Char('\n');
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text));
    f.write(text.toUtf8());
    f.close();
    QCOMPARE(Autostart::isEnabled(), enabled);
}

// The current user's Run key holds the quoted program under "Orvane", and
// switching off removes the value rather than leaving an empty one.
void AutostartTest::runKeyOnWindows()
{
    const QString program = QStringLiteral("C:/Program Files/Orvane/orvane.exe");
    // init() removes a file, which does not clear a registry value, so this test makes its own
    // starting state.
    QVERIFY(Autostart::setEnabled(false));
    QVERIFY(!Autostart::isEnabled());
    QVERIFY(Autostart::setEnabled(true, program));
    QVERIFY(Autostart::isEnabled());
    QSettings run(Autostart::location(), QSettings::NativeFormat);
    // Slashes become backslashes, and the quotes keep the space in "Program Files" from ending the
    // program's name.
    QCOMPARE(run.value(QStringLiteral("Orvane")).toString(),
             QStringLiteral("\"C:\\Program Files\\Orvane\\orvane.exe\""));
    QVERIFY(Autostart::setEnabled(false));
    QVERIFY(!Autostart::isEnabled());
    // The settings object was opened before the value was removed, so it is synchronised before
    // being asked again.
    run.sync();
    QVERIFY(!run.contains(QStringLiteral("Orvane")));
}

ORVANE_TEST_MAIN(AutostartTest)
#include "tst_autostart.moc"
