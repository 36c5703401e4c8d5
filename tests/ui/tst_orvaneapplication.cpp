// The program's start picks its language from the setting and the system
// locale: a real start, in a process of its own per case.
#include "programrun.h"
#include "testprofile.h"

#include "base/config.h"

#include <QProcessEnvironment>
#include <QSettings>
#include <QtTest>

class OrvaneApplicationTest : public QObject
{
    Q_OBJECT

private slots:
    void languageAtStart_data();
    void languageAtStart();
};

void OrvaneApplicationTest::languageAtStart_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QStringList>("printed");

    const QStringList english{QStringLiteral("en"), QStringLiteral("General"), QStringLiteral("Cancel")};
    const QStringList chinese{QStringLiteral("zh_CN"), QStringLiteral("常规"), QStringLiteral("取消")};
    QTest::newRow("English system") << "en_US.UTF-8" << "" << english;
    QTest::newRow("C locale") << "C.UTF-8" << "" << english;
    QTest::newRow("Chinese system") << "zh_CN.UTF-8" << "" << chinese;
    QTest::newRow("English chosen on a Chinese system") << "zh_CN.UTF-8" << "en" << english;
    QTest::newRow("Chinese chosen on a German system") << "de_DE.UTF-8" << "zh_CN" << chinese;
}

void OrvaneApplicationTest::languageAtStart()
{
    QFETCH(QString, locale);
    QFETCH(QString, stored);
    QFETCH(QStringList, printed);

    Config::instance()->setLanguage(stored);
    QSettings(QStringLiteral("Orvane"), QStringLiteral("Orvane")).sync();

    // Under Wine the Windows user locale of a new process (Control
    // Panel\International) follows the LANG and LC_ALL it starts with, so
    // these rows set the Windows program's own locale there too.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), locale);
    env.insert(QStringLiteral("LANG"), locale);
    env.remove(QStringLiteral("LANGUAGE"));
    const ProgramRun::Result run =
        ProgramRun::run(qEnvironmentVariable("ORVANE_LANGUAGE_PROBE"), {}, 30000, env);
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(run.all()));
    // A Windows console ends each line with CR LF.
    QCOMPARE(QString::fromUtf8(run.out).remove(QLatin1Char('\r')).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
             printed);
}

ORVANE_TEST_MAIN(OrvaneApplicationTest)
#include "tst_orvaneapplication.moc"
