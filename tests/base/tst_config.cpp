/*
 * Checks that settings survive a restart and that the proxy password stays out of them, by using
 * Config in this process and then starting the helper over the same storage. Before each test
 * init() empties the settings; startOnce() or the helper seeds them again, and the helper's
 * printed lines come back parsed as a HelperRun. A change made here must be flushed before a
 * helper runs, which nextStart() does and a bare runHelper() does not. Passwords take a second
 * path, through a credential service whose name goes into the environment before the tests begin,
 * so that Config, the helper and direct CredentialStore reads meet at one entry.
 */
#include "base/config.h"
#include "base/configdefaults.h"
#include "platform/credentialstore.h"
#include "testprofile.h"

#include <QSignalSpy>
#include <QtTest>

// The process's one Config reads and writes the store here; a new start of
// the program is the helper, a process of its own that builds its Config over
// the same store and prints what it reads. The start-up rules themselves
// (seeding, floors) are tested on plain QSettings.
class ConfigTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void firstRunSeedsEveryKey();
    void seedingWritesOverExistingKeysOnlyWithoutInit();
    void floorsAtEveryStart_data();
    void floorsAtEveryStart();
    void settersStoreBelowTheFloor();
    void missingKeysReadAsEmpty();
    void settersRoundTrip();

    void generalSettingsSurviveARestart();
    void passwordNeverInSettingsFile();
    void passwordRoundTripsThroughAnotherProcess();
    void plainPasswordAcceptedThenReplaced();
    void emptyPasswordRemovesTheEntry();
    void noCredentialStoreKeepsPasswordInMemory();

private:
    // The one instance is shared by the tests that use it: init() empties the stored settings but
    // makes no call on this object.
    static Config &config() { return *Config::instance(); }
    // What the last start (or the first run) leaves in the store.
    static void startOnce()
    {
        // The helper sets the same organisation and application names, so both processes work on
        // the same settings.
        QSettings settings(QStringLiteral("Orvane"), QStringLiteral("Orvane"));
        ConfigDefaults::prepare(settings);
    }
    // Writes what this process holds to the file, for another process to read.
    static void flush() { QSettings(QStringLiteral("Orvane"), QStringLiteral("Orvane")).sync(); }
    // The store answers in the background; true once it has answered
    // everything asked of it.
    static bool storeSettled(const Config &config)
    {
        // qWaitFor() keeps processing events while it waits, so an answer delivered through the
        // event loop can arrive; a plain sleep would hold it back. After 20 seconds it gives
        // false, which the callers turn into a failed check.
        return QTest::qWaitFor([&] { return config.proxyPasswordStore() != Config::PasswordStore::Asking; }, 20000);
    }
    QString settingsFile() const;
    QByteArray settingsBytes() const;
    static QByteArray groupHeader(const QByteArray &group);
    void requireCredentialStore();
    // What one helper process left behind. The defaults are also the result of a run that did not
    // start or did not end in time.
    struct HelperRun
    {
        // Stays -1 unless the helper finished, so comparing it with 0 also catches a helper that
        // never ran.
        int exitCode = -1;
        QString password;
        QString stderrText;
        // The printed settings by the name before the first '='. The password line is in here too,
        // and so are firstPassword, firstStore and answers.
        QHash<QString, QString> values;
    };
    // The default environment is read anew at each call, so it includes the service name that
    // initTestCase() puts there.
    HelperRun runHelper(const QStringList &args, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment());
    // The next start of the program, after this process's changes reached the file.
    HelperRun nextStart()
    {
        flush();
        return runHelper({QStringLiteral("get")});
    }

    // Service name in the credential store for this run, set once in initTestCase(). Direct reads
    // through CredentialStore must use it to find what Config and the helper wrote.
    QString m_service;
};

void ConfigTest::initTestCase()
{
    // A keyring entry of our own: other tests may run at the same time
    // against the same Secret Service.
    m_service = QStringLiteral("Orvane-ConfigTest-%1").arg(QCoreApplication::applicationPid());
    // Has to come before the first use of Config and the first helper, which inherits the
    // variable. The password tests then look under this same name.
    qputenv("ORVANE_CREDENTIAL_SERVICE", m_service.toUtf8());
#ifdef Q_OS_WIN
    // The registry of this Wine prefix, which scripts/wine-run.sh makes for
    // this test program alone.
    QCOMPARE(settingsFile(), QStringLiteral("\\HKEY_CURRENT_USER\\Software\\Orvane\\Orvane"));
#else
    // Fails the run before init() can clear anything if the settings would land outside the test
    // profile.
    QVERIFY(settingsFile().startsWith(TestProfile::root()));
#endif
}

