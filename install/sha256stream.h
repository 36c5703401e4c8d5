#pragma once

#include <QString>
#include <QtGlobal>

#include <memory>

struct evp_md_ctx_st;

// Incremental SHA-256 through OpenSSL, so that joining parts can check each
// part and the whole archive while copying instead of reading everything again.
class Sha256Stream
{
public:
    Sha256Stream();
    ~Sha256Stream();
    Sha256Stream(const Sha256Stream &) = delete;
    Sha256Stream &operator=(const Sha256Stream &) = delete;

    void addData(const char *data, qint64 size);
    // Lower-case hexadecimal digest of everything added; starts a new digest.
    QString hexDigest();

    // Digest of a whole file; empty with `error` set when it cannot be read.
    static QString ofFile(const QString &path, QString *error = nullptr);

    // Catalogue digests are hexadecimal in any case, maybe padded.
    static bool matches(const QString &expected, const QString &actual);

private:
    struct CtxFree { void operator()(evp_md_ctx_st *ctx) const; };
    std::unique_ptr<evp_md_ctx_st, CtxFree> m_ctx;
};
