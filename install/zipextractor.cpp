#include "zipextractor.h"

#include "pathguard.h"
#include "platform/threadutf8locale.h"

#include <QByteArray>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QPair>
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

ArchiveReader openReader(ArchiveSource *src)
{
    ArchiveReader a(archive_read_new());
    if (!a)
        return {};
    // Only the seekable ZIP reader: it trusts the central directory, as other
    // ZIP tools do, and a ZIP without one is refused instead of being
    // half-extracted from its local headers.
    archive_read_support_format_zip_seekable(a.get());
    archive_read_support_format_7zip(a.get());
    archive_read_support_format_rar(a.get());
    archive_read_support_format_rar5(a.get());
    archive_read_support_format_tar(a.get());
    archive_read_support_filter_all(a.get());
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

QString decodeName(const wchar_t *wide, const char *narrow)
{
    // libarchive has already applied the archive's own encoding flag (UTF-8
    // names) and left other names in their stored 8-bit form.
    if (wide)
        return QString::fromWCharArray(wide);
    if (narrow)
        return QString::fromLocal8Bit(narrow);
    return {};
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

// Everything one extraction needs to keep writes inside the target folder.
class SafeTarget
{
public:
    explicit SafeTarget(const QString &destDir)
        : m_lexicalRoot(QDir::cleanPath(QDir(destDir).absolutePath()))
    {
        m_physicalRoot = QFileInfo(m_lexicalRoot).canonicalFilePath();
        if (m_physicalRoot.isEmpty())
            m_physicalRoot = m_lexicalRoot;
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

    // Creates `dir` with its parents after making sure that, with every link
    // on the way followed, it really lies inside the folder.
    bool prepareDirectory(const QString &dir)
    {
        if (m_verified.contains(dir))
            return true;
        QString probe = dir;
        for (;;) {
            const QFileInfo fi(probe);
            if (fi.exists()) {
                if (!isInside(fi.canonicalFilePath(), m_physicalRoot))
                    return false;
                break;
            }
            // A dangling link could be turned into a path elsewhere by mkpath.
            if (fi.isSymLink())
                return false;
            const QString up = parentOf(probe);
            if (up == probe)
                return false;
            probe = up;
        }
        if (!QDir().mkpath(dir) || !QFileInfo(dir).isDir())
            return true; // creating the file below reports the failure
        m_verified.insert(dir);
        return true;
    }

    // Whether a symbolic link in `linkDir` with `target` resolves inside the
    // folder, following the links already on disk. Absolute targets never do:
    // they would name the packager's machine, not this folder. `provisional`
    // is set when a ".." had to be taken on paper because the folder before
    // it does not exist yet: a later link at that place changes the answer.
    bool linkStaysInside(const QString &linkDir, const QString &target, bool *provisional = nullptr) const
    {
        if (provisional)
            *provisional = false;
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
                if (provisional && !QFileInfo::exists(cur))
                    *provisional = true;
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

    // Remembers a link whose target was only checked on paper.
    void addProvisionalLink(const QString &linkDir, const QString &target)
    {
        m_provisional.append({linkDir, target});
    }

    // Whether every link remembered above still resolves inside the folder,
    // now that a new link exists: "sub/../x" climbs out once "sub" is a link
    // to the folder itself.
    bool provisionalLinksStayInside() const
    {
        for (const auto &link : m_provisional) {
            if (!linkStaysInside(link.first, link.second))
                return false;
        }
        return true;
    }

private:
    QString m_lexicalRoot;
    QString m_physicalRoot;
    QSet<QString> m_verified;
    QList<QPair<QString, QString>> m_provisional;
};

// An existing link or file at `path` is replaced rather than written through.
bool clearForNewEntry(const QString &path)
{
    const QFileInfo fi(path);
    if (fi.isSymLink() || (fi.exists() && !fi.isDir()))
        return QFile::remove(path);
    return true;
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

} // namespace

ZipExtractor::ZipExtractor(QObject *parent) : QObject(parent) {}

QString ZipExtractor::lastError() const
{
    return m_lastError;
}

bool ZipExtractor::extract(const QString &zipPath, const QString &destDir)
{
    QDir().mkpath(destDir);

    ArchiveSource source(zipPath);
    if (!source.file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        m_lastError = QStringLiteral("Cannot open zip file: %1 (%2)").arg(zipPath, source.file.errorString());
        return false;
    }
    const QString initError = QStringLiteral("Cannot init zip reader: %1").arg(zipPath);
    const ThreadUtf8Locale utf8Names;
    if (isEmptyZip(source.file)) {
        emit progress(5);
        emit progress(100);
        return true;
    }

    // The progress figures need the entry count first. Listing costs little:
    // the ZIP and 7z readers take it from their directories without touching
    // entry data.
    int count = 0;
    {
        ArchiveReader lister = openReader(&source);
        if (!lister) {
            m_lastError = initError;
            return false;
        }
        for (;;) {
            struct archive_entry *entry = nullptr;
            const int r = archive_read_next_header(lister.get(), &entry);
            if (r == ARCHIVE_EOF)
                break;
            if (r < ARCHIVE_WARN) {
                qWarning() << "ZipExtractor: listing failed at entry" << count << ':'
                           << archive_error_string(lister.get());
                m_lastError = count == 0 ? initError : QStringLiteral("Cannot stat entry %1").arg(count);
                return false;
            }
            ++count;
        }
    }

    ArchiveReader reader = openReader(&source);
    if (!reader) {
        m_lastError = initError;
        return false;
    }
    struct archive *a = reader.get();
    SafeTarget target(destDir);

    emit progress(5);

    for (int i = 0; i < count; ++i) {
        struct archive_entry *entry = nullptr;
        const int r = archive_read_next_header(a, &entry);
        if (r == ARCHIVE_EOF || r < ARCHIVE_WARN) {
            qWarning() << "ZipExtractor: entry" << i << ':' << archive_error_string(a);
            m_lastError = QStringLiteral("Cannot stat entry %1").arg(i);
            return false;
        }

        const QString name = decodeName(archive_entry_pathname_w(entry), archive_entry_pathname(entry));
        // libarchive drops a name it cannot convert to this process's
        // character set (a UTF-8 name while the locale is plain "C").
        if (name.isEmpty()) {
            qWarning() << "ZipExtractor: entry" << i << "has no usable name:" << archive_error_string(a);
            m_lastError = QStringLiteral("Cannot stat entry %1").arg(i);
            return false;
        }
        const QString outPath = target.outputPath(name);
        if (outPath.isEmpty()) {
            qWarning() << "ZipExtractor: refused entry" << name;
            m_lastError = QStringLiteral("Refused entry outside the target folder: %1").arg(name);
            return false;
        }

        const auto type = archive_entry_filetype(entry);
        const char *hardLink = archive_entry_hardlink(entry);
        const bool isLink = type == AE_IFLNK || archive_entry_symlink(entry) != nullptr
                            || archive_entry_symlink_w(entry) != nullptr;

        if (type == AE_IFDIR && !hardLink) {
            if (!target.prepareDirectory(outPath)) {
                m_lastError = QStringLiteral("Refused entry outside the target folder: %1").arg(name);
                return false;
            }
            emit progress(10 + (80 * (i + 1)) / count);
            continue;
        }

        if (!hardLink && !isLink && type != AE_IFREG && type != 0) {
            qWarning() << "ZipExtractor: refused special file" << name;
            m_lastError = QStringLiteral("Refused special file entry: %1").arg(name);
            return false;
        }

        const QString parentDir = parentOf(outPath);
        if (!isInside(parentDir, target.root()) || !target.prepareDirectory(parentDir)) {
            qWarning() << "ZipExtractor: refused entry" << name << "(its folder leads elsewhere)";
            m_lastError = QStringLiteral("Refused entry outside the target folder: %1").arg(name);
            return false;
        }

        emit detailProgress(QStringLiteral("Extracting %1/%2: %3").arg(QString::number(i + 1), QString::number(count), name));

        if (hardLink) {
            const QString linkName = decodeName(archive_entry_hardlink_w(entry), hardLink);
            const QString sourcePath = target.hardLinkSource(linkName);
            if (sourcePath.isEmpty()) {
                qWarning() << "ZipExtractor: refused hard link" << name << "->" << linkName;
                m_lastError = QStringLiteral("Refused link leading outside the target folder: %1 -> %2")
                                  .arg(name, linkName);
                return false;
            }
            // A copy instead of a second name for the same data: the result is
            // the same for a game's files, and it needs no file system support.
            if (sourcePath != QFileInfo(outPath).canonicalFilePath()) {
                QFile copy(sourcePath);
                if (!clearForNewEntry(outPath) || !copy.copy(outPath)) {
                    m_lastError = QStringLiteral("Cannot create file: %1 (%2)").arg(outPath, copy.errorString());
                    return false;
                }
            }
        } else if (isLink) {
            const QString linkTarget = decodeName(archive_entry_symlink_w(entry), archive_entry_symlink(entry));
            bool provisional = false;
            if (!target.linkStaysInside(parentDir, linkTarget, &provisional)) {
                qWarning() << "ZipExtractor: refused symbolic link" << name << "->" << linkTarget;
                m_lastError = QStringLiteral("Refused link leading outside the target folder: %1 -> %2")
                                  .arg(name, linkTarget);
                return false;
            }
            QFile link(linkTarget);
            const bool cleared = clearForNewEntry(outPath);
            target.forgetVerified();
            if (!cleared || !link.link(outPath)) {
                m_lastError = QStringLiteral("Cannot create file: %1 (%2)").arg(outPath, link.errorString());
                return false;
            }
            if (!target.provisionalLinksStayInside()) {
                QFile::remove(outPath);
                qWarning() << "ZipExtractor: refused symbolic link" << name << "(an earlier link would leave the folder)";
                m_lastError = QStringLiteral("Refused link leading outside the target folder: %1 -> %2")
                                  .arg(name, linkTarget);
                return false;
            }
            if (provisional)
                target.addProvisionalLink(parentDir, linkTarget);
        } else {
            QFile out(outPath);
            if (!clearForNewEntry(outPath)
                || !out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
                m_lastError = QStringLiteral("Cannot create file: %1 (%2)").arg(outPath, out.errorString());
                return false;
            }

            const auto readError = [&](int code, const QString &text) {
                return QStringLiteral("Read error for entry %1 [method=%2 size=%3 comp_size=%4] "
                                      "archive_error=%5 (%6) local_header_ofs=%7")
                    .arg(name, QString::number(zipMethod(a)),
                         QString::number(archive_entry_size_is_set(entry) ? qint64(archive_entry_size(entry)) : -1),
                         QStringLiteral("-1"), QString::number(code), text, QStringLiteral("-1"));
            };

            qint64 written = 0;
            for (;;) {
                const void *block = nullptr;
                size_t size = 0;
                la_int64_t offset = 0;
                const int rr = archive_read_data_block(a, &block, &size, &offset);
                if (rr == ARCHIVE_EOF)
                    break;
                // A warning here is damage, such as a CRC that does not match.
                if (rr != ARCHIVE_OK) {
                    const char *text = archive_error_string(a);
                    m_lastError = readError(archive_errno(a), text ? QString::fromLocal8Bit(text) : QString());
                    return false;
                }
                // Sparse entries arrive with gaps between blocks.
                if (offset != written) {
                    if (!out.seek(offset)) {
                        m_lastError = readError(-1, out.errorString());
                        return false;
                    }
                    written = offset;
                }
                if (size > 0) {
                    if (out.write(static_cast<const char *>(block), qint64(size)) != qint64(size)) {
                        m_lastError = readError(-1, out.errorString());
                        return false;
                    }
                    written += qint64(size);
                }
            }
            if (out.size() < written && !out.resize(written)) {
                m_lastError = readError(-1, out.errorString());
                return false;
            }
            out.close();
            applyEntryMode(outPath, int(archive_entry_perm(entry)));
        }

        emit progress(10 + (80 * (i + 1)) / count);
    }

    emit progress(100);
    return true;
}
