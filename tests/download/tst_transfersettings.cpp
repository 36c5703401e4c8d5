/*
 * Checks the values a transfer works with from two sides. A default-constructed TransferSettings
 * must agree with a settings file that ConfigDefaults::prepare() has just filled, and one built by
 * fromConfig() must carry what was set on Config beforehand. The tests that go through Config
 * change the one shared instance, so each of them puts back what could disturb a later test: the
 * proxy switch or the extra CA file.
 */
#include "base/config.h"
#include "base/configdefaults.h"
#include "base/settingskeys.h"
#include "download/transfersettings.h"
#include "testprofile.h"

#include <QNetworkProxy>
#include <QSettings>
#include <QTest>

// What a transfer is handed from the user's settings.
class TransferSettingsTest : public QObject
{
    Q_OBJECT

private slots:
    // What a transfer assumes before it is told anything is what a new
    // user's settings hold.
    void defaultsAreAFreshProfiles()
    {
        // An ini file in a fresh directory holds nothing yet, so the values read below can only
        // come from prepare().
        QSettings fresh(TestProfile::freshDir("fresh") + "/settings.ini", QSettings::IniFormat);
        ConfigDefaults::prepare(fresh);
        const TransferSettings s;
        QCOMPARE(s.maxConnections, fresh.value(SettingsKey::MaxConnections).toInt());
        QCOMPARE(s.retryCount, fresh.value(SettingsKey::RetryCount).toInt());
        QCOMPARE(s.timeoutSeconds, fresh.value(SettingsKey::TimeoutSeconds).toInt());
        QCOMPARE(s.proxy.type(), QNetworkProxy::NoProxy);
        QVERIFY(s.extraCaFile.isEmpty());
    }

    void proxyFromSettings_data()
    {
        QTest::addColumn<bool>("use");
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("expected");
        QTest::newRow("off") << false << "socks5" << int(QNetworkProxy::NoProxy);
        QTest::newRow("socks5") << true << "socks5" << int(QNetworkProxy::Socks5Proxy);
        // The type is matched with its case: "SOCKS5" is not taken for "socks5" and ends up as an
        // HTTP proxy.
        QTest::newRow("SOCKS5 is http") << true << "SOCKS5" << int(QNetworkProxy::HttpProxy);
        QTest::newRow("http") << true << "http" << int(QNetworkProxy::HttpProxy);
    }
    void proxyFromSettings()
    {
        QFETCH(bool, use);
        QFETCH(QString, type);
        QFETCH(int, expected);
        Config *c = Config::instance();
        c->setUseProxy(use);
        c->setProxyType(type);
        c->setProxyHost("127.0.0.1");
        c->setProxyPort(3128);
        c->setProxyUsername("u");
        const QNetworkProxy proxy = TransferSettings::fromConfig().proxy;
        QCOMPARE(int(proxy.type()), expected);
        // With the proxy off only the type matters, and it must be NoProxy although a type, host
        // and port are set.
        if (use) {
            QCOMPARE(proxy.hostName(), QString("127.0.0.1"));
            QCOMPARE(proxy.port(), quint16(3128));
            QCOMPARE(proxy.user(), QString("u"));
        }
        c->setUseProxy(false);
    }

    // A transfer reads nothing from the settings itself: what it needs comes
    // from here.
    void countsFromSettings()
    {
        Config *c = Config::instance();
        // Three different numbers, so that two fields swapped in fromConfig() would fail the
        // comparison.
        c->setMaxConnections(6);
        c->setRetryCount(7);
        c->setTimeoutSeconds(42);
        c->setExtraCaFile("/etc/company/ca.pem");
        const TransferSettings s = TransferSettings::fromConfig();
        QCOMPARE(s.maxConnections, 6);
        QCOMPARE(s.retryCount, 7);
        QCOMPARE(s.timeoutSeconds, 42);
        QCOMPARE(s.extraCaFile, QString("/etc/company/ca.pem"));
        c->setExtraCaFile(QString());
    }
};

ORVANE_TEST_MAIN(TransferSettingsTest)
#include "tst_transfersettings.moc"
