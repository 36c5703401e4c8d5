/*
 * Builds the archives and files that install tests work on, and offers small helpers to read back
 * and list what is on disk. The entry makers fill an Entry, which then goes to one of two writers.
 * storedZip puts a ZIP together by hand, so its headers may contradict each other or the data,
 * while writeArchive leaves the format to libarchive and can also store links and fifos.
 * ScratchVolume and the tests share run() for calling outside programs.
 */
#include "archivefixtures.h"

#include "processcontrol.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <archive.h>
#include <archive_entry.h>

#include <array>
#include <memory>


namespace ArchiveFixtures {

// Kind stays at its default, File. The other fields keep their defaults too, so a caller can
// change single ones, such as deflate or mode, afterwards.
Entry file(const QByteArray &name, const QByteArray &data)
{
    Entry e;
    e.name = name;
    e.data = data;
    return e;
}

Entry directory(const QByteArray &name)
{
    Entry e;
    e.kind = Entry::Directory;
    e.name = name;
    return e;
}

Entry symlink(const QByteArray &name, const QByteArray &target)
{
    Entry e;
    e.kind = Entry::Symlink;
    e.name = name;
    e.target = target;
    return e;
}

Entry hardlink(const QByteArray &name, const QByteArray &target)
{
    Entry e;
    e.kind = Entry::Hardlink;
    e.name = name;
    e.target = target;
    return e;
}

Entry fifo(const QByteArray &name)
{
    Entry e;
    e.kind = Entry::Fifo;
    e.name = name;
    return e;
}

namespace {

// CRC-32 as ZIP headers need it, one table step per byte. The table is built on the first call and
// kept. Empty data gives 0, since the start value and the final inversion cancel out.
quint32 crc32(const QByteArray &data)
{
    static const auto table = [] {
        std::array<quint32, 256> t{};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    quint32 crc = 0xFFFFFFFFu;
    for (char ch : data)
        crc = table[(crc ^ quint8(ch)) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

// Writes the low byte first, as ZIP wants: 0x0800 becomes 00 08. Bits above the sixteenth are
// dropped.
void put16(QByteArray &out, quint32 v)
{
    out.append(char(v & 0xFF));
    out.append(char((v >> 8) & 0xFF));
}

// Low half first, so 0x04034b50 comes out as 50 4b 03 04, the "PK" mark of a local header.
void put32(QByteArray &out, quint32 v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// Raw deflate data: zlib's stream inside qCompress without its length
// prefix, its two header bytes and its Adler-32 trailer.
QByteArray rawDeflate(const QByteArray &data)
{
    const QByteArray z = qCompress(data, 9);
    // Six bytes go at the front and four at the end, so a result of 30 bytes leaves 20 of deflate
    // data.
    return z.mid(4 + 2, z.size() - 4 - 2 - 4);
}

} // namespace

// Each entry is written to two buffers in one pass: its local header and data to body, its central
// record to directory. The two are joined at the end.
QByteArray storedZip(const QList<Entry> &entries)
{
    QByteArray body;
    QByteArray directory;
    for (const Entry &e : entries) {
        const bool isDir = e.kind == Entry::Directory;
        const QByteArray data = isDir ? QByteArray() : e.data;
        // Taken over the unpacked data, as ZIP requires, and so correct even where the declared
        // size is not.
        const quint32 crc = crc32(data);
        const quint32 flags = e.utf8Flag ? 0x800 : 0;
        // Must be read before this entry adds to body, as it is where its local header starts.
        // After a first entry named "a" with 3 stored bytes it is 30 + 1 + 3 = 34.
        const quint32 offset = quint32(body.size());
        const bool deflate = e.deflate && !isDir;
        const QByteArray packed = deflate ? rawDeflate(data) : data;
        // 0 is a size a test may declare, so only a negative value means the real one.
        const quint32 declared = quint32(e.declaredSize >= 0 ? e.declaredSize : data.size());

        put32(body, 0x04034b50);
        put16(body, 20);
        put16(body, flags);
        put16(body, deflate ? 8 : 0);
        put16(body, 0);
        put16(body, 0x21); // 1980-01-01
        put32(body, crc);
        // The packed size is always the true one, so a reader can still find where the data ends
        // when the declared size is wrong.
        put32(body, quint32(packed.size()));
        put32(body, declared);
        put16(body, quint32(e.name.size()));
        put16(body, 0);
        body.append(e.name);
        body.append(packed);

        put32(directory, 0x02014b50);
        put16(directory, 20);
        put16(directory, 20);
        put16(directory, flags);
        put16(directory, deflate ? 8 : 0);
        put16(directory, 0);
        put16(directory, 0x21);
        put32(directory, crc);
        put32(directory, quint32(packed.size()));
        // Without a value of its own the central record repeats the declared size, not the real
        // one, so the two headers differ only when centralSize is set.
        put32(directory, e.centralSize >= 0 ? quint32(e.centralSize) : declared);
        const QByteArray centralName = e.centralName.isEmpty() ? e.name : e.centralName;
        put16(directory, quint32(centralName.size()));
        // Four zero fields in the format's order: extra length, comment length, disk number and
        // internal attributes.
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put32(directory, isDir ? 0x10 : 0); // MS-DOS directory attribute
        put32(directory, offset);
        directory.append(centralName);
    }
    // The directory has to follow body, because the stored offsets count from the start of the
    // file.
    QByteArray out = body + directory;
    // The end record: two disk numbers, the entry count for this disk and in total, the
    // directory's size, its offset (the length of body) and an empty comment.
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, quint32(entries.size()));
    put16(out, quint32(entries.size()));
    put32(out, quint32(directory.size()));
    put32(out, quint32(body.size()));
    put16(out, 0);
    return out;
}

bool writeArchive(const QString &path, const QString &format, const QList<Entry> &entries, QString *error)
{
    struct WriteFree { void operator()(struct archive *a) const { archive_write_free(a); } };
    std::unique_ptr<struct archive, WriteFree> a(archive_write_new());
    // Reads libarchive's message while the archive still exists; the unique_ptr frees it only
    // after the return.
    const auto failed = [&] {
        if (error)
            *error = QString::fromLocal8Bit(archive_error_string(a.get()));
        return false;
    };
    int r = ARCHIVE_OK;
    if (format == QLatin1String("zip"))
        r = archive_write_set_format_zip(a.get());
    else if (format == QLatin1String("7zip"))
        r = archive_write_set_format_7zip(a.get());
    else if (format == QLatin1String("tar"))
        r = archive_write_set_format_pax_restricted(a.get());
    else if (format == QLatin1String("tar.gz")) {
        r = archive_write_set_format_pax_restricted(a.get());
        if (r == ARCHIVE_OK)
            r = archive_write_add_filter_gzip(a.get());
    } else {
        // No libarchive call has failed at this point, so there is no message to fetch and the
        // text is made here.
        if (error)
            *error = QStringLiteral("unknown format ") + format;
        return false;
    }
    // If setting the format failed, the file is not opened, and the message is the one from that
    // first failure.
    if (r != ARCHIVE_OK || archive_write_open_filename(a.get(), QFile::encodeName(path).constData()) != ARCHIVE_OK)
        return failed();

    for (const Entry &e : entries) {
        struct EntryFree { void operator()(struct archive_entry *x) const { archive_entry_free(x); } };
        std::unique_ptr<struct archive_entry, EntryFree> entry(archive_entry_new());
        archive_entry_set_pathname(entry.get(), e.name.constData());
        archive_entry_set_mtime(entry.get(), 1700000000, 0);
        switch (e.kind) {
        case Entry::File:
            archive_entry_set_filetype(entry.get(), AE_IFREG);
            // Mode 0 is a real choice, a file without permissions, so only a negative value gives
            // 0644.
            archive_entry_set_perm(entry.get(), e.mode >= 0 ? e.mode : 0644);
            // The size must be set before the header is written, because formats such as tar store
            // it ahead of the data.
            archive_entry_set_size(entry.get(), e.data.size());
            break;
        case Entry::Directory:
            archive_entry_set_filetype(entry.get(), AE_IFDIR);
            archive_entry_set_perm(entry.get(), 0755);
            break;
        case Entry::Symlink:
            archive_entry_set_filetype(entry.get(), AE_IFLNK);
            archive_entry_set_perm(entry.get(), 0777);
            archive_entry_set_symlink(entry.get(), e.target.constData());
            break;
        case Entry::Hardlink:
            archive_entry_set_filetype(entry.get(), AE_IFREG);
            archive_entry_set_perm(entry.get(), 0644);
            archive_entry_set_hardlink(entry.get(), e.target.constData());
            // A hard link carries no data of its own: its size is 0, and the write below is for
            // File entries only.
            archive_entry_set_size(entry.get(), 0);
            break;
        case Entry::Fifo:
            archive_entry_set_filetype(entry.get(), AE_IFIFO);
            archive_entry_set_perm(entry.get(), 0644);
            break;
        }
        // libarchive's codes are negative and fall as they get worse, so warnings pass and only
        // real failures stop the writing.
        if (archive_write_header(a.get(), entry.get()) < ARCHIVE_WARN)
            return failed();
        // The call returns the number of bytes written or a negative code, so a short write counts
        // as a failure too.
        if (e.kind == Entry::File && !e.data.isEmpty()
            && archive_write_data(a.get(), e.data.constData(), size_t(e.data.size())) != e.data.size())
            return failed();
    }
    // Closing writes what the format keeps for the end, such as a ZIP's central directory. It is
    // checked here because the deleter ignores the result of freeing.
    if (archive_write_close(a.get()) != ARCHIVE_OK)
        return failed();
    return true;
}

// Creates missing parent folders first and replaces a file that is already there.
bool writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

// A file that is missing or can't be opened gives the same empty result as an empty file, so check
// existence separately where that matters.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList listTree(const QString &root)
{
    QStringList out;
    // Hidden brings in dot files, and System brings in fifos and broken links, which would
    // otherwise be left out of the list.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    const QDir base(root);
    while (it.hasNext())
        out << base.relativeFilePath(it.next());
    // The iterator promises no order, so sorting is what lets tests compare the list directly.
    out.sort();
    return out;
}

bool runsAsRoot()
{
    return ProcessControl::runsAsRoot();
}

// When the mount fails, path remains an ordinary folder without a size limit, so ask isMounted()
// before relying on it.
ScratchVolume::ScratchVolume(const QString &path, qint64 size) : m_path(path)
{
    QDir().mkpath(path);
    m_mounted = run(QStringLiteral("mount"),
                    {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                     QStringLiteral("size=%1,mode=0755").arg(size), QStringLiteral("orvane-test"), path});
}

// Unmounts only what this object mounted; the folder itself stays.
ScratchVolume::~ScratchVolume()
{
    if (m_mounted)
        run(QStringLiteral("umount"), {m_path});
}

// The arguments go to the program as they are, without a shell, so spaces and quotes in paths need
// no escaping.
bool run(const QString &program, const QStringList &arguments, const QString &workDir)
{
    QProcess p;
    if (!workDir.isEmpty())
        p.setWorkingDirectory(workDir);
    p.start(program, arguments);
    // False also when the program can't start, crashes or takes longer than 60 seconds. The exit
    // code means something only after a normal exit, hence the order of the checks.
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace ArchiveFixtures
