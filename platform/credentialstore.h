#pragma once

#include <QObject>
#include <QString>

#include <functional>

// Secrets in the user's platform credential store: the Secret Service
// through QtKeychain on Linux, the Credential Manager through our own
// backend (platform/wincredentials) on Windows.
//
// Two forms of each call. The asynchronous ones (readAsync, writeAsync,
// removeAsync) return at once and report through a callback on the calling
// thread's event loop, exactly once: when the store answers or the time-out
// has passed. They are the ones for the GUI thread. The synchronous ones run
// the same job on a local event loop and return with the answer; they are for
// command-line tools and tests, never for a window's thread, which they would
// hold up for as long as the store takes.
// QtKeychain's clear-text fallback is never enabled.
class CredentialStore : public QObject
{
    Q_OBJECT

public:
    enum class Result {
        Ok,
        NotFound,    // the store answered; there is no entry under the key
        Unavailable, // no store answered, or it timed out
        // The store is there but was not opened: the user dismissed its
        // unlock prompt (or it refused this program).
        Refused,
    };

    explicit CredentialStore(const QString &service, QObject *parent = nullptr);

    QString service() const;

    // Waiting longer than this counts as no store; a locked keyring that asks
    // the user to unlock it needs a little patience.
    int timeoutMs() const;
    void setTimeoutMs(int ms);

    // result, the secret (read only; empty otherwise) and the store's error text.
    using Callback = std::function<void(Result result, const QString &secret, const QString &error)>;

    // `done` runs on `context`'s thread; not at all when `context` is gone.
    void readAsync(const QString &key, QObject *context, Callback done) const;
    void writeAsync(const QString &key, const QString &secret, QObject *context, Callback done);
    // NotFound is reported as Ok, as remove() does.
    void removeAsync(const QString &key, QObject *context, Callback done);

    Result read(const QString &key, QString *secret, QString *error = nullptr) const;
    Result write(const QString &key, const QString &secret, QString *error = nullptr);
    // NotFound is a success here: afterwards there is no entry.
    Result remove(const QString &key, QString *error = nullptr);

private:
    QString m_service;
    int m_timeoutMs = 15000;
};
