/*
 * Exercises the on-disk image cache against a local test server. A typical test sets a route,
 * calls requestImage, waits in the event loop until imageReady or imageFailed reaches a spy, and
 * then checks the signal's arguments, the stored file and the server's request count. The cache
 * instance, its folder and the server are shared by the tests, so a fetched image stays on disk
 * for later ones: a test that needs a first fetch uses an address of its own or clears the folder,
 * and one that changes the limits sets the defaults again. Where a test must show that nothing
 * more happened, it sends a marker request through answeredAfter instead of sleeping.
 */
#include "testprofile.h"
#include "testserver.h"

#include "ui/imagecache.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

namespace {

// A file that cannot be opened gives an empty array, so a comparison with the expected non-empty
// bytes fails rather than the helper itself.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

} // namespace

class ImageCacheTest : public QObject
{
    Q_OBJECT

private:
    TestServer m_server;
    // 8 signature bytes and 5000 filler bytes make 5008. The size matters to the limit tests: it
    // is above the 4096-byte image cap, and under the 12000-byte total two copies fit (10016)
    // while three do not (15024).
    const QByteArray m_image = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(5000, 'i');

    // Asks for an address the server does not know and waits for its
    // failure: whatever the cache sent to the network before it has been
    // answered by then. True when that failure came and no other signal
    // arrived meanwhile.
    bool answeredAfter(QSignalSpy &ready, QSignalSpy &failed)
    {
        // The counter lives across calls and tests, so every marker is a new address and its
        // failure cannot be mistaken for that of an earlier marker.
        static int round = 0;
        const QString marker = m_server.url(QStringLiteral("/art/unknown-%1.png").arg(++round)).toString();
        const int readyBefore = ready.count();
        const int failedBefore = failed.count();
        ImageCache::instance()->requestImage(marker);
        // Waiting this way runs the event loop, which lets network replies and their signals
        // through while the count is watched.
        if (!QTest::qWaitFor([&] { return failed.count() > failedBefore; }, 10000))
            return false;
        // Counts are compared with those taken on entry, so signals a test has already collected
        // do not matter. One extra failure that carries the marker's address is accepted; a second
        // failure or a new imageReady makes the result false.
        return failed.count() == failedBefore + 1 && failed.last().at(0).toString() == marker
            && ready.count() == readyBefore;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_server.start());
        m_server.setRoute("/art/cover.jpg", TestServer::Route::bytes(m_image));
        // The lambda is called on the spot and setRoute receives the finished route. Its 300 ms
        // header delay keeps the first fetch unanswered for a while, so that a second request for
        // the address meets it in progress.
        m_server.setRoute("/art/slow.png", [this] {
            TestServer::Route r = TestServer::Route::bytes(m_image);
            r.headerDelayMs = 300;
            return r;
        }());
        m_server.setRoute("/art/banner", TestServer::Route::bytes("banner bytes"));
    }

    void cacheFolderIsUnderAppData()
    {
        const QString expected =
            QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/cache/images";
        QCOMPARE(ImageCache::instance()->cacheDir(), expected);
        // No image has been requested by this point in the run, so the folder has to exist before
        // the first download.
        QVERIFY(QFileInfo(expected).isDir());
    }

    // The expected suffix is what follows the last dot of the address's last segment, query
    // included: "cover.jpg?v=2" gives "jpg?v=2". A segment without a dot, or the empty one after a
    // trailing slash, gives "png"; the dot in the folder "a.d" does not count.
    void cacheFileNames_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("jpg") << "http://127.0.0.1/a/cover.jpg" << "jpg";
        QTest::newRow("query after the dot") << "https://127.0.0.1/a/cover.jpg?v=2" << "jpg?v=2";
        QTest::newRow("no dot in last segment") << "http://127.0.0.1/a.d/banner" << "png";
        QTest::newRow("trailing slash") << "http://127.0.0.1/a/cover.png/" << "png";
        QTest::newRow("double suffix") << "http://127.0.0.1/a/art.tar.webp" << "webp";
    }
    void cacheFileNames()
    {
        QFETCH(QString, source);
        QFETCH(QString, suffix);
        // The file name is built from the MD5 of the whole address in UTF-8, written as hex, so
        // the expected path can be worked out here without asking the cache how it names things.
        const QString md5 = QString::fromLatin1(
            QCryptographicHash::hash(source.toUtf8(), QCryptographicHash::Md5).toHex());
        QCOMPARE(ImageCache::instance()->cacheFilePath(source),
                 ImageCache::instance()->cacheDir() + "/" + md5 + "." + suffix);
    }

    // The query is hashed with the rest of the address, so two versions of one picture do not
    // overwrite each other on disk.
    void queryMakesADifferentFile()
    {
        ImageCache *cache = ImageCache::instance();
        QVERIFY(cache->cacheFilePath("http://127.0.0.1/c.png?v=1")
                != cache->cacheFilePath("http://127.0.0.1/c.png?v=2"));
    }

    void localAndEmptySources()
    {
        ImageCache *cache = ImageCache::instance();
        const QString dir = TestProfile::freshDir("local");
        const QString existing = dir + "/cover.png";
        // An empty file is enough: for a local path the checks below depend on the file being
        // there, not on what it contains.
        QFile f(existing);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        const QString missing = dir + "/missing.png";

        QCOMPARE(cache->cacheFilePath(existing), existing);
        QCOMPARE(cache->cachedPath(existing), existing);
        QVERIFY(cache->isCached(existing));
        // cacheFilePath hands a local path back even when no such file exists, whereas cachedPath
        // is empty then. Callers that need a usable file must go by cachedPath or isCached.
        QCOMPARE(cache->cacheFilePath(missing), missing);
        QVERIFY(cache->cachedPath(missing).isEmpty());
        QVERIFY(!cache->isCached(missing));
        QVERIFY(cache->cacheFilePath(QString()).isEmpty());
        QVERIFY(cache->cachedPath(QString()).isEmpty());
        QVERIFY(!cache->isCached(QString()));

        QSignalSpy ready(cache, &ImageCache::imageReady);
        QSignalSpy failed(cache, &ImageCache::imageFailed);
        m_server.clearRequests();
        cache->requestImage(existing);
        cache->requestImage(QString());
        // Neither a local path nor an empty source is answered with a signal, not even when the
        // file exists. A caller waiting for imageReady on a local path would wait forever.
        QCOMPARE(ready.count() + failed.count(), 0);
        QVERIFY(answeredAfter(ready, failed));
        // The one request counted is the marker sent by answeredAfter; anything more would have
        // come from the two calls above.
        QCOMPARE(m_server.requestCount(), 1);
    }

    // The scheme is compared as written: a capital one is a local path and
    // never goes to the network.
    void capitalSchemeIsLocal()
    {
        ImageCache *cache = ImageCache::instance();
        // Apart from the scheme's case this is a working address with a route on the server, so if
        // the cache did fetch it, the request would show up in the count below.
        const QString source = m_server.url("/art/cover.jpg").toString().replace("http://", "HTTP://");
        QCOMPARE(cache->cacheFilePath(source), source);
        QVERIFY(cache->cachedPath(source).isEmpty());
        QSignalSpy ready(cache, &ImageCache::imageReady);
        QSignalSpy failed(cache, &ImageCache::imageFailed);
        m_server.clearRequests();
        cache->requestImage(source);
        QCOMPARE(ready.count() + failed.count(), 0);
        QVERIFY(answeredAfter(ready, failed));
        QCOMPARE(m_server.requestCount(), 1);
    }

    void twoRequestsOneFetchThenServedFromDisk()
    {
        ImageCache *cache = ImageCache::instance();
        const QString url = m_server.url("/art/slow.png").toString();
        QSignalSpy ready(cache, &ImageCache::imageReady);
        QSignalSpy failed(cache, &ImageCache::imageFailed);
        m_server.clearRequests();
        // The fetch count below means something only if this address has not been stored before.
        QVERIFY(!cache->isCached(url));

        // Both calls are made before the event loop runs again, so the second one finds the first
        // still pending and has to join it.
        cache->requestImage(url);
        cache->requestImage(url);
        QTRY_COMPARE(ready.count(), 1);
        QCOMPARE(failed.count(), 0);
        QVERIFY(answeredAfter(ready, failed)); // no second answer for the first address
        QCOMPARE(ready.count(), 1);
        QCOMPARE(m_server.requestCount("/art/slow.png"), 1);
        QCOMPARE(m_server.requests("/art/slow.png").first().header("user-agent"),
                 QByteArray("Orvane/1.0"));
        QCOMPARE(ready.first().at(0).toString(), url);
        const QString path = ready.first().at(1).toString();
        QCOMPARE(path, cache->cacheFilePath(url));
        QCOMPARE(readAll(path), m_image);
        QCOMPARE(cache->cachedPath(url), path);
        // No temporary file is left beside the image.
        QCOMPARE(QDir(cache->cacheDir()).entryList({QFileInfo(path).completeBaseName() + "*"},
                                                   QDir::Files | QDir::Hidden),
                 QStringList{QFileInfo(path).fileName()});

        // Cached: answered at once, before returning to the event loop.
        cache->requestImage(url);
        // The count is compared without waiting, so the signal must be emitted inside requestImage
        // itself. Callers must be ready for imageReady before that call returns.
        QCOMPARE(ready.count(), 2);
        QCOMPARE(ready.last().at(1).toString(), path);
        QVERIFY(answeredAfter(ready, failed));
        QCOMPARE(m_server.requestCount("/art/slow.png"), 1);
    }

    // The png ending is just a fallback name. The body is stored byte for byte and is not checked
    // to be an image, as the plain text served here shows.
    void noSuffixIsStoredAsPng()
    {
        ImageCache *cache = ImageCache::instance();
        const QString url = m_server.url("/art/banner").toString();
        QSignalSpy ready(cache, &ImageCache::imageReady);
        cache->requestImage(url);
        QTRY_COMPARE(ready.count(), 1);
        const QString path = ready.first().at(1).toString();
        QVERIFY(path.endsWith(".png"));
        QCOMPARE(readAll(path), QByteArray("banner bytes"));
    }

    void httpErrorWritesNothingAndRetries()
    {
        ImageCache *cache = ImageCache::instance();
        const QString url = m_server.url("/art/missing.jpg").toString();
        QSignalSpy ready(cache, &ImageCache::imageReady);
        QSignalSpy failed(cache, &ImageCache::imageFailed);
        // The address has no route yet, so the server answers with an error. The route is added
        // further down, after the failure has been checked.
        cache->requestImage(url);
        QTRY_COMPARE(failed.count(), 1);
        QCOMPARE(failed.first().at(0).toString(), url);
        QVERIFY(!failed.first().at(1).toString().isEmpty());
        QVERIFY(!QFileInfo::exists(cache->cacheFilePath(url)));

        m_server.setRoute("/art/missing.jpg", TestServer::Route::bytes("now here"));
        // A failure is not remembered: asking for the same address again starts a new fetch, which
        // now succeeds.
        cache->requestImage(url);
        QTRY_COMPARE(ready.count(), 1);
        QCOMPARE(readAll(cache->cacheFilePath(url)), QByteArray("now here"));
    }

    void bodyCutShortIsNotCached()
    {
        ImageCache *cache = ImageCache::instance();
        TestServer::Route r = TestServer::Route::bytes(m_image);
        // The connection breaks after 100 bytes of a 5008-byte image. The part received must not
        // be taken for a complete file, because later requests would then be served the damaged
        // image from disk.
        r.resetAfter = 100;
        m_server.setRoute("/art/cut.png", r);
        const QString url = m_server.url("/art/cut.png").toString();
        QSignalSpy failed(cache, &ImageCache::imageFailed);
        cache->requestImage(url);
        // On a loaded machine Qt may resend the request once after the reset
        // before it gives up; the cache's own 15 s time-out bounds the wait.
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 20000);
        QVERIFY(!cache->isCached(url));
    }

    // An image over the per-image cap is not stored, whether its size is
    // announced or only shows while it arrives.
    void oversizedImageNotStored_data()
    {
        QTest::addColumn<bool>("announced");
        QTest::newRow("length announced") << true;
        QTest::newRow("no length given") << false;
    }

    void oversizedImageNotStored()
    {
        QFETCH(bool, announced);
        ImageCache *cache = ImageCache::instance();
        // 4096 is below the 5008 bytes of the test image, while the total cap stays at its
        // default, so the per-image limit alone causes the refusal.
        cache->setLimits(4096, ImageCache::defaultMaxTotalBytes);
        TestServer::Route r = TestServer::Route::bytes(m_image);
        r.getNoLength = !announced;
        const QString route = announced ? QStringLiteral("/art/big-announced.png") : QStringLiteral("/art/big-silent.png");
        m_server.setRoute(route.toUtf8(), r);
        const QString url = m_server.url(route).toString();
        QSignalSpy ready(cache, &ImageCache::imageReady);
        QSignalSpy failed(cache, &ImageCache::imageFailed);
        cache->requestImage(url);
        QTRY_COMPARE(failed.count(), 1);
        // The defaults return before the remaining checks, because a failing QCOMPARE leaves the
        // function and the shared instance would keep the small limit. The message checked below
        // was recorded earlier and still names 4096.
        cache->setLimits(ImageCache::defaultMaxImageBytes, ImageCache::defaultMaxTotalBytes);
        QCOMPARE(ready.count(), 0);
        QCOMPARE(failed.first().at(1).toString(), QStringLiteral("Image larger than 4096 bytes"));
        QVERIFY(!cache->isCached(url));
    }

    // After each new file the oldest ones go until the cache fits its cap.
    void totalSizeCapped()
    {
        ImageCache *cache = ImageCache::instance();
        // Images stored by earlier tests would count towards the total and could be removed in
        // place of the ones made here, so the folder starts out empty.
        QVERIFY(QDir(cache->cacheDir()).removeRecursively());
        QVERIFY(QDir().mkpath(cache->cacheDir()));
        // Room for two of the 5008-byte images, not three.
        cache->setLimits(ImageCache::defaultMaxImageBytes, 12000);
        QStringList urls;
        for (int i = 0; i < 3; ++i) {
            const QString route = QStringLiteral("/art/capped-%1.png").arg(i);
            m_server.setRoute(route.toUtf8(), TestServer::Route::bytes(m_image));
            urls << m_server.url(route).toString();
            // A new spy in each round makes a count of 1 mean this round's image. Waiting for it
            // also ensures the file exists before its time is changed.
            QSignalSpy ready(cache, &ImageCache::imageReady);
            cache->requestImage(urls.last());
            QTRY_COMPARE(ready.count(), 1);
            // Older by a minute each, so their order does not hang on the
            // clock's resolution.
            QFile file(cache->cacheFilePath(urls.last()));
            QVERIFY(file.open(QIODevice::ReadWrite));
            // The three files are dated 180, 120 and 60 seconds back. When the third arrives the
            // total is 15024 bytes, so the first, by then the oldest, is removed and 10016 bytes
            // remain.
            QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(60 * (i - 3)), QFileDevice::FileModificationTime));
        }
        cache->setLimits(ImageCache::defaultMaxImageBytes, ImageCache::defaultMaxTotalBytes);
        QVERIFY(!cache->isCached(urls.at(0)));
        QVERIFY(cache->isCached(urls.at(1)));
        QVERIFY(cache->isCached(urls.at(2)));
    }

    void unwritableCacheFolder()
    {
        ImageCache *cache = ImageCache::instance();
        const QString dir = cache->cacheDir();
        // A plain file where the folder should be defeats even root.
        QVERIFY(QDir(dir).removeRecursively());
        {
            // The inner block closes the file before the request is made, and the empty file stays
            // on disk in the folder's place.
            QFile blocker(dir);
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        const QString url = m_server.url("/art/cover.jpg").toString();
        QSignalSpy failed(cache, &ImageCache::imageFailed);
        cache->requestImage(url);
        QTRY_COMPARE(failed.count(), 1);
        QCOMPARE(failed.first().at(1).toString(), QStringLiteral("Cannot write cache file"));
        // The folder is put back because the cache instance outlives this test and would otherwise
        // fail every later write.
        QVERIFY(QFile::remove(dir));
        QVERIFY(QDir().mkpath(dir));
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so its moc output has to be included here,
// after the definition.
ORVANE_TEST_MAIN(ImageCacheTest)
#include "tst_imagecache.moc"
