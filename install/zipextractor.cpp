#include "zipextractor.h"

#include "base/textutils.h"
#include "install/archiveformat.h"
#include "install/entrynamedecoder.h"
#include "install/zipdirectorycheck.h"
#include "install/volumespace.h"
#include "pathguard.h"
#include "platform/threadutf8locale.h"

#include <QByteArray>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QHash>
#include <QSet>

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Large reads keep the number of system calls low on big stored entries; the
// ZIP reader hands out pointers into this buffer without copying.
constexpr int kReadBlock = 1 << 20;

struct ArchiveSource
{
    explicit ArchiveSource(const QString &path) : file(path) {}
    QFile file;
    QByteArray buffer;
};

int sourceOpen(struct archive *, void *data)
{
    auto *src = static_cast<ArchiveSource *>(data);
    if (src->buffer.isEmpty())
        src->buffer.resize(kReadBlock);
    if (src->file.isOpen())
        return src->file.seek(0) ? ARCHIVE_OK : ARCHIVE_FATAL;
    return src->file.open(QIODevice::ReadOnly | QIODevice::Unbuffered) ? ARCHIVE_OK : ARCHIVE_FATAL;
}

la_ssize_t sourceRead(struct archive *a, void *data, const void **buffer)
{
    auto *src = static_cast<ArchiveSource *>(data);
    const qint64 n = src->file.read(src->buffer.data(), src->buffer.size());
    if (n < 0) {
        archive_set_error(a, EIO, "%s", src->file.errorString().toLocal8Bit().constData());
        return ARCHIVE_FATAL;
    }
    *buffer = src->buffer.constData();
    return la_ssize_t(n);
}

la_int64_t sourceSeek(struct archive *, void *data, la_int64_t offset, int whence)
{
    auto *src = static_cast<ArchiveSource *>(data);
    qint64 target = offset;
    if (whence == SEEK_CUR)
        target = src->file.pos() + offset;
    else if (whence == SEEK_END)
        target = src->file.size() + offset;
    if (target < 0 || !src->file.seek(target))
        return ARCHIVE_FATAL;
    return target;
}

la_int64_t sourceSkip(struct archive *, void *data, la_int64_t request)
{
    auto *src = static_cast<ArchiveSource *>(data);
    const qint64 pos = src->file.pos();
    const qint64 target = qMin(pos + qint64(request), src->file.size());
    if (target <= pos || !src->file.seek(target))
        return 0;
    return target - pos;
}

int sourceClose(struct archive *, void *data)
{
    static_cast<ArchiveSource *>(data)->file.close();
    return ARCHIVE_OK;
}

struct ArchiveFree
{
    void operator()(struct archive *a) const { archive_read_free(a); }
};
using ArchiveReader = std::unique_ptr<struct archive, ArchiveFree>;

ArchiveReader openReader(ArchiveSource *src, ArchiveFormat::Kind kind)
{
    using Kind = ArchiveFormat::Kind;
    ArchiveReader a(archive_read_new());
    if (!a)
        return {};
    // Only the reader the name claims: the tar reader, for one, takes a
    // block of zeros for an empty archive, so a "game.zip" of zeros would
    // pass for a game with no files. Only the seekable ZIP reader: it trusts
    // the central directory, as other ZIP tools do, and a ZIP without one is
    // refused instead of being half-extracted from its local headers.
    if (kind == Kind::Zip || kind == Kind::Unknown)
        archive_read_support_format_zip_seekable(a.get());
    if (kind == Kind::SevenZip || kind == Kind::Unknown)
        archive_read_support_format_7zip(a.get());
    if (kind == Kind::Rar || kind == Kind::Unknown) {
        archive_read_support_format_rar(a.get());
        archive_read_support_format_rar5(a.get());
    }
    if (kind == Kind::Tar || kind == Kind::Unknown) {
        archive_read_support_format_tar(a.get());
        archive_read_support_filter_all(a.get());
    }
    if (kind == Kind::Iso || kind == Kind::Unknown)
        archive_read_support_format_iso9660(a.get());
    archive_read_set_open_callback(a.get(), sourceOpen);
    archive_read_set_read_callback(a.get(), sourceRead);
    archive_read_set_seek_callback(a.get(), sourceSeek);
    archive_read_set_skip_callback(a.get(), sourceSkip);
    archive_read_set_close_callback(a.get(), sourceClose);
    archive_read_set_callback_data(a.get(), src);
    if (archive_read_open1(a.get()) != ARCHIVE_OK) {
        qWarning() << "ZipExtractor: cannot open archive reader:" << archive_error_string(a.get());
        return {};
    }
    return a;
}

