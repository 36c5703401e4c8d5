#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// Archives built while the tests run, so every byte of a fixture is visible
// in the test that uses it.
namespace ArchiveFixtures {

struct Entry
{
    enum Kind { File, Directory, Symlink, Hardlink, Fifo };
    Kind kind = File;
    QByteArray name;   // stored exactly as given
    QByteArray data;   // File
    QByteArray target; // Symlink and Hardlink
    bool utf8Flag = false; // storedZip only: general-purpose bit 11
    bool deflate = false;  // storedZip only: deflated instead of stored
    qint64 declaredSize = -1; // storedZip only: uncompressed size written in the headers; -1 = the real one
    // storedZip only: what the central directory says where it differs from
    // the entry's local header (empty / -1 = the same as there).
    QByteArray centralName;
    qint64 centralSize = -1;
    int mode = -1;         // writeArchive, File only: permission bits; -1 = 0644
};

Entry file(const QByteArray &name, const QByteArray &data);
Entry directory(const QByteArray &name);
Entry symlink(const QByteArray &name, const QByteArray &target);
Entry hardlink(const QByteArray &name, const QByteArray &target);
Entry fifo(const QByteArray &name);

// A ZIP with stored (or deflated) files and directories, written byte by
// byte: names go in unchanged, the UTF-8 flag is exactly the entry's and the
// declared size is whatever the entry says, true or not.
QByteArray storedZip(const QList<Entry> &entries);

// An archive through libarchive's writer: "zip", "7zip", "tar" (pax) or
// "tar.gz". Returns false with `error` set when the writer refuses.
bool writeArchive(const QString &path, const QString &format, const QList<Entry> &entries,
                  QString *error = nullptr);

bool writeFile(const QString &path, const QByteArray &data);
QByteArray readFile(const QString &path);

// Every path below `root`, relative to it, sorted; links are not followed.
QStringList listTree(const QString &root);

bool runsAsRoot();

// A tmpfs of `size` bytes mounted at `path` for the lifetime of the object,
// to see what happens when a volume runs full. Needs root; isMounted() says
// whether it worked.
class ScratchVolume
{
public:
    ScratchVolume(const QString &path, qint64 size);
    ~ScratchVolume();
    ScratchVolume(const ScratchVolume &) = delete;
    ScratchVolume &operator=(const ScratchVolume &) = delete;
    bool isMounted() const { return m_mounted; }
    QString path() const { return m_path; }

private:
    QString m_path;
    bool m_mounted = false;
};

// Runs a program with arguments in `workDir`; true when it exits with 0.
bool run(const QString &program, const QStringList &arguments, const QString &workDir = QString());

} // namespace ArchiveFixtures