// QtTest calls this before each test function, so a test starts without the "init" key and the
// next start counts as a first run. firstRunSeedsEveryKey() also calls it midway to get an empty
// store again.
void ConfigTest::init()
{
    QSettings settings(QStringLiteral("Orvane"), QStringLiteral("Orvane"));
#ifdef Q_OS_WIN
    // allKeys() returns a list of its own, so removing keys inside the loop does not disturb the
    // walk.
    for (const QString &key : settings.allKeys())
        settings.remove(key);
#else
    settings.clear();
#endif
    // The helper reads the file, not this process's cache.
    settings.sync();
}

// The credential entry outlives the process, unlike the settings' cache, so the last password
// written is taken out here. The result is not checked: the entry may already be gone, or there
// may be no store at all.
void ConfigTest::cleanupTestCase()
{
    CredentialStore store(m_service);
    store.setTimeoutMs(3000);
    store.remove(QStringLiteral("proxy/password"));
}

QString ConfigTest::settingsFile() const
{
    return QSettings(QStringLiteral("Orvane"), QStringLiteral("Orvane")).fileName();
}

// Everything the store holds, as bytes to search: the settings file, or on
// Windows the registry key as Windows' own reg.exe exports it (UTF-16, given
// here as UTF-8 so that a text is found as it was written).
QByteArray ConfigTest::settingsBytes() const
{
#ifdef Q_OS_WIN
    // reg.exe can only export to a file, so the export goes to a fresh directory and is read back
    // from there.
    const QString exported = TestProfile::freshDir(QStringLiteral("regexport")) + QStringLiteral("/settings.reg");
    QProcess reg;
    // With /y an existing file is overwritten without a question, which nobody could answer here.
    reg.start(QStringLiteral("reg"), {QStringLiteral("export"), QStringLiteral("HKCU\\Software\\Orvane\\Orvane"),
                                      QDir::toNativeSeparators(exported), QStringLiteral("/y")});
    // An empty array stands for a failed export. A search for a password in it would find nothing
    // and pass, so passwordNeverInSettingsFile() first checks that the bytes are not empty.
    if (!reg.waitForFinished(30000) || reg.exitCode() != 0)
        return QByteArray();
    QFile f(exported);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    const QByteArray utf16 = f.readAll();
    // fromUtf16() counts 16-bit units, hence half the byte count: 200 bytes are 100 units. It also
    // takes the byte order mark at the start into account.
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(utf16.constData()), utf16.size() / 2).toUtf8();
#else
    QFile f(settingsFile());
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
#endif
}

// How the store's bytes name a group of settings.
QByteArray ConfigTest::groupHeader(const QByteArray &group)
{
#ifdef Q_OS_WIN
    // The export writes a key as its full path in brackets, so only the tail is matched: for
    // "proxy" that is \Orvane\Orvane\proxy] without the opening bracket, which stands before the
    // hive name.
    return "\\Orvane\\Orvane\\" + group + ']';
#else
    return '[' + group + ']';
#endif
}

void ConfigTest::requireCredentialStore()
{
#ifndef Q_OS_WIN
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        QSKIP("no D-Bus session: run under dbus-run-session and scripts/with-services.sh");
#endif
    CredentialStore store(m_service);
    QString secret;
    QString error;
    // Nothing here writes a "probe" entry, so NotFound is the usual answer and is good enough: it
    // shows that the store replies. Only Unavailable fails the check.
    const auto result = store.read(QStringLiteral("probe"), &secret, &error);
    QVERIFY2(result != CredentialStore::Result::Unavailable, qPrintable(error));
}