using PathGuard::isAbsoluteName;
using PathGuard::isInside;

QString parentOf(const QString &path)
{
    return QFileInfo(path).absolutePath();
}

// The compression method number of the current ZIP entry, which libarchive
// only reveals through the format name ("ZIP 2.0 (deflation)").
int zipMethod(struct archive *a)
{
    const char *format = archive_format_name(a);
    if (!format || std::strncmp(format, "ZIP", 3) != 0)
        return -1;
    const QString text = QString::fromLatin1(format);
    const int open = text.lastIndexOf(QLatin1Char('('));
    const int close = text.lastIndexOf(QLatin1Char(')'));
    if (open < 0 || close <= open)
        return -1;
    const QString method = text.mid(open + 1, close - open - 1);
    static const struct { const char *name; int number; } methods[] = {
        {"uncompressed", 0}, {"shrinking", 1}, {"reduced-1", 2}, {"reduced-2", 3},
        {"reduced-3", 4}, {"reduced-4", 5}, {"imploded", 6}, {"reserved", 7},
        {"deflation", 8}, {"deflation-64-bit", 9}, {"dcl-imploding", 10}, {"bzip2", 12},
        {"lzma", 14}, {"zstd", 93}, {"xz", 95}, {"jpeg", 96}, {"wav-pack", 97},
        {"ppmd-1", 98}, {"aes", 99},
    };
    for (const auto &m : methods) {
        if (method == QLatin1String(m.name))
            return m.number;
    }
    return -1;
}

// A ZIP holding nothing but its end record. libarchive's seekable reader
// looks for that record only after the first byte, so it calls such a file
// unrecognised although it is a valid archive with no entries.
bool isEmptyZip(QFile &file)
{
    const qint64 size = file.size();
    if (size < 22 || size > 22 + 0xFFFF || !file.seek(0))
        return false;
    const QByteArray head = file.read(22);
    file.seek(0);
    if (head.size() != 22 || !head.startsWith(QByteArrayLiteral("PK\x05\x06")))
        return false;
    const auto le16 = [&head](int at) {
        return int(quint8(head.at(at))) | (int(quint8(head.at(at + 1))) << 8);
    };
    for (int at = 4; at < 20; ++at) {
        if (head.at(at) != 0)
            return false;
    }
    return 22 + le16(20) == size;
}

// The name libarchive stored for an entry, as raw bytes where it kept them:
// ZIP names without the UTF-8 flag stay in the packer's code page, the rest
// arrive as UTF-8 through the thread's UTF-8 locale.
QByteArray storedName(const char *narrow, const wchar_t *wide)
{
    if (narrow)
        return QByteArray(narrow);
    if (wide)
        return QString::fromWCharArray(wide).toUtf8();
    return {};
}

QByteArray storedPathName(struct archive_entry *entry)
{
    return storedName(archive_entry_pathname(entry), archive_entry_pathname_w(entry));
}


// What one extraction has put on disk, so that a failure can take it back.
class WriteJournal
{
public:
    void setRoot(const QString &physicalRoot) { m_root = physicalRoot; }
    void addFolder(const QString &physical) { m_items.append({physical, Kind::Folder, {}}); }
    void addFile(const QString &physical) { m_items.append({physical, Kind::File, {}}); }

    // Moves a file or link that was there before out of the way of a new
    // entry, so that a failed extraction can put it back.
    bool setAside(const QString &physical)
    {
        const QFileInfo fi(physical);
        if (!fi.isSymLink() && !(fi.exists() && !fi.isDir()))
            return true;
        const QString base = parentOf(physical) + QStringLiteral("/.") + fi.fileName() + QStringLiteral(".orvane-old");
        QString backup = base;
        for (int n = 1; QFileInfo(backup).exists() || QFileInfo(backup).isSymLink(); ++n)
            backup = base + QString::number(n);
        if (!QFile::rename(physical, backup))
            return false;
        m_items.append({physical, Kind::Replaced, backup});
        return true;
    }

    // Success: what was set aside is not needed any more.
    void commit()
    {
        m_unchanged.clear();
        for (const Item &item : qAsConst(m_items)) {
            if (item.kind == Kind::Replaced && folderUnchanged(parentOf(item.backup)))
                QFile::remove(item.backup);
        }
        m_items.clear();
    }

