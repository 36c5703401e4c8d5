/*
 * Reads, writes and deletes generic credentials in the Windows Credential Manager, each under a
 * target name such as targetName() joins from a service and a key. Secrets are stored as UTF-8
 * bytes. A missing entry gives NotFound with no error text when reading or removing; other
 * failures give Failed, with a message if the caller passed a string for it.
 */
#include "platform/wincredentials.h"

QString WinCredentials::targetName(const QString &service, const QString &key)
{
    return service + QLatin1Char('/') + key;
}

#ifdef Q_OS_WIN

#include <windows.h>
#include <wincred.h>

namespace {

QString systemMessage(const char *call, DWORD code)
{
    return QStringLiteral("%1 failed with Windows error %2").arg(QLatin1String(call)).arg(code);
}

} // namespace

WinCredentials::Outcome WinCredentials::read(const QString &target, QString *secret, QString *error)
{
    PCREDENTIALW cred = nullptr;
    if (!CredReadW(reinterpret_cast<LPCWSTR>(target.utf16()), CRED_TYPE_GENERIC, 0, &cred)) {
        const DWORD code = GetLastError();
        if (code == ERROR_NOT_FOUND)
            return Outcome::NotFound;
        if (error)
            *error = systemMessage("CredReadW", code);
        return Outcome::Failed;
    }
    if (secret)
        *secret = QString::fromUtf8(reinterpret_cast<const char *>(cred->CredentialBlob),
                                    qsizetype(cred->CredentialBlobSize));
    // The blob is the secret in the clear: wipe our copy of it before it goes back.
    SecureZeroMemory(cred->CredentialBlob, cred->CredentialBlobSize);
    // CredReadW allocated this block, so CredFree must release it, after the secret was copied out
    // and wiped.
    CredFree(cred);
    return Outcome::Ok;
}

WinCredentials::Outcome WinCredentials::write(const QString &target, const QString &secret, QString *error)
{
    // The API takes a writable byte pointer and its limit counts bytes, not characters: "é" takes
    // 2.
    QByteArray blob = secret.toUtf8();
    if (blob.size() > CRED_MAX_CREDENTIAL_BLOB_SIZE) {
        if (error)
            *error = QStringLiteral("the secret is longer than the Credential Manager keeps");
        return Outcome::Failed;
    }
    CREDENTIALW cred = {};
    cred.Type = CRED_TYPE_GENERIC;
    cred.TargetName = const_cast<LPWSTR>(reinterpret_cast<LPCWSTR>(target.utf16()));
    cred.CredentialBlobSize = DWORD(blob.size());
    cred.CredentialBlob = reinterpret_cast<LPBYTE>(blob.data());
    // Kept for this user on this machine only, not roamed to other machines.
    cred.Persist = CRED_PERSIST_LOCAL_MACHINE;
    const bool ok = CredWriteW(&cred, 0);
    // Fetched before the wipe below, as later calls may replace the thread's last error.
    const DWORD code = ok ? 0 : GetLastError();
    SecureZeroMemory(blob.data(), size_t(blob.size()));
    if (ok)
        return Outcome::Ok;
    if (error)
        *error = systemMessage("CredWriteW", code);
    return Outcome::Failed;
}

WinCredentials::Outcome WinCredentials::remove(const QString &target, QString *error)
{
    if (CredDeleteW(reinterpret_cast<LPCWSTR>(target.utf16()), CRED_TYPE_GENERIC, 0))
        return Outcome::Ok;
    const DWORD code = GetLastError();
    // Nothing to delete is an outcome of its own, so a caller can tell it from a real failure.
    if (code == ERROR_NOT_FOUND)
        return Outcome::NotFound;
    if (error)
        *error = systemMessage("CredDeleteW", code);
    return Outcome::Failed;
}

#endif
