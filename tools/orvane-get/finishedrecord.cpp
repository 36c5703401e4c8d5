#include "orvane-get/finishedrecord.h"

#include "platform/atomicfilewriter.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <limits>

namespace {

constexpr int kMaxEntries = 4000;

QString recordPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        + QStringLiteral("/orvane-get-finished.json");
}

QJsonObject load()
{
    QFile file(recordPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

QString key(const QString &targetPath)
{
    return QFileInfo(targetPath).absoluteFilePath();
}

QJsonObject entryFor(const QString &targetPath, const QString &url, const QString &sha256)
{
    const QFileInfo info(targetPath);
    return QJsonObject{
        {QStringLiteral("url"),
         QString::fromLatin1(QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Sha256).toHex())},
        {QStringLiteral("sha256"), sha256.toLower()},
        {QStringLiteral("size"), QString::number(info.size())},
        {QStringLiteral("modified"), QString::number(info.lastModified().toMSecsSinceEpoch())},
    };
}

} // namespace

bool FinishedRecord::matches(const QString &targetPath, const QString &url, const QString &sha256)
{
    const QFileInfo info(targetPath);
    if (!info.isFile() || info.isSymLink())
        return false;
    const QJsonObject stored = load().value(key(targetPath)).toObject();
    const QJsonObject now = entryFor(targetPath, url, sha256);
    QJsonObject compared = stored;
    compared.remove(QStringLiteral("at"));
    return !stored.isEmpty() && compared == now;
}

void FinishedRecord::remember(const QString &targetPath, const QString &url, const QString &sha256)
{
    QJsonObject all = load();
    QJsonObject entry = entryFor(targetPath, url, sha256);
    entry.insert(QStringLiteral("at"), QString::number(QDateTime::currentMSecsSinceEpoch()));
    all.insert(key(targetPath), entry);
    while (all.size() > kMaxEntries) {
        QString oldest;
        qint64 oldestAt = std::numeric_limits<qint64>::max();
        for (auto it = all.constBegin(); it != all.constEnd(); ++it) {
            const qint64 at = it.value().toObject().value(QStringLiteral("at")).toString().toLongLong();
            if (at < oldestAt) {
                oldestAt = at;
                oldest = it.key();
            }
        }
        all.remove(oldest);
    }
    const QString path = recordPath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QString error;
    if (!AtomicFileWriter::write(path, QJsonDocument(all).toJson(QJsonDocument::Compact), &error, false))
        qWarning().noquote() << "orvane-get: could not note the finished file:" << error;
}