    // Newest first, so that files go before the folders holding them and a
    // new file goes before the old one it replaced comes back. Every path was
    // recorded with its folder's physical path; it is touched only while that
    // folder still is what it was (no link swapped in on the way), so taking
    // things back cannot reach outside the target either.
    void rollback()
    {
        m_unchanged.clear();
        for (auto it = m_items.crbegin(); it != m_items.crend(); ++it) {
            switch (it->kind) {
            case Kind::Folder:
                if (folderUnchanged(it->path))
                    QDir().rmdir(it->path);
                break;
            case Kind::File:
                if (folderUnchanged(parentOf(it->path)) && !QFile::remove(it->path)
                    && (QFileInfo(it->path).exists() || QFileInfo(it->path).isSymLink()))
                    qWarning() << "ZipExtractor: cannot remove" << it->path;
                break;
            case Kind::Replaced:
                if (folderUnchanged(parentOf(it->path)) && !QFileInfo(it->path).exists()
                    && !QFileInfo(it->path).isSymLink())
                    QFile::rename(it->backup, it->path);
                break;
            }
        }
        m_items.clear();
    }

private:
    enum class Kind { Folder, File, Replaced };
    struct Item
    {
        QString path;
        Kind kind;
        QString backup;
    };

    // Each folder up to the root is looked at once: resolving every path
    // in full would read every link on the way again, for each level of a
    // deep chain.
    bool folderUnchanged(const QString &folder)
    {
        QStringList chain;
        for (QString cur = folder;; cur = parentOf(cur)) {
            if (m_unchanged.contains(cur))
                break;
            if (!isInside(cur, m_root))
                return false;
            if (cur == m_root) {
                if (QFileInfo(cur).canonicalFilePath() != cur)
                    return false;
                m_unchanged.insert(cur);
                break;
            }
            chain.append(cur);
        }
        for (auto it = chain.crbegin(); it != chain.crend(); ++it) {
            const QFileInfo fi(*it);
            if (fi.isSymLink() || !fi.isDir())
                return false;
            m_unchanged.insert(*it);
        }
        return true;
    }

    QList<Item> m_items;
    QString m_root;
    QSet<QString> m_unchanged;
};

// Creates `dir` with its missing parents and records each folder made.
bool makeFolders(const QString &dir, WriteJournal *journal, QString *physical)
{
    QStringList missing;
    for (QString probe = dir; !QFileInfo(probe).exists() && !QFileInfo(probe).isSymLink();) {
        missing.prepend(probe);
        const QString up = parentOf(probe);
        if (up == probe)
            break;
        probe = up;
    }
    for (const QString &level : missing) {
        if (!QDir().mkdir(level))
            return false;
        journal->addFolder(QFileInfo(level).canonicalFilePath());
    }
    *physical = QFileInfo(dir).canonicalFilePath();
    return QFileInfo(dir).isDir();
}

// Everything one extraction needs to keep writes inside the target folder.
// Built once the target folder exists.
class SafeTarget
{
public:
    SafeTarget(const QString &lexicalRoot, const QString &physicalRoot, WriteJournal *journal)
        : m_lexicalRoot(lexicalRoot), m_physicalRoot(physicalRoot), m_journal(journal)
    {
    }

    QString root() const { return m_lexicalRoot; }

    // Output path for an archive name, empty when the name is absolute or
    // climbs out of the folder.
    QString outputPath(const QString &name) const
    {
        if (isAbsoluteName(name))
            return {};
        const QString out = QDir::cleanPath(QDir(m_lexicalRoot).filePath(name));
        return isInside(out, m_lexicalRoot) ? out : QString();
    }

    enum class Folder { Ready, Outside, CannotCreate, Cancelled };

