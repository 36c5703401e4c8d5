#include "session/session.h"

#include "base/config.h"
#include "data/database.h"
#include "download/bandwidthlimiter.h"
#include "download/downloadqueue.h"
#include "download/downloadtask.h"
#include "games/cataloguesync.h"
#include "games/gameactions.h"
#include "games/gamelibrary.h"
#include "games/gamemanifest.h"
#include "install/installmanager.h"

#include <QDebug>

Session::Session(QObject *parent)
    : QObject(parent)
    , m_catalogue(new GameManifest(this))
    , m_library(new GameLibrary(*Database::instance(), this))
    , m_queue(new DownloadQueue(*Database::instance(), this))
    , m_installer(new InstallManager(this))
    , m_actions(new GameActions(m_queue, m_library, m_catalogue, m_installer, this))
    , m_sync(new CatalogueSync(m_catalogue, m_library, m_queue, this))
{
    connect(m_catalogue, &GameManifest::manifestLoaded, m_sync, &CatalogueSync::apply);
    connect(m_catalogue, &GameManifest::fetchFailed, this, [](const QString &error) {
        qWarning() << "Manifest fetch failed, using local data:" << error;
    });
    connect(m_queue, &DownloadQueue::taskCompleted, m_actions, &GameActions::completeDownload);
    connect(Database::instance(), &Database::opened, this, &Session::mergeStored);
    applySettings();
}

Session::~Session()
{
    // The periodic save may be up to a few seconds behind.
    m_queue->saveAll();
    // Users before what they use: the queue's source lookup reads the
    // catalogue, the workflow holds all of them.
    delete m_sync;
    delete m_actions;
    delete m_installer;
    delete m_queue;
    delete m_library;
    delete m_catalogue;
}

void Session::start()
{
    if (m_started)
        return;
    m_started = true;
    // Without a database the library and the queue start empty; the program
    // still runs, and the storage notice says why nothing is kept.
    if (!Database::instance()->open())
        qWarning() << "Database not available at start:" << Database::instance()->filePath();
    m_library->load();
    m_queue->loadTasks();
    m_actions->recoverInterruptedInstalls();
    fetchCatalogue();
}

void Session::applySettings()
{
    BandwidthLimiter::instance()->setLimitKiBps(Config::instance()->maxSpeed());
}

bool Session::isStarted() const
{
    return m_started;
}

void Session::fetchCatalogue()
{
    m_catalogue->fetch(Config::instance()->manifestApiUrl());
}

void Session::mergeStored()
{
    // A file that another program held at start is read once it is free:
    // its games and downloads join what was added meanwhile, and that is
    // stored.
    emit storedMergeStarting();
    m_library->mergeStored();
    m_queue->mergeStoredTasks();
    m_sync->applyToTasks();
    emit storedMergeFinished();
}

Config *Session::config() const
{
    return Config::instance();
}

Database *Session::database() const
{
    return Database::instance();
}

GameManifest *Session::catalogue() const
{
    return m_catalogue;
}

GameLibrary *Session::library() const
{
    return m_library;
}

DownloadQueue *Session::queue() const
{
    return m_queue;
}

InstallManager *Session::installer() const
{
    return m_installer;
}

GameActions *Session::actions() const
{
    return m_actions;
}

CatalogueSync *Session::catalogueSync() const
{
    return m_sync;
}
