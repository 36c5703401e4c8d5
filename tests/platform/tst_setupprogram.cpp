/*
 * Checks how SetupProgram quotes arguments and words its failures, and on Windows how it reports
 * real processes. commandLine() and startFailureMessage() are called without an object and
 * compared as text, so those tests run anywhere. reportsTheExitCode() instead starts programs and
 * waits for the finished or failed signal, which needs the event loop.
 */
#include "platform/setupprogram.h"

#include <QSignalSpy>
#include <QTest>

class SetupProgramTest : public QObject
{
    Q_OBJECT

private slots:
    void commandLineSplitsBack_data();
    void commandLineSplitsBack();
    void refusedRightsAreSaidPlainly();
    void reportsTheExitCode();
};

void SetupProgramTest::commandLineSplitsBack_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("line");
    QTest::newRow("plain") << QStringList{"/S", "/D=C:\\Games"} << "/S /D=C:\\Games";
    QTest::newRow("space") << QStringList{"C:\\Program Files\\Game"} << "\"C:\\Program Files\\Game\"";
    QTest::newRow("empty argument") << QStringList{"a", "", "b"} << "a \"\" b";
    QTest::newRow("quote inside") << QStringList{"say \"hi\""} << "\"say \\\"hi\\\"\"";
    // The backslash before the closing quote is doubled, otherwise the pair would read as a quote
    // inside the argument and the argument would run on.
    QTest::newRow("backslash before the closing quote") << QStringList{"C:\\My Games\\"}
                                                        << "\"C:\\My Games\\\\\"";
    // Two backslashes before a quote become four, and a fifth escapes the quote itself. The space
    // is why the whole argument is quoted.
    QTest::newRow("backslashes before a quote") << QStringList{"a\\\\\"b c"} << "\"a\\\\\\\\\\\"b c\"";
    // Backslashes count as plain characters unless a quote follows, so nothing is doubled here.
    QTest::newRow("backslashes without a quote stay") << QStringList{"a\\\\b"} << "a\\\\b";
}

void SetupProgramTest::commandLineSplitsBack()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, line);
    QCOMPARE(SetupProgram::commandLine(arguments), line);
}

void SetupProgramTest::refusedRightsAreSaidPlainly()
{
    // For this code the message must speak of rights that were not given, where other codes pass
    // on the system's own text behind a fixed prefix.
    const QString refused = SetupProgram::startFailureMessage(1223, QStringLiteral("The operation was canceled by the user."));
    QVERIFY2(refused.contains(QStringLiteral("administrator rights")), qPrintable(refused));
    QVERIFY2(refused.contains(QStringLiteral("not given")), qPrintable(refused));
    const QString other = SetupProgram::startFailureMessage(2, QStringLiteral("The system cannot find the file specified."));
    QCOMPARE(other, QStringLiteral("Installer failed to start: The system cannot find the file specified."));
}

void SetupProgramTest::reportsTheExitCode()
{
#ifndef Q_OS_WIN
    QSKIP("setup programs start through QProcess outside Windows");
#else
    const QString cmd = qEnvironmentVariable("ComSpec", QStringLiteral("C:\\windows\\system32\\cmd.exe"));
    SetupProgram setup;
    // The spies are attached before start() so that no signal is missed. wait() sees only signals
    // that arrive while it waits.
    QSignalSpy finished(&setup, &SetupProgram::finished);
    QSignalSpy failed(&setup, &SetupProgram::failed);
    setup.start(cmd, {QStringLiteral("/c"), QStringLiteral("exit 3")});
    QVERIFY(finished.wait(30000));
    // A non-zero exit code still arrives through finished; failed is for a program that did not
    // start.
    QCOMPARE(finished.first().at(0).toInt(), 3);
    QCOMPARE(failed.count(), 0);

    SetupProgram missing;
    QSignalSpy missingFailed(&missing, &SetupProgram::failed);
    missing.start(QStringLiteral("C:\\no such folder\\setup.exe"), {});
    QVERIFY(missingFailed.wait(30000));
    QVERIFY2(missingFailed.first().at(0).toString().startsWith(QStringLiteral("Installer failed to start: ")),
             qPrintable(missingFailed.first().at(0).toString()));
#endif
}

QTEST_GUILESS_MAIN(SetupProgramTest)
#include "tst_setupprogram.moc"
