#include "platform/credentialstore.h"

#include <QEventLoop>
#include <QTimer>

#include <qt6keychain/keychain.h>

#include <memory>

namespace {

// The store's answer to a finished job.
CredentialStore::Result resultOf(QKeychain::Job *job, QString *error, QString *secret)
{
    switch (job->error()) {
    case QKeychain::NoError:
        if (secret) {
            if (auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(job))
                *secret = read->textData();
        }
        return CredentialStore::Result::Ok;
    case QKeychain::EntryNotFound:
        return CredentialStore::Result::NotFound;
    case QKeychain::AccessDeniedByUser:
    case QKeychain::AccessDenied:
        if (error)
            *error = job->errorString();
        return CredentialStore::Result::Refused;
    default:
        if (error)
            *error = job->errorString();
        return CredentialStore::Result::Unavailable;
    }
}

// Starts `job` and reports once: its answer, or Unavailable at the time-out
// (the job then finishes, or not, on its own and deletes itself).
void startJob(QKeychain::Job *job, int timeoutMs, QObject *context, CredentialStore::Callback done,
              bool notFoundIsOk)
{
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    auto answered = std::make_shared<bool>(false);
    auto *timer = new QTimer(context);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, context, [answered, done, timer, timeoutMs] {
        timer->deleteLater();
        if (*answered)
            return;
        *answered = true;
        done(CredentialStore::Result::Unavailable, QString(),
             QStringLiteral("the credential store did not answer within %1 ms").arg(timeoutMs));
    });
    QObject::connect(job, &QKeychain::Job::finished, context, [answered, done, timer, notFoundIsOk](QKeychain::Job *j) {
        if (*answered)
            return;
        *answered = true;
        timer->stop();
        timer->deleteLater();
        QString error;
        QString secret;
        CredentialStore::Result result = resultOf(j, &error, &secret);
        if (notFoundIsOk && result == CredentialStore::Result::NotFound)
            result = CredentialStore::Result::Ok;
        done(result, secret, error);
    });
    timer->start(timeoutMs);
    job->start();
}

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

    const CredentialStore::Result result = resultOf(job, error, secret);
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

void CredentialStore::readAsync(const QString &key, QObject *context, Callback done) const
{
    auto *job = new QKeychain::ReadPasswordJob(m_service);
    job->setKey(key);
    startJob(job, m_timeoutMs, context, std::move(done), false);
}

void CredentialStore::writeAsync(const QString &key, const QString &secret, QObject *context, Callback done)
{
    auto *job = new QKeychain::WritePasswordJob(m_service);
    job->setKey(key);
    job->setTextData(secret);
    startJob(job, m_timeoutMs, context, std::move(done), false);
}

void CredentialStore::removeAsync(const QString &key, QObject *context, Callback done)
{
    auto *job = new QKeychain::DeletePasswordJob(m_service);
    job->setKey(key);
    startJob(job, m_timeoutMs, context, std::move(done), true);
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