    // Creates `dir` with its parents after making sure that, with every link
    // on the way followed, it really lies inside the folder. Each level is
    // checked once, when it is first met, from its parent's known real path:
    // a plain folder below a known one is known as well, and only a link on
    // the way needs resolving. On Ready, `physical` is where it lies on disk.
    Folder prepareDirectory(const QString &dir, QString *physical, const std::atomic_bool &cancelled)
    {
        physical->clear();
        if (!isInside(dir, m_lexicalRoot))
            return Folder::Outside;
        QStringList missing;
        QString base;
        for (QString probe = dir;; probe = parentOf(probe)) {
            const auto known = m_verified.constFind(probe);
            if (known != m_verified.constEnd()) {
                base = known.value();
                break;
            }
            if (probe == m_lexicalRoot) {
                base = m_physicalRoot;
                break;
            }
            missing.prepend(QFileInfo(probe).fileName());
        }
        // The lexical path of the known level the walk stopped at.
        QString lexical = dir;
        for (int i = 0; i < missing.size(); ++i)
            lexical = parentOf(lexical);
        for (const QString &name : qAsConst(missing)) {
            if (cancelled.load())
                return Folder::Cancelled;
            lexical += QLatin1Char('/') + name;
            const QString level = base + QLatin1Char('/') + name;
            const QFileInfo fi(level);
            if (fi.isSymLink()) {
                // A dangling link could be turned into a path elsewhere by
                // mkdir; a live one counts where it leads.
                if (!fi.exists())
                    return Folder::Outside;
                const QString resolved = fi.canonicalFilePath();
                if (resolved.isEmpty() || !isInside(resolved, m_physicalRoot))
                    return Folder::Outside;
                if (!QFileInfo(resolved).isDir())
                    return Folder::CannotCreate;
                base = resolved;
            } else if (fi.exists()) {
                if (!fi.isDir())
                    return Folder::CannotCreate;
                base = level;
            } else {
                if (!QDir().mkdir(level))
                    return Folder::CannotCreate;
                m_journal->addFolder(level);
                base = level;
            }
            m_verified.insert(lexical, base);
        }
        *physical = base;
        return Folder::Ready;
    }

    // Whether a symbolic link in `linkDir` with `target` resolves inside the
    // folder, following the links on disk now. Absolute targets never do:
    // they would name the packager's machine, not this folder.
    bool linkStaysInside(const QString &linkDir, const QString &target) const
    {
        if (target.isEmpty() || isAbsoluteName(target))
            return false;
        QString cur = QFileInfo(linkDir).canonicalFilePath();
        if (cur.isEmpty() || !isInside(cur, m_physicalRoot))
            return false;
        const QStringList parts = QString(target).replace(QLatin1Char('\\'), QLatin1Char('/'))
                                      .split(QLatin1Char('/'), Qt::SkipEmptyParts);
        for (const QString &part : parts) {
            if (part == QLatin1String("."))
                continue;
            if (part == QLatin1String("..")) {
                cur = parentOf(cur);
            } else {
                cur = cur + QLatin1Char('/') + part;
                const QFileInfo fi(cur);
                if (fi.isSymLink()) {
                    if (!fi.exists())
                        return false;
                    cur = fi.canonicalFilePath();
                }
            }
            if (!isInside(cur, m_physicalRoot))
                return false;
        }
        return true;
    }

    // Where an existing file named by a hard link lies on disk, empty when
    // that is outside the folder or not a file.
    QString hardLinkSource(const QString &name) const
    {
        const QString lexical = outputPath(name);
        if (lexical.isEmpty())
            return {};
        const QFileInfo fi(lexical);
        const QString physical = fi.canonicalFilePath();
        if (physical.isEmpty() || !fi.isFile() || !isInside(physical, m_physicalRoot))
            return {};
        return physical;
    }

    // A new link can redirect any folder checked so far.
    void forgetVerified() { m_verified.clear(); }

    // Where the volume ignores case, two names differing in case are one
    // file.
    void setCaseInsensitive(bool on) { m_caseInsensitive = on; }

    // False when this extraction already wrote a file or link at `physical`.
    bool claim(const QString &physical)
    {
        const QString key = m_caseInsensitive ? physical.toCaseFolded() : physical;
        if (m_written.contains(key))
            return false;
        m_written.insert(key);
        return true;
    }

private:
    QString m_lexicalRoot;
    QString m_physicalRoot;
    WriteJournal *m_journal;
    QHash<QString, QString> m_verified;
    QSet<QString> m_written;
    bool m_caseInsensitive = false;
};

qint64 roundUp(qint64 size, qint64 block)
{
    return size <= 0 ? 0 : ((size + block - 1) / block) * block;
}

// Permission bits in the archive's octal form (owner, group, other).
int octalPermissions(QFileDevice::Permissions p)
{
    const int bits = int(p);
    return (((bits >> 12) & 7) << 6) | (((bits >> 4) & 7) << 3) | (bits & 7);
}