// Runs the helper to its end and parses what it printed. A helper that cannot start or takes
// longer than 30 seconds gives the default HelperRun; leaving the function then destroys the
// QProcess, which kills a process still running.
ConfigTest::HelperRun ConfigTest::runHelper(const QStringList &args, const QProcessEnvironment &env)
{
    HelperRun run;
    QProcess process;
    process.setProcessEnvironment(env);
    // The path of the helper program comes from the environment of the test run.
    process.start(qEnvironmentVariable("ORVANE_CONFIG_HELPER"), args);
    if (!process.waitForFinished(30000)) {
        qWarning().noquote() << "the helper did not run:" << process.errorString();
        return run;
    }
    run.exitCode = process.exitCode();
    run.stderrText = QString::fromUtf8(process.readAllStandardError());
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    for (QString line : out.split(QLatin1Char('\n'))) {
        // The helper's console turns each line end into CR LF on Windows.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // "password=" is nine characters long. Matching at the start of the line keeps
        // "firstPassword=" out.
        if (line.startsWith(QLatin1String("password=")))
            run.password = line.mid(9);
        // Splitting at the first '=' keeps later ones in the value: "a=b=c" becomes "a" with
        // "b=c". A line without '=' gives -1 and one with an empty name gives 0; both are dropped.
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq > 0)
            run.values.insert(line.left(eq), line.mid(eq + 1));
    }
    return run;
}

namespace {
// The name under which the settings file really holds a "general/" key: Qt's
// INI format reads the section of a lower-case "general" group back as
// "General", so Config keeps that group capitalised outside the registry.
QString stored(QString key)
{
#ifndef Q_OS_WIN
    // "general/manifestApiUrl" becomes "General/manifestApiUrl", while "proxy/host" stays as it
    // is. The key was passed by value, so the caller's text does not change.
    if (key.startsWith(QLatin1String("general/")))
        key[0] = QLatin1Char('G');
#endif
    return key;
}
} // namespace

// Looks at seeding from two sides: the raw keys after a start in this process, then the values a
// separate process reads after starting over an emptied store.
void ConfigTest::firstRunSeedsEveryKey()
{
    startOnce();
    QSettings raw(QStringLiteral("Orvane"), QStringLiteral("Orvane"));
    const QStringList expected = {
        "download/path", "download/maxConnections", "download/maxConcurrent",
        "download/maxSpeed", "download/retryCount", "download/timeoutSeconds",
        "proxy/use", "proxy/host", "proxy/port", "proxy/type", "proxy/username",
        "proxy/password", "general/minimizeToTray", "general/startWithSystem",
        "general/notifyOnComplete", "general/manifestApiUrl", "init",
    };
    for (const QString &key : expected)
        QVERIFY2(raw.contains(stored(key)), qPrintable(key));
    // The window geometry has no default to seed; it reads as empty until a window stores one.
    QVERIFY(!raw.contains(stored(QStringLiteral("general/windowGeometry"))));
    QCOMPARE(raw.value(QStringLiteral("init")).toBool(), true);
    QCOMPARE(raw.value(QStringLiteral("proxy/password")).toString(), QString());

    // The program's first start over an empty store reads every default.
    init();
    // No startOnce() has run since init(), so the defaults read here were seeded by the helper's
    // own start.
    const HelperRun first = nextStart();
    QCOMPARE(first.exitCode, 0);
    // The helper prints switches as 0 or 1, hence "1" for a switch that is on.
    const QHash<QString, QString> defaults = {
        {"downloadPath", QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)},
        {"maxConnections", "16"},
        {"maxConcurrent", "3"},
        {"maxSpeed", "0"},
        {"retryCount", "30"},
        {"timeoutSeconds", "120"},
        {"useProxy", "0"},
        {"proxyHost", ""},
        {"proxyPort", "8080"},
        {"proxyType", "http"},
        {"proxyUsername", ""},
        {"minimizeToTray", "1"},
        {"startWithSystem", "0"},
        {"notifyOnComplete", "1"},
        {"manifestApiUrl", ""},
        {"windowGeometry", ""},
    };
    for (auto it = defaults.cbegin(); it != defaults.cend(); ++it) {
        // value() gives an empty string for a missing name, which would equal the expected empty
        // proxyHost. Checking for the name first tells the two apart.
        QVERIFY2(first.values.contains(it.key()), qPrintable(it.key()));
        QCOMPARE(first.values.value(it.key()), it.value());
    }
    QCOMPARE(first.password, QString());
}

