/*
 * Drives an sqlite3 shell through its standard input to hold an exclusive transaction on a
 * database file. take() only sends the commands, so isHeld() finds out over a connection of its
 * own whether the lock is in force, and release() commits and waits for the shell to exit.
 */
#include "sqlitelock.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QStringList>
#include <QUuid>

SqliteLock::~SqliteLock()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool SqliteLock::take(const QString &file)
{
    m_file = file;
    const QString sqlite = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (sqlite.isEmpty())
        return false;
    m_process.start(sqlite, {file});
    if (!m_process.waitForStarted())
        return false;
    // The shell waits out the brief read lock of isHeld()'s probe; without a
    // time-out its BEGIN would fail at once and no lock would be held.
    m_process.write(".timeout 10000\nBEGIN EXCLUSIVE;\n");
    return true;
}

bool SqliteLock::isHeld() const
{
    const QString name = QUuid::createUuid().toString();
    bool readable = false;
    {
        QSqlDatabase probe = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        probe.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=0"));
        probe.setDatabaseName(m_file);
        // Any failed read counts as held, so the file must already have a games table.
        readable = probe.open() && QSqlQuery(QStringLiteral("SELECT COUNT(*) FROM games"), probe).next();
        probe.close();
    }
    // Comes after the inner scope, which has destroyed the handles that still used the connection.
    QSqlDatabase::removeDatabase(name);
    return !readable;
}

bool SqliteLock::release()
{
    m_process.write("COMMIT;\n.quit\n");
    m_process.closeWriteChannel();
    return m_process.waitForFinished(10000);
}
