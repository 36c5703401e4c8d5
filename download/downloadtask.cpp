/*
 * Works out a download's file names, its progress figures and its two JSON forms. The lock,
 * temporary and meta names all go through sidePath, and the active* methods switch to the current
 * part's names when the task has part addresses. toJson and fromJson carry the task's row, while
 * metaJson, saveMeta and loadMeta carry the byte ranges. Both forms are written with
 * writeFileFields but read by separate code, so a key changed there must be changed in both
 * readers. loadMeta finishes its checks before it assigns anything, so a refused meta file leaves
 * the task as it was.
 */
#include "download/downloadtask.h"

#include "base/textutils.h"
#include "platform/atomicfilewriter.h"
#include "download/metacheck.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QUuid>
#include <QVariant>

DownloadTask::DownloadTask()
    : id(QUuid::createUuid().toString(QUuid::WithoutBraces))
    , createdAt(QDateTime::currentDateTime())
{
}

// An index outside the list falls back to url, so a task without parts and one with a stale
// currentPart both get an address without a range error.
QString DownloadTask::currentUrl() const
{
    if (!partUrls.isEmpty() && currentPart >= 0 && currentPart < partUrls.size())
        return partUrls.at(currentPart);
    return url;
}

namespace {
// 255 bytes, less what an atomic write adds around the meta file's name
// ("." before it, ".<12 hex>.tmp" after it).
constexpr int kSideNameMaxBytes = 255 - 18;
// Sixteen hexadecimal digits are 64 bits of the SHA-256, enough in practice to tell apart long
// names that begin alike.
constexpr int kSideDigestHexChars = 16;
} // namespace

// Lengths are counted in UTF-8 bytes, not in QChars, because the limit is one of bytes. The choice
// is made for each suffix: a 230-byte name stays whole for ".meta" (235 of 237) but is shortened
// for ".download" (239). One side name therefore can't be made from another by swapping the
// suffix. Changing the scheme would also make a later run miss the files an earlier one left.
QString DownloadTask::sidePath(const QString &path, const QString &suffix)
{
    const QString name = QFileInfo(path).fileName();
    if (name.toUtf8().size() + suffix.toUtf8().size() <= kSideNameMaxBytes)
        return path + suffix;
    // The digest covers the name alone, not the folder or the suffix, so the same target gives the
    // same digits wherever it lies.
    const QString digest = QString::fromLatin1(
        QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha256).toHex().left(kSideDigestHexChars));
    // With ".download" the budget is 237 - 9 - 1 - 16 = 211 bytes. A name of 300 ASCII letters
    // keeps its first 211, and with "~", digest and suffix the result is exactly 237 bytes.
    const int budget = kSideNameMaxBytes - int(suffix.toUtf8().size()) - 1 - kSideDigestHexChars;
    // Whole characters only (a surrogate pair stays together).
    QString stem;
    int bytes = 0;
    // The loop stops at the first character that doesn't fit instead of trying later ones, so the
    // stem is a true beginning of the name. With 210 of 211 bytes used, a two-byte character ends
    // it at 210. A high surrogate at the very end counts as a character by itself, which keeps
    // mid() within the name.
    for (int i = 0; i < name.size();) {
        const int step = (name.at(i).isHighSurrogate() && i + 1 < name.size()) ? 2 : 1;
        const int size = int(name.mid(i, step).toUtf8().size());
        if (bytes + size > budget)
            break;
        stem += name.mid(i, step);
        bytes += size;
        i += step;
    }
    // What is left after cutting off the name still ends in its separator, so the stem can follow
    // directly; a bare file name gives an empty folder.
    const QString folder = path.left(path.size() - name.size());
    return folder + stem + QLatin1Char('~') + digest + suffix;
}

QString DownloadTask::lockFilePath() const
{
    return sidePath(filePath, QStringLiteral(".lock"));
}

QString DownloadTask::tempFilePath() const
{
    return sidePath(filePath, QStringLiteral(".download"));
}

QString DownloadTask::metaFilePath() const
{
    return sidePath(filePath, QStringLiteral(".meta"));
}

// A part's name is derived from its address on each call, so a restart finds the files of the part
// in progress as long as partUrls is unchanged. An index outside the list gives the whole
// download's target.
QString DownloadTask::partFilePath(int i) const
{
    if (i < 0 || i >= partUrls.size())
        return filePath;
    return QDir(savePath).filePath(fileNameFromUrl(partUrls.at(i)));
}

QString DownloadTask::partTempFilePath(int i) const
{
    return sidePath(partFilePath(i), QStringLiteral(".download"));
}

QString DownloadTask::partMetaFilePath(int i) const
{
    return sidePath(partFilePath(i), QStringLiteral(".meta"));
}

