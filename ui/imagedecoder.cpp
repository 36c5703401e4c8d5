#include "ui/imagedecoder.h"

#include <QDateTime>
#include <QDebug>
#include <QFileInfo>
#include <QImageReader>
#include <QMetaObject>

ImageDecoder *ImageDecoder::instance()
{
    static ImageDecoder decoder;
    return &decoder;
}

ImageDecoder::ImageDecoder()
{
    // Two at a time: enough for a row of covers, and a huge file never
    // takes more than two cores from the rest of the program.
    m_pool.setMaxThreadCount(2);
    // Counted in KiB: a few full-window banners and thousands of icons.
    m_images.setMaxCost(96 * 1024);
}

QString ImageDecoder::keyOf(const QString &path, const QSize &size, Qt::AspectRatioMode mode)
{
    // A file replaced under the same name (a cache file fetched again) is a
    // new image.
    const QFileInfo info(path);
    return QStringLiteral("%1|%2|%3|%4x%5|%6")
        .arg(path)
        .arg(info.size())
        .arg(info.lastModified().toMSecsSinceEpoch())
        .arg(size.width())
        .arg(size.height())
        .arg(int(mode));
}

QImage ImageDecoder::cached(const QString &path, const QSize &size, Qt::AspectRatioMode mode) const
{
    const QImage *image = m_images.object(keyOf(path, size, mode));
    return image ? *image : QImage();
}

bool ImageDecoder::isDone(const QString &path, const QSize &size, Qt::AspectRatioMode mode) const
{
    const QString key = keyOf(path, size, mode);
    return m_images.contains(key) || m_refused.contains(key);
}

void ImageDecoder::request(const QString &path, const QSize &size, Qt::AspectRatioMode mode, QObject *context,
                           std::function<void()> ready)
{
    const QString key = keyOf(path, size, mode);
    if (m_images.contains(key) || m_refused.contains(key)) {
        QMetaObject::invokeMethod(context, std::move(ready), Qt::QueuedConnection);
        return;
    }
    auto waiting = m_waiting.find(key);
    const bool underWay = waiting != m_waiting.end();
    if (!underWay)
        waiting = m_waiting.insert(key, {});
    waiting->append({context, std::move(ready)});
    if (underWay)
        return;

    QPointer<ImageDecoder> self(this);
    m_pool.start([self, key, path, size, mode] {
        QString error;
        const QImage image = decode(path, size, mode, &error);
        if (image.isNull())
            qWarning() << "ImageDecoder: not shown:" << path << '-' << error;
        if (!self)
            return;
        QMetaObject::invokeMethod(self.data(), [self, key, image] {
            if (self)
                self->finish(key, image);
        }, Qt::QueuedConnection);
    });
}

void ImageDecoder::finish(const QString &key, const QImage &image)
{
    if (image.isNull())
        m_refused.insert(key);
    else
        m_images.insert(key, new QImage(image), qMax<qsizetype>(1, image.sizeInBytes() / 1024));
    const QList<Waiter> waiters = m_waiting.take(key);
    for (const Waiter &waiter : waiters) {
        if (waiter.context)
            waiter.ready();
    }
}

QImage ImageDecoder::decode(const QString &path, const QSize &size, Qt::AspectRatioMode mode, QString *error)
{
    const QFileInfo info(path);
    if (!info.isFile()) {
        *error = QStringLiteral("not a file");
        return {};
    }
    if (info.size() > maxFileBytes) {
        *error = QStringLiteral("file of %1 bytes, more than %2").arg(info.size()).arg(maxFileBytes);
        return {};
    }
    QImageReader reader(path);
    // The header's size, read before any pixel: an image that does not say
    // how large it is, or says it is huge, is not decoded at all.
    const QSize full = reader.size();
    if (!full.isValid() || full.isEmpty()) {
        *error = QStringLiteral("no image size in the file (%1)").arg(reader.errorString());
        return {};
    }
    if (full.width() > maxSide || full.height() > maxSide) {
        *error = QStringLiteral("%1 x %2 pixels, more than %3 x %3").arg(full.width()).arg(full.height()).arg(maxSide);
        return {};
    }
    // Down to the size shown, never up: a small image stays small.
    const bool larger = size.isValid() && !size.isEmpty() && (full.width() > size.width() || full.height() > size.height());
    const QSize target = larger ? full.scaled(size, mode).expandedTo(QSize(1, 1)) : full;
    if (target.width() < full.width() && target.height() < full.height())
        reader.setScaledSize(target);
    QImage image = reader.read();
    if (image.isNull()) {
        *error = reader.errorString();
        return {};
    }
    // Not every format scales while reading.
    if (image.size() != target)
        image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}