// The "init" key decides: without it a start replaces a stored 4 with the default 16; once it is
// set, a stored 5 is left alone.
void ConfigTest::seedingWritesOverExistingKeysOnlyWithoutInit()
{
    {
        QSettings raw(QStringLiteral("Orvane"), QStringLiteral("Orvane"));
        raw.setValue(QStringLiteral("download/maxConnections"), 4);
        raw.setValue(stored(QStringLiteral("general/windowGeometry")), QStringLiteral("abcd"));
    }
    startOnce();
    QCOMPARE(config().maxConnections(), 16);
    // Not a seeded key, so a value already there survives.
    QCOMPARE(config().windowGeometry(), QStringLiteral("abcd"));
    // startOnce() has set "init" by now, so the next start must keep these two values instead of
    // seeding 16 and "http" again.
    config().setMaxConnections(5);
    config().setProxyType(QStringLiteral("socks5"));

    const HelperRun restarted = nextStart();
    QCOMPARE(restarted.exitCode, 0);
    QCOMPARE(restarted.values.value(QStringLiteral("maxConnections")), QStringLiteral("5"));
    QCOMPARE(restarted.values.value(QStringLiteral("proxyType")), QStringLiteral("socks5"));
    QCOMPARE(restarted.values.value(QStringLiteral("windowGeometry")), QStringLiteral("abcd"));
}

// Each row gives a key, the value stored before a start and the number expected after it. The
// floors are 30 for the retries and 120 for the timeout; values at or above them stay.
void ConfigTest::floorsAtEveryStart_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("afterStart");
    QTest::newRow("retry below floor") << "download/retryCount" << QVariant(5) << 30;
    QTest::newRow("retry at floor") << "download/retryCount" << QVariant(30) << 30;
    QTest::newRow("retry above floor") << "download/retryCount" << QVariant(45) << 45;
    QTest::newRow("retry negative") << "download/retryCount" << QVariant(-1) << 30;
    // QVariant::toInt() turns such text into 0, and the expected result is the floor, as for any
    // number too low.
    QTest::newRow("retry not a number") << "download/retryCount" << QVariant("many") << 30;
    QTest::newRow("timeout below floor") << "download/timeoutSeconds" << QVariant(60) << 120;
    QTest::newRow("timeout just below") << "download/timeoutSeconds" << QVariant(119) << 120;
    QTest::newRow("timeout above floor") << "download/timeoutSeconds" << QVariant(300) << 300;
}

void ConfigTest::floorsAtEveryStart()
{
    QFETCH(QString, key);
    // This local hides the function stored(). The rows only use "download/" keys, which that
    // function would return unchanged.
    QFETCH(QVariant, stored);
    QFETCH(int, afterStart);
    startOnce(); // first run: seeds and sets "init"
    // Must follow the first start, which would otherwise seed over the value under test.
    QSettings(QStringLiteral("Orvane"), QStringLiteral("Orvane")).setValue(key, stored);
    // With "init" set this start seeds nothing, so only the floors act: 119 becomes 120 and 45
    // remains 45.
    startOnce();
    QCOMPARE(QSettings(QStringLiteral("Orvane"), QStringLiteral("Orvane")).value(key).toInt(), afterStart);
}

// The floors belong to the start, not to the setters: 3 retries and 10 seconds hold for the rest
// of this run, and the next start raises them to 30 and 120.
void ConfigTest::settersStoreBelowTheFloor()
{
    startOnce();
    config().setRetryCount(3);
    config().setTimeoutSeconds(10);
    QCOMPARE(config().retryCount(), 3);
    QCOMPARE(config().timeoutSeconds(), 10);
    // Reads past Config, to show that the low number itself was stored and not just returned by
    // the getter.
    QCOMPARE(QSettings(QStringLiteral("Orvane"), QStringLiteral("Orvane"))
                 .value(QStringLiteral("download/retryCount")).toInt(), 3);

    const HelperRun restarted = nextStart();
    QCOMPARE(restarted.exitCode, 0);
    QCOMPARE(restarted.values.value(QStringLiteral("retryCount")), QStringLiteral("30"));
    QCOMPARE(restarted.values.value(QStringLiteral("timeoutSeconds")), QStringLiteral("120"));
}

