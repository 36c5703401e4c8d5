#include "download/requestbuilder.h"
#include "download/curlreply.h"
#include "download/curlsession.h"

#include "testprofile.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

Q_DECLARE_METATYPE(QNetworkProxy::ProxyType)

// The requests a download sends and where they go: share links, headers of
// probes and ranges, the proxy, routing to a looked-up address and its
// fallbacks, and a host look-up that never answers.
class RequestBuilderTest : public QObject
{
    Q_OBJECT

    using Addresses = QList<QHostAddress>;

    // A builder whose look-up of any host answers these addresses at once.
    static void resolve(RequestBuilder &builder, const QString &host, const Addresses &addresses)
    {
        builder.setHostLookupForTesting(
            [addresses](const QString &, std::function<void(const QList<QHostAddress> &)> answer) {
                answer(addresses);
            });
        builder.precacheDns(host, 30);
        QVERIFY(!builder.dnsPending());
    }

    static QNetworkRequest chunkOf(const RequestBuilder &builder, const QString &url)
    {
        return builder.chunkRequest(url, true, 0, 999, QString(), QString());
    }

private slots:
    void shareLinks_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("expected");
        QTest::newRow("sharepoint") << "https://contoso.sharepoint.com/:u:/g/personal/a/EAbc?e=KeY9"
                                    << "https://contoso.sharepoint.com/download?resId=/:u:/g/personal/a/EAbc&authkey=KeY9";
        QTest::newRow("sharepoint, decoded") << "http://Contoso.SharePoint.com/:u:/g/a%20b?x=1&e=K%2BY"
                                             << "https://contoso.sharepoint.com/download?resId=/:u:/g/a b&authkey=K+Y";
        QTest::newRow("sharepoint without key") << "https://contoso.sharepoint.com/:u:/g/x"
                                                << "https://contoso.sharepoint.com/:u:/g/x";
        QTest::newRow("sharepoint with an empty key") << "https://contoso.sharepoint.com/:u:/g/x?e="
                                                      << "https://contoso.sharepoint.com/:u:/g/x?e=";
        QTest::newRow("onedrive short") << "https://1drv.ms/u/s!abc?e=1" << "https://1drv.ms/u/s!abc?e=1";
        QTest::newRow("onedrive personal") << "https://onedrive.live.com/download?cid=1&e=2"
                                           << "https://onedrive.live.com/download?cid=1&e=2";
        QTest::newRow("other") << "http://example.com/f.zip?e=3" << "http://example.com/f.zip?e=3";
    }
    void shareLinks()
    {
        QFETCH(QString, url);
        QFETCH(QString, expected);
        QCOMPARE(RequestBuilder::rewriteShareLink(url), expected);
        // Probes and ranges alike fetch the rewritten address, so the size the
        // probe learns is the size of the bytes the ranges get.
        RequestBuilder builder;
        QCOMPARE(builder.headProbe(url, 1000).url(), QUrl(expected));
        QCOMPARE(builder.getProbe(url, 1000).url(), QUrl(expected));
        QCOMPARE(chunkOf(builder, url).url(), QUrl(expected));
    }

    void logLinesCarryNoSecrets_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("expected");
        QTest::newRow("login, key and fragment") << "https://user:pw@host.example/path/f.zip?authkey=SECRET#x"
                                                 << "https://host.example/path/f.zip";
        QTest::newRow("plain") << "http://host.example:8080/f.zip" << "http://host.example:8080/f.zip";
        QTest::newRow("invalid") << "http://host.example:99999999/f?authkey=SECRET" << "<invalid url>";
    }
    void logLinesCarryNoSecrets()
    {
        QFETCH(QString, url);
        QFETCH(QString, expected);
        QCOMPARE(RequestBuilder::logSafeUrl(url), expected);
    }

    // Every request asks for the bytes as stored (no compression, whose
    // offsets would not be the file's) with a browser's user agent; probes
    // and ranges alike may use HTTP/2 where the server offers it.
    void probeAndChunkHeaders()
    {
        RequestBuilder builder;
        const QString url = QStringLiteral("http://files.example/f.bin");
        const QNetworkRequest head = builder.headProbe(url, 7000);
        const QNetworkRequest get = builder.getProbe(url, 7000);
        const QNetworkRequest chunk = chunkOf(builder, url);
        for (const QNetworkRequest &r : {head, get, chunk}) {
            QCOMPARE(r.header(QNetworkRequest::UserAgentHeader).toString(), RequestBuilder::userAgent());
            QCOMPARE(r.rawHeader("Accept-Encoding"), QByteArray("identity"));
        }
        QCOMPARE(RequestBuilder::userAgent(),
                 QString("Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
                         "Chrome/120.0.0.0 Safari/537.36"));

        QCOMPARE(head.rawHeader("Accept"), QByteArray("*/*"));
        QVERIFY(!head.hasRawHeader("Range"));
        QCOMPARE(get.rawHeader("Range"), QByteArray("bytes=0-0"));
        for (const QNetworkRequest &probe : {head, get}) {
            QCOMPARE(probe.transferTimeout(), 7000);
            QCOMPARE(probe.attribute(QNetworkRequest::Http2AllowedAttribute).toBool(), true);
        }

        QCOMPARE(chunk.rawHeader("Accept"), QByteArray("*/*"));
        QCOMPARE(chunk.rawHeader("Connection"), QByteArray("keep-alive"));
        QCOMPARE(chunk.attribute(QNetworkRequest::Http2AllowedAttribute).toBool(), true);
        QCOMPARE(chunk.attribute(QNetworkRequest::HttpPipeliningAllowedAttribute).toBool(), false);
        // A silent connection is the stale check's to find, not a time-out's.
        QCOMPARE(chunk.transferTimeout(), 0);
    }

    // A range request names the version of the bytes already held, so that a
    // server with another version answers with the whole new file.
    void rangeHeaders_data()
    {
        QTest::addColumn<bool>("ranged");
        QTest::addColumn<qint64>("from");
        QTest::addColumn<qint64>("to");
        QTest::addColumn<QString>("etag");
        QTest::addColumn<QString>("lastModified");
        QTest::addColumn<QByteArray>("range");
        QTest::addColumn<QByteArray>("ifRange");
        const QString date = QStringLiteral("Wed, 21 Oct 2015 07:28:00 GMT");
        QTest::newRow("first request") << true << qint64(0) << qint64(1048575) << QString() << QString()
                                       << QByteArray("bytes=0-1048575") << QByteArray();
        QTest::newRow("resumed, strong etag") << true << qint64(1300) << qint64(1999) << QString("\"v1\"") << date
                                              << QByteArray("bytes=1300-1999") << QByteArray("\"v1\"");
        QTest::newRow("resumed, weak etag and date") << true << qint64(1300) << qint64(1999) << QString("W/\"v1\"")
                                                     << date << QByteArray("bytes=1300-1999") << date.toLatin1();
        QTest::newRow("resumed, weak etag only") << true << qint64(1300) << qint64(1999) << QString("W/\"v1\"")
                                                 << QString() << QByteArray("bytes=1300-1999") << QByteArray();
        QTest::newRow("resumed, last-modified only") << true << qint64(5000000000) << qint64(5999999999)
                                                     << QString() << date << QByteArray("bytes=5000000000-5999999999")
                                                     << date.toLatin1();
        QTest::newRow("resumed, no validator") << true << qint64(1300) << qint64(1999) << QString() << QString()
                                               << QByteArray("bytes=1300-1999") << QByteArray();
        QTest::newRow("no range support") << false << qint64(0) << qint64(1999) << QString("\"v1\"") << date
                                          << QByteArray() << QByteArray();
    }
    void rangeHeaders()
    {
        QFETCH(bool, ranged);
        QFETCH(qint64, from);
        QFETCH(qint64, to);
        QFETCH(QString, etag);
        QFETCH(QString, lastModified);
        QFETCH(QByteArray, range);
        QFETCH(QByteArray, ifRange);
        RequestBuilder builder;
        const QNetworkRequest r =
            builder.chunkRequest(QStringLiteral("http://files.example/f.bin"), ranged, from, to, etag, lastModified);
        QCOMPARE(r.hasRawHeader("Range"), !range.isEmpty());
        QCOMPARE(r.rawHeader("Range"), range);
        QCOMPARE(r.hasRawHeader("If-Range"), !ifRange.isEmpty());
        QCOMPARE(r.rawHeader("If-Range"), ifRange);
    }

    // A plain-HTTP range goes to the looked-up address and names its site in
    // the Host header; everything else keeps the host name.
    void hostHeader_data()
    {
        QTest::addColumn<QString>("lookedUp");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("sentTo");
        QTest::addColumn<int>("port");
        QTest::addColumn<QByteArray>("hostHeader");
        QTest::newRow("plain") << "localhost" << "http://localhost:8080/f.bin" << "127.0.0.1" << 8080
                               << QByteArray("localhost:8080");
        QTest::newRow("default port") << "localhost" << "http://localhost/f.bin" << "127.0.0.1" << -1
                                      << QByteArray("localhost");
        QTest::newRow("host name in capitals") << "localhost" << "http://LOCALHOST:81/f" << "127.0.0.1" << 81
                                               << QByteArray("localhost:81");
        // The certificate is checked against the name.
        QTest::newRow("https") << "localhost" << "https://localhost/f.bin" << "localhost" << -1 << QByteArray();
        QTest::newRow("another host") << "localhost" << "http://otherhost/f.bin" << "otherhost" << -1
                                      << QByteArray();
        QTest::newRow("already an address") << "127.0.0.1" << "http://127.0.0.1:8080/f.bin" << "127.0.0.1" << 8080
                                            << QByteArray();
        QTest::newRow("international name") << QString::fromUtf8("bücher.de")
                                            << QString::fromUtf8("http://bücher.de:8080/f.bin") << "127.0.0.1"
                                            << 8080 << QByteArray("xn--bcher-kva.de:8080");
    }
    void hostHeader()
    {
        QFETCH(QString, lookedUp);
        QFETCH(QString, url);
        QFETCH(QString, sentTo);
        QFETCH(int, port);
        QFETCH(QByteArray, hostHeader);
        RequestBuilder builder;
        resolve(builder, lookedUp, {QHostAddress(QHostAddress::LocalHost)});
        QCOMPARE(builder.resolvedHost(), lookedUp);

        const QNetworkRequest r = chunkOf(builder, url);
        QCOMPARE(r.url().host(), sentTo);
        QCOMPARE(r.url().port(), port);
        QCOMPARE(r.url().path(), QUrl(url).path());
        QCOMPARE(r.rawHeader("Host"), hostHeader);
        QCOMPARE(RequestBuilder::isRouted(r), !hostHeader.isEmpty());
        // A routed request follows no redirect on its own: that would carry
        // the Host header to whatever server it names.
        const QVariant policy = r.attribute(QNetworkRequest::RedirectPolicyAttribute);
        if (hostHeader.isEmpty())
            QVERIFY(!policy.isValid());
        else
            QCOMPARE(policy.toInt(), int(QNetworkRequest::UserVerifiedRedirectPolicy));

        // Probes always go by name.
        QCOMPARE(builder.headProbe(url, 1000).url(), QUrl(url));
        QVERIFY(!builder.headProbe(url, 1000).hasRawHeader("Host"));
    }

    // The proxy of the run goes on every manager; through one, nothing is
    // looked up here and requests name the host for the proxy to resolve.
    void proxyKinds_data()
    {
        QTest::addColumn<QNetworkProxy::ProxyType>("type");
        QTest::addColumn<bool>("inUse");
        QTest::newRow("none") << QNetworkProxy::NoProxy << false;
        QTest::newRow("http") << QNetworkProxy::HttpProxy << true;
        QTest::newRow("socks5") << QNetworkProxy::Socks5Proxy << true;
    }
    void proxyKinds()
    {
        QFETCH(QNetworkProxy::ProxyType, type);
        QFETCH(bool, inUse);
        // The system's proxy must not come in through the back door.
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, "127.0.0.1", 1));
        RequestBuilder builder;
        QNetworkProxy proxy(type);
        if (type != QNetworkProxy::NoProxy) {
            proxy.setHostName("127.0.0.1");
            proxy.setPort(3128);
            proxy.setUser("u");
            proxy.setPassword("p");
        }
        builder.setProxy(proxy);
        QCOMPARE(builder.proxyInUse(), inUse);
        CurlSession session;
        builder.applyProxy(&session);
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        QCOMPARE(session.proxy().type(), type);
        if (inUse) {
            QCOMPARE(session.proxy().hostName(), QString("127.0.0.1"));
            QCOMPARE(session.proxy().port(), quint16(3128));
            QCOMPARE(session.proxy().user(), QString("u"));
            QCOMPARE(session.proxy().password(), QString("p"));
        }

        int asked = 0;
        builder.setHostLookupForTesting([&asked](const QString &, auto answer) {
            ++asked;
            answer({QHostAddress(QHostAddress::LocalHost)});
        });
        builder.precacheDns("localhost", 30);
        QCOMPARE(asked, inUse ? 0 : 1);
        QCOMPARE(chunkOf(builder, "http://localhost:8080/f").url().host(), inUse ? "localhost" : "127.0.0.1");
    }

    // An address found before a proxy was switched on is not used through it.
    void proxyOverridesAnEarlierAddress()
    {
        RequestBuilder builder;
        resolve(builder, "localhost", {QHostAddress(QHostAddress::LocalHost)});
        builder.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, "127.0.0.1", 3128));
        QNetworkRequest r(QUrl("http://localhost:8080/f"));
        builder.applyHostHeader(r);
        QCOMPARE(r.url().host(), QString("localhost"));
        QVERIFY(!r.hasRawHeader("Host"));
    }

    // Only a connection that never came up says the address is bad.
    void routeErrors_data()
    {
        QTest::addColumn<QNetworkReply::NetworkError>("code");
        QTest::addColumn<bool>("answered");
        QTest::addColumn<bool>("movesOn");
        QTest::newRow("refused") << QNetworkReply::ConnectionRefusedError << false << true;
        QTest::newRow("host not found") << QNetworkReply::HostNotFoundError << false << true;
        QTest::newRow("connect timed out") << QNetworkReply::TimeoutError << false << true;
        QTest::newRow("unknown network") << QNetworkReply::UnknownNetworkError << false << true;
        QTest::newRow("session failed") << QNetworkReply::NetworkSessionFailedError << false << true;
        QTest::newRow("refused, but answered") << QNetworkReply::ConnectionRefusedError << true << false;
        QTest::newRow("closed mid-transfer") << QNetworkReply::RemoteHostClosedError << false << false;
        QTest::newRow("HTTP 404") << QNetworkReply::ContentNotFoundError << true << false;
        QTest::newRow("HTTP 503") << QNetworkReply::ServiceUnavailableError << true << false;
        QTest::newRow("aborted") << QNetworkReply::OperationCanceledError << false << false;
    }
    void routeErrors()
    {
        QFETCH(QNetworkReply::NetworkError, code);
        QFETCH(bool, answered);
        QFETCH(bool, movesOn);
        RequestBuilder builder;
        resolve(builder, "localhost",
                {QHostAddress(QHostAddress::LocalHostIPv6), QHostAddress(QHostAddress::LocalHost)});
        builder.onRoutedRequestError(QStringLiteral("::1"), code, answered);
        QCOMPARE(builder.resolvedAddress(), movesOn ? QString("127.0.0.1") : QString("::1"));
        QVERIFY(!builder.addressRoutingOff());
    }

    // Refused on the first address, the ranges go to the next; refused on
    // the last, they go by host name. Late failures of requests still on
    // their way to an address already left behind change nothing.
    void addressFallback()
    {
        RequestBuilder builder;
        resolve(builder, "localhost",
                {QHostAddress(QHostAddress::LocalHostIPv6), QHostAddress(QHostAddress::LocalHost),
                 QHostAddress(QHostAddress::LocalHostIPv6)});
        QCOMPARE(builder.resolvedAddresses(), QStringList({"::1", "127.0.0.1"}));
        const QString url = QStringLiteral("http://localhost:8080/f");
        QCOMPARE(chunkOf(builder, url).url().host(), QString("::1"));

        builder.onRoutedRequestError(QStringLiteral("::1"), QNetworkReply::ConnectionRefusedError, false);
        QNetworkRequest second = chunkOf(builder, url);
        QCOMPARE(second.url().host(), QString("127.0.0.1"));
        QCOMPARE(second.rawHeader("Host"), QByteArray("localhost:8080"));

        builder.onRoutedRequestError(QStringLiteral("::1"), QNetworkReply::ConnectionRefusedError, false);
        QCOMPARE(builder.resolvedAddress(), QString("127.0.0.1"));
        QVERIFY(!builder.addressRoutingOff());

        builder.onRoutedRequestError(QStringLiteral("127.0.0.1"), QNetworkReply::ConnectionRefusedError, false);
        QVERIFY(builder.addressRoutingOff());
        const QNetworkRequest byName = chunkOf(builder, url);
        QCOMPARE(byName.url().host(), QString("localhost"));
        QVERIFY(!RequestBuilder::isRouted(byName));
        QVERIFY(!byName.attribute(QNetworkRequest::RedirectPolicyAttribute).isValid());
    }

    // The same, from a real connection that nobody accepts: the reply's own
    // error and attributes are what the decision reads.
    void refusedConnectionGoesByHostName()
    {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();

        RequestBuilder builder;
        resolve(builder, "localhost", {QHostAddress(QHostAddress::LocalHost)});
        CurlSession session;
        builder.applyProxy(&session);
        const QNetworkRequest request = chunkOf(builder, QStringLiteral("http://localhost:%1/f").arg(port));
        QVERIFY(RequestBuilder::isRouted(request));
        std::unique_ptr<QNetworkReply> reply(session.get(request));
        QSignalSpy finished(reply.get(), &QNetworkReply::finished);
        QVERIFY(finished.wait(10000));
        QCOMPARE(reply->error(), QNetworkReply::ConnectionRefusedError);
        builder.onRoutedRequestError(reply.get(), reply->error());
        QVERIFY(builder.addressRoutingOff());
        QCOMPARE(chunkOf(builder, QStringLiteral("http://localhost:%1/f").arg(port)).url().host(),
                 QString("localhost"));
    }

    // A redirect of a routed request keeps its Host header only on the same
    // server; to any other, routing stops for good.
    void redirects_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("follows");
        QTest::newRow("same name") << "http://localhost:8080/g" << true;
        QTest::newRow("same name, capitals") << "http://LocalHost:8080/g" << true;
        QTest::newRow("relative (comes back with the address)") << "http://127.0.0.1:8080/g" << true;
        QTest::newRow("another port") << "http://localhost:9090/g" << false;
        QTest::newRow("another server") << "http://mirror.example:8080/g" << false;
        QTest::newRow("another address") << "http://127.0.0.2:8080/g" << false;
    }
    void redirects()
    {
        QFETCH(QString, target);
        QFETCH(bool, follows);
        RequestBuilder builder;
        resolve(builder, "localhost", {QHostAddress(QHostAddress::LocalHost)});
        QCOMPARE(builder.onRoutedRedirect(QUrl("http://localhost:8080/f"), QUrl(target)), follows);
        QCOMPARE(builder.addressRoutingOff(), !follows);
        QCOMPARE(RequestBuilder::isRouted(chunkOf(builder, "http://localhost:8080/f")), follows);
    }

    // One look-up per builder: later calls, even for another host, ask
    // nothing; an empty answer leaves requests going by name.
    void lookupOnce()
    {
        RequestBuilder builder;
        QSignalSpy finished(&builder, &RequestBuilder::dnsFinished);
        QStringList asked;
        Addresses answer;
        builder.setHostLookupForTesting([&](const QString &host, auto reply) {
            asked.append(host);
            reply(answer);
        });
        builder.precacheDns(QString(), 30);
        QVERIFY(asked.isEmpty());

        builder.precacheDns("localhost", 30);
        QCOMPARE(finished.count(), 1);
        QVERIFY(builder.resolvedAddress().isEmpty());
        QCOMPARE(chunkOf(builder, "http://localhost:8080/f").url().host(), QString("localhost"));

        // A failed look-up is asked again at the next download.
        answer = {QHostAddress(QHostAddress::LocalHost)};
        builder.precacheDns("localhost", 30);
        QCOMPARE(builder.resolvedAddress(), QString("127.0.0.1"));
        builder.precacheDns("otherhost", 30);
        QCOMPARE(asked, QStringList({"localhost", "localhost"}));
        QCOMPARE(builder.resolvedHost(), QString("localhost"));
        QCOMPARE(finished.count(), 2);
    }

    // A resolver that never answers holds the first ranges only until the
    // time-out. Its answer coming later changes nothing, even while the
    // next download's own look-up is waiting.
    void hangingLookupGivesUp()
    {
        RequestBuilder builder;
        QSignalSpy finished(&builder, &RequestBuilder::dnsFinished);
        QList<std::function<void(const QList<QHostAddress> &)>> answers;
        builder.setHostLookupForTesting([&](const QString &, auto answer) { answers.append(answer); });
        builder.precacheDns("localhost", 1);
        QVERIFY(builder.dnsPending());
        // While it waits, a second start waits for the same look-up.
        builder.precacheDns("localhost", 1);
        QCOMPARE(answers.size(), 1);
        QTest::qWait(500);
        QCOMPARE(finished.count(), 0);
        QVERIFY(finished.wait(3000));
        QVERIFY(!builder.dnsPending());
        QVERIFY(builder.resolvedAddress().isEmpty());
        QCOMPARE(chunkOf(builder, "http://localhost:8080/f").url().host(), QString("localhost"));

        builder.precacheDns("localhost", 30);
        QCOMPARE(answers.size(), 2);
        answers.first()({QHostAddress(QHostAddress::LocalHostIPv6)});
        QVERIFY(builder.dnsPending());
        QVERIFY(builder.resolvedAddress().isEmpty());
        QCOMPARE(finished.count(), 1);
        answers.last()({QHostAddress(QHostAddress::LocalHost)});
        QVERIFY(!builder.dnsPending());
        QCOMPARE(builder.resolvedAddress(), QString("127.0.0.1"));
        QCOMPARE(finished.count(), 2);
    }

    // A hook that answers after the builder is gone does no harm.
    void answerAfterTheBuilderIsGone()
    {
        std::function<void(const QList<QHostAddress> &)> late;
        {
            RequestBuilder builder;
            builder.setHostLookupForTesting([&](const QString &, auto answer) { late = answer; });
            builder.precacheDns("localhost", 30);
        }
        QVERIFY(late);
        late({QHostAddress(QHostAddress::LocalHost)});
    }

    // The system resolver, asked for the loopback name.
    void systemResolver()
    {
        RequestBuilder builder;
        QSignalSpy finished(&builder, &RequestBuilder::dnsFinished);
        builder.precacheDns("localhost", 10);
        QVERIFY(builder.dnsPending());
        QVERIFY(finished.wait(10000));
        QVERIFY(!builder.resolvedAddresses().isEmpty());
        QVERIFY(QHostAddress(builder.resolvedAddress()).isLoopback());
        QCOMPARE(builder.resolvedHost(), QString("localhost"));
    }
};

ORVANE_TEST_MAIN(RequestBuilderTest)
#include "tst_requestbuilder.moc"
