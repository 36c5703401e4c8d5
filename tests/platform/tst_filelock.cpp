#include "platform/filelock.h"
#include "testfiles.h"
#include "testprofile.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>

class FileLockTest : public QObject
{
    Q_OBJECT

private slots:
    // Two holders in one process (two engines) exclude each other; the lock
    // passes on once the first lets go, and no lock file outlives its holder.
    void excludesSecondHolder()
    {
        const QString path = TestProfile::freshDir(QStringLiteral("two")) + "/file.bin.lock";
        FileLock first(path);
        FileLock second(path);
        QString firstError;
        QVERIFY2(first.tryLock(&firstError), qPrintable(firstError));
        QVERIFY(!second.tryLock());
        QVERIFY(second.heldElsewhere());
        QVERIFY(!second.isLocked());
        // A refused contender must not take the file away from the holder.
        second.unlock();
        QVERIFY(QFileInfo::exists(path));
        QVERIFY(!second.tryLock());

        first.unlock();
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(second.tryLock());
        QVERIFY(!first.tryLock());
        QVERIFY(first.heldElsewhere());
    }

    // The lock is the system's, so another process sees it: flock(1) holds
    // it from outside, and once that process is killed the lock is free.
    void seenAcrossProcessesAndFreedByDeath()
    {
        const QString flock = TestFiles::findProgram(QStringLiteral("flock"));
        if (flock.isEmpty())
            QSKIP("flock(1) is not installed");
        const QString path = TestProfile::freshDir(QStringLiteral("process")) + "/file.bin.lock";
        QProcess holder;
        // -o: only flock itself holds the lock, not the command it runs, so
        // killing flock is the holder's death.
        holder.start(flock, {QStringLiteral("-n"), QStringLiteral("-o"), path, QStringLiteral("-c"),
                             QStringLiteral("echo held; exec sleep 10")});
        QVERIFY(holder.waitForStarted());
        QVERIFY(holder.waitForReadyRead(5000));
        QCOMPARE(holder.readAllStandardOutput().trimmed(), QByteArray("held"));

        FileLock lock(path);
        QVERIFY(!lock.tryLock());
        QVERIFY(lock.heldElsewhere());

        holder.kill();
        QVERIFY(holder.waitForFinished(5000));
        QString lockError;
        QVERIFY2(lock.tryLock(&lockError), qPrintable(lockError));
    }

    // A link planted at the lock file's name is removed, not opened.
    void linkAtLockNameIsNotFollowed()
    {
        const QString dir = TestProfile::freshDir(QStringLiteral("link"));
        const QString victim = dir + "/notes.txt";
        {
            QFile f(victim);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("keep me");
        }
        const QString path = dir + "/file.bin.lock";
        QVERIFY(QFile::link(victim, path));
        FileLock lock(path);
        QString lockError;
        QVERIFY2(lock.tryLock(&lockError), qPrintable(lockError));
        QVERIFY(!QFileInfo(path).isSymLink());
        lock.unlock();
        QFile f(victim);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("keep me"));
    }
};

ORVANE_TEST_MAIN(FileLockTest)
#include "tst_filelock.moc"