// The test is for an empty list, not for more than one part: a task with a single part address
// also works through the part's names, though its progress is counted like that of a plain file.
QString DownloadTask::activeTempFilePath() const
{
    return partUrls.isEmpty() ? tempFilePath() : partTempFilePath(currentPart);
}

QString DownloadTask::activeMetaFilePath() const
{
    return partUrls.isEmpty() ? metaFilePath() : partMetaFilePath(currentPart);
}

// Covers only the file being fetched now. An unknown or zero size gives 0.0 instead of a division
// by zero, and 120 bytes counted of 100 give 1.0.
double DownloadTask::progress() const
{
    if (fileSize <= 0)
        return 0.0;
    const double p = double(downloadedBytes) / double(fileSize);
    return p > 1.0 ? 1.0 : p;
}

namespace {
// With a single part address, fileSize and downloadedBytes already describe the whole download, so
// nothing has to be added up.
bool inParts(const DownloadTask &t)
{
    return t.partUrls.size() > 1;
}

// QFileInfo gives size 0 for a file that doesn't exist, so a finished part that was moved or
// deleted lowers the sum without an error. The sizes are looked up again on each call.
qint64 finishedPartBytes(const DownloadTask &t)
{
    qint64 sum = 0;
    for (const QString &path : t.completedPartFiles)
        sum += QFileInfo(path).size();
    return sum;
}
} // namespace

// With a finished part of 100 bytes and 30 bytes of the second, the result is 130. When the second
// (80 bytes) joins the list, downloadedBytes may still be 80; adding it again would give 260
// instead of 180.
qint64 DownloadTask::wholeDownloaded() const
{
    if (!inParts(*this))
        return downloadedBytes;
    const qint64 finished = finishedPartBytes(*this);
    // Once every part is in the list, the current part's count is one of them.
    if (completedPartFiles.size() >= partUrls.size())
        return finished;
    return finished + downloadedBytes;
}

qint64 DownloadTask::wholeSize() const
{
    if (!inParts(*this))
        return fileSize;
    const qint64 known = completedPartFiles.size() >= partUrls.size() ? finishedPartBytes(*this)
                                                                      : finishedPartBytes(*this) + fileSize;
    // The larger figure wins, so the size is never below what is known to exist. With 100 bytes
    // finished and a current part of 80, a totalSize of 300 stays 300, while one of 150 becomes
    // 180. Without a totalSize the result grows as each part starts, and the shown progress can
    // then drop.
    return qMax(totalSize, known);
}

double DownloadTask::wholeProgress() const
{
    const qint64 size = wholeSize();
    if (size <= 0)
        return 0.0;
    return qMin(1.0, double(wholeDownloaded()) / double(size));
}

QString DownloadTask::statusText(Status value)
{
    switch (value) {
    case Queued: return tr("Queued");
    case Connecting: return tr("Connecting");
    case Downloading: return tr("Downloading");
    case Paused: return tr("Paused");
    case Completed: return tr("Completed");
    case Failed: return tr("Failed");
    case Merging: return tr("Merging");
    case Installing: return tr("Installing");
    default: return tr("Unknown");
    }
}

QString DownloadTask::statusText() const
{
    return statusText(status);
}

// The ranges keep their bounds, and fileSize and the validators stay too; only the counts go back
// to zero. A meta file on disk keeps the old counts until the next save.
void DownloadTask::resetProgress()
{
    downloadedBytes = 0;
    speed = 0;
    for (ChunkInfo &c : chunks) {
        c.downloadedBytes = 0;
        c.completed = false;
    }
}

void DownloadTask::writeFileFields(QJsonObject &o) const
{
    o.insert(QStringLiteral("url"), url);
    o.insert(QStringLiteral("fileName"), fileName);
    o.insert(QStringLiteral("savePath"), savePath);
    o.insert(QStringLiteral("filePath"), filePath);
    o.insert(QStringLiteral("fileSize"), fileSize);
    o.insert(QStringLiteral("connectionCount"), connectionCount);
    o.insert(QStringLiteral("supportsRange"), supportsRange);
    // Qt::ISODate drops the milliseconds, and a local time is written without its offset, so it is
    // read back as local time in whatever zone is then set.
    o.insert(QStringLiteral("createdAt"), createdAt.toString(Qt::ISODate));
}

