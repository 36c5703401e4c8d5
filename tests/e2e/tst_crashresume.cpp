// The promise users care most about: whatever kills orvane-get, running it
// again continues the download, and the result is byte-exact. A rate-limited
// nginx makes a 256 MiB download last about ten seconds; the test stops it at
// random moments, restarts it each time, and counts from nginx's access log
// every byte the server had to send.
#include "download/downloadtask.h"
#include "nginxserver.h"
#include "orvanegetrunner.h"
#include "testfiles.h"
#include "testprofile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>

namespace {

constexpr qint64 kFileSize = 256 << 20;
constexpr int kConnections = 8;
// 8 connections x 3.2 MiB/s: the whole file in about ten seconds.
constexpr qint64 kRatePerConnection = kFileSize / kConnections / 10;
constexpr int kStops = 10;
// Bytes a connection may have in flight (socket buffers, the current read)
// when its request is dropped, plus the response header.
constexpr qint64 kInFlightPerRequest = 256 * 1024 + 1024;

struct MetaChunk {
    qint64 start = 0;
    qint64 end = 0;
    qint64 downloaded = 0;
    bool completed = false;
};

QList<MetaChunk> readMeta(const QString &path, QByteArray *raw = nullptr)
{
    QList<MetaChunk> out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return out;
    const QByteArray data = f.readAll();
    if (raw)
        *raw = data;
    const QJsonArray chunks = QJsonDocument::fromJson(data).object().value(QStringLiteral("chunks")).toArray();
    for (const QJsonValue &v : chunks) {
        const QJsonObject o = v.toObject();
        MetaChunk c;
        c.start = o.value(QStringLiteral("startByte")).toInteger();
        c.end = o.value(QStringLiteral("endByte")).toInteger();
        c.downloaded = o.value(QStringLiteral("downloadedBytes")).toInteger();
        c.completed = o.value(QStringLiteral("completed")).toBool();
        out.append(c);
    }
    return out;
}

qint64 claimedBytes(const QList<MetaChunk> &meta)
{
    qint64 sum = 0;
    for (const MetaChunk &c : meta)
        sum += c.downloaded;
    return sum;
}

// Set on a checkpoint written once its bytes were on stable storage: a
// resume from it fetches nothing again.
bool metaIsClean(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    return QJsonDocument::fromJson(f.readAll()).object().value(QStringLiteral("clean")).toBool(false);
}

// What a resume from this meta file fetches again on purpose. A clean
// checkpoint needs no margin, but it claims the bytes written before its
// sync began, which the test cannot see; its margin stays in the allowance
// for what arrived while the sync ran.
qint64 rollbackMargin(const QList<MetaChunk> &meta)
{
    qint64 sum = 0;
    for (const MetaChunk &c : meta)
        if (!c.completed && c.downloaded < c.end - c.start + 1)
            sum += std::min<qint64>(c.downloaded, DownloadTask::ResumeRollback);
    return sum;
}

struct Run {
    int number = 0;
    qint64 durationMs = 0;
    qint64 sinceCheckpointMs = -1;  // -1: not stopped (the run finished)
    qint64 sent = 0;                // $bytes_sent of its requests
    qint64 allowedWaste = 0;        // what this stop may cost at most
    qint64 claimedBefore = 0;
    qint64 claimedAfter = 0;
    int requests = 0;
    bool checkpointed = false;
    qint64 rollback = 0;            // what the next run fetches again on purpose      // wrote a checkpoint of its own before it was stopped
};

} // namespace

class CrashResumeTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void stopAndResume_data();
    void stopAndResume();

private:
    std::unique_ptr<NginxServer> m_nginx;
    QByteArray m_sha;
    quint32 m_seed = 0;
};

void CrashResumeTest::initTestCase()
{
    if (!NginxServer::isAvailable())
        QSKIP("nginx is not installed");
    QVERIFY2(!OrvaneGetRunner::binary().isEmpty(), "orvane-get was not built next to the tests");
    m_nginx = std::make_unique<NginxServer>();
    QVERIFY(TestFiles::writeRandomFile(m_nginx->docRoot() + "/game.bin", kFileSize, 2024));
    m_sha = TestFiles::sha256OfFile(m_nginx->docRoot() + "/game.bin");
    m_nginx->setLimitRate(kRatePerConnection);
    QVERIFY2(m_nginx->start(), qPrintable(m_nginx->lastError()));
    bool ok = false;
    m_seed = qEnvironmentVariableIntValue("ORVANE_CRASH_SEED", &ok);
    if (!ok)
        m_seed = QRandomGenerator::global()->generate();
    qInfo("random stop moments from seed %u (set ORVANE_CRASH_SEED to repeat)", m_seed);
}

void CrashResumeTest::stopAndResume_data()
{
    QTest::addColumn<bool>("kill");
    QTest::newRow("SIGKILL") << true;
    QTest::newRow("SIGTERM") << false;
}

