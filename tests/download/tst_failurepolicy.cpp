/*
 * Checks, row by row, the rules that decide whether a failed request is repeated, how often and
 * after what wait. Each slot ending in _data fills a table, and QTest runs the slot of the same
 * base name once per row, fetching the columns by name. The rules are called without an object and
 * get all they judge as arguments, the current time included, so the rows need no network and no
 * order.
 */
#include "download/failurepolicy.h"

#include "testprofile.h"

#include <QTest>

// Lets the enum be a column type: QTest stores its cells through Qt's metatype system.
Q_DECLARE_METATYPE(FailurePolicy::ProbeFailure)

// Which failures are asked again, and after how long.
class FailurePolicyTest : public QObject
{
    Q_OBJECT

private slots:
    void probeRetryLimit_data()
    {
        QTest::addColumn<FailurePolicy::ProbeFailure>("kind");
        QTest::addColumn<int>("maxRetries");
        QTest::addColumn<int>("limit");
        using K = FailurePolicy::ProbeFailure;
        // A refused connection gets at most 3 retries, or fewer if the setting is lower: 30 gives
        // 3, 1 gives 1, 0 gives 0.
        QTest::newRow("refused, default retries") << K::Refused << 30 << 3;
        QTest::newRow("refused, fewer retries set") << K::Refused << 1 << 1;
        QTest::newRow("refused, none") << K::Refused << 0 << 0;
        // A time-out gets none of the 30 retries, while Other below keeps them all.
        QTest::newRow("timed out") << K::TimedOut << 30 << 0;
        QTest::newRow("other transient failure") << K::Other << 30 << 30;
    }
    void probeRetryLimit()
    {
        QFETCH(FailurePolicy::ProbeFailure, kind);
        QFETCH(int, maxRetries);
        QFETCH(int, limit);
        QCOMPARE(FailurePolicy::probeRetryLimit(kind, maxRetries), limit);
    }

