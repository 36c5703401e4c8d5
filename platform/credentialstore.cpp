/*
 * Reads, writes and removes secrets through one of two back ends chosen at compile time, the
 * Windows Credential Manager or QtKeychain, and turns the outcome of either into the same Result
 * values. Each asynchronous call races the store against a timer; a shared flag lets whichever
 * comes first report and silences the other. The synchronous calls run directly on the calling
 * thread on Windows and on a nested event loop elsewhere. A time-out ends only the waiting, not
 * the store's work, so a write reported as Unavailable may still take effect.
 */
#include "platform/credentialstore.h"

#include <QEventLoop>
#include <QTimer>

#include <memory>

namespace {

// Reports Unavailable on `context` once `timeoutMs` pass unless the store has
// answered first; the caller starts it, and stops it when the answer comes.
QTimer *answerTimer(const std::shared_ptr<bool> &answered, int timeoutMs, QObject *context,
                    const CredentialStore::Callback &done)
{
    // As a child of context the timer goes away with it. It must also be created on context's
    // thread, so the asynchronous calls have to be made from there.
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
    return timer;
}

} // namespace

#ifdef Q_OS_WIN

#include "platform/wincredentials.h"

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

namespace {

struct Answer
{
    CredentialStore::Result result = CredentialStore::Result::Unavailable;
    QString secret;
    QString error;
};

// The secret passes through only with Ok and the error text only with Unavailable. Refused is not
// produced on this branch.
Answer answerOf(WinCredentials::Outcome outcome, const QString &secret, const QString &error)
{
    switch (outcome) {
    case WinCredentials::Outcome::Ok:
        return {CredentialStore::Result::Ok, secret, QString()};
    case WinCredentials::Outcome::NotFound:
        return {CredentialStore::Result::NotFound, QString(), QString()};
    case WinCredentials::Outcome::Failed:
        break;
    }
    return {CredentialStore::Result::Unavailable, QString(), error};
}

Answer readNow(const QString &target)
{
    QString secret;
    QString error;
    const auto outcome = WinCredentials::read(target, &secret, &error);
    return answerOf(outcome, secret, error);
}

Answer writeNow(const QString &target, const QString &secret)
{
    QString error;
    return answerOf(WinCredentials::write(target, secret, &error), QString(), error);
}

Answer removeNow(const QString &target)
{
    QString error;
    Answer a = answerOf(WinCredentials::remove(target, &error), QString(), error);
    if (a.result == CredentialStore::Result::NotFound)
        a.result = CredentialStore::Result::Ok;
    return a;
}

// The Credential Manager answers on a pool thread; the answer, or the
// time-out, is reported once on `context`'s thread.
void runAsync(std::function<Answer()> call, int timeoutMs, QObject *context, CredentialStore::Callback done)
{
    // Both handlers run on context's thread, so a plain bool needs no lock; shared ownership keeps
    // it alive for as long as a handler holds it.
    auto answered = std::make_shared<bool>(false);
    auto *watcher = new QFutureWatcher<Answer>(context);
    QTimer *timer = answerTimer(answered, timeoutMs, context, done);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context, [answered, done, timer, watcher] {
        // Scheduled before the check so that a late answer releases the watcher too. The timer is
        // touched only past the check, because after a time-out it has already arranged its own
        // deletion.
        watcher->deleteLater();
        if (*answered)
            return;
        *answered = true;
        timer->stop();
        timer->deleteLater();
        const Answer a = watcher->result();
        done(a.result, a.secret, a.error);
    });
    timer->start(timeoutMs);
    // Set after finished is connected, so that a quick call's signal is not missed. The timer is
    // already running, so time spent queued for a pool thread counts towards the time-out.
    watcher->setFuture(QtConcurrent::run(std::move(call)));
}

} // namespace

void CredentialStore::readAsync(const QString &key, QObject *context, Callback done) const
{
    // Built before the call is handed over, so the lambda holds its own copy and not this; the
    // store object may then be destroyed while the call runs.
    const QString target = WinCredentials::targetName(m_service, key);
    runAsync([target] { return readNow(target); }, m_timeoutMs, context, std::move(done));
}

