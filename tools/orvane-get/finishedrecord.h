#pragma once

#include <QHash>
#include <QJsonObject>
#include <QString>

// orvane-get's memory of the files it finished: which address (as a
// SHA-256 of it, so no query or login is kept in the clear) and which
// expected digest each target was downloaded with, and the size and time it
// had then. A file at a target's name that orvane-get itself finished from
// the same address and digest, untouched since, may be replaced by running
// the same command again; any other file there is the user's.
//
// One file in the application's data folder, read once per run: one JSON
// object per line, each finished file appended as one line, so a run of a
// thousand files writes a thousand short lines instead of the whole record
// a thousand times. The last line of a target wins; a line cut short by a
// kill is skipped. Past twice the entry limit the file is rewritten
// atomically with the newest entries alone. A record of the earlier form
// (one object holding every entry on one line) reads as the same entries.
//
// Owned by the run (main thread only); one instance per record file.
class FinishedRecord
{
public:
    static constexpr int MaxEntries = 4000;

    // The record in the application's data folder.
    static QString defaultPath();

    explicit FinishedRecord(const QString &path = defaultPath());

    bool matches(const QString &targetPath, const QString &url, const QString &sha256) const;
    bool remember(const QString &targetPath, const QString &url, const QString &sha256, QString *error = nullptr);

    // For tests: the targets remembered now.
    int size() const { return int(m_entries.size()); }

private:
    void load();
    bool compact(QString *error);

    QString m_path;
    // Target path -> its entry, "at" included.
    QHash<QString, QJsonObject> m_entries;
    // Lines in the file, superseded ones included.
    int m_lines = 0;
    // The file's last line has no newline yet.
    bool m_openLine = false;
};
