#pragma once

#include <QCache>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSize>
#include <QString>
#include <QThreadPool>

#include <functional>

// Decodes cover and banner images off the window's thread, each image once
// per size it is shown at. A file over the byte cap, or whose header gives
// no size or more pixels than the pixel cap, is refused before a single
// pixel is decoded; a larger image is decoded at about the size it is shown
// (QImageReader::setScaledSize), so a catalogue's 30000 x 30000 cover costs
// no more memory than a small one.
//
// Process-wide; used from the window's thread only. The decoding runs on a
// pool of its own, so that covers never wait behind an extraction on the
// global pool; results come back to the window's thread. Decoded images are
// kept in a cache of bounded size, keyed by file, its size and time of
// change, and the size asked for; refusals are remembered as well.
class ImageDecoder : public QObject
{
    Q_OBJECT

public:
    static ImageDecoder *instance();

    // Caps for any image shown.
    static constexpr qint64 maxFileBytes = qint64(16) << 20;
    static constexpr int maxSide = 8192;

    // The image of `path` scaled to `size` as `mode` says (the whole of
    // `size` is covered with KeepAspectRatioByExpanding, the image fits
    // inside it with KeepAspectRatio). Null when not decoded yet, or refused.
    QImage cached(const QString &path, const QSize &size, Qt::AspectRatioMode mode) const;

    // True when the image was decoded, or refused, already: cached() then
    // has the final answer.
    bool isDone(const QString &path, const QSize &size, Qt::AspectRatioMode mode) const;

    // Decodes unless that is done or under way, then calls `ready` on the
    // window's thread, unless `context` is gone by then.
    void request(const QString &path, const QSize &size, Qt::AspectRatioMode mode, QObject *context,
                 std::function<void()> ready);

    // Blocking; any thread. Null with `error` set when refused or unreadable.
    static QImage decode(const QString &path, const QSize &size, Qt::AspectRatioMode mode, QString *error);

private:
    ImageDecoder();

    struct Waiter
    {
        QPointer<QObject> context;
        std::function<void()> ready;
    };

    static QString keyOf(const QString &path, const QSize &size, Qt::AspectRatioMode mode);
    void finish(const QString &key, const QImage &image);

    QThreadPool m_pool;
    QCache<QString, QImage> m_images;
    QSet<QString> m_refused;
    QHash<QString, QList<Waiter>> m_waiting;
};
