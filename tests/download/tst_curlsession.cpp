#include "download/curlreply.h"
#include "download/curlsession.h"
#include "nginxserver.h"
#include "testcertificates.h"
#include "testfiles.h"
#include "testprofile.h"
#include "testserver.h"

#include <QNetworkRequest>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// The transport against real servers on loopback: what a reply says is the
// final answer's, redirects keep their limits, a full reply holds the
// transfer back, connections are reused, TLS trusts only what it should,
// and HTTP/2 is used where the server offers it.
class CurlSessionTest : public QObject
{
    Q_OBJECT

    TestServer server;
    QTemporaryDir tls;
    TestCertificates certs;

    static bool finish(QNetworkReply *reply, int timeoutMs = 10000)
    {
        if (reply->isFinished())
            return true;
        QSignalSpy finished(reply, &QNetworkReply::finished);
        return finished.wait(timeoutMs);
    }
    static QByteArray readAll(QNetworkReply *reply)
    {
        QByteArray all;
        QByteArray chunk(65536, Qt::Uninitialized);
        for (;;) {
            const qint64 n = reply->read(chunk.data(), chunk.size());
            if (n > 0) {
                all.append(chunk.constData(), int(n));
                continue;
            }
            if (reply->isFinished() && reply->bytesAvailable() == 0)
                return all;
            QTest::qWait(5);
        }
    }
    static QNetworkRequest ranged(const QUrl &url, qint64 from, qint64 to)
    {
        QNetworkRequest r(url);
        r.setRawHeader("Range", "bytes=" + QByteArray::number(from) + "-" + QByteArray::number(to));
        return r;
    }
    bool startTlsServer(NginxServer &nginx, bool http2)
    {
        if (!NginxServer::isAvailable() || certs.caFile.isEmpty())
            return false;
        nginx.setTls(certs.certificateFile, certs.keyFile, http2);
        return nginx.start();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(server.start());
        server.setRoute("/file", TestServer::Route::generated(1000));
        TestServer::Route target = TestServer::Route::generated(4096);
        target.extraHeaders = {{"X-Step", "target"}};
        server.setRoute("/target", target);
        TestServer::Route hop;
        hop.redirectStatus = 302;
        hop.redirectTo = "/target";
        hop.extraHeaders = {{"X-Step", "redirect"}, {"ETag", "\"of-the-redirect\""}};
        server.setRoute("/hop", hop);
        for (int i = 0; i < 3; ++i) {
            TestServer::Route loop;
            loop.redirectStatus = 301;
            loop.redirectTo = QByteArray("/loop") + QByteArray::number((i + 1) % 3);
            server.setRoute(QStringLiteral("/loop%1").arg(i), loop);
        }
        server.setRoute("/big", TestServer::Route::generated(4 << 20));
        QVERIFY(tls.isValid());
        if (!certs.create(tls.path()))
            qWarning("No TLS cases: %s", qPrintable(certs.error));
    }

    // After a redirect the reply carries the target's head alone: no field
    // of the redirect's answer is merged in, the length is the body's.
    void headersAreTheFinalAnswers()
    {
        CurlSession session;
        for (const bool head : {true, false}) {
            std::unique_ptr<CurlReply> reply(head ? session.head(QNetworkRequest(server.url("/hop")))
                                                  : session.get(QNetworkRequest(server.url("/hop"))));
            QSignalSpy redirected(reply.get(), &QNetworkReply::redirected);
            QVERIFY(finish(reply.get()));
            QCOMPARE(reply->error(), QNetworkReply::NoError);
            QCOMPARE(redirected.count(), 1);
            QCOMPARE(reply->url(), server.url("/target"));
            QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
            QCOMPARE(reply->rawHeader("Content-Length"), QByteArray("4096"));
            QCOMPARE(reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(), 4096);
            QCOMPARE(reply->rawHeader("X-Step"), QByteArray("target"));
            QVERIFY(!reply->hasRawHeader("ETag"));
            QVERIFY(!reply->hasRawHeader("Location"));
            if (!head)
                QCOMPARE(readAll(reply.get()), TestServer::generatedBytes(0, 4096));
        }
    }

