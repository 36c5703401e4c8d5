#pragma once

#include <QObject>

class DownloadQueue;
class GameLibrary;
class GameManifest;

// Brings what this run holds in line with the catalogue, in one place:
// - the library: every catalogue game joins it (added now) or has its entry
//   refreshed from the catalogue, digest included, in one transaction each
//   way however large the catalogue; the library takes the catalogue's order;
// - the download queue: the catalogue is where a game's task comes from, so
//   a task whose game now lists another address or other parts is pointed
//   at them, at each apply and before each resume or retry of the task (the
//   queue asks through its source lookup, set here).
//
// The session runs apply() whenever the catalogue has loaded, and
// applyToTasks() after stored tasks joined late. GUI thread only; none of
// the three is owned, and all must outlive this object.
class CatalogueSync : public QObject
{
    Q_OBJECT

public:
    CatalogueSync(GameManifest *manifest, GameLibrary *library, DownloadQueue *queue, QObject *parent = nullptr);

    void apply();
    void applyToLibrary();
    void applyToTasks();

signals:
    // After apply(): the library and the tasks show the catalogue.
    void applied();

private:
    GameManifest *manifest;
    GameLibrary *library;
    DownloadQueue *queue;
};
