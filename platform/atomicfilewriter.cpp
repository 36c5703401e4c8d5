/*
 * Replaces a file by writing its new content to a staging file with a random name in the same
 * folder and renaming that over the target. The short write() passes an empty gate to the full
 * one, which has a Windows and a POSIX body with the same order: create, write, optional sync,
 * close, rename. A failure up to the rename deletes the staging file and reports the step with its
 * reason. stagingName() and isStagingNameOf() must agree on the name's form, because
 * removeStaleStaging() finds leftovers by it alone.
 */
#include "platform/atomicfilewriter.h"
#include "platform/longpath.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// Shared by the maker and the matcher of staging names. The first 12 hex digits of a random UUID
// come before its fixed version digit, so they carry 48 random bits.
constexpr int kStagingTagLength = 12;

// Keeps the staging file in the target's folder, hence on its volume, where a rename needs no
// copying. For /d/a.json it gives, say, /d/.a.json.0123456789ab.tmp.
QString stagingName(const QString &path)
{
    const QFileInfo info(path);
    return info.absolutePath() + QStringLiteral("/.") + info.fileName() + QLatin1Char('.')
        + QUuid::createUuid().toString(QUuid::Id128).left(kStagingTagLength) + QStringLiteral(".tmp");
}

bool isStagingNameOf(const QString &entry, const QString &fileName)
{
    const QString prefix = QStringLiteral(".") + fileName + QLatin1Char('.');
    const QString suffix = QStringLiteral(".tmp");
    // The exact length keeps other files' staging names out: for the file "a",
    // ".a.b.0123456789ab.tmp" has the right start and end, but 21 characters where 3 + 12 + 4 = 19
    // are needed.
    if (entry.size() != prefix.size() + kStagingTagLength + suffix.size() || !entry.startsWith(prefix)
        || !entry.endsWith(suffix))
        return false;
    for (const QChar c : entry.mid(prefix.size(), kStagingTagLength)) {
        if (!c.isDigit() && (c < QLatin1Char('a') || c > QLatin1Char('f')))
            return false;
    }
    return true;
}

// Every download start walks its folder once, and a folder may hold
// thousands of finished files: the walk compares bytes per name and builds
// a string only for a likely match.
QStringList stagingFilesIn(const QString &folder, const QString &fileName)
{
    QStringList found;
#ifdef Q_OS_WIN
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        if (isStagingNameOf(it.fileName(), fileName))
            found.append(it.fileName());
    }
#else
    const QByteArray prefix = QFile::encodeName(QStringLiteral(".") + fileName + QLatin1Char('.'));
    DIR *dir = opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return found;
    while (const dirent *e = readdir(dir)) {
        if (e->d_type == DT_DIR)
            continue;
        const size_t n = std::strlen(e->d_name);
        // The length is compared first, so both memcmp calls stay inside the name and n - 4 cannot
        // wrap below zero. The 4 is the length of ".tmp".
        if (n != size_t(prefix.size()) + kStagingTagLength + 4
            || std::memcmp(e->d_name, prefix.constData(), size_t(prefix.size())) != 0
            || std::memcmp(e->d_name + n - 4, ".tmp", 4) != 0)
            continue;
        // The bytes checked so far leave the tag open; the full check on the decoded name settles
        // it.
        const QString name = QFile::decodeName(e->d_name);
        if (isStagingNameOf(name, fileName))
            found.append(name);
    }
    closedir(dir);
#endif
    return found;
}

void setError(QString *error, const QString &step, const QString &reason)
{
    if (error)
        *error = step + QStringLiteral(": ") + reason;
}

} // namespace

bool AtomicFileWriter::write(const QString &path, const QByteArray &data, QString *error, bool durable)
{
    return write(path, data, error, durable, Gate());
}

void AtomicFileWriter::removeStaleStaging(const QString &path)
{
    const QFileInfo info(path);
    QDir dir(info.absolutePath());
    // The names are all collected before the first removal, so the folder is not changed while it
    // is being walked.
    for (const QString &entry : stagingFilesIn(dir.path(), info.fileName())) {
        if (!dir.remove(entry))
            qWarning() << "AtomicFileWriter: could not remove a stale staging file of" << info.fileName();
    }
}

#ifdef Q_OS_WIN