QJsonObject DownloadTask::toJson() const
{
    QJsonObject o;
    writeFileFields(o);
    o.insert(QStringLiteral("id"), id);
    o.insert(QStringLiteral("gameName"), gameName);
    o.insert(QStringLiteral("coverPath"), coverPath);
    o.insert(QStringLiteral("fileHash"), fileHash);
    // A missing key stands for "not completed": fromJson then leaves completedAt invalid.
    if (completedAt.isValid())
        o.insert(QStringLiteral("completedAt"), completedAt.toString(Qt::ISODate));
    // A multi-part download keeps its place across a restart. Written only
    // for such tasks, so single-file rows stay as they were.
    if (!partUrls.isEmpty()) {
        o.insert(QStringLiteral("partUrls"), QJsonArray::fromStringList(partUrls));
        o.insert(QStringLiteral("partHashes"), QJsonArray::fromStringList(partHashes));
        o.insert(QStringLiteral("currentPart"), currentPart);
        o.insert(QStringLiteral("completedPartFiles"), QJsonArray::fromStringList(completedPartFiles));
        // An unknown total is left out, and the missing key reads back as 0, which means the same.
        if (totalSize > 0)
            o.insert(QStringLiteral("totalSize"), totalSize);
    }
    return o;
}

namespace {
// A missing value or one that isn't an array gives an empty list, and entries of other types are
// dropped. Empty strings are kept: in partHashes they hold the place of a part without a digest,
// so that later digests still match their parts.
QStringList stringList(const QJsonValue &value)
{
    QStringList out;
    for (const QJsonValue &v : value.toArray()) {
        if (v.isString())
            out.append(v.toString());
    }
    return out;
}

// Random hex: as good as unique, and unlike the UUID every other task
// carries, so such a row can be told apart.
QString substituteId()
{
    // Setting the lowest bit rules out zero. The text has at most 16 digits and no dashes, whereas
    // the constructor's UUID has 36 characters with dashes.
    return QString::number(QRandomGenerator::global()->generate64() | 1, 16);
}
} // namespace

// Builds on a default task and overwrites its fresh id and creation time. Missing keys replace
// defaults as well: connectionCount becomes 0 and createdAt invalid. Status, ranges and byte
// counts keep their starting values, and the ranges come back only through loadMeta.
DownloadTask DownloadTask::fromJson(const QJsonObject &json)
{
    DownloadTask t;
    t.id = json.value(QStringLiteral("id")).toString();
    if (t.id.isEmpty())
        t.id = substituteId();
    t.url = json.value(QStringLiteral("url")).toString();
    t.fileName = json.value(QStringLiteral("fileName")).toString();
    t.savePath = json.value(QStringLiteral("savePath")).toString();
    t.filePath = json.value(QStringLiteral("filePath")).toString();
    t.gameName = json.value(QStringLiteral("gameName")).toString();
    t.coverPath = json.value(QStringLiteral("coverPath")).toString();
    t.fileHash = json.value(QStringLiteral("fileHash")).toString();
    // toInt() would give 0 for a size beyond 32 bits, such as 5000000000, so sizes go through the
    // variant's 64-bit integer.
    t.fileSize = json.value(QStringLiteral("fileSize")).toVariant().toLongLong();
    t.connectionCount = json.value(QStringLiteral("connectionCount")).toInt();
    t.supportsRange = json.value(QStringLiteral("supportsRange")).toBool();
    t.createdAt = QDateTime::fromString(json.value(QStringLiteral("createdAt")).toString(), Qt::ISODate);
    if (json.contains(QStringLiteral("completedAt")))
        t.completedAt = QDateTime::fromString(json.value(QStringLiteral("completedAt")).toString(), Qt::ISODate);
    // Rows written before parts were stored have none of these keys and load
    // as a single-file task, as they always did.
    t.partUrls = stringList(json.value(QStringLiteral("partUrls")));
    t.partHashes = stringList(json.value(QStringLiteral("partHashes")));
    t.completedPartFiles = stringList(json.value(QStringLiteral("completedPartFiles")));
    t.totalSize = json.value(QStringLiteral("totalSize")).toVariant().toLongLong();
    // The stored index is forced into the list: of three parts, 7 becomes 2 and -1 becomes 0. An
    // empty list is left out because its upper bound would be -1, below the lower one.
    if (!t.partUrls.isEmpty()) {
        const int part = json.value(QStringLiteral("currentPart")).toInt(0);
        t.currentPart = qBound(0, part, int(t.partUrls.size()) - 1);
    }
    return t;
}

