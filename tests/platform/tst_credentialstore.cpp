/*
 * Exercises CredentialStore over the D-Bus session bus with real writes, reads and removals.
 * initTestCase() has to run first, as it sets the service name that the tests build their stores
 * from. Each test removes the keys it wrote once its checks have passed.
 */
#include "platform/credentialstore.h"
#include "testprofile.h"

#include <QtTest>

class CredentialStoreTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void writeReadRemove_data();
    void writeReadRemove();
    void servicesAreSeparate();

private:
    QString m_service;
};

void CredentialStoreTest::initTestCase()
{
    // A skip here skips every test in the class, not just this function.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        QSKIP("no D-Bus session: run under dbus-run-session and scripts/with-services.sh");
    // The process id keeps concurrent runs from sharing entries.
    m_service = QStringLiteral("Orvane-CredentialStoreTest-%1").arg(QCoreApplication::applicationPid());
    CredentialStore store(m_service);
    QString error;
    // Removing an absent key gives Ok, so this tries out the connection without storing anything,
    // and a failure stops the run with its reason.
    QVERIFY2(store.remove(QStringLiteral("probe"), &error) == CredentialStore::Result::Ok, qPrintable(error));
}

void CredentialStoreTest::writeReadRemove_data()
{
    QTest::addColumn<QString>("secret");
    QTest::newRow("ascii") << "hunter2";
    QTest::newRow("unicode and spaces") << "пароль 密码 ☃";
    QTest::newRow("separators") << "a=b;c:d\\e\"f\nnext line";
}

void CredentialStoreTest::writeReadRemove()
{
    QFETCH(QString, secret);
    CredentialStore store(m_service);
    const QString key = QStringLiteral("case/") + QTest::currentDataTag();

    // Filled beforehand to show that a NotFound read clears the output instead of leaving the old
    // value.
    QString read = QStringLiteral("stale");
    QCOMPARE(store.read(key, &read), CredentialStore::Result::NotFound);
    QCOMPARE(read, QString());

    QCOMPARE(store.write(key, secret), CredentialStore::Result::Ok);
    QCOMPARE(store.read(key, &read), CredentialStore::Result::Ok);
    QCOMPARE(read, secret);

    QCOMPARE(store.write(key, secret + QStringLiteral("-changed")), CredentialStore::Result::Ok);
    QCOMPARE(store.read(key, &read), CredentialStore::Result::Ok);
    QCOMPARE(read, secret + QStringLiteral("-changed"));

    QCOMPARE(store.remove(key), CredentialStore::Result::Ok);
    // NotFound after a single remove also shows that the second write replaced the entry and left
    // no duplicate behind.
    QCOMPARE(store.read(key, &read), CredentialStore::Result::NotFound);
    // Removing what is not there is no failure.
    QCOMPARE(store.remove(key), CredentialStore::Result::Ok);
}

void CredentialStoreTest::servicesAreSeparate()
{
    CredentialStore mine(m_service);
    CredentialStore other(m_service + QStringLiteral("-other"));
    const QString key = QStringLiteral("proxy/password");
    QCOMPARE(mine.write(key, QStringLiteral("mine")), CredentialStore::Result::Ok);
    QString read;
    QCOMPARE(other.read(key, &read), CredentialStore::Result::NotFound);
    // Proves the write landed, so the NotFound above comes from the different service name.
    QCOMPARE(mine.read(key, &read), CredentialStore::Result::Ok);
    QCOMPARE(read, QStringLiteral("mine"));
    QCOMPARE(mine.remove(key), CredentialStore::Result::Ok);
}

ORVANE_TEST_MAIN(CredentialStoreTest)
#include "tst_credentialstore.moc"