QFileDevice::Permissions qtPermissions(int octal)
{
    return QFileDevice::Permissions(((octal >> 6) & 7) << 12 | ((octal >> 3) & 7) << 4 | (octal & 7));
}

// Gives a freshly written file the read, write and execute bits its entry
// carries, so that a Linux game's programs and scripts start. Set-id and
// sticky bits are never taken over. The file as created shows what this
// user's umask allows; the entry may narrow that and add execute where
// reading is allowed, but never widen it. Entries without any permission
// bits carry no mode and keep the file as created.
void applyEntryMode(const QString &path, int entryPerm)
{
    const int wanted = entryPerm & 0777;
    if (wanted == 0)
        return;
    const int created = octalPermissions(QFile::permissions(path));
    const int allowed = created | ((created & 0444) >> 2);
    const int mode = wanted & allowed;
    if (mode != created && !QFile::setPermissions(path, qtPermissions(mode)))
        qWarning() << "ZipExtractor: cannot set the permissions of" << path;
}

// Free space is looked at again after this much data or this many entries.
constexpr qint64 kSpaceCheckBytes = qint64(8) << 20;
constexpr int kSpaceCheckEntries = 256;

} // namespace

ZipExtractor::ZipExtractor(QObject *parent) : QObject(parent) {}

void ZipExtractor::setClaimedName(const QString &name)
{
    m_claimedName = name;
}

void ZipExtractor::setReplaceable(const QSet<QString> &relativePaths, bool any)
{
    m_replaceable = relativePaths;
    m_replaceAny = any;
}

void ZipExtractor::setRequiredPath(const QString &path)
{
    m_requiredPath = path;
}

QStringList ZipExtractor::writtenFiles() const
{
    return m_written;
}

void ZipExtractor::cancel()
{
    m_cancelled.store(true);
}

bool ZipExtractor::isCancelled() const
{
    return m_cancelled.load();
}

bool ZipExtractor::extract(const QString &zipPath, const QString &destDir, QString *error)
{
    QString message;
    const bool ok = extractInto(zipPath, destDir, message);
    if (!ok && error)
        *error = message;
    return ok;
}