void ConfigTest::missingKeysReadAsEmpty()
{
    startOnce();
    {
        QSettings raw(QStringLiteral("Orvane"), QStringLiteral("Orvane"));
        for (const QString &key : raw.allKeys()) {
            // "init" has to stay, or the helper's start below would seed everything again and hide
            // the missing keys.
            if (key != QLatin1String("init"))
                raw.remove(key);
        }
    }
    // A missing key gives the empty value of its type, not the seeded default: 0 connections here,
    // although a first run stores 16.
    QCOMPARE(config().downloadPath(), QString());
    QCOMPARE(config().maxConnections(), 0);
    QCOMPARE(config().maxConcurrent(), 0);
    QCOMPARE(config().proxyPort(), 0);
    QCOMPARE(config().proxyType(), QString());
    QCOMPARE(config().minimizeToTray(), false);
    QCOMPARE(config().notifyOnComplete(), false);
    QCOMPARE(config().language(), QString()); // the system's

    // A start with "init" set seeds nothing; the floors still apply.
    const HelperRun restarted = nextStart();
    QCOMPARE(restarted.exitCode, 0);
    QCOMPARE(restarted.values.value(QStringLiteral("downloadPath")), QString());
    QCOMPARE(restarted.values.value(QStringLiteral("maxConnections")), QStringLiteral("0"));
    QCOMPARE(restarted.values.value(QStringLiteral("proxyType")), QString());
    QCOMPARE(restarted.values.value(QStringLiteral("minimizeToTray")), QStringLiteral("0"));
    QCOMPARE(restarted.values.value(QStringLiteral("retryCount")), QStringLiteral("30"));
    QCOMPARE(restarted.values.value(QStringLiteral("timeoutSeconds")), QStringLiteral("120"));
}

// The values set here all differ from the seeded defaults, for example 7 against 3 and port 3128
// against 8080, so a setter that stored nothing would be noticed.
void ConfigTest::settersRoundTrip()
{
    startOnce();
    // The non-ASCII path also checks that the text survives being written out and read by another
    // process.
    config().setDownloadPath(QStringLiteral("/data/游戏"));
    config().setMaxConcurrent(7);
    config().setMaxSpeed(512);
    config().setUseProxy(true);
    config().setProxyHost(QStringLiteral("127.0.0.1"));
    config().setProxyPort(3128);
    // The upper-case spelling must come back as it was given; nothing may change its case on the
    // way.
    config().setProxyType(QStringLiteral("SOCKS5"));
    config().setProxyUsername(QStringLiteral("user"));
    config().setMinimizeToTray(false);
    config().setStartWithSystem(true);
    config().setNotifyOnComplete(false);
    config().setManifestApiUrl(QStringLiteral("http://127.0.0.1:1/api"));
    config().setWindowGeometry(QStringLiteral("01d9d0cb"));

    QCOMPARE(config().downloadPath(), QStringLiteral("/data/游戏"));
    QCOMPARE(config().maxConcurrent(), 7);
    QCOMPARE(config().maxSpeed(), 512);
    QCOMPARE(config().useProxy(), true);
    QCOMPARE(config().proxyHost(), QStringLiteral("127.0.0.1"));
    QCOMPARE(config().proxyPort(), 3128);
    QCOMPARE(config().proxyType(), QStringLiteral("SOCKS5"));
    QCOMPARE(config().proxyUsername(), QStringLiteral("user"));
    QCOMPARE(config().minimizeToTray(), false);
    QCOMPARE(config().startWithSystem(), true);
    QCOMPARE(config().notifyOnComplete(), false);
    QCOMPARE(config().manifestApiUrl(), QStringLiteral("http://127.0.0.1:1/api"));
    QCOMPARE(config().windowGeometry(), QStringLiteral("01d9d0cb"));

    const HelperRun restarted = nextStart();
    QCOMPARE(restarted.exitCode, 0);
    const QHash<QString, QString> expected = {
        {"downloadPath", "/data/游戏"},
        {"maxConcurrent", "7"},
        {"maxSpeed", "512"},
        {"useProxy", "1"},
        {"proxyHost", "127.0.0.1"},
        {"proxyPort", "3128"},
        {"proxyType", "SOCKS5"},
        {"proxyUsername", "user"},
        {"minimizeToTray", "0"},
        {"startWithSystem", "1"},
        {"notifyOnComplete", "0"},
        {"manifestApiUrl", "http://127.0.0.1:1/api"},
        {"windowGeometry", "01d9d0cb"},
    };
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QCOMPARE(restarted.values.value(it.key()), it.value());
}

