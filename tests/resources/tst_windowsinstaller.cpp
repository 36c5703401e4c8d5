// The NSIS installer that scripts/windows.sh builds, run silently under
// Windows: it installs a runnable program for the current user with its
// Start-menu entry, and its uninstaller takes exactly that away again.
#include "programrun.h"
#include "testprofile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTest>

class WindowsInstallerTest : public QObject
{
    Q_OBJECT

private slots:
    void installsAndUninstallsForTheUser();
};

void WindowsInstallerTest::installsAndUninstallsForTheUser()
{
    const QString setup = QDir(qEnvironmentVariable("ORVANE_BINARY_DIR"))
                              .filePath(QStringLiteral("Orvane-Setup-%1.exe").arg(QStringLiteral(ORVANE_VERSION)));
    QVERIFY2(QFileInfo::exists(setup), qPrintable(setup + QStringLiteral(" is missing: run scripts/windows.sh")));
    const QString dir = TestProfile::freshDir(QStringLiteral("installer")) + QStringLiteral("/OrvaneLauncher");
    const QString native = QDir::toNativeSeparators(dir);

    // /D= must come last and unquoted, which QProcess keeps only for a folder
    // without spaces.
    const auto install = ProgramRun::run(setup, {QStringLiteral("/S"), QStringLiteral("/CurrentUser"),
                                                 QStringLiteral("/D=") + native}, 120000);
    QVERIFY2(install.finished && install.exitCode == 0, qPrintable(install.all()));
    for (const char *file : {"orvane.exe", "orvane-get.exe", "Qt6Core.dll", "platforms/qwindows.dll",
                             "sqldrivers/qsqlite.dll", "tls/qschannelbackend.dll", "libstdc++-6.dll",
                             "Uninstall.exe"})
        QVERIFY2(QFileInfo::exists(dir + QLatin1Char('/') + QLatin1String(file)), file);

    const QString menu = qEnvironmentVariable("APPDATA")
                         + QStringLiteral("/Microsoft/Windows/Start Menu/Programs/Orvane/Orvane.lnk");
    QVERIFY2(QFileInfo::exists(menu), qPrintable(menu));
    const QString uninstallKey =
        QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Orvane");
    QCOMPARE(QSettings(uninstallKey, QSettings::Registry64Format).value(QStringLiteral("DisplayName")).toString(),
             QStringLiteral("Orvane"));

    // The installed folder runs on its own DLLs.
    const auto version = ProgramRun::run(dir + QStringLiteral("/orvane-get.exe"), {QStringLiteral("--version")}, 60000);
    QVERIFY2(version.finished && version.exitCode == 0, qPrintable(version.all()));
    QVERIFY2(version.all().contains(QStringLiteral(ORVANE_VERSION)), qPrintable(version.all()));

    // A game the user installed into the program's folder is theirs.
    QVERIFY(QDir().mkpath(dir + QStringLiteral("/Games/Space Game")));
    QFile game(dir + QStringLiteral("/Games/Space Game/save.dat"));
    QVERIFY(game.open(QIODevice::WriteOnly));
    game.write("the user's save");
    game.close();

    // _?= runs the uninstaller in place, so that this test can wait for it.
    const auto uninstall = ProgramRun::run(dir + QStringLiteral("/Uninstall.exe"),
                                           {QStringLiteral("/S"), QStringLiteral("_?=") + native}, 120000);
    QVERIFY2(uninstall.finished && uninstall.exitCode == 0, qPrintable(uninstall.all()));
    for (const char *file : {"orvane.exe", "orvane-get.exe", "Qt6Core.dll", "platforms/qwindows.dll",
                             "sqldrivers", "tls"})
        QVERIFY2(!QFileInfo::exists(dir + QLatin1Char('/') + QLatin1String(file)), file);
    QVERIFY(!QFileInfo::exists(menu));
    QVERIFY(!QSettings(uninstallKey, QSettings::Registry64Format).contains(QStringLiteral("DisplayName")));
    QFile kept(dir + QStringLiteral("/Games/Space Game/save.dat"));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArrayLiteral("the user's save"));
}

QTEST_GUILESS_MAIN(WindowsInstallerTest)
#include "tst_windowsinstaller.moc"