    // Which probe failures may pass by asking again, and which kind each is.
    void probeFailure_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QNetworkReply::NetworkError>("error");
        QTest::addColumn<bool>("transient");
        QTest::addColumn<FailurePolicy::ProbeFailure>("kind");
        using K = FailurePolicy::ProbeFailure;
        // Status 0 in these rows means that no HTTP answer came, so the error alone has to decide.
        QTest::newRow("refused") << 0 << QNetworkReply::ConnectionRefusedError << true << K::Refused;
        // Qt reports an expired transfer time-out as a cancelled operation, so this code counts as
        // TimedOut just as TimeoutError does. Both are transient, yet that kind's retry limit in
        // the table above is 0.
        QTest::newRow("transfer time-out") << 0 << QNetworkReply::OperationCanceledError << true << K::TimedOut;
        QTest::newRow("connect time-out") << 0 << QNetworkReply::TimeoutError << true << K::TimedOut;
        QTest::newRow("closed by the server") << 0 << QNetworkReply::RemoteHostClosedError << true << K::Other;
        // A refusing proxy is Other, not Refused, so the cap of 3 does not apply to it.
        QTest::newRow("proxy refused") << 0 << QNetworkReply::ProxyConnectionRefusedError << true << K::Other;
        QTest::newRow("host not found") << 0 << QNetworkReply::HostNotFoundError << false << K::Other;
        QTest::newRow("TLS handshake") << 0 << QNetworkReply::SslHandshakeFailedError << false << K::Other;
        QTest::newRow("503") << 503 << QNetworkReply::ServiceUnavailableError << true << K::Other;
        QTest::newRow("500") << 500 << QNetworkReply::InternalServerError << true << K::Other;
        // A 4xx status that may still pass, unlike 404 and 403 below. Qt has no error code of its
        // own for it, hence the generic one.
        QTest::newRow("429") << 429 << QNetworkReply::UnknownContentError << true << K::Other;
        QTest::newRow("404") << 404 << QNetworkReply::ContentNotFoundError << false << K::Other;
        QTest::newRow("403") << 403 << QNetworkReply::ContentAccessDenied << false << K::Other;
        // An answer's status decides, whatever error the transport adds.
        QTest::newRow("404 that also broke off") << 404 << QNetworkReply::RemoteHostClosedError << false << K::Other;
    }
    void probeFailure()
    {
        QFETCH(int, status);
        QFETCH(QNetworkReply::NetworkError, error);
        QFETCH(bool, transient);
        QFETCH(FailurePolicy::ProbeFailure, kind);
        QCOMPARE(FailurePolicy::probeFailureIsTransient(status, error), transient);
        // The kind is read from the error alone and is checked for failures that are not transient
        // too, where it comes out as Other.
        QCOMPARE(FailurePolicy::probeFailureKind(error), kind);
    }

    void rangeErrorIsFinal_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("answeredBefore");
        QTest::addColumn<bool>("final");
        QTest::newRow("404") << 404 << false << true;
        QTest::newRow("403") << 403 << false << true;
        QTest::newRow("400") << 400 << false << true;
        // The flag alone turns the 404 above from final into one that may pass.
        QTest::newRow("404 after the range worked") << 404 << true << false;
        // This code and the next two are 4xx as well, but they ask for patience and are not final
        // even before a first good answer.
        QTest::newRow("408 request time-out") << 408 << false << false;
        QTest::newRow("425 too early") << 425 << false << false;
        QTest::newRow("429 too many requests") << 429 << false << false;
        QTest::newRow("500") << 500 << false << false;
        QTest::newRow("503") << 503 << false << false;
        QTest::newRow("304") << 304 << false << false;
    }
    void rangeErrorIsFinal()
    {
        QFETCH(int, status);
        QFETCH(bool, answeredBefore);
        QFETCH(bool, final);
        QCOMPARE(FailurePolicy::rangeErrorIsFinal(status, answeredBefore), final);
    }

    void retryAfter_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<qint64>("waitMs");
        // Minus 1 means that no usable wait was named, which differs from 0, ask again at once.
        // The qint64 casts matter, since QTest checks each cell's type against its column.
        QTest::newRow("absent") << QByteArray() << qint64(-1);
        QTest::newRow("seconds") << QByteArray("5") << qint64(5000);
        QTest::newRow("zero") << QByteArray("0") << qint64(0);
        QTest::newRow("spaced") << QByteArray(" 7 ") << qint64(7000);
        // 3600 s would be 3,600,000 ms and is cut to the cap of 120,000 passed in below.
        QTest::newRow("past the cap") << QByteArray("3600") << qint64(120000);
        // Too many digits for a qint64, yet still a number: it must give the cap, not the -1 of
        // garbage.
        QTest::newRow("huge") << QByteArray("99999999999999999999999") << qint64(120000);
        QTest::newRow("negative") << QByteArray("-5") << qint64(-1);
        QTest::newRow("garbage") << QByteArray("soon") << qint64(-1);
        QTest::newRow("date 30 s ahead") << QByteArray("Thu, 31 Dec 2026 12:00:30 GMT") << qint64(30000);
        // A moment already gone by gives 0, not a negative wait.
        QTest::newRow("date in the past") << QByteArray("Thu, 31 Dec 2026 11:00:00 GMT") << qint64(0);
        QTest::newRow("date a day ahead") << QByteArray("Fri, 01 Jan 2027 12:00:00 GMT") << qint64(120000);
    }
    void retryAfter()
    {
        QFETCH(QByteArray, value);
        QFETCH(qint64, waitMs);
        // A fixed noon in UTC, to match the GMT of the header values: 12:00:30 lies exactly 30,000
        // ms ahead, whatever the machine's clock or zone.
        const QDateTime now(QDate(2026, 12, 31), QTime(12, 0), Qt::UTC);
        QCOMPARE(FailurePolicy::retryAfterMs(value, now, 120000), waitMs);
    }
};

ORVANE_TEST_MAIN(FailurePolicyTest)
#include "tst_failurepolicy.moc"
