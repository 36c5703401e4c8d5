#pragma once

#include <QObject>

class CatalogueSync;
class Config;
class Database;
class DownloadQueue;
class GameActions;
class GameLibrary;
class GameManifest;
class InstallManager;

// The running program without its window: creates, owns and wires the
// catalogue, the library, the download queue, the installer and the game
// workflow, so that a game goes from the catalogue through its download,
// installation and first start whether or not a window is open.
// - A finished download goes to the workflow (GameActions::completeDownload):
//   the game joins or refreshes the library, and a catalogue game with an
//   install step is installed and then started.
// - Every catalogue load is merged into the library and the tasks
//   (CatalogueSync).
// - A database that was locked at start and becomes ready later has its
//   games and tasks merged into what this run holds.
// The window (MainWindow), the demo and the tests are given a Session; the
// window asks the user what the workflow needs and shows what it reports.
//
// GUI thread only. Config and the database are process-wide: the session
// opens the database in start() and writes the queue's rows once more when
// it goes. The services live as long as the session.
class Session : public QObject
{
    Q_OBJECT

public:
    explicit Session(QObject *parent = nullptr);
    ~Session() override;

    // Opens the database, loads the library and the tasks, puts back tasks
    // whose installation a previous run left unfinished, and fetches the
    // catalogue from the configured address (an appended catalogue is merged
    // inside this call). Runs once; later calls do nothing. Whoever wants the
    // database's storageProblem connects to it before.
    void start();
    bool isStarted() const;
    // Reads the catalogue again from the configured address.
    void fetchCatalogue();
    // Passes the settings the running services follow at once (the speed
    // limit: running downloads take it at their next read) on to them; for
    // whoever changed the settings. The session applies them when it is made.
    void applySettings();

    Config *config() const;
    Database *database() const;
    GameManifest *catalogue() const;
    GameLibrary *library() const;
    DownloadQueue *queue() const;
    InstallManager *installer() const;
    GameActions *actions() const;
    CatalogueSync *catalogueSync() const;

signals:
    // Around the merge of a database that became ready late: the library and
    // the queue gain games and tasks in between.
    void storedMergeStarting();
    void storedMergeFinished();

private:
    void mergeStored();

    GameManifest *m_catalogue = nullptr;
    GameLibrary *m_library = nullptr;
    DownloadQueue *m_queue = nullptr;
    InstallManager *m_installer = nullptr;
    GameActions *m_actions = nullptr;
    CatalogueSync *m_sync = nullptr;
    bool m_started = false;
};