    // A redirect loop ends at the request's limit; https never goes on to
    // plain http; a redirect the caller must verify waits for its word.
    void redirectRules()
    {
        CurlSession session;
        QNetworkRequest looping(server.url("/loop0"));
        looping.setMaximumRedirectsAllowed(5);
        std::unique_ptr<CurlReply> loop(session.get(looping));
        QSignalSpy hops(loop.get(), &QNetworkReply::redirected);
        QVERIFY(finish(loop.get()));
        QCOMPARE(loop->error(), QNetworkReply::TooManyRedirectsError);
        QCOMPARE(hops.count(), 5);

        QNetworkRequest verified(server.url("/hop"));
        verified.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
        std::unique_ptr<CurlReply> held(session.get(verified));
        QSignalSpy asked(held.get(), &QNetworkReply::redirected);
        QVERIFY(asked.wait(5000));
        QTest::qWait(200);
        QVERIFY(!held->isFinished());
        emit held->redirectAllowed();
        QVERIFY(finish(held.get()));
        QCOMPARE(held->error(), QNetworkReply::NoError);
        QCOMPARE(held->rawHeader("X-Step"), QByteArray("target"));

        NginxServer nginx;
        nginx.addRawLocation("location = /to-plain { return 302 " + server.url("/file").toEncoded() + "; }");
        if (!startTlsServer(nginx, false))
            QSKIP("no TLS server here");
        session.setExtraCaFile(certs.caFile);
        std::unique_ptr<CurlReply> down(session.get(QNetworkRequest(nginx.url("/to-plain"))));
        QVERIFY(finish(down.get()));
        QCOMPARE(down->error(), QNetworkReply::InsecureRedirectError);
        QCOMPARE(server.requestCount("/file"), 0);
    }

    // A reply whose unread body reaches its read buffer stops taking data
    // until it is read; every byte still arrives, in order. Before its body
    // is first read, a reply holds no more than one receive buffer's worth,
    // whatever its read buffer allows: sixteen ranges that start together
    // must not each fill a large buffer before the first is looked at.
    void fullReplyHoldsTheTransfer_data()
    {
        QTest::addColumn<qint64>("readBuffer");
        QTest::addColumn<qint64>("held");
        QTest::newRow("small read buffer") << qint64(65536) << qint64(65536);
        QTest::newRow("large read buffer, nothing read yet") << qint64(4 << 20) << qint64(131072);
    }

    void fullReplyHoldsTheTransfer()
    {
        QFETCH(qint64, readBuffer);
        QFETCH(qint64, held);
        CurlSession session;
        std::unique_ptr<CurlReply> reply(session.get(QNetworkRequest(server.url("/big"))));
        reply->setReadBufferSize(readBuffer);
        QTRY_VERIFY_WITH_TIMEOUT(reply->bytesAvailable() >= held, 5000);
        QTest::qWait(300);
        // At most the buffer and the one delivery that filled it.
        QVERIFY2(reply->bytesAvailable() <= held + 131072, QByteArray::number(reply->bytesAvailable()));
        QVERIFY(!reply->isFinished());
        QCOMPARE(readAll(reply.get()), TestServer::generatedBytes(0, 4 << 20));
        QCOMPARE(reply->error(), QNetworkReply::NoError);
    }

    // The probe and the requests after it, one after the other, share one
    // connection; a proxy named in the environment is not used.
    void connectionsAreReused()
    {
        qputenv("http_proxy", "http://127.0.0.1:1");
        qputenv("HTTP_PROXY", "http://127.0.0.1:1");
        CurlSession session;
        server.resetCounters();
        std::unique_ptr<CurlReply> probe(session.head(QNetworkRequest(server.url("/file"))));
        QVERIFY(finish(probe.get()));
        QCOMPARE(probe->error(), QNetworkReply::NoError);
        for (int i = 0; i < 3; ++i) {
            std::unique_ptr<CurlReply> r(session.get(ranged(server.url("/file"), i * 100, i * 100 + 99)));
            QVERIFY(finish(r.get()));
            QCOMPARE(readAll(r.get()), TestServer::generatedBytes(i * 100, 100));
        }
        qunsetenv("http_proxy");
        qunsetenv("HTTP_PROXY");
        QCOMPARE(session.connectionsOpened(), qint64(1));
        QCOMPARE(server.totalConnections(), 1);
    }

