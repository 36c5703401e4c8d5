/*
 * Checks the target name and puts the temporary file in place, stopping at the first step that
 * fails with a translated message. The preparation follows the plan already in the task: a ranged
 * file of known size gets its full length and one handle per chunk, anything else is one stream
 * through the first chunk's handle. Handles opened before a later failure stay in the writer, so
 * the caller has to close them.
 */
#include "download/temporaryfile.h"

#include "base/fileutils.h"
#include "base/textutils.h"
#include "download/diskwriter.h"
#include "download/downloadtask.h"
#include "platform/linksafefile.h"
#include "platform/preallocate.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

namespace {
bool failWith(QString *error, const QString &message)
{
    if (error)
        *error = message;
    return false;
}
} // namespace

bool TemporaryFile::targetNameFits(const DownloadTask &task, QString *error)
{
    const QString path = task.partUrls.isEmpty() ? task.filePath : task.partFilePath(task.currentPart);
    // The limit counts encoded bytes, not characters: 100 characters of three bytes each make 300,
    // over 255, and are refused.
    const qsizetype bytes = QFileInfo(path).fileName().toUtf8().size();
    if (bytes <= MaxNameBytes)
        return true;
    return failWith(error, tr("The file name is too long: %1 bytes, at most %2 fit in a folder")
                               .arg(bytes)
                               .arg(MaxNameBytes));
}

bool TemporaryFile::prepare(const DownloadTask &task, const QString &tempPath, DiskWriter &writer, QString *error)
{
    if (!ensureDirectory(task.savePath))
        return failWith(error, tr("Cannot create the download folder"));

    // A size of zero, which stands for unknown, takes the single-stream path below, as there is no
    // length to check or reserve.
    if (task.supportsRange && task.fileSize > 0) {
        // The space a stale temporary file of ours holds is freed by the
        // preallocation that replaces it.
        const qint64 avail = availableDiskSpaceReclaiming(task.savePath, {tempPath});
        // Unknown free space is no reason to refuse: a full disk still
        // stops the download at its first failed write.
        if (avail < 0)
            qInfo() << "Free space of" << task.savePath << "is unknown; the space check is skipped";
        if (avail >= 0 && avail < task.fileSize)
            return failWith(error, tr("Not enough disk space: %1 needed, %2 free")
                                       .arg(formatSize(task.fileSize), formatSize(avail)));
        if (!preAllocateFile(tempPath, task.fileSize))
            return failWith(error,
                            tr("Cannot reserve disk space for the file (%1)\nPath: %2\nCheck that the path is valid and that the disk has enough free space")
                                .arg(formatSize(task.fileSize), tempPath));
        // ReadWrite keeps the reserved length, where Qt's plain WriteOnly implies truncation.
        // ExistingOnly makes a file that has vanished since the reservation an error instead of a
        // new, empty one.
        for (const ChunkInfo &c : task.chunks) {
            QString why;
            if (!writer.openRange(c.index, tempPath,
                                  QIODevice::ReadWrite | QIODevice::Unbuffered | QIODevice::ExistingOnly, &why))
                return failWith(error, tr("Cannot open a file handle: %1\nError: %2").arg(tempPath, why));
        }
        return true;
    }
    // Also guards the first() below, which needs at least one chunk.
    if (task.chunks.isEmpty())
        return failWith(error, tr("Cannot get the file size"));
    QString why;
    if (!writer.openRange(task.chunks.first().index, tempPath, QIODevice::WriteOnly | QIODevice::Unbuffered, &why))
        return failWith(error, tr("Cannot open the temporary file: %1\nError: %2").arg(tempPath, why));
    return true;
}

bool TemporaryFile::createEmpty(const DownloadTask &task, const QString &tempPath, QString *error)
{
    if (!ensureDirectory(task.savePath))
        return failWith(error, tr("Cannot create the download folder"));
    QFile file;
    QString why;
    // Truncate empties a leftover of an earlier run, so its bytes cannot end up in the empty
    // result.
    if (!LinkSafeFile::open(file, tempPath, QIODevice::WriteOnly | QIODevice::Truncate, &why))
        return failWith(error, tr("Cannot open the temporary file: %1\nError: %2").arg(tempPath, why));
    file.close();
    return true;
}
