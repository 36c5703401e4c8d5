/*
 * Mounts a size-limited tmpfs on a fresh profile folder and fills or empties it through one hidden
 * file. The constructor leaves either a mounted volume or a reason text, and the destructor
 * unmounts only what was mounted. fill() and release() get the file name from the same helper, so
 * one undoes the other.
 */
#include "smalltmpfs.h"

#include "testprofile.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStorageInfo>
#include <QUuid>

namespace {

bool run(const QString &program, const QStringList &args, QString *output = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted(5000) || !p.waitForFinished(15000))
        return false;
    if (output)
        *output = QString::fromLocal8Bit(p.readAll()).trimmed();
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QString fillerPath(const QString &root)
{
    return root + QStringLiteral("/.filler");
}

} // namespace

SmallTmpfs::SmallTmpfs(qint64 sizeBytes)
{
    // The random part keeps two volumes apart; freshDir() would empty a folder already in use
    // under the same name.
    m_path = TestProfile::freshDir(QStringLiteral("tmpfs-") + QUuid::createUuid().toString(QUuid::Id128).left(8));
    QString out;
    if (!run(QStringLiteral("mount"),
             {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
              QStringLiteral("size=%1,mode=0755").arg(sizeBytes), QStringLiteral("tmpfs"), m_path},
             &out)) {
        m_reason = QStringLiteral("cannot mount a tmpfs (needs root): %1").arg(out);
        return;
    }
    m_mounted = true;
}

SmallTmpfs::~SmallTmpfs()
{
    // The lazy unmount works even while a file inside is still open, and it must come before the
    // folder is removed.
    if (m_mounted)
        run(QStringLiteral("umount"), {QStringLiteral("-l"), m_path});
    QDir(m_path).removeRecursively();
}

qint64 SmallTmpfs::fill()
{
    QFile f(fillerPath(m_path));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return 0;
    qint64 total = 0;
    // Smaller blocks use up what larger ones leave: when 1 MiB no longer fits whole, 4096-byte
    // writes follow, then single bytes.
    for (qint64 block : {qint64(1) << 20, qint64(4096), qint64(1)}) {
        const QByteArray data(int(block), 'F');
        qint64 written = 0;
        do {
            written = f.write(data);
            total += qMax<qint64>(written, 0);
        } while (written == block);
    }
    f.close();
    return total;
}

void SmallTmpfs::release()
{
    QFile::remove(fillerPath(m_path));
}

qint64 SmallTmpfs::freeBytes() const
{
    QStorageInfo info(m_path);
    info.refresh();
    return info.bytesAvailable();
}
