#pragma once

#include "download/downloadtask.h"

#include <QString>

#include <memory>

class GameInfo;

// Database helpers for tests that share one profile database across cases.
// Called on the test's main thread, with Database::instance() open.
namespace TestDatabase {

// Removes every stored game and download, so a case starts from an empty
// library and queue whatever the one before it left.
void clearLibraryAndQueue();

// Stores a download record for the file at filePath, as the queue would have
// left it in `status` (a DownloadTask::Status), named after the game `id`.
bool storeDownload(const QString &id, const QString &url, const QString &filePath, DownloadTask::Status status,
                   qint64 fileSize = 0, const QString &error = QString());

// The stored games row for `id` as the next start would read it; null when
// there is none.
std::unique_ptr<GameInfo> storedGame(const QString &id);

} // namespace TestDatabase