    // Errors as the engine's rules name them.
    void errors()
    {
        CurlSession session;
        std::unique_ptr<CurlReply> missing(session.get(QNetworkRequest(server.url("/missing?key=1"))));
        QVERIFY(finish(missing.get()));
        QCOMPARE(missing->error(), QNetworkReply::ContentNotFoundError);
        QCOMPARE(missing->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 404);
        QVERIFY2(missing->errorString().endsWith(" - server replied: Not Found"), qPrintable(missing->errorString()));

        TestServer::Route stall = TestServer::Route::generated(1 << 20);
        stall.neverAnswer = true;
        server.setRoute("/silent", stall);
        QNetworkRequest timed(server.url("/silent"));
        timed.setTransferTimeout(1000);
        std::unique_ptr<CurlReply> silent(session.get(timed));
        QVERIFY(finish(silent.get()));
        QCOMPARE(silent->error(), QNetworkReply::TimeoutError);
        QVERIFY(!silent->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid());

        // Aborted: ends at once, and says so.
        std::unique_ptr<CurlReply> cut(session.get(QNetworkRequest(server.url("/big"))));
        QSignalSpy finished(cut.get(), &QNetworkReply::finished);
        cut->abort();
        QCOMPARE(finished.count(), 1);
        QCOMPARE(cut->error(), QNetworkReply::OperationCanceledError);
    }

    // A private authority is trusted only when named: through the session's
    // extra file or SSL_CERT_FILE, on top of the system's store.
    void tlsTrust()
    {
        NginxServer nginx;
        TestFiles::writeRandomFile(nginx.docRoot() + "/f.bin", 100000);
        if (!startTlsServer(nginx, false))
            QSKIP("no TLS server here");
        const QUrl url = nginx.url("/f.bin");
        {
            CurlSession session;
            std::unique_ptr<CurlReply> r(session.get(QNetworkRequest(url)));
            QVERIFY(finish(r.get()));
            QCOMPARE(r->error(), QNetworkReply::SslHandshakeFailedError);
        }
        {
            CurlSession session;
            session.setExtraCaFile(certs.caFile);
            std::unique_ptr<CurlReply> r(session.get(QNetworkRequest(url)));
            QVERIFY(finish(r.get()));
            QCOMPARE(r->error(), QNetworkReply::NoError);
            QCOMPARE(readAll(r.get()).size(), 100000);
        }
        {
            qputenv("SSL_CERT_FILE", certs.caFile.toLocal8Bit());
            CurlSession session;
            qunsetenv("SSL_CERT_FILE");
            std::unique_ptr<CurlReply> r(session.get(QNetworkRequest(url)));
            QVERIFY(finish(r.get()));
            QCOMPARE(r->error(), QNetworkReply::NoError);
        }
    }

    // Ranges to an HTTP/2 server run as streams of one connection.
    void http2WhereOffered()
    {
        NginxServer nginx;
        TestFiles::writeRandomFile(nginx.docRoot() + "/f.bin", 4 << 20);
        if (!startTlsServer(nginx, true))
            QSKIP("no TLS server here");
        CurlSession session;
        session.setExtraCaFile(certs.caFile);
        std::unique_ptr<CurlReply> probe(session.head(QNetworkRequest(nginx.url("/f.bin"))));
        QVERIFY(finish(probe.get()));
        QCOMPARE(probe->error(), QNetworkReply::NoError);
        std::vector<std::unique_ptr<CurlReply>> ranges;
        for (int i = 0; i < 4; ++i)
            ranges.emplace_back(session.get(ranged(nginx.url("/f.bin"), i << 20, ((i + 1) << 20) - 1)));
        for (auto &r : ranges) {
            QCOMPARE(readAll(r.get()).size(), 1 << 20);
            QCOMPARE(r->error(), QNetworkReply::NoError);
            QCOMPARE(r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 206);
            QVERIFY(r->attribute(QNetworkRequest::Http2WasUsedAttribute).toBool());
        }
        QCOMPARE(session.connectionsOpened(), qint64(1));
    }
};

ORVANE_TEST_MAIN(CurlSessionTest)
#include "tst_curlsession.moc"
