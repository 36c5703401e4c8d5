#pragma once

#include <QObject>
#include <QString>

// Secrets in the user's platform credential store (Secret Service on Linux,
// Credential Manager on Windows, Keychain on macOS) through QtKeychain.
//
// The calls are synchronous: each runs the store's job on a local event loop
// and returns when the store has answered or the time-out has passed. Meant
// for the GUI thread, where the few secrets of the program are needed.
// QtKeychain's clear-text fallback is never enabled.
class CredentialStore : public QObject
{
    Q_OBJECT

public:
    enum class Result {
        Ok,
        NotFound,    // the store answered; there is no entry under the key
        Unavailable, // no store answered, access was refused, or it timed out
    };

    explicit CredentialStore(const QString &service, QObject *parent = nullptr);

    QString service() const;

    // Waiting longer than this counts as no store; a locked keyring that asks
    // the user to unlock it needs a little patience.
    int timeoutMs() const;
    void setTimeoutMs(int ms);

    Result read(const QString &key, QString *secret, QString *error = nullptr) const;
    Result write(const QString &key, const QString &secret, QString *error = nullptr);
    // NotFound is a success here: afterwards there is no entry.
    Result remove(const QString &key, QString *error = nullptr);

private:
    QString m_service;
    int m_timeoutMs = 15000;
};
