#pragma once

#include "base/configdefaults.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

class DownloadEngine;
class DownloadTask;

// One URL of an orvane-get run: its own task on the run's engine, started,
// paused by a signal, and ended exactly once with an outcome. orvane-get
// makes one per URL, in turn, on one engine, so the files of a run share its
// thread and its open connections.
//
// GUI (main) thread only. Owns its task; the engine is the caller's and
// outlives it, and is told to let go of the task before it is deleted.
class UrlFetch : public QObject
{
    Q_OBJECT
public:
    enum Outcome { Running, Done, Failed, Paused };

    struct Settings {
        int connections = ConfigDefaults::kMaxConnections;
        QString sha256;
        int timeoutSeconds = -1; // -1: the engine's default from the settings
        int retries = -1;
        bool restart = false;
    };

    UrlFetch(DownloadEngine &engine, const QString &url, const QString &targetPath, const Settings &settings,
             QObject *parent = nullptr);
    ~UrlFetch() override;

    // True when a partial download of the target is there to be resumed.
    bool hasCheckpoint() const;

    // Starts the transfer; with Settings::restart the old temporary and meta
    // files of the target are dropped first. May end before it returns.
    void start();
    // Stops for a later resume: queued writes reach the disk and the meta
    // file records them (clean) before ended() goes out.
    void pause();

    Outcome outcome() const { return m_outcome; }
    QString url() const { return m_url; }
    QString targetPath() const;
    // The engine's failure message.
    QString message() const { return m_message; }
    qint64 downloadedBytes() const;
    qint64 fileSize() const;
    qint64 elapsedMs() const { return m_clock.isValid() ? m_clock.elapsed() : 0; }

signals:
    void progress(qint64 done, qint64 total, qint64 bytesPerSecond);
    // What the engine wants the user to know while it goes on.
    void notice(const QString &message);
    void ended();

private:
    void end(Outcome outcome, const QString &message = QString());

    QString m_url;
    Settings m_settings;
    DownloadTask *m_task = nullptr;
    DownloadEngine *m_engine = nullptr;
    Outcome m_outcome = Running;
    QString m_message;
    QElapsedTimer m_clock;
};