// The ranges come from chunkList, and everything else from the task itself. The address written is
// url even while a part is being fetched, and loadMeta compares that same field.
QJsonObject DownloadTask::metaJson(const QList<ChunkInfo> &chunkList, bool clean) const
{
    QJsonObject o;
    writeFileFields(o);
    QJsonArray arr;
    for (const ChunkInfo &c : chunkList) {
        QJsonObject co;
        co.insert(QStringLiteral("index"), c.index);
        co.insert(QStringLiteral("startByte"), c.startByte);
        co.insert(QStringLiteral("endByte"), c.endByte);
        co.insert(QStringLiteral("downloadedBytes"), c.downloadedBytes);
        co.insert(QStringLiteral("completed"), c.completed);
        arr.append(co);
    }
    o.insert(QStringLiteral("chunks"), arr);
    // Optional: meta files of older builds have neither.
    if (!etag.isEmpty())
        o.insert(QStringLiteral("etag"), etag);
    if (!lastModified.isEmpty())
        o.insert(QStringLiteral("lastModified"), lastModified);
    // Absent from every running checkpoint: only a pause that drained and
    // flushed the file may vouch for its counts.
    if (clean)
        o.insert(QStringLiteral("clean"), true);
    return o;
}

bool DownloadTask::saveMeta(const QString &path, const QList<ChunkInfo> &chunkList, bool clean) const
{
    // QSaveFile (Qt 6.4) reported success on a full disk and put an empty
    // file in place of a good checkpoint; this writer checks every step.
    QString error;
    if (AtomicFileWriter::write(path, QJsonDocument(metaJson(chunkList, clean)).toJson(QJsonDocument::Compact), &error))
        return true;
    qWarning() << "Could not save the meta file" << QFileInfo(path).fileName() << "-" << error;
    return false;
}

// Saves without the clean mark, so a later load treats the counts as possibly ahead of the disk.
bool DownloadTask::saveMeta(const QString &path) const
{
    return saveMeta(path, chunks);
}

// Uses the whole download's meta name even for a task in parts; a part's checkpoint needs the
// overload that takes a path.
bool DownloadTask::saveMeta() const
{
    return saveMeta(metaFilePath());
}

// The task's own url must be set before the call, since it decides whether the file belongs here.
// A missing file and text that isn't a JSON object return false silently, while a contradiction or
// a foreign address is logged as well.
bool DownloadTask::loadMeta(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    file.close();
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    if (!doc.isObject())
        return false;
    const QJsonObject o = doc.object();
    // A meta file that contradicts itself is worth nothing: resuming from it
    // would write bytes at the wrong offsets or wait for ranges forever.
    const QString problem = MetaCheck::checkJson(o);
    if (!problem.isEmpty()) {
        qWarning().noquote() << "Ignoring meta file" << QFileInfo(path).fileName() << "-" << problem;
        return false;
    }
    // The partial file of another address is never the start of this one,
    // even when the sizes agree and neither server names a version.
    const QString metaUrl = o.value(QStringLiteral("url")).toString();
    // An empty address on either side skips the comparison, so a meta file without one is still
    // accepted.
    if (!url.isEmpty() && !metaUrl.isEmpty() && metaUrl != url) {
        qWarning().noquote() << "Ignoring meta file" << QFileInfo(path).fileName()
                             << "- it belongs to another address";
        return false;
    }

    // Nothing below can fail, so the task is never left half loaded. The stored names and paths
    // aren't read back: the task's own decide where the files are.
    fileSize = o.value(QStringLiteral("fileSize")).toVariant().toLongLong();
    supportsRange = o.value(QStringLiteral("supportsRange")).toBool(false);
    connectionCount = o.value(QStringLiteral("connectionCount")).toInt(0);
    etag = o.value(QStringLiteral("etag")).toString();
    lastModified = o.value(QStringLiteral("lastModified")).toString();

    // A clean checkpoint was written after the data was on stable storage;
    // any other may run ahead of the disk and keeps the margin.
    const bool clean = o.value(QStringLiteral("clean")).toBool(false);

    chunks.clear();
    qint64 total = 0;
    const QJsonArray arr = o.value(QStringLiteral("chunks")).toArray();
    for (const QJsonValue &v : arr) {
        const QJsonObject co = v.toObject();
        ChunkInfo c;
        c.index = co.value(QStringLiteral("index")).toInt();
        c.startByte = co.value(QStringLiteral("startByte")).toVariant().toLongLong();
        c.endByte = co.value(QStringLiteral("endByte")).toVariant().toLongLong();
        c.downloadedBytes = co.value(QStringLiteral("downloadedBytes")).toVariant().toLongLong();
        c.completed = co.value(QStringLiteral("completed")).toBool(false);
        // The sum uses the adjusted counts, so downloadedBytes agrees with the ranges. With the
        // stored counts, bytes that are fetched again would be counted twice.
        c.downloadedBytes = ChunkTable::resumeCount(c.downloadedBytes, c.completed, clean);
        total += c.downloadedBytes;
        chunks.append(c);
    }
    downloadedBytes = total;
    return true;
}
