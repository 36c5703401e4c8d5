#pragma once

#include <QHash>
#include <QObject>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;

// Downloads banner and cover images once into <AppDataLocation>/cache/images
// and answers later requests from disk. A cached file is named after the MD5
// of its URL and stays valid for as long as it exists. Local paths are passed
// through unchanged. Process-wide, GUI thread only; the cache file itself is
// written on the thread pool and imageReady follows once it is in place.
//
// An image larger than the per-image cap is not stored: its transfer stops
// as soon as it says or shows it is larger, and imageFailed follows. After
// each new file the folder's oldest files go until the whole cache is under
// its total cap again; the file just written always stays.
class ImageCache : public QObject
{
    Q_OBJECT

public:
    static ImageCache *instance();
    ~ImageCache() override;

    QString cacheDir() const;
    // Remote source: its cache file; local path: unchanged; empty: empty.
    QString cacheFilePath(const QString &source) const;
    bool isCached(const QString &source) const;
    // The file to show now, or empty when there is none yet.
    QString cachedPath(const QString &source) const;
    // Fetches a remote source unless it is cached or already in flight.
    void requestImage(const QString &source);

    static constexpr qint64 defaultMaxImageBytes = qint64(16) << 20;
    static constexpr qint64 defaultMaxTotalBytes = qint64(256) << 20;
    // Caps in bytes: one image, and all cache files together.
    void setLimits(qint64 maxImageBytes, qint64 maxTotalBytes);

signals:
    void imageReady(QString url, QString localPath);
    void imageFailed(QString url, QString error);

private:
    ImageCache();
    ImageCache(const ImageCache &) = delete;
    ImageCache &operator=(const ImageCache &) = delete;

    static bool isRemote(const QString &source);
    void onReplyFinished(QNetworkReply *reply, const QString &url);

    QNetworkAccessManager *m_networkManager = nullptr;
    QHash<QString, QString> m_pending;
    QString m_cacheDir;
    qint64 m_maxImageBytes = defaultMaxImageBytes;
    qint64 m_maxTotalBytes = defaultMaxTotalBytes;
};
