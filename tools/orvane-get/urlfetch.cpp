#include "orvane-get/urlfetch.h"

#include "download/downloadengine.h"
#include "download/downloadtaskbuilder.h"
#include "download/downloadtask.h"

#include <QFileInfo>

UrlFetch::UrlFetch(DownloadEngine &engine, const QString &url, const QString &targetPath, const Settings &settings,
                   QObject *parent)
    : QObject(parent)
    , m_url(url)
    , m_settings(settings)
{
    m_task = DownloadTaskBuilder::forUrlToFile(url, targetPath, settings.connections);
    m_task->fileHash = settings.sha256;
    m_engine = &engine;
    if (settings.timeoutSeconds > 0)
        m_engine->setTimeoutSeconds(settings.timeoutSeconds);
    if (settings.retries >= 0)
        m_engine->setMaxRetries(settings.retries);

    connect(m_engine, &DownloadEngine::progressUpdated, this, [this](const DownloadTask &t) {
        if (t.id == m_task->id && m_outcome == Running)
            emit progress(t.downloadedBytes, t.fileSize, t.speed);
    });
    connect(m_engine, &DownloadEngine::downloadCompleted, this, [this](const DownloadTask &t) {
        if (t.id == m_task->id)
            end(Done);
    });
    connect(m_engine, &DownloadEngine::notice, this, [this](const DownloadTask &t, const QString &message) {
        if (t.id == m_task->id)
            emit notice(message);
    });
    connect(m_engine, &DownloadEngine::downloadFailed, this, [this](const DownloadTask &t, const QString &error) {
        if (t.id == m_task->id)
            end(Failed, error);
    });
}

UrlFetch::~UrlFetch()
{
    m_engine->releaseTask(m_task);
    delete m_task;
}

bool UrlFetch::hasCheckpoint() const
{
    return QFileInfo::exists(m_task->metaFilePath()) && QFileInfo::exists(m_task->tempFilePath());
}

QString UrlFetch::targetPath() const
{
    return m_task->filePath;
}

qint64 UrlFetch::downloadedBytes() const
{
    return m_task->downloadedBytes;
}

qint64 UrlFetch::fileSize() const
{
    return m_task->fileSize;
}

void UrlFetch::start()
{
    m_clock.start();
    if (!m_settings.restart) {
        m_engine->startDownload(m_task);
        return;
    }
    // The engine's own restart drops the old files, so whatever rule it keeps
    // for them (links, locks) holds here too. It rereads the retry limit from
    // the settings; an explicit --retries wins again before any retry runs.
    m_engine->restartDownload(m_task);
    if (m_settings.retries >= 0)
        m_engine->setMaxRetries(m_settings.retries);
}

void UrlFetch::pause()
{
    if (m_outcome != Running)
        return;
    // pauseDownload returns once the queued writes are on disk and the meta
    // file records them; the clean mark that lets the next run skip the
    // resume margin follows after the disk sync, so wait for it too.
    if (m_engine->isRunning())
        m_engine->pauseDownload(m_task);
    DownloadEngine::waitForCleanCheckpoints();
    end(Paused);
}

void UrlFetch::end(Outcome outcome, const QString &message)
{
    if (m_outcome != Running)
        return;
    m_outcome = outcome;
    m_message = message;
    emit ended();
}
