#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

class InstallManager;

// Passes an install's progress on to the window at a rate a person can see.
// The extractor reports twice per archive entry, which for an archive of
// thousands of small files is thousands of page refreshes a second; the
// relay forwards at most one progress and one detail text per interval
// (50 ms unless set otherwise), always the latest values, and the first one
// of a quiet spell at once. Values still held back when the install starts
// again or ends are dropped, so nothing stale arrives after the manager's
// own installFinished.
//
// GUI thread only; the manager is not owned.
class InstallProgressRelay : public QObject
{
    Q_OBJECT

public:
    explicit InstallProgressRelay(QObject *parent = nullptr);

    // Listens to the manager's progress, detail, start and end.
    void attach(InstallManager *manager);
    void setInterval(int milliseconds);

public slots:
    void onProgress(const QString &gameId, int percent);
    void onDetail(const QString &gameId, const QString &info);
    // Forgets what is held back for the game.
    void drop(const QString &gameId);

signals:
    void installProgress(const QString &gameId, int percent);
    void installDetailProgress(const QString &gameId, const QString &info);

private:
    struct Pending {
        bool hasPercent = false;
        int percent = 0;
        bool hasDetail = false;
        QString detail;
    };

    void schedule();
    void flush();

    QHash<QString, Pending> m_pending;
    QTimer m_timer;
    QElapsedTimer m_sinceFlush;
    int m_intervalMs = 50;
};
