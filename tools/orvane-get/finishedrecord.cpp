/*
 * Keeps a map from absolute target path to what was known of a file when it was finished, backed
 * by a text file of JSON lines. The constructor loads that file, matches() compares a stored entry
 * with one freshly built from the disk and its arguments, and remember() updates the map before it
 * appends a line or has compact() rewrite the whole. Both sides of the comparison come from
 * entryFor(), so a change there makes entries already on disk stop matching.
 */
#include "orvane-get/finishedrecord.h"

#include "platform/atomicfilewriter.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QStandardPaths>

#include <algorithm>
#include <vector>

namespace {

const QString PathKey = QStringLiteral("path");
const QString AtKey = QStringLiteral("at");

// Made absolute without resolving links, so a relative and an absolute spelling of one target
// share an entry.
QString key(const QString &targetPath)
{
    return QFileInfo(targetPath).absoluteFilePath();
}

// Size and time are read from the disk at the call, so remember() has to run once the file is
// complete under its final name. The digest is lowered so that one typed in capitals still
// matches.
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

// An entry without the member gives 0, so it sorts as the oldest and is dropped first.
qint64 stamp(const QJsonObject &entry)
{
    return entry.value(AtKey).toString().toLongLong();
}

// Takes the entry by value: the path goes into the line, not into the map's copy. JSON escapes
// line breaks inside strings, which keeps one entry on one line.
QByteArray lineFor(const QString &target, QJsonObject entry)
{
    entry.insert(PathKey, target);
    return QJsonDocument(entry).toJson(QJsonDocument::Compact) + '\n';
}

void setError(QString *error, const QString &path, const QString &reason)
{
    if (error)
        *error = QCoreApplication::translate("FinishedRecord", "could not note the finished file in %1: %2")
                     .arg(QDir::toNativeSeparators(path), reason);
}

} // namespace

QString FinishedRecord::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        + QStringLiteral("/orvane-get-finished.json");
}

FinishedRecord::FinishedRecord(const QString &path)
    : m_path(path)
{
    load();
}

void FinishedRecord::load()
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray all = file.readAll();
    m_openLine = !all.isEmpty() && !all.endsWith('\n');
    for (const QByteArray &line : all.split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        ++m_lines;
        // A line that does not parse gives an empty object, with no path and no members for the
        // loop below: it adds nothing but still counts in m_lines.
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        const QString target = object.value(PathKey).toString();
        if (!target.isEmpty()) {
            QJsonObject entry = object;
            entry.remove(PathKey);
            m_entries.insert(target, entry);
            continue;
        }
        // The earlier form: every target a member of one object.
        for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
            if (it.value().isObject())
                m_entries.insert(it.key(), it.value().toObject());
        }
    }
}

bool FinishedRecord::matches(const QString &targetPath, const QString &url, const QString &sha256) const
{
    const QFileInfo info(targetPath);
    if (!info.isFile() || info.isSymLink())
        return false;
    QJsonObject stored = m_entries.value(key(targetPath));
    if (stored.isEmpty())
        return false;
    // entryFor() sets no finishing time, so an entry that kept it could not compare equal.
    stored.remove(AtKey);
    return stored == entryFor(targetPath, url, sha256);
}

bool FinishedRecord::remember(const QString &targetPath, const QString &url, const QString &sha256, QString *error)
{
    const QString target = key(targetPath);
    QJsonObject entry = entryFor(targetPath, url, sha256);
    entry.insert(AtKey, QString::number(QDateTime::currentMSecsSinceEpoch()));
    m_entries.insert(target, entry);

    // Rewritten whole when new, and once superseded lines and entries past
    // the limit have piled up: a full record then costs one rewrite per
    // MaxEntries files, not one per file.
    if (m_lines == 0 || m_lines >= 2 * MaxEntries)
        return compact(error);
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QFile file(m_path);
    // One write of one whole line: a kill leaves at most that line cut
    // short, which the next load skips.
    // A line cut short, or the earlier form, ends without a newline: the
    // new line must not be glued to it.
    const QByteArray line = (m_openLine ? QByteArray("\n") : QByteArray()) + lineFor(target, entry);
    // Unbuffered, so a short write shows in the result of write() and not only at close.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)
        || file.write(line) != line.size()) {
        setError(error, m_path, file.errorString());
        return false;
    }
    ++m_lines;
    m_openLine = false;
    return true;
}

bool FinishedRecord::compact(QString *error)
{
    std::vector<std::pair<qint64, QString>> order;
    order.reserve(size_t(m_entries.size()));
    for (auto it = m_entries.constBegin(); it != m_entries.constEnd(); ++it)
        order.emplace_back(stamp(it.value()), it.key());
    // The newest MaxEntries stay, written oldest first.
    std::sort(order.begin(), order.end());
    // With 4001 entries drop is 1: order[0], the oldest, leaves the map and 4000 lines are
    // written. The comparison comes first because the unsigned subtraction would wrap for a
    // smaller record.
    const size_t drop = order.size() > size_t(MaxEntries) ? order.size() - size_t(MaxEntries) : 0;
    for (size_t i = 0; i < drop; ++i)
        m_entries.remove(order[i].second);
    QByteArray text;
    for (size_t i = drop; i < order.size(); ++i)
        text += lineFor(order[i].second, m_entries.value(order[i].second));
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QString reason;
    // On failure m_lines keeps its value, so the next remember() tries the rewrite again.
    if (!AtomicFileWriter::write(m_path, text, &reason, false)) {
        setError(error, m_path, reason);
        return false;
    }
    m_lines = int(order.size() - drop);
    m_openLine = false;
    return true;
}
