/*
 * Makes, reads, packs and hashes files for tests, going through large files in 1 MiB blocks so
 * that memory use does not grow with their size. Failures come back as false or as an empty value,
 * never as an exception thrown here. The ZIP helpers build on each other: makeZip lays the files
 * out with writeFile, zipFolder runs the external program that findProgram locates, and readFile
 * loads the result.
 */
#include "testfiles.h"

#include "testserver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <openssl/evp.h>

#include <memory>

namespace TestFiles {

bool writeRandomFile(const QString &path, qint64 size, quint32 seed)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QRandomGenerator rng(seed);
    constexpr qint64 block = 1 << 20;
    QByteArray buf(int(block), Qt::Uninitialized);
    for (qint64 done = 0; done < size;) {
        const qint64 n = std::min(block, size - done);
        // The whole 1 MiB buffer (262144 words of 4 bytes) is refilled even when the last block is
        // shorter, so for one seed a smaller file is a prefix of a larger one.
        rng.fillRange(reinterpret_cast<quint32 *>(buf.data()), block / 4);
        if (f.write(buf.constData(), n) != n)
            return false;
        done += n;
    }
    return f.flush();
}

bool writeGeneratedFile(const QString &path, qint64 size)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    constexpr qint64 block = 1 << 20;
    QByteArray buf(int(block), Qt::Uninitialized);
    for (qint64 done = 0; done < size;) {
        const qint64 n = std::min(block, size - done);
        // The offset `done` goes in with each block because the content depends on the position in
        // the file, not on the block.
        TestServer::fillGenerated(buf.data(), done, n);
        if (f.write(buf.constData(), n) != n)
            return false;
        done += n;
    }
    return f.flush();
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray contentsOrUnreadable(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

QByteArray makeZip(const QString &workDir, const QMap<QString, QByteArray> &files)
{
    // The folder is not emptied first, so each call needs a workDir of its own.
    const QString content = workDir + QStringLiteral("/zip-content");
    for (auto it = files.begin(); it != files.end(); ++it) {
        if (!writeFile(content + QLatin1Char('/') + it.key(), it.value()))
            return {};
    }
    const QString zipPath = workDir + QStringLiteral("/made.zip");
    if (!zipFolder(content, zipPath))
        return {};
    return readFile(zipPath);
}

bool zipFolder(const QString &folder, const QString &zipPath, bool store)
{
    QDir().mkpath(QFileInfo(zipPath).absolutePath());
    QProcess zip;
    // Running inside the folder and packing "." keeps the entry names relative to it. The program
    // also resolves zipPath from there, so callers pass an absolute path.
    zip.setWorkingDirectory(folder);
    QStringList args{QStringLiteral("-q"), QStringLiteral("-r")};
    if (store)
        args << QStringLiteral("-0");
    zip.start(findProgram(QStringLiteral("zip")), args << zipPath << QStringLiteral("."));
    // A program that cannot be started, for instance because findProgram returned an empty name,
    // ends here as false, as does one that runs past 60 seconds.
    return zip.waitForFinished(60000) && zip.exitStatus() == QProcess::NormalExit && zip.exitCode() == 0;
}

namespace {
struct MdCtxFree {
    void operator()(EVP_MD_CTX *c) const { EVP_MD_CTX_free(c); }
};
} // namespace

QByteArray sha256OfFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
        return {};
    QByteArray buf(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 n = f.read(buf.data(), buf.size());
        // A read error must not pass for the end of the file, or the hash of a truncated read
        // would be returned as the file's own.
        if (n < 0)
            return {};
        if (n == 0)
            break;
        EVP_DigestUpdate(ctx.get(), buf.constData(), size_t(n));
    }
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx.get(), md, &len);
    // Only the `len` bytes the digest filled in count: 32 for SHA-256, which makes 64 hexadecimal
    // characters.
    return QByteArray(reinterpret_cast<const char *>(md), int(len)).toHex();
}

QByteArray sha256(const QByteArray &data)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(data.constData(), size_t(data.size()), md, &len, EVP_sha256(), nullptr);
    return QByteArray(reinterpret_cast<const char *>(md), int(len)).toHex();
}

QString findProgram(const QString &name)
{
    QString p = QStandardPaths::findExecutable(name);
    // The sbin folders are searched only when PATH has no match, so a program on PATH wins.
    if (p.isEmpty())
        p = QStandardPaths::findExecutable(name, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"),
                                                  QStringLiteral("/usr/local/sbin")});
    return p;
}

} // namespace TestFiles
