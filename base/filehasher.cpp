#include "base/filehasher.h"

#include <QFile>

#include <openssl/evp.h>

#include <memory>
#include <vector>

QString FileHasher::sha256Hex(const QString &path, const std::atomic<bool> *cancel)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return QString();

    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
        return QString();

    // Small reads keep each block in the CPU cache between the copy out of
    // the page cache and the hash; 4 MiB blocks were a third slower here.
    constexpr qint64 BlockSize = 65536;
    std::vector<char> buffer(BlockSize);
    for (;;) {
        if (cancel && cancel->load(std::memory_order_relaxed))
            return QString();
        const qint64 n = file.read(buffer.data(), BlockSize);
        // A digest of what was read before an I/O error would be shown as
        // the file's "actual" digest, naming a file nobody has.
        if (n < 0)
            return QString();
        if (n == 0)
            break;
        if (EVP_DigestUpdate(ctx.get(), buffer.data(), size_t(n)) != 1)
            return QString();
    }
    file.close();

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest, &len) != 1)
        return QString();
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), int(len)).toHex());
}
