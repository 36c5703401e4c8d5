#pragma once

#include "base/configdefaults.h"
#include "download/chunkinfo.h"
#include "download/chunktable.h"
#include "download/retrystate.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

// The record of one download: what is fetched, where it goes, how it is cut
// into byte ranges and how far each range has come. It does no networking;
// it knows its file names and has two stored forms that share the fields
// describing the file: the database form (toJson/fromJson) and the resume
// meta file (saveMeta/loadMeta).
//
// A plain copyable value. The queue owns the task the user sees and changes
// it on the GUI thread only; the transfer thread works on a copy of its own,
// and what it hands back is copied in on the GUI thread.
class DownloadTask
{
    Q_GADGET
    Q_DECLARE_TR_FUNCTIONS(DownloadTask)

public:
    // Fixed to int: a stored row may hold any number, shown as "Unknown".
    enum Status : int {
        Queued = 0,
        Connecting = 1,
        Downloading = 2,
        Paused = 3,
        Completed = 4,
        Failed = 5,
        Merging = 6,
        Installing = 7,
    };
    Q_ENUM(Status)

    // How much of each unfinished range a resume fetches again when the meta
    // file lacks the clean mark: its count may run ahead of what reached the
    // disk.
    static constexpr qint64 ResumeRollback = ChunkTable::ResumeRollback;

    // A new task: a fresh id, created now.
    DownloadTask();

    QString id;
    QString url;
    // Addresses of the parts of a multi-part archive. Stored with the task
    // (toJson), with currentPart and completedPartFiles, so a restart goes
    // on with the part in progress; never in the meta file.
    QStringList partUrls;
    int currentPart = 0;
    QStringList completedPartFiles;
    QString fileName;
    QString savePath;
    QString filePath;
    qint64 fileSize = 0;
    int connectionCount = ConfigDefaults::kMaxConnections;
    bool supportsRange = false;
    Status status = Queued;
    QString errorMessage;
    QString gameName;
    QString coverPath;
    QDateTime createdAt;
    QDateTime completedAt;
    // Expected SHA-256 of the finished file (hexadecimal, any case); empty =
    // no check. Not applied to the parts of a multi-part download.
    QString fileHash;
    QList<ChunkInfo> chunks;
    qint64 downloadedBytes = 0;
    qint64 speed = 0;
    // Expected SHA-256 of each part, in the order of partUrls; a missing or
    // empty entry means that part is not checked. Stored with the task.
    QStringList partHashes;
    // The validators the server gave for the file whose bytes the temporary
    // file holds (empty when it sent none). Kept in the meta file, so a
    // resume can tell whether the server still has the same file.
    QString etag;
    QString lastModified;
    // The whole download's size as the catalogue gives it, for a game in
    // parts (fileSize is only the part being fetched); 0 = not known.
    qint64 totalSize = 0;
    // Set while the transfer waits to try again after a failure; never stored.
    RetryState retry;

    QString currentUrl() const;
    // The name beside `path` with `suffix` (".download", ".meta", ".lock").
    // It is the target's name plus the suffix while that stays well within
    // the file systems' 255-byte name limit, with room left for the staging
    // name of an atomic meta write; a longer one keeps the start of the
    // target's name and a digest of all of it, so it is unique and the same
    // in every run.
    static QString sidePath(const QString &path, const QString &suffix);
    QString lockFilePath() const;
    QString tempFilePath() const;
    QString metaFilePath() const;
    QString partFilePath(int i) const;
    QString partTempFilePath(int i) const;
    QString partMetaFilePath(int i) const;
    // The temporary and meta file of the part or file being downloaded now.
    QString activeTempFilePath() const;
    QString activeMetaFilePath() const;

    double progress() const;
    // The download as the user sees it: for a game in parts every part
    // together (the finished parts' files, the current part's count, the
    // catalogue's size for the whole), else the file. Reads the finished
    // parts' sizes from the disk (a look at their entries, no reading).
    qint64 wholeSize() const;
    qint64 wholeDownloaded() const;
    double wholeProgress() const;
    QString statusText() const;
    static QString statusText(Status status);
    void resetProgress();

    // The database form: every field of the record except status, error,
    // chunks and the live counts (the database stores status and error beside
    // it). Any object loads; missing keys keep their empty values, and a row
    // without an id gets one no other task has.
    QJsonObject toJson() const;
    static DownloadTask fromJson(const QJsonObject &json);

    // Written to a fresh file beside it, synced and renamed, every step
    // checked: a crash, a full disk or an I/O error leaves the previous
    // checkpoint byte for byte. True when the new file is in place. Blocks on
    // the disk sync, so the engine calls it off the window's thread.
    bool saveMeta(const QString &path) const;
    bool saveMeta() const;
    // Takes the transfer's state (size, range support, connections,
    // validators, ranges and counts) from the meta file; the game's name and
    // cover, which older builds wrote there too, stay the task's own.
    bool loadMeta(const QString &path);

    // The meta file's JSON for a given chunk list (the engine records less
    // than the counted bytes for ranges still queued for the disk).
    // clean: every byte the chunk list claims was synced to stable storage
    // before the file was written (the engine's checkpoints and pauses do
    // that), so a resume needs no roll-back. Stored as the extra key "clean",
    // which older builds ignore; a file without it keeps the roll-back.
    QJsonObject metaJson(const QList<ChunkInfo> &chunkList, bool clean = false) const;
    bool saveMeta(const QString &path, const QList<ChunkInfo> &chunkList, bool clean = false) const;

private:
    // The fields both stored forms carry, written once for both.
    void writeFileFields(QJsonObject &o) const;
};

Q_DECLARE_METATYPE(DownloadTask)
