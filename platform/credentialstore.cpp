#include "platform/credentialstore.h"

#include <QEventLoop>
#include <QTimer>

#include <qt6keychain/keychain.h>

namespace {

// Runs `job` to completion on a local event loop. The job deletes itself
// once it has finished, also when we stopped waiting for it.
CredentialStore::Result runJob(QKeychain::Job *job, int timeoutMs, QString *error,
                               QString *secret = nullptr)
{
    job->setAutoDelete(false);
    job->setInsecureFallback(false);

    bool finished = false;
    QEventLoop loop;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(timeoutMs);
    job->start();
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);

    if (!finished) {
        QObject::disconnect(job, nullptr, &loop, nullptr);
        job->setAutoDelete(true);
        if (error)
            *error = QStringLiteral("the credential store did not answer within %1 ms").arg(timeoutMs);
        return CredentialStore::Result::Unavailable;
    }

    CredentialStore::Result result = CredentialStore::Result::Unavailable;
    switch (job->error()) {
    case QKeychain::NoError:
        result = CredentialStore::Result::Ok;
        if (secret) {
            if (auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(job))
                *secret = read->textData();
        }
        break;
    case QKeychain::EntryNotFound:
        result = CredentialStore::Result::NotFound;
        break;
    default:
        result = CredentialStore::Result::Unavailable;
        if (error)
            *error = job->errorString();
        break;
    }
    job->deleteLater();
    return result;
}

} // namespace

CredentialStore::CredentialStore(const QString &service, QObject *parent)
    : QObject(parent), m_service(service)
{
}

QString CredentialStore::service() const
{
    return m_service;
}

int CredentialStore::timeoutMs() const
{
    return m_timeoutMs;
}

void CredentialStore::setTimeoutMs(int ms)
{
    m_timeoutMs = ms;
}

CredentialStore::Result CredentialStore::read(const QString &key, QString *secret, QString *error) const
{
    auto *job = new QKeychain::ReadPasswordJob(m_service);
    job->setKey(key);
    QString text;
    const Result result = runJob(job, m_timeoutMs, error, &text);
    if (secret)
        *secret = result == Result::Ok ? text : QString();
    return result;
}

CredentialStore::Result CredentialStore::write(const QString &key, const QString &secret, QString *error)
{
    auto *job = new QKeychain::WritePasswordJob(m_service);
    job->setKey(key);
    job->setTextData(secret);
    return runJob(job, m_timeoutMs, error);
}

CredentialStore::Result CredentialStore::remove(const QString &key, QString *error)
{
    auto *job = new QKeychain::DeletePasswordJob(m_service);
    job->setKey(key);
    const Result result = runJob(job, m_timeoutMs, error);
    return result == Result::NotFound ? Result::Ok : result;
}