// Within one process QSettings answers from its cache, so only a second
// process shows what the settings file really gives back at the next start.
void ConfigTest::generalSettingsSurviveARestart()
{
    const QString url = QStringLiteral("http://127.0.0.1:9/catalogue.json");
    // Besides the two arguments, "general" sets the three switches to the opposite of their
    // defaults and the language to zh_CN. A setting lost between the two processes would therefore
    // show up as a default or an empty text.
    const HelperRun set = runHelper({QStringLiteral("general"), url, QStringLiteral("01d9d0cb")});
    QCOMPARE(set.exitCode, 0);
    const HelperRun get = runHelper({QStringLiteral("get")});
    QCOMPARE(get.exitCode, 0);
    QCOMPARE(get.values.value(QStringLiteral("manifestApiUrl")), url);
    QCOMPARE(get.values.value(QStringLiteral("windowGeometry")), QStringLiteral("01d9d0cb"));
    QCOMPARE(get.values.value(QStringLiteral("minimizeToTray")), QStringLiteral("0"));
    QCOMPARE(get.values.value(QStringLiteral("notifyOnComplete")), QStringLiteral("0"));
    QCOMPARE(get.values.value(QStringLiteral("startWithSystem")), QStringLiteral("1"));
    QCOMPARE(get.values.value(QStringLiteral("language")), QStringLiteral("zh_CN"));
}

void ConfigTest::passwordNeverInSettingsFile()
{
    requireCredentialStore();
    // The random number keeps an entry left by an earlier test from passing for this one.
    const QString password = QStringLiteral("Pr0xy-s3cret-%1").arg(QRandomGenerator::global()->generate());
    config().setProxyPassword(password);
    // In effect at once, before the store has answered.
    QCOMPARE(config().proxyPasswordStore(), Config::PasswordStore::Asking);
    QCOMPARE(config().proxyPassword(), password);
    QVERIFY(storeSettled(config()));
    QCOMPARE(config().proxyPasswordStore(), Config::PasswordStore::Answered);
    flush();
    const QByteArray file = settingsBytes();
    QVERIFY(!file.isEmpty());
    QVERIFY(!file.contains(password.toUtf8()));
    // Catches the password stored in merely encoded form as well.
    QVERIFY(!file.contains(password.toUtf8().toBase64()));
    QCOMPARE(QSettings(QStringLiteral("Orvane"), QStringLiteral("Orvane"))
                 .value(QStringLiteral("proxy/password")).toString(), QString());

    // The next start has nothing cached: the password comes from the store,
    // and asking does not wait for it.
    const HelperRun restarted = nextStart();
    QCOMPARE(restarted.exitCode, 0);
    QCOMPARE(restarted.values.value(QStringLiteral("firstPassword")), QString());
    QCOMPARE(restarted.values.value(QStringLiteral("firstStore")),
             QString::number(int(Config::PasswordStore::Asking)));
    // The helper reads the password several times, yet the store may answer just once: later reads
    // come from memory.
    QCOMPARE(restarted.values.value(QStringLiteral("answers")), QStringLiteral("1"));
    QCOMPARE(restarted.password, password);
    QString stored;
    // Asks the store directly, without Config, to show that the password really lies there under
    // this key.
    QCOMPARE(CredentialStore(m_service).read(QStringLiteral("proxy/password"), &stored),
             CredentialStore::Result::Ok);
    QCOMPARE(stored, password);
}

void ConfigTest::passwordRoundTripsThroughAnotherProcess()
{
    requireCredentialStore();
    // Umlauts, spaces and quotes have to pass unchanged through the command line, the credential
    // store and the helper's UTF-8 output.
    const QString password = QStringLiteral("päss wörd \"quoted\" %1").arg(QRandomGenerator::global()->generate());
    const HelperRun set = runHelper({QStringLiteral("set"), password});
    QCOMPARE(set.exitCode, 0);
    QCOMPARE(set.password, password);
    // The helper seeded the very file looked at here.
    QVERIFY(settingsBytes().contains(groupHeader("proxy")));
    QVERIFY(!settingsBytes().contains(password.toUtf8()));

    const HelperRun get = runHelper({QStringLiteral("get")});
    QCOMPARE(get.exitCode, 0);
    QCOMPARE(get.password, password);
    // Config's warning about a missing store contains these words;
    // noCredentialStoreKeepsPasswordInMemory() counts them.
    QVERIFY2(!get.stderrText.contains(QLatin1String("credential store")), qPrintable(get.stderrText));
}

