// Which language a setting and a system locale give, and that putting one in
// force translates Orvane's texts and Qt's own, and English takes them back.
#include "testprofile.h"

#include "base/languages.h"
#include "download/downloadtask.h"

#include <QCoreApplication>
#include <QLocale>
#include <QtTest>

class LanguagesTest : public QObject
{
    Q_OBJECT

private slots:
    void resolve_data();
    void resolve();
    void applyTranslatesAndEnglishUndoes();
    void unknownCodeStaysEnglish();
};

void LanguagesTest::resolve_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("language");

    QTest::newRow("system, mainland Chinese") << "" << "zh_CN" << "zh_CN";
    QTest::newRow("system, Singapore Chinese") << "" << "zh_SG" << "zh_CN";
    QTest::newRow("system, Taiwan Chinese") << "" << "zh_TW" << "en";
    QTest::newRow("system, Hong Kong Chinese") << "" << "zh_HK" << "en";
    QTest::newRow("system, Traditional script") << "" << "zh_Hant_CN" << "en";
    QTest::newRow("system, English") << "" << "en_US" << "en";
    QTest::newRow("system, German") << "" << "de_DE" << "en";
    QTest::newRow("system, C") << "" << "C" << "en";
    QTest::newRow("English chosen on a Chinese system") << "en" << "zh_CN" << "en";
    QTest::newRow("Chinese chosen on a German system") << "zh_CN" << "de_DE" << "zh_CN";
    QTest::newRow("unknown setting follows the system") << "fr" << "zh_CN" << "zh_CN";
}

void LanguagesTest::resolve()
{
    QFETCH(QString, setting);
    QFETCH(QString, locale);
    QFETCH(QString, language);
    QCOMPARE(Languages::resolve(setting, QLocale(locale)), language);
}

void LanguagesTest::applyTranslatesAndEnglishUndoes()
{
    QVERIFY(Languages::apply(Languages::SimplifiedChinese));
    QCOMPARE(Languages::current(), Languages::SimplifiedChinese);
    QCOMPARE(DownloadTask::statusText(DownloadTask::Paused), QStringLiteral("已暂停"));
    // Qt's own texts come with ours.
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));

    QVERIFY(Languages::apply(Languages::English));
    QCOMPARE(Languages::current(), Languages::English);
    QCOMPARE(DownloadTask::statusText(DownloadTask::Paused), QStringLiteral("Paused"));
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
}

void LanguagesTest::unknownCodeStaysEnglish()
{
    QVERIFY(Languages::apply(Languages::SimplifiedChinese));
    QVERIFY(!Languages::apply(QStringLiteral("xx")));
    QCOMPARE(Languages::current(), Languages::English);
    QCOMPARE(DownloadTask::statusText(DownloadTask::Queued), QStringLiteral("Queued"));
}

ORVANE_TEST_MAIN(LanguagesTest)
#include "tst_languages.moc"
