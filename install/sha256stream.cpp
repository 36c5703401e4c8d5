/*
 * Wraps one OpenSSL digest context that is ready for data from construction on and again after
 * each digest is taken. The whole-file helper feeds a local instance block by block.
 */
#include "sha256stream.h"

#include <QByteArray>
#include <QFile>

#include <openssl/evp.h>

void Sha256Stream::CtxFree::operator()(evp_md_ctx_st *ctx) const
{
    EVP_MD_CTX_free(ctx);
}

Sha256Stream::Sha256Stream() : m_ctx(EVP_MD_CTX_new())
{
    EVP_DigestInit_ex(m_ctx.get(), EVP_sha256(), nullptr);
}

Sha256Stream::~Sha256Stream() = default;

void Sha256Stream::addData(const char *data, qint64 size)
{
    // A negative size would turn into a huge one in the cast to size_t.
    if (size > 0)
        EVP_DigestUpdate(m_ctx.get(), data, size_t(size));
}

QString Sha256Stream::hexDigest()
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(m_ctx.get(), md, &len);
    // A finished context takes no more data until it is initialised again.
    EVP_DigestInit_ex(m_ctx.get(), EVP_sha256(), nullptr);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(md), int(len)).toHex());
}

QString Sha256Stream::ofFile(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        if (error)
            *error = file.errorString();
        return {};
    }
    Sha256Stream digest;
    QByteArray buffer(4 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 n = file.read(buffer.data(), buffer.size());
        if (n < 0) {
            if (error)
                *error = file.errorString();
            return {};
        }
        if (n == 0)
            break;
        digest.addData(buffer.constData(), n);
    }
    // An empty file reaches this point too and yields the 64-digit digest of zero bytes, so an
    // empty string means failure only.
    return digest.hexDigest();
}

bool Sha256Stream::matches(const QString &expected, const QString &actual)
{
    return expected.trimmed().compare(actual, Qt::CaseInsensitive) == 0;
}