void ConfigTest::plainPasswordAcceptedThenReplaced()
{
    requireCredentialStore();
    startOnce();
    // Written after startOnce(), because a start without "init" would seed an empty password over
    // it.
    QSettings(QStringLiteral("Orvane"), QStringLiteral("Orvane"))
        .setValue(QStringLiteral("proxy/password"), QStringLiteral("legacy-plain"));
    // An older build's password, read by a start of this one.
    const HelperRun legacy = nextStart();
    QCOMPARE(legacy.exitCode, 0);
    // A password in the settings is there at the first read, whereas one from the credential store
    // comes only with the answer.
    QCOMPARE(legacy.values.value(QStringLiteral("firstPassword")), QStringLiteral("legacy-plain"));

    QCOMPARE(config().proxyPassword(), QStringLiteral("legacy-plain"));
    // Setting a new password must also clear the plain one from the settings, which the search
    // through the bytes below confirms.
    config().setProxyPassword(QStringLiteral("now-protected"));
    QCOMPARE(config().proxyPassword(), QStringLiteral("now-protected"));
    QVERIFY(storeSettled(config()));
    flush();
    const QByteArray file = settingsBytes();
    QVERIFY(!file.contains("legacy-plain"));
    QVERIFY(!file.contains("now-protected"));
    const HelperRun restarted = nextStart();
    QCOMPARE(restarted.exitCode, 0);
    QCOMPARE(restarted.password, QStringLiteral("now-protected"));
}

void ConfigTest::emptyPasswordRemovesTheEntry()
{
    requireCredentialStore();
    // The second call comes without waiting for the first to be answered. The removal must still
    // have the last word, or "short-lived" would remain in the store.
    config().setProxyPassword(QStringLiteral("short-lived"));
    config().setProxyPassword(QString());
    QCOMPARE(config().proxyPassword(), QString());
    QVERIFY(storeSettled(config()));
    const HelperRun restarted = nextStart();
    QCOMPARE(restarted.exitCode, 0);
    QCOMPARE(restarted.password, QString());
    QString stored;
    // NotFound, not Ok with an empty text: the entry itself has to be gone.
    QCOMPARE(CredentialStore(m_service).read(QStringLiteral("proxy/password"), &stored),
             CredentialStore::Result::NotFound);
}

void ConfigTest::noCredentialStoreKeepsPasswordInMemory()
{
#ifdef Q_OS_WIN
    QSKIP("the store is taken away by a D-Bus address leading nowhere; Windows' Credential Manager cannot be");
#endif
    QVERIFY(!qEnvironmentVariableIsEmpty("ORVANE_CONFIG_HELPER"));
    startOnce();
    // runHelper() is called directly below with its own environment, so the flush that nextStart()
    // would do is needed here.
    flush();
    const QString dir = TestProfile::freshDir(QStringLiteral("nobus"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // No socket exists under this path in the fresh directory, so the helper's connection to the
    // session bus fails.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
               QStringLiteral("unix:path=") + dir + QStringLiteral("/no-bus-here"));
    env.remove(QStringLiteral("DISPLAY"));

    const QString first = QStringLiteral("mem-only-one");
    const QString second = QStringLiteral("mem-only-two");
    // Two passwords in one run show that the later one replaces the earlier in memory.
    const HelperRun run = runHelper({QStringLiteral("set"), first, second}, env);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.password, second);
    // One warning for the whole run, although the helper sets the password twice and reads it
    // several times.
    QCOMPARE(run.stderrText.count(QLatin1String("credential store")), 1);
    QVERIFY(!run.stderrText.contains(first));
    QVERIFY(!run.stderrText.contains(second));
    // Both passwords begin with "mem-only", so one search covers them.
    QVERIFY(!settingsBytes().contains("mem-only"));

    // Nothing survives the run.
    const HelperRun next = runHelper({QStringLiteral("get")}, env);
    QCOMPARE(next.exitCode, 0);
    QCOMPARE(next.password, QString());
    // The limit of one warning holds per process: a new run warns again.
    QCOMPARE(next.stderrText.count(QLatin1String("credential store")), 1);
}

// The class with Q_OBJECT is defined in a .cpp, so its moc output has to be included after it;
// without that the program would not link.
ORVANE_TEST_MAIN(ConfigTest)
#include "tst_config.moc"