void CrashResumeTest::stopAndResume()
{
    QFETCH(bool, kill);
    QRandomGenerator rng(m_seed + (kill ? 0 : 1));
    const QString url = m_nginx->url(QStringLiteral("/game.bin")).toString();

    int stops = 0;
    int round = 0;
    qint64 totalSent = 0;
    qint64 totalAllowed = 0;
    qint64 totalSize = 0;
    // A round is one download from nothing to the verified file. Should it
    // finish before all the stops are spent, the next round starts afresh.
    while (stops < kStops) {
        ++round;
        const QString dir = TestProfile::freshDir(QStringLiteral("crash-%1-%2").arg(kill).arg(round));
        const QString target = dir + QStringLiteral("/game.bin");
        const QString metaPath = target + QStringLiteral(".meta");
        const QStringList args{QStringLiteral("-n"), QString::number(kConnections), QStringLiteral("--sha256"),
                               QString::fromLatin1(m_sha), QStringLiteral("-o"), dir, url};
        QList<Run> runs;
        qint64 roundSent = 0;
        qint64 roundAllowed = kFileSize;
        bool done = false;
        bool everCheckpointed = false;
        while (!done) {
            Run run;
            run.number = runs.size() + 1;
            const QList<MetaChunk> before = readMeta(metaPath);
            const bool beforeClean = metaIsClean(metaPath);
            run.claimedBefore = claimedBytes(before);
            const bool resumable = !before.isEmpty() && QFileInfo::exists(target + QStringLiteral(".download"));
            if (everCheckpointed)
                QVERIFY2(resumable, qPrintable(QStringLiteral("run %1 found no usable checkpoint").arg(run.number)));
            const int logBefore = m_nginx->accessLog().size();

            // Kills land before a run's first checkpoint (two seconds into
            // the transfer) about as often as after it; pauses need no
            // checkpoint and come sooner.
            const bool stopThisRun = stops < kStops;
            const int delayMs = stopThisRun ? 400 + int(rng.bounded(kill ? 3600 : 2400)) : 0;

            QProcess p;
            const qint64 startMs = QDateTime::currentMSecsSinceEpoch();
            p.start(OrvaneGetRunner::binary(), args);
            QVERIFY(p.waitForStarted());
            QByteArray lastMeta;
            readMeta(metaPath, &lastMeta);
            // The last moment the old checkpoint was still seen: the new one
            // was written after it.
            qint64 checkpointMs = startMs;
            qint64 lastPollMs = startMs;
            while (p.state() == QProcess::Running) {
                const qint64 now = QDateTime::currentMSecsSinceEpoch();
                if (stopThisRun && now - startMs >= delayMs)
                    break;
                QByteArray raw;
                readMeta(metaPath, &raw);
                if (!raw.isEmpty() && raw != lastMeta) {
                    lastMeta = raw;
                    checkpointMs = lastPollMs;
                    run.checkpointed = true;
                }
                lastPollMs = now;
                p.waitForFinished(10);
            }
            const qint64 stopMs = QDateTime::currentMSecsSinceEpoch();
            bool stopped = false;
            if (p.state() == QProcess::Running) {
                if (kill)
                    p.kill();
                else
                    p.terminate();
                stopped = true;
                ++stops;
            }
            if (p.state() != QProcess::NotRunning)
                QVERIFY(p.waitForFinished(30000));
            // A stop that lands while the last bytes are being verified comes
            // too late: the run finishes and reports success.
            if (stopped && !kill && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0) {
                stopped = false;
                --stops;
            }
            run.durationMs = QDateTime::currentMSecsSinceEpoch() - startMs;
            QVERIFY(m_nginx->waitForIdle(15000));
            const QList<NginxServer::AccessEntry> entries = m_nginx->accessLog().mid(logBefore);
            run.requests = entries.size();

            // A run that found a checkpoint resumes it: no probe, and no
            // range that the checkpoint had already carried past its
            // roll-back margin is asked for from its first byte.
            for (const NginxServer::AccessEntry &e : entries) {
                run.sent += e.bytesSent;
                if (!resumable)
                    continue;
                QVERIFY2(e.method != "HEAD", qPrintable(QStringLiteral("run %1 probed again").arg(run.number)));
                QVERIFY2(e.range != "bytes=0-0", qPrintable(QStringLiteral("run %1 probed again").arg(run.number)));
                for (const MetaChunk &c : before) {
                    // A clean checkpoint's bytes are all kept: no request
                    // starts inside what it claimed.
                    if (beforeClean) {
                        const qint64 start = e.range.mid(6).split('-').first().toLongLong();
                        QVERIFY2(!e.range.startsWith("bytes=") || start < c.start || start >= c.start + c.downloaded,
                                 qPrintable(QStringLiteral("run %1 asked again from %2 (range at %3 had %4 saved)")
                                                .arg(run.number).arg(start).arg(c.start).arg(c.downloaded)));
                        continue;
                    }
                    if (c.completed || c.downloaded <= DownloadTask::ResumeRollback)
                        continue;
                    QVERIFY2(!e.range.startsWith("bytes=" + QByteArray::number(c.start) + '-'),
                             qPrintable(QStringLiteral("run %1 restarted the range at %2 from zero (%3 were saved)")
                                            .arg(run.number).arg(c.start).arg(c.downloaded)));
                }
            }

            const QList<MetaChunk> after = readMeta(metaPath);
            run.claimedAfter = claimedBytes(after);
            if (!after.isEmpty() && run.claimedAfter > 0)
                everCheckpointed = true;

            if (stopped) {
                const qint64 sinceCheckpoint = kill ? stopMs - checkpointMs : 0;
                run.sinceCheckpointMs = sinceCheckpoint;
                // Per stop: the margin the next run fetches again on purpose,
                // plus (after a crash) whatever arrived since the checkpoint.
                // nginx lets each response run ahead of its rate by one to
                // two seconds (it counts whole seconds), so a request that
                // began after the checkpoint may have sent up to two
                // seconds' worth at once.
                qint64 lost = 0;
                if (kill) {
                    const double ckptSec = checkpointMs / 1000.0;
                    for (const NginxServer::AccessEntry &e : entries) {
                        const double start = e.endTime - e.requestTime;
                        const double tail = std::max(0.0, std::min(e.endTime, stopMs / 1000.0 + 0.05)
                                                                 - std::max(start, ckptSec));
                        lost += qint64(kRatePerConnection * (tail + (start >= ckptSec - 0.05 ? 2.0 : 0.0)));
                    }
                }
                run.rollback = rollbackMargin(after);
                run.allowedWaste = run.rollback + lost;
            } else {
                QCOMPARE(p.exitStatus(), QProcess::NormalExit);
                QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
                QCOMPARE(QString::fromUtf8(p.readAllStandardOutput().trimmed()), target);
                done = true;
            }
            if (!kill && stopped) {
                QCOMPARE(p.exitStatus(), QProcess::NormalExit);
                QCOMPARE(p.exitCode(), 143);
            }
            run.allowedWaste += entries.size() * kInFlightPerRequest;
            roundSent += run.sent;
            roundAllowed += run.allowedWaste;
            runs.append(run);
            QVERIFY2(runs.size() < 60, "the download makes no progress between stops");
        }

        QCOMPARE(TestFiles::sha256OfFile(target), m_sha);
        QVERIFY(!QFileInfo::exists(metaPath));
        for (const Run &r : runs) {
            QString stop;
            if (r.sinceCheckpointMs < 0)
                stop = QStringLiteral("ran to the end");
            else if (!kill)
                stop = QStringLiteral("paused");
            else if (r.checkpointed)
                stop = QStringLiteral("killed %1 ms after its last checkpoint").arg(r.sinceCheckpointMs);
            else
                stop = QStringLiteral("killed before its first checkpoint");
            qInfo("  %s round %d run %2d: %5lld ms, %-40s %2d requests, sent %9lld, saved %9lld -> %9lld, "
                  "may cost %9lld",
                  kill ? "SIGKILL" : "SIGTERM", round, r.number, r.durationMs, qPrintable(stop + QLatin1Char(',')),
                  r.requests, r.sent, r.claimedBefore, r.claimedAfter, r.allowedWaste);
        }
        qInfo("%s round %d: %d runs, file %lld bytes, server sent %lld (%.1f%% extra), bound %lld",
              kill ? "SIGKILL" : "SIGTERM", round, int(runs.size()), kFileSize, roundSent,
              100.0 * double(roundSent - kFileSize) / double(kFileSize), roundAllowed);
        QVERIFY2(roundSent >= kFileSize, "the log misses transfers");
        qint64 rollbacks = 0;
        for (const Run &r : runs)
            rollbacks += r.rollback;
        qInfo("%s round %d: extra %lld bytes = roll-back margin %lld + %lld lost or in flight at the stops",
              kill ? "SIGKILL" : "SIGTERM", round, roundSent - kFileSize, rollbacks,
              roundSent - kFileSize - rollbacks);
        QVERIFY2(roundSent <= roundAllowed,
                 qPrintable(QStringLiteral("sent %1 bytes, at most %2 allowed").arg(roundSent).arg(roundAllowed)));
        totalSent += roundSent;
        totalAllowed += roundAllowed;
        totalSize += kFileSize;
    }
    qInfo("%s: %d stops over %d round(s): %lld bytes sent for %lld bytes of files (%.1f%% extra, %.1f MiB per "
          "stop), bound %lld",
          kill ? "SIGKILL" : "SIGTERM", stops, round, totalSent, totalSize,
          100.0 * double(totalSent - totalSize) / double(totalSize),
          double(totalSent - totalSize) / stops / 1048576.0, totalAllowed);
}

ORVANE_TEST_MAIN(CrashResumeTest)
#include "tst_crashresume.moc"