bool AtomicFileWriter::write(const QString &path, const QByteArray &data, QString *error, bool durable, const Gate &gate)
{
    const QString staged = stagingName(path);
    const std::wstring wstaged = LongPath::forApi(staged);
    const std::wstring wpath = LongPath::forApi(path);
    // CREATE_NEW fails if the name exists, so no existing file is overwritten; share mode 0 keeps
    // others from opening the file until it is closed.
    HANDLE h = CreateFileW(wstaged.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        setError(error, QStringLiteral("create"), qt_error_string(int(GetLastError())));
        return false;
    }
    auto fail = [&](const QString &step) {
        // Read first, as CloseHandle and DeleteFileW may overwrite the last error.
        const DWORD code = GetLastError();
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
        DeleteFileW(wstaged.c_str());
        setError(error, step, qt_error_string(int(code)));
        return false;
    };
    qint64 done = 0;
    while (done < data.size()) {
        // WriteFile counts in a DWORD, so a block is capped at 1 GiB: 2.5 GiB would go out as 1, 1
        // and 0.5.
        const DWORD want = DWORD(qMin<qint64>(data.size() - done, 1 << 30));
        DWORD wrote = 0;
        if (!WriteFile(h, data.constData() + done, want, &wrote, nullptr) || wrote == 0)
            return fail(QStringLiteral("write"));
        done += wrote;
    }
    if (durable && !FlushFileBuffers(h))
        return fail(QStringLiteral("sync"));
    const BOOL closed = CloseHandle(h);
    // Cleared before the result is tested, so fail() does not close the handle twice.
    h = INVALID_HANDLE_VALUE;
    if (!closed)
        return fail(QStringLiteral("close"));
    // MoveFileExW replaces a link at the destination rather than following it.
    const auto rename = [&] {
        return MoveFileExW(wstaged.c_str(), wpath.c_str(),
                           MOVEFILE_REPLACE_EXISTING | (durable ? MOVEFILE_WRITE_THROUGH : 0))
            != 0;
    };
    if (gate && !gate(rename)) {
        DeleteFileW(wstaged.c_str());
        setError(error, QStringLiteral("rename"), QStringLiteral("superseded"));
        return false;
    }
    if (!gate && !rename())
        return fail(QStringLiteral("rename"));
    return true;
}

#else

bool AtomicFileWriter::write(const QString &path, const QByteArray &data, QString *error, bool durable, const Gate &gate)
{
    const QString staged = stagingName(path);
    const QByteArray nstaged = QFile::encodeName(staged);
    const QByteArray npath = QFile::encodeName(path);
    // O_EXCL refuses an existing name, links included. The umask may narrow the 0644.
    int fd = ::open(nstaged.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        setError(error, QStringLiteral("create"), qt_error_string(errno));
        return false;
    }
    auto fail = [&](const QString &step) {
        const int err = errno;
        if (fd >= 0)
            ::close(fd);
        ::unlink(nstaged.constData());
        setError(error, step, qt_error_string(err));
        return false;
    };
    qint64 done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write of 0 bytes sets no errno, yet fail() takes its reason from there.
            if (n == 0)
                errno = ENOSPC;
            return fail(QStringLiteral("write"));
        }
        done += n;
    }
    int rc = 0;
    // Repeats only a sync interrupted by a signal; without durable, rc stays 0.
    while (durable && (rc = ::fsync(fd)) != 0 && errno == EINTR) {
    }
    if (rc != 0)
        return fail(QStringLiteral("sync"));
    // Some file systems (NFS among them) report a lost write only here.
    rc = ::close(fd);
    // After close() the number may already belong to a file another thread opened, so fail() must
    // not close it again.
    fd = -1;
    if (rc != 0)
        return fail(QStringLiteral("close"));
    // rename() replaces a link at the destination itself, never its target.
    int renameErrno = 0;
    const auto rename = [&] {
        if (::rename(nstaged.constData(), npath.constData()) == 0)
            return true;
        // Kept apart from errno, which the gate may change after the rename returns.
        renameErrno = errno;
        return false;
    };
    const bool renamed = gate ? gate(rename) : rename();
    if (!renamed) {
        // Still 0 when the gate declined without running the rename; a rename that failed has left
        // its code here.
        if (renameErrno == 0) {
            ::unlink(nstaged.constData());
            setError(error, QStringLiteral("rename"), QStringLiteral("superseded"));
            return false;
        }
        errno = renameErrno;
        return fail(QStringLiteral("rename"));
    }

    if (!durable)
        return true;
    // The new name is durable only once the folder's entry is.
    const QByteArray ndir = QFile::encodeName(QFileInfo(path).absolutePath());
    const int dfd = ::open(ndir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        // Only a warning, since the new file already stands under its name and the old one is
        // gone.
        if (::fsync(dfd) != 0)
            qWarning() << "AtomicFileWriter: could not sync the folder of" << QFileInfo(path).fileName();
        ::close(dfd);
    }
    return true;
}

#endif