bool ZipExtractor::extractInto(const QString &zipPath, const QString &destDir, QString &failure)
{
    const QString cancelledText = tr("Extraction cancelled");
    if (isCancelled()) {
        failure = cancelledText;
        return false;
    }

    ArchiveSource source(zipPath);
    if (!source.file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        failure = tr("Cannot open zip file: %1 (%2)").arg(zipPath, source.file.errorString());
        return false;
    }
    const QString initError = tr("Cannot init zip reader: %1").arg(zipPath);
    const QString noEntries = tr("The archive holds no files: %1").arg(zipPath);
    const ThreadUtf8Locale utf8Names;
    const QString lexicalRoot = QDir::cleanPath(QDir(destDir).absolutePath());
    const ArchiveFormat::Kind kind =
        ArchiveFormat::fromFileName(m_claimedName.isEmpty() ? zipPath : m_claimedName);
    WriteJournal journal;
    m_written.clear();

    // Nothing to install is a failure: a game folder without a single file
    // is no game.
    if (isEmptyZip(source.file)) {
        failure = noEntries;
        return false;
    }

    VolumeSpace space(lexicalRoot);

    // The progress figures need the entry count first, the names need every
    // stored name to pick their code page, and the space check needs the
    // declared sizes. Listing costs little: the ZIP and 7z readers take all
    // of it from their directories without touching entry data.
    int count = 0;
    EntryNameDecoder names;
    qint64 needed = 0;
    {
        ArchiveReader lister = openReader(&source, kind);
        if (!lister) {
            failure = initError;
            return false;
        }
        const qint64 block = space.blockSize();
        QHash<QByteArray, qint64> fileSizes;
        for (;;) {
            struct archive_entry *entry = nullptr;
            const int r = archive_read_next_header(lister.get(), &entry);
            if (r == ARCHIVE_EOF)
                break;
            if (r < ARCHIVE_WARN) {
                qWarning() << "ZipExtractor: listing failed at entry" << count << ':'
                           << archive_error_string(lister.get());
                failure = count == 0 ? initError : tr("Cannot stat entry %1").arg(count);
                return false;
            }
            const QByteArray stored = storedPathName(entry);
            names.addName(stored);
            const auto type = archive_entry_filetype(entry);
            if (type == AE_IFDIR) {
                needed += block;
            } else if (const char *linked = archive_entry_hardlink(entry)) {
                // Hard links become copies, each as large as its file.
                needed += fileSizes.value(QByteArray(linked));
            } else if (archive_entry_size_is_set(entry)) {
                const qint64 size = roundUp(archive_entry_size(entry), block);
                fileSizes.insert(stored, size);
                needed += size;
            }
            ++count;
            if (isCancelled()) {
                failure = cancelledText;
                return false;
            }
        }
        if (count == 0) {
            failure = noEntries;
            return false;
        }
        if ((archive_format(lister.get()) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_ZIP) {
            QString disagreement;
            if (!ZipDirectoryCheck::headersAgree(source.file, &disagreement)) {
                qWarning() << "ZipExtractor:" << disagreement;
                failure = disagreement;
                return false;
            }
        }
    }

    qint64 margin = 0;
    if (space.isKnown()) {
        margin = space.margin();
        const qint64 available = space.available();
        if (needed + margin > available) {
            qWarning() << "ZipExtractor: archive declares" << needed << "bytes," << available << "free on the volume";
            failure = VolumeSpace::notEnoughSpace(needed + margin, available);
            return false;
        }
    }

    QString physicalRoot;
    const bool rootMade = makeFolders(lexicalRoot, &journal, &physicalRoot);
    journal.setRoot(physicalRoot);
    const auto fail = [&failure, &journal](const QString &error) {
        failure = error;
        journal.rollback();
        return false;
    };
    if (!rootMade)
        return fail(tr("Cannot create folder: %1").arg(lexicalRoot));

    ArchiveReader reader = openReader(&source, kind);
    if (!reader)
        return fail(initError);
    struct archive *a = reader.get();
    SafeTarget target(lexicalRoot, physicalRoot, &journal);
    target.setCaseInsensitive(PathGuard::isCaseInsensitiveFolder(physicalRoot));

    const auto relativeName = [&lexicalRoot](const QString &outPath) {
        return outPath.mid(lexicalRoot.size() + 1);
    };
    // Something the installation did not write is never replaced unless the
    // caller said it may be.
    const auto mayReplace = [this](const QString &physicalOut, const QString &relative) {
        if (m_replaceAny)
            return true;
        const QFileInfo existing(physicalOut);
        if (!existing.exists() && !existing.isSymLink())
            return true;
        return !existing.isDir() && m_replaceable.contains(relative);
    };
    QStringList written;

    // Links made by this extraction, checked once more at the end: a later
    // entry can turn one that looked fine into a way out of the folder.
    struct MadeLink
    {
        QString name;
        QString folder;
        QString target;
    };
    QList<MadeLink> links;

    qint64 sinceSpaceCheck = 0;
    int entriesSinceSpaceCheck = 0;
    qint64 writtenTotal = 0;
    const auto spaceRunsOut = [&]() {
        if (!space.isKnown())
            return false;
        sinceSpaceCheck = 0;
        entriesSinceSpaceCheck = 0;
        const qint64 available = space.available();
        if (available >= margin)
            return false;
        qWarning() << "ZipExtractor: free space fell under" << margin << "bytes while extracting";
        failure = VolumeSpace::notEnoughSpace(qMax(needed, writtenTotal) + margin, available);
        return true;
    };

    emit progress(5);

    for (int i = 0; i < count; ++i) {
        if (isCancelled())
            return fail(cancelledText);
        if (++entriesSinceSpaceCheck >= kSpaceCheckEntries && spaceRunsOut()) {
            journal.rollback();
            return false;
        }

        struct archive_entry *entry = nullptr;
        const int r = archive_read_next_header(a, &entry);
        if (r == ARCHIVE_EOF || r < ARCHIVE_WARN) {
            qWarning() << "ZipExtractor: entry" << i << ':' << archive_error_string(a);
            return fail(tr("Cannot stat entry %1").arg(i));
        }

        const QString name = names.decode(storedPathName(entry));
        if (name.isEmpty()) {
            qWarning() << "ZipExtractor: entry" << i << "has no usable name:" << archive_error_string(a);
            return fail(tr("Cannot stat entry %1").arg(i));
        }
        const QString outPath = target.outputPath(name);
        if (outPath.isEmpty()) {
            qWarning() << "ZipExtractor: refused entry" << name;
            return fail(tr("Refused entry outside the target folder: %1").arg(name));
        }
#ifdef Q_OS_WIN
        if (PathGuard::hasWindowsForbiddenPart(name)) {
            qWarning() << "ZipExtractor: refused entry" << name << "(a name Windows cannot create)";
            return fail(QStringLiteral("Refused entry with a name Windows cannot create: %1").arg(name));
        }
#endif

        const auto type = archive_entry_filetype(entry);
        const char *hardLink = archive_entry_hardlink(entry);
        const bool isLink = type == AE_IFLNK || archive_entry_symlink(entry) != nullptr
                            || archive_entry_symlink_w(entry) != nullptr;

        const auto folderFailure = [&](SafeTarget::Folder result, const QString &folder) {
            if (result == SafeTarget::Folder::Cancelled)
                return fail(cancelledText);
            if (result == SafeTarget::Folder::CannotCreate)
                return fail(tr("Cannot create folder: %1").arg(folder));
            qWarning() << "ZipExtractor: refused entry" << name << "(its folder leads elsewhere)";
            return fail(tr("Refused entry outside the target folder: %1").arg(name));
        };

        if (type == AE_IFDIR && !hardLink) {
            QString physical;
            const SafeTarget::Folder made = target.prepareDirectory(outPath, &physical, m_cancelled);
            if (made != SafeTarget::Folder::Ready)
                return folderFailure(made, outPath);
            emit progress(10 + (80 * (i + 1)) / count);
            continue;
        }

        if (!hardLink && !isLink && type != AE_IFREG && type != 0) {
            qWarning() << "ZipExtractor: refused special file" << name;
            return fail(tr("Refused special file entry: %1").arg(name));
        }

        const QString parentDir = parentOf(outPath);
        QString physicalParent;
        const SafeTarget::Folder parentMade = target.prepareDirectory(parentDir, &physicalParent, m_cancelled);
        if (parentMade != SafeTarget::Folder::Ready)
            return folderFailure(parentMade, parentDir);
        const QString physicalOut = physicalParent + QLatin1Char('/') + QFileInfo(outPath).fileName();
        if (!target.claim(physicalOut)) {
            qWarning() << "ZipExtractor: entry" << name << "lands on a file written before";
            return fail(tr("Two entries of the archive write the same file: %1").arg(name));
        }
        const QString relative = relativeName(outPath);
        if (!mayReplace(physicalOut, relative)) {
            qWarning() << "ZipExtractor: entry" << name << "would replace a file the installation did not write";
            return fail(tr("Refused to replace %1: the installation did not write it").arg(outPath));
        }
        written.append(relative);

        emit detailProgress(tr("Extracting %1/%2: %3").arg(QString::number(i + 1), QString::number(count), name));

        if (hardLink) {
            const QString linkName = names.decode(storedName(hardLink, archive_entry_hardlink_w(entry)));
            const QString sourcePath = target.hardLinkSource(linkName);
            if (sourcePath.isEmpty()) {
                qWarning() << "ZipExtractor: refused hard link" << name << "->" << linkName;
                return fail(tr("Refused link leading outside the target folder: %1 -> %2")
                                .arg(name, linkName));
            }
            // A copy instead of a second name for the same data: the result is
            // the same for a game's files, and it needs no file system support.
            if (sourcePath != QFileInfo(outPath).canonicalFilePath()) {
                QFile copy(sourcePath);
                if (!journal.setAside(physicalOut))
                    return fail(tr("Cannot create file: %1 (%2)").arg(outPath, copy.errorString()));
                const bool copied = copy.copy(outPath);
                if (QFileInfo::exists(outPath))
                    journal.addFile(physicalOut);
                if (!copied)
                    return fail(tr("Cannot create file: %1 (%2)").arg(outPath, copy.errorString()));
                writtenTotal += QFileInfo(outPath).size();
                sinceSpaceCheck += QFileInfo(outPath).size();
            }
        } else if (isLink) {
            const QString linkTarget =
                names.decode(storedName(archive_entry_symlink(entry), archive_entry_symlink_w(entry)));
            if (!target.linkStaysInside(parentDir, linkTarget)) {
                qWarning() << "ZipExtractor: refused symbolic link" << name << "->" << linkTarget;
                return fail(tr("Refused link leading outside the target folder: %1 -> %2")
                                .arg(name, linkTarget));
            }
            QFile link(linkTarget);
            // An existing link or file is replaced rather than written through.
            const bool cleared = journal.setAside(physicalOut);
            target.forgetVerified();
            if (!cleared || !link.link(outPath))
                return fail(tr("Cannot create file: %1 (%2)").arg(outPath, link.errorString()));
            journal.addFile(physicalOut);
            links.append({name, parentDir, linkTarget});
        } else {
            QFile out(outPath);
            if (!journal.setAside(physicalOut)
                || !out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
                return fail(tr("Cannot create file: %1 (%2)").arg(outPath, out.errorString()));
            }
            journal.addFile(physicalOut);

            const bool sizeDeclared = archive_entry_size_is_set(entry);
            const qint64 declared = sizeDeclared ? qint64(archive_entry_size(entry)) : -1;
            const auto readError = [&](int code, const QString &text) {
                // libarchive names neither the compressed size nor the offset
                // of an entry; only what it does tell goes into the text.
                QStringList facts;
                const int method = zipMethod(a);
                if (method >= 0)
                    facts << QStringLiteral("method=%1").arg(method);
                if (sizeDeclared)
                    facts << QStringLiteral("size=%1").arg(declared);
                const QString detail = facts.isEmpty() ? QString()
                                                       : QStringLiteral(" [") + facts.join(QLatin1Char(' ')) + QLatin1Char(']');
                return tr("Read error for entry %1%2 archive_error=%3 (%4)")
                    .arg(name, detail, QString::number(code), text);
            };

            qint64 written = 0;
            for (;;) {
                if (isCancelled()) {
                    out.close();
                    return fail(cancelledText);
                }
                const void *block = nullptr;
                size_t size = 0;
                la_int64_t offset = 0;
                const int rr = archive_read_data_block(a, &block, &size, &offset);
                if (rr == ARCHIVE_EOF)
                    break;
                // A warning here is damage, such as a CRC that does not match.
                if (rr != ARCHIVE_OK) {
                    const char *text = archive_error_string(a);
                    const QString error = readError(archive_errno(a), text ? QString::fromLocal8Bit(text) : QString());
                    out.close();
                    return fail(error);
                }
                // What an entry declares is all the room it was given.
                if (sizeDeclared && qint64(offset) + qint64(size) > declared) {
                    qWarning() << "ZipExtractor: entry" << name << "grows past its declared" << declared << "bytes";
                    out.close();
                    return fail(tr("Entry %1 holds more data than the archive declares (%2)")
                                    .arg(name, formatSize(declared)));
                }
                // Sparse entries arrive with gaps between blocks.
                if (offset != written) {
                    if (!out.seek(offset)) {
                        const QString error = readError(-1, out.errorString());
                        out.close();
                        return fail(error);
                    }
                    written = offset;
                }
                if (size > 0) {
                    if (out.write(static_cast<const char *>(block), qint64(size)) != qint64(size)) {
                        const QString error = readError(-1, out.errorString());
                        out.close();
                        return fail(error);
                    }
                    written += qint64(size);
                    writtenTotal += qint64(size);
                    sinceSpaceCheck += qint64(size);
                    if (sinceSpaceCheck >= kSpaceCheckBytes && spaceRunsOut()) {
                        out.close();
                        journal.rollback();
                        return false;
                    }
                }
            }
            if (out.size() < written && !out.resize(written)) {
                const QString error = readError(-1, out.errorString());
                out.close();
                return fail(error);
            }
            out.close();
            applyEntryMode(outPath, int(archive_entry_perm(entry)));
        }

        emit progress(10 + (80 * (i + 1)) / count);
    }

    for (const MadeLink &link : links) {
        if (!target.linkStaysInside(link.folder, link.target)) {
            qWarning() << "ZipExtractor: symbolic link" << link.name << "leads outside after later entries";
            return fail(tr("Refused link leading outside the target folder: %1 -> %2")
                            .arg(link.name, link.target));
        }
    }

    if (!m_requiredPath.isEmpty()) {
        const QString required = QDir::cleanPath(QDir(lexicalRoot).filePath(m_requiredPath));
        if (!QFileInfo::exists(required)) {
            qWarning() << "ZipExtractor: the archive does not hold" << required;
            return fail(tr("The archive does not hold the game's program %1").arg(required));
        }
    }

    journal.commit();
    m_written = written;
    emit progress(100);
    return true;
}