void CredentialStore::writeAsync(const QString &key, const QString &secret, QObject *context, Callback done)
{
    const QString target = WinCredentials::targetName(m_service, key);
    runAsync([target, secret] { return writeNow(target, secret); }, m_timeoutMs, context, std::move(done));
}

void CredentialStore::removeAsync(const QString &key, QObject *context, Callback done)
{
    const QString target = WinCredentials::targetName(m_service, key);
    runAsync([target] { return removeNow(target); }, m_timeoutMs, context, std::move(done));
}

CredentialStore::Result CredentialStore::read(const QString &key, QString *secret, QString *error) const
{
    // No time-out applies here: the call returns when the Credential Manager does. The caller's
    // secret is overwritten whatever the outcome, with an empty string unless the result is Ok,
    // while error is written only when there is text.
    const Answer a = readNow(WinCredentials::targetName(m_service, key));
    if (secret)
        *secret = a.secret;
    if (error && !a.error.isEmpty())
        *error = a.error;
    return a.result;
}

CredentialStore::Result CredentialStore::write(const QString &key, const QString &secret, QString *error)
{
    const Answer a = writeNow(WinCredentials::targetName(m_service, key), secret);
    if (error && !a.error.isEmpty())
        *error = a.error;
    return a.result;
}

CredentialStore::Result CredentialStore::remove(const QString &key, QString *error)
{
    const Answer a = removeNow(WinCredentials::targetName(m_service, key));
    if (error && !a.error.isEmpty())
        *error = a.error;
    return a.result;
}

#else

#include <qt6keychain/keychain.h>

namespace {

// The store's answer to a finished job.
CredentialStore::Result resultOf(QKeychain::Job *job, QString *error, QString *secret)
{
    // NotFound leaves error untouched, since the store did answer. Both kinds of denial become
    // Refused, and codes not listed become Unavailable.
    switch (job->error()) {
    case QKeychain::NoError:
        if (secret) {
            // Only a read job carries text; for write and delete jobs the cast gives null and
            // secret stays as it was.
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
    QTimer *timer = answerTimer(answered, timeoutMs, context, done);
    QObject::connect(job, &QKeychain::Job::finished, context, [answered, done, timer, notFoundIsOk](QKeychain::Job *j) {
        // A late answer must stop here, because the timer that reported the time-out may be
        // deleted by then.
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
    // Started before the job, so that a job finishing inside start() stops a running timer instead
    // of having one started after its answer.
    timer->start(timeoutMs);
    job->start();
}

// Runs `job` to completion on a local event loop. The job deletes itself
// once it has finished, also when we stopped waiting for it.
CredentialStore::Result runJob(QKeychain::Job *job, int timeoutMs, QString *error,
                               QString *secret = nullptr)
{
    // Auto-delete stays off while waiting because resultOf() reads the job after the loop has
    // ended.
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
    // A job that finished inside start() has already called quit(), which has no effect on a loop
    // not yet running; entering the loop then would wait out the full time-out.
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);

    if (!finished) {
        // The handler writes to locals of this function, so it is cut off before they go out of
        // scope.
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
    // True turns a missing entry into Ok; reads and writes pass false and report NotFound as it
    // is.
    startJob(job, m_timeoutMs, context, std::move(done), true);
}

CredentialStore::Result CredentialStore::read(const QString &key, QString *secret, QString *error) const
{
    auto *job = new QKeychain::ReadPasswordJob(m_service);
    job->setKey(key);
    QString text;
    const Result result = runJob(job, m_timeoutMs, error, &text);
    // Any other result, a time-out included, clears the caller's secret instead of leaving an old
    // value in it.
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

#endif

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
    // Takes effect for calls made afterwards; those already waiting keep the time-out they were
    // started with.
    m_timeoutMs = ms;
}
