/*
 * Compares both descriptions of each ZIP entry by decoding the raw bytes itself. headersAgree
 * finds the end record in the file's tail, follows it (through the ZIP64 records if needed) to the
 * central directory, loads that whole and walks its records, fetching each local header by its
 * recorded offset. A directory that cannot be located or read gives true, as there is nothing to
 * compare; false comes only through refuse, which also fills in the error text.
 */
#include "install/zipdirectorycheck.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QIODevice>

namespace ZipDirectoryCheck {

namespace {

constexpr quint32 kEndRecord = 0x06054b50;
constexpr quint32 kZip64Locator = 0x07064b50;
constexpr quint32 kZip64End = 0x06064b50;
constexpr quint32 kCentralRecord = 0x02014b50;
constexpr quint32 kLocalHeader = 0x04034b50;
constexpr quint32 kFieldMax32 = 0xFFFFFFFFu;

// Little-endian, so the loop starts at the highest byte: 50 4B 01 02 gives 0x02014b50. A range
// outside the array gives 0, which matches no signature, so a short or failed read shows up as a
// missing record.
quint64 le(const QByteArray &b, qsizetype at, int bytes)
{
    quint64 v = 0;
    if (at < 0 || at + bytes > b.size())
        return 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | quint8(b.at(at + i));
    return v;
}

// May return fewer bytes than asked for, or none; callers notice through a signature, size or name
// that does not match.
QByteArray readAt(QIODevice &file, qint64 offset, qint64 length)
{
    if (offset < 0 || length < 0 || !file.seek(offset))
        return {};
    return file.read(length);
}

struct Sizes
{
    quint64 compressed = 0;
    quint64 uncompressed = 0;
    quint64 offset = 0;
};

// Replaces the fields that hold 0xFFFFFFFF by their ZIP64 values, in the
// order the format keeps them in the extra field.
void applyZip64(const QByteArray &extra, Sizes *sizes, bool withOffset)
{
    // The extra field is a chain of blocks, each a 2-byte id, a 2-byte length and its data. Each
    // step moves at least 4 bytes, so even zero lengths end the loop.
    for (qsizetype at = 0; at + 4 <= extra.size();) {
        const quint64 id = le(extra, at, 2);
        const qsizetype size = qsizetype(le(extra, at + 2, 2));
        if (id == 0x0001) {
            qsizetype field = at + 4;
            const qsizetype end = at + 4 + size;
            const auto take = [&](quint64 *value) {
                // Only saturated fields have a value in the block, so the read position moves only
                // for those: if the offset alone is 0xFFFFFFFF, its value comes first, at field =
                // at + 4.
                if (*value == kFieldMax32 && field + 8 <= end) {
                    *value = le(extra, field, 8);
                    field += 8;
                }
            };
            take(&sizes->uncompressed);
            take(&sizes->compressed);
            if (withOffset)
                take(&sizes->offset);
            return;
        }
        at += 4 + size;
    }
}

QString message(const char *what, const QByteArray &name)
{
    // The inner translate looks up `what` at run time; its literals are marked with
    // QT_TRANSLATE_NOOP where refuse is called.
    return QCoreApplication::translate("ZipDirectoryCheck",
                                       "The archive's directory and the entry's own header disagree about %1: %2")
        .arg(QCoreApplication::translate("ZipDirectoryCheck", what), QString::fromUtf8(name));
}

bool refuse(QString *error, const char *what, const QByteArray &name)
{
    if (error)
        *error = message(what, name);
    return false;
}

} // namespace

bool headersAgree(QIODevice &file, QString *error)
{
    const qint64 size = file.size();
    // The end record has 22 fixed bytes and a comment of up to 65535, so it starts within the last
    // 65557 bytes.
    const qint64 tailLength = qMin<qint64>(size, 22 + 0xFFFF);
    const QByteArray tail = readAt(file, size - tailLength, tailLength);
    qsizetype end = -1;
    for (qsizetype at = tail.size() - 22; at >= 0; --at) {
        if (le(tail, at, 4) == kEndRecord) {
            end = at;
            break;
        }
    }
    if (end < 0)
        return true;
    const qint64 endOffset = size - tailLength + end;
    quint64 count = le(tail, end + 10, 2);
    quint64 directorySize = le(tail, end + 12, 4);
    quint64 directoryOffset = le(tail, end + 16, 4);
    bool zip64 = false;
    if (count == 0xFFFF || directorySize == kFieldMax32 || directoryOffset == kFieldMax32) {
        const QByteArray locator = readAt(file, endOffset - 20, 20);
        if (le(locator, 0, 4) != kZip64Locator)
            return true;
        const QByteArray record = readAt(file, qint64(le(locator, 8, 8)), 56);
        if (le(record, 0, 4) != kZip64End)
            return true;
        count = le(record, 32, 8);
        directorySize = le(record, 40, 8);
        directoryOffset = le(record, 48, 8);
        zip64 = true;
    }
    // Data in front of the archive (a self-extracting stub) moves every
    // offset by the same amount; the directory ends where the end record
    // begins.
    qint64 shift = 0;
    // With a directory of 300 bytes at offset 1000 and the end record at 1500, the shift is 200.
    // In a ZIP64 archive further records lie between the two, and this sum would take them for
    // leading data.
    if (!zip64 && directoryOffset + directorySize < quint64(endOffset))
        shift = qint64(quint64(endOffset) - directorySize - directoryOffset);
    // Bounds the size before it is cast to a signed type and used as a read length.
    if (directorySize > quint64(size))
        return true;
    const QByteArray directory = readAt(file, qint64(directoryOffset) + shift, qint64(directorySize));
    if (quint64(directory.size()) != directorySize)
        return true;

    qsizetype at = 0;
    for (quint64 i = 0; i < count && at + 46 <= directory.size(); ++i) {
        if (le(directory, at, 4) != kCentralRecord)
            return true;
        const quint64 flags = le(directory, at + 8, 2);
        Sizes central;
        central.compressed = le(directory, at + 20, 4);
        central.uncompressed = le(directory, at + 24, 4);
        const qsizetype nameLength = qsizetype(le(directory, at + 28, 2));
        const qsizetype extraLength = qsizetype(le(directory, at + 30, 2));
        const qsizetype commentLength = qsizetype(le(directory, at + 32, 2));
        central.offset = le(directory, at + 42, 4);
        const QByteArray name = directory.mid(at + 46, nameLength);
        // Must come before the offset is used below, since a large archive keeps the real one
        // here.
        applyZip64(directory.mid(at + 46 + nameLength, extraLength), &central, true);
        // Moved on before the checks, so that the `continue` below reaches the next record.
        at += 46 + nameLength + extraLength + commentLength;

        const QByteArray header = readAt(file, qint64(central.offset) + shift, 30);
        if (le(header, 0, 4) != kLocalHeader)
            return refuse(error, QT_TRANSLATE_NOOP("ZipDirectoryCheck", "where the entry starts"), name);
        const qsizetype localNameLength = qsizetype(le(header, 26, 2));
        const qsizetype localExtraLength = qsizetype(le(header, 28, 2));
        const QByteArray rest = readAt(file, qint64(central.offset) + shift + 30, localNameLength + localExtraLength);
        // Compared as raw bytes, so the name's encoding does not matter.
        if (rest.left(localNameLength) != name)
            return refuse(error, QT_TRANSLATE_NOOP("ZipDirectoryCheck", "its name"), name);
        // With a data descriptor (bit 3) the local sizes are written after
        // the data and the header's fields may be zero.
        if (flags & 0x8)
            continue;
        Sizes local;
        local.compressed = le(header, 18, 4);
        local.uncompressed = le(header, 22, 4);
        applyZip64(rest.mid(localNameLength), &local, false);
        // Both sides have their ZIP64 values by now, so a plain 32-bit size on one side equals the
        // same size stored as 64 bits on the other.
        if (local.compressed != central.compressed || local.uncompressed != central.uncompressed)
            return refuse(error, QT_TRANSLATE_NOOP("ZipDirectoryCheck", "its size"), name);
    }
    return true;
}

} // namespace ZipDirectoryCheck
