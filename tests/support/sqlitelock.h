#pragma once

#include <QProcess>
#include <QString>

// Another program (the sqlite3 shell) holding a database file in an
// exclusive transaction until release(): what a second copy of the program,
// or a backup tool, does to the file while Orvane starts.
class SqliteLock
{
public:
    ~SqliteLock();

    // Starts the shell on `file` and asks it for the lock; false when the
    // shell is not installed or does not start. The lock is taken shortly
    // after: wait for isHeld().
    bool take(const QString &file);
    // True once a reader that does not wait is turned away.
    bool isHeld() const;
    // Commits and ends the shell; true when it ended.
    bool release();

private:
    QString m_file;
    QProcess m_process;
};
