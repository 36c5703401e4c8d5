#pragma once

#include <QString>

// Generic credentials of the current user in the Windows Credential Manager,
// kept under the target name "<service>/<key>" as UTF-8. Plain blocking
// calls on any thread: CredentialStore runs them off the window's thread.
// Declared everywhere, built only on Windows.
namespace WinCredentials {

enum class Outcome {
    Ok,
    NotFound,
    Failed, // `error` says why
};

QString targetName(const QString &service, const QString &key);

Outcome read(const QString &target, QString *secret, QString *error);
Outcome write(const QString &target, const QString &secret, QString *error);
// NotFound when there was nothing to remove.
Outcome remove(const QString &target, QString *error);

} // namespace WinCredentials
