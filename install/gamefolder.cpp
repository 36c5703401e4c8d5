#include "install/gamefolder.h"

#include "install/pathguard.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>

namespace GameFolder {

namespace {

// A name Windows gives to a device in every folder, with or without a suffix.
bool isReservedName(const QString &name)
{
    static const QRegularExpression reserved(QStringLiteral("^(con|prn|aux|nul|com[0-9]|lpt[0-9])(\\..*)?$"),
                                             QRegularExpression::CaseInsensitiveOption);
    return reserved.match(name).hasMatch();
}

QString cleaned(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        // Separators, the characters Windows refuses in names, and controls.
        const bool refused = c.category() == QChar::Other_Control || c == QLatin1Char('/') || c == QLatin1Char('\\')
                             || QStringLiteral(":*?\"<>|").contains(c);
        out.append(refused ? QLatin1Char(' ') : c);
    }
    out = out.simplified();
    // Leading dots would hide the folder or climb, trailing dots and spaces
    // are dropped by Windows, so that two names would meet in one folder.
    int begin = 0;
    int end = out.size();
    while (begin < end && (out.at(begin) == QLatin1Char('.') || out.at(begin) == QLatin1Char(' ')))
        ++begin;
    while (end > begin && (out.at(end - 1) == QLatin1Char('.') || out.at(end - 1) == QLatin1Char(' ')))
        --end;
    out = out.mid(begin, end - begin).left(120).trimmed();
    if (out.isEmpty() || isReservedName(out))
        return {};
    return out;
}

struct Marker
{
    bool valid = false;
    QString gameId;
    QSet<QString> files;
    bool shared = false;
};

Marker readMarker(const QString &folder)
{
    Marker marker;
    QFile file(QDir(folder).filePath(markerName()));
    // A marker is a few kilobytes; anything huge is not one of ours.
    if (!QFileInfo(file.fileName()).isFile() || file.size() > (64 << 20) || !file.open(QIODevice::ReadOnly))
        return marker;
    const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
    marker.gameId = object.value(QStringLiteral("gameId")).toString();
    marker.valid = !marker.gameId.isEmpty();
    marker.shared = object.value(QStringLiteral("sharedFolder")).toBool();
    const QJsonArray files = object.value(QStringLiteral("files")).toArray();
    for (const QJsonValue &value : files)
        marker.files.insert(value.toString());
    return marker;
}

bool isEmptyFolder(const QString &folder)
{
    return QDir(folder).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

} // namespace

QString cleanName(const QString &name, const QString &id)
{
    QString out = cleaned(name);
    if (out.isEmpty())
        out = cleaned(id);
    return out.isEmpty() ? QStringLiteral("Game") : out;
}

QString markerName()
{
    return QStringLiteral(".orvane-install");
}

Ownership ownership(const QString &folder, const QString &gameId, const QString &recordedFolder)
{
    Ownership result;
    const QFileInfo info(folder);
    if (!info.exists() && !info.isSymLink())
        return result;
    // A link or a file at the name is nobody's game folder.
    if (info.isSymLink() || !info.isDir()) {
        result.use = Use::Foreign;
        return result;
    }
    const Marker marker = readMarker(folder);
    if (marker.valid && marker.gameId == gameId) {
        result.use = Use::Own;
        result.files = marker.files;
        result.shared = marker.shared;
        return result;
    }
    if (marker.valid) {
        result.use = Use::Foreign;
        return result;
    }
    if (!recordedFolder.isEmpty() && QDir::cleanPath(recordedFolder) == QDir::cleanPath(folder)) {
        result.use = Use::Own;
        result.replaceAny = true;
        return result;
    }
    result.use = isEmptyFolder(folder) ? Use::Fresh : Use::Foreign;
    return result;
}

QString freeFolder(const QString &folder, const QString &gameId, const QString &recordedFolder,
                   const QSet<QString> &taken)
{
    for (int n = 1; n < 10000; ++n) {
        const QString candidate = n == 1 ? folder : QStringLiteral("%1 (%2)").arg(folder).arg(n);
        if (taken.contains(candidate))
            continue;
        if (ownership(candidate, gameId, recordedFolder).use != Use::Foreign)
            return candidate;
    }
    return {};
}

bool writeMarker(const QString &folder, const QString &gameId, const QStringList &files, bool shared)
{
    QJsonObject object;
    object.insert(QStringLiteral("gameId"), gameId);
    object.insert(QStringLiteral("files"), QJsonArray::fromStringList(files));
    if (shared)
        object.insert(QStringLiteral("sharedFolder"), true);
    QSaveFile file(QDir(folder).filePath(markerName()));
    return file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(object).toJson(QJsonDocument::Compact)) >= 0
           && file.commit();
}

QStringList uninstallPaths(const QString &folder, const QString &gameId)
{
    const Ownership owner = ownership(folder, gameId, QString());
    // Another game's marker: the folder is not this game's to delete.
    if (owner.use != Use::Own && readMarker(folder).valid)
        return {};
    if (owner.use != Use::Own || !owner.shared)
        return {folder};
    const QString root = QDir::cleanPath(folder);
    QStringList paths;
    for (const QString &file : owner.files) {
        const QString path = QDir::cleanPath(QDir(root).filePath(file));
        if (QDir::isAbsolutePath(file) || !PathGuard::isBelow(path, root))
            continue;
        // A folder of the game's that is now a link leads out of the folder.
        bool linked = false;
        for (QString up = QFileInfo(path).path(); !linked && up != root && PathGuard::isBelow(up, root);
             up = QFileInfo(up).path())
            linked = QFileInfo(up).isSymLink();
        if (!linked)
            paths.append(path);
    }
    paths.sort();
    paths.append(QDir(root).filePath(markerName()));
    return paths;
}

void removeEmptyFolders(const QStringList &removed, const QString &folder)
{
    const QString root = QDir::cleanPath(folder);
    for (const QString &path : removed) {
        // rmdir refuses a folder that is not empty, and removes a link's name
        // never; the walk stops at the first that stays.
        for (QString up = QFileInfo(path).path(); PathGuard::isBelow(up, root) && !QFileInfo(up).isSymLink()
                                                  && QDir().rmdir(up);
             up = QFileInfo(up).path()) {
        }
    }
}

} // namespace GameFolder
