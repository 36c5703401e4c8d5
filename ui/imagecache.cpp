/*
 * Maps image URLs to files in one folder and reports the outcome by signal. requestImage() answers
 * a cached URL on the spot; otherwise it starts a download that ends in onReplyFinished(), which
 * hands the body to a pool thread and gets the result back through a future watcher. m_pending
 * spans both stages, download and write. Lookups and writes both take the file name from
 * cacheFilePath(), so a file written once is found again under the same URL.
 */
#include "ui/imagecache.h"

#include "base/textutils.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDebug>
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

void ImageCache::setLimits(qint64 maxImageBytes, qint64 maxTotalBytes)
{
    // Read when a request starts, so a download under way keeps the cap it began with.
    m_maxImageBytes = maxImageBytes;
    m_maxTotalBytes = maxTotalBytes;
}

namespace {

QString tooLarge(qint64 cap)
{
    return QCoreApplication::translate("ImageCache", "Image larger than %1 bytes").arg(cap);
}

// Oldest first, until the folder's files fit `cap`; `keep` stays whatever
// its size.
void pruneFolder(const QString &folder, const QString &keep, qint64 cap)
{
    QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden, QDir::Time | QDir::Reversed);
    qint64 total = 0;
    for (const QFileInfo &file : qAsConst(files))
        total += file.size();
    for (const QFileInfo &file : qAsConst(files)) {
        // With a cap of 256 and three files of 100, the total of 300 drops to 200 after one
        // removal and the loop stops.
        if (total <= cap)
            break;
        // Its size still counts in the total, so a large new file pushes out more of the older
        // ones.
        if (file.absoluteFilePath() == QFileInfo(keep).absoluteFilePath())
            continue;
        if (QFile::remove(file.absoluteFilePath()))
            total -= file.size();
    }
}

} // namespace

bool ImageCache::isRemote(const QString &source)
{
    return source.startsWith(QLatin1String("http://")) || source.startsWith(QLatin1String("https://"));
}

QString ImageCache::cacheDir() const
{
    return m_cacheDir;
}

QString ImageCache::cacheFilePath(const QString &source) const
{
    if (source.isEmpty())
        return QString();
    if (!isRemote(source))
        return source;
    const QByteArray digest =
        QCryptographicHash::hash(source.toUtf8(), QCryptographicHash::Md5).toHex();
    // A URL ending in cover.jpg keeps jpg after the 32 hex digits, one ending in cover gets png.
    // The suffix is part of the name alone; the bytes are stored as they came.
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
    // A second caller gets no signal of its own: the one signal for this URL serves both.
    if (m_pending.contains(source))
        return;
    if (isCached(source)) {
        // Emitted before requestImage() returns, so the receiver must be connected before it asks.
        emit imageReady(source, cacheFilePath(source));
        return;
    }
    m_pending.insert(source, source);

    QNetworkRequest request{QUrl(source)};
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Orvane/1.0"));
    request.setTransferTimeout(15000);
    QNetworkReply *reply = m_networkManager->get(request);
    // The body is held in memory until it is written: a reply that says or
    // shows it is larger than an image may be stops right there.
    const qint64 cap = m_maxImageBytes;
    // The total is -1 while the length is unknown; then the received count alone decides. A body
    // of exactly the cap passes.
    const auto stopIfLarge = [reply, cap](qint64 received, qint64 total) {
        if (received > cap || total > cap) {
            // Set before abort(), which emits finished() at once and so runs onReplyFinished()
            // before it returns.
            reply->setProperty("orvaneTooLarge", true);
            reply->abort();
        }
    };
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, stopIfLarge] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid())
            stopIfLarge(0, length.toLongLong());
    });
    connect(reply, &QNetworkReply::downloadProgress, reply, stopIfLarge);
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, source]() { onReplyFinished(reply, source); });
}

void ImageCache::onReplyFinished(QNetworkReply *reply, const QString &url)
{
    // Deleted later, not here: this may be running inside the reply's own abort().
    reply->deleteLater();
    m_pending.remove(url);
    // Tested before error(), because an aborted reply also carries an error, whose text would hide
    // the real reason.
    if (reply->property("orvaneTooLarge").toBool()) {
        qWarning() << "ImageCache: image larger than" << m_maxImageBytes << "bytes not stored:"
                   << urlForDisplay(url);
        emit imageFailed(url, tooLarge(m_maxImageBytes));
        return;
    }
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
    connect(watcher, &QFutureWatcher<bool>::finished, this, [this, watcher, url, path] {
        watcher->deleteLater();
        // Cleared before the signals, so a slot that asks for the URL again is not turned away as
        // pending.
        m_pending.remove(url);
        if (!watcher->result()) {
            emit imageFailed(url, tr("Cannot write cache file"));
            return;
        }
        emit imageReady(url, path);
    });
    // Copied for the pool thread, so that it reads no member the window's thread may change.
    const QString folder = m_cacheDir;
    const qint64 totalCap = m_maxTotalBytes;
    watcher->setFuture(QtConcurrent::run([body, path, folder, totalCap] {
        // Written under a temporary name and renamed into place, so a crash
        // mid-write never leaves a truncated file that would count as cached.
        QSaveFile file(path);
        // A short write makes this false before commit(); QSaveFile then drops the temporary file
        // and leaves the target as it was.
        const bool written = file.open(QIODevice::WriteOnly) && file.write(body) == body.size() && file.commit();
        if (written)
            pruneFolder(folder, path, totalCap);
        return written;
    }));
}
