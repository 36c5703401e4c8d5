#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>

// Unpacks every entry of an archive into a folder: ZIP (through its central
// directory), 7z, RAR, ISO 9660 and tar with any of libarchive's compression
// filters. A file is read only in the format its name claims (ArchiveFormat;
// setClaimedName for a file whose own name says nothing), and an archive
// without a single entry is a failure, not an empty game. A ZIP whose central
// directory and local headers disagree about an entry is refused. The
// archive is read through a QFile, so paths with any characters work, and
// each file entry is streamed into its own output file in large blocks.
//
// Nothing is ever written outside destDir: entries with absolute names or
// names that climb out, links whose target leaves the folder (also when a
// later entry re-points a link on their way), and device, FIFO and socket
// entries stop the extraction with an error naming the entry. Paths are also
// checked on disk, so a link planted by an earlier entry cannot carry a later
// one elsewhere.
//
// Names not flagged as UTF-8 are read as EntryNameDecoder says. Two entries
// landing on one file, or an entry replacing a file this extraction wrote,
// stop it: one of them would silently be lost. On a volume that ignores case
// (always on Windows; probed in the target folder elsewhere) names differing
// only in case land on one file.
//
// Which files that were there before an entry may replace is set with
// setReplaceable (by default any); an entry landing on any other file stops
// the extraction and leaves that file as it was. Folders are checked once,
// when they are first met, against their parent's known real path, so deep
// folder chains cost one look-up per level; cancel() is looked at per level
// and per block.
//
// Before anything is written, the sizes the entries declare (rounded up to the
// volume's blocks) plus a margin must fit the free space of the target's
// volume. While writing, an entry that grows past its declared size, or free
// space that falls under the margin, stops the extraction.
//
// Any failure, cancel() included, removes what this extraction wrote: its
// files and links, and the folders it created (destDir too when it made it).
// Files that were there before and not written to are left alone.
//
// Files keep the read, write and execute bits of their entry (never set-id or
// sticky bits), within what the user's umask gives a new file, so programs
// shipped in an archive can be started after extraction.
//
// extract() blocks and may run on any thread; its signals are emitted on the
// calling thread. One thread at a time per extractor; cancel() may be called
// from any thread.
class ZipExtractor : public QObject
{
    Q_OBJECT

public:
    explicit ZipExtractor(QObject *parent = nullptr);

    // True when every entry was written; otherwise `error` says why.
    bool extract(const QString &zipPath, const QString &destDir, QString *error = nullptr);

    // Stops a running extract() at its next block and makes later ones fail
    // at once. Thread-safe.
    void cancel();
    bool isCancelled() const;

    // The file name whose suffix picks the reader, for an archive stored
    // under another name (a joined multi-part archive). Empty: the
    // archive's own name.
    void setClaimedName(const QString &name);

    // Existing files an entry may replace, by their path relative to the
    // target folder; `any` lets entries replace whatever is there.
    void setReplaceable(const QSet<QString> &relativePaths, bool any);

    // A path (absolute, or relative to the target) that must exist once every
    // entry is written; when it does not, the extraction fails and is taken
    // back. Empty: none.
    void setRequiredPath(const QString &path);

    // After a successful extract(): the files and links it wrote, relative to
    // the target folder.
    QStringList writtenFiles() const;

signals:
    // 5 once the entries are known, 10 + 80 * done / count after each entry,
    // 100 at the end.
    void progress(int percent);
    // "Extracting i/n: name" before each non-directory entry.
    void detailProgress(const QString &info);

private:
    bool extractInto(const QString &zipPath, const QString &destDir, QString &failure);

    QString m_claimedName;
    QSet<QString> m_replaceable;
    bool m_replaceAny = true;
    QString m_requiredPath;
    QStringList m_written;
    std::atomic_bool m_cancelled{false};
};
