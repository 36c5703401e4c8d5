/*
 * Keeps remote images as files in a cache folder and tells by signal when one is ready or has
 * failed. The file name is derived from the address alone, so the folder is its own index and
 * needs no list of what it holds. A request goes from the pending check through the cache check to
 * the network, then to a write on the thread pool. m_pending holds each address from request to
 * outcome, so one address is not fetched twice at once.
 */
#include "imagecache.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>
#include <QFutureWatcher>

// Built on the first call. The cache folder depends on the application's name, so that must be set
// before then.
ImageCache *ImageCache::instance()
{
    static ImageCache cache;
    return &cache;
}

ImageCache::ImageCache()
    : m_networkManager(new QNetworkAccessManager(this))
    , m_cacheDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                 + QStringLiteral("/cache/images"))
{
    QDir().mkpath(m_cacheDir);
}

ImageCache::~ImageCache() = default;

bool ImageCache::isRemote(const QString &source)
{
    return source.startsWith(QLatin1String("http://")) || source.startsWith(QLatin1String("https://"));
}

QString ImageCache::cacheDir() const
{
    return m_cacheDir;
}

// A local path is its own cache file and comes back unchanged. For a remote one the MD5 digest
// serves only as a name: 32 hex digits, the same for the same address on every run.
QString ImageCache::cacheFilePath(const QString &source) const
{
    if (source.isEmpty())
        return QString();
    if (!isRemote(source))
        return source;
    const QByteArray digest =
        QCryptographicHash::hash(source.toUtf8(), QCryptographicHash::Md5).toHex();
    QString suffix = QFileInfo(source).suffix();
    if (suffix.isEmpty())
        suffix = QStringLiteral("png");
    return m_cacheDir + QLatin1Char('/') + QString::fromLatin1(digest) + QLatin1Char('.') + suffix;
}

bool ImageCache::isCached(const QString &source) const
{
    if (source.isEmpty())
        return false;
    return QFileInfo::exists(cacheFilePath(source));
}

QString ImageCache::cachedPath(const QString &source) const
{
    if (source.isEmpty())
        return QString();
    const QString path = cacheFilePath(source);
    return QFileInfo::exists(path) ? path : QString();
}

void ImageCache::requestImage(const QString &source)
{
    if (source.isEmpty() || !isRemote(source))
        return;
    // A caller that asks while the fetch runs gets no signal of its own; it hears the one emitted
    // for the first request.
    if (m_pending.contains(source))
        return;
    if (isCached(source)) {
        // Emitted before requestImage() returns, so a caller must be connected before it asks.
        emit imageReady(source, cacheFilePath(source));
        return;
    }
    m_pending.insert(source, source);

    QNetworkRequest request{QUrl(source)};
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Orvane/1.0"));
    // In milliseconds. A stalled transfer ends as an error after 15 seconds, which also frees the
    // address in m_pending; otherwise it could stay pending for good.
    request.setTransferTimeout(15000);
    QNetworkReply *reply = m_networkManager->get(request);
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, source]() { onReplyFinished(reply, source); });
}

void ImageCache::onReplyFinished(QNetworkReply *reply, const QString &url)
{
    reply->deleteLater();
    // Taken out before any signal goes out, so a receiver of imageFailed can request the same
    // address again at once.
    m_pending.remove(url);
    if (reply->error() != QNetworkReply::NoError) {
        emit imageFailed(url, reply->errorString());
        return;
    }
    const QByteArray body = reply->readAll();
    const QString path = cacheFilePath(url);
    // The write syncs the file to disk, which must not hold up the window:
    // it runs on the pool, and the source stays pending until it is done so
    // a second request does not fetch it again meanwhile.
    m_pending.insert(url, url);
    auto *watcher = new QFutureWatcher<bool>(this);
    // Connected before setFuture(), so even a write that ends at once is reported. The handler
    // runs on this object's thread, which keeps m_pending on one thread.
    connect(watcher, &QFutureWatcher<bool>::finished, this, [this, watcher, url, path] {
        watcher->deleteLater();
        m_pending.remove(url);
        if (!watcher->result()) {
            emit imageFailed(url, tr("Cannot write cache file"));
            return;
        }
        emit imageReady(url, path);
    });
    // Captures copies of the bytes and the path, not `this`, so the pool thread touches no member.
    watcher->setFuture(QtConcurrent::run([body, path] {
        // Written under a temporary name and renamed into place, so a crash
        // mid-write never leaves a truncated file that would count as cached.
        QSaveFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(body) == body.size() && file.commit();
    }));
}
