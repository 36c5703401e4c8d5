#pragma once

#include <QString>
#include <QStringList>

// Where a task's file comes from as its catalogue tells it now: what the
// queue compares a task with before a resume, a retry or a catalogue
// refresh, so that a task whose entry moved fetches the new file. A plain
// value, so the queue needs to know nothing of games or catalogues.
struct DownloadSource
{
    QString url;
    // A file in parts: every part's address and digest, in order.
    QStringList partUrls;
    QStringList partHashes;
    // The whole file (all parts together); 0 when not known.
    qint64 fileSize = 0;
    QString fileHash;
};
