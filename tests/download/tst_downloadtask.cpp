/*
 * Checks how a download task describes itself, how it names the files beside its target, and what
 * survives when it is stored as JSON. There are two stored forms: the database row made by toJson,
 * which has no chunks, and the meta file, which lists the chunks and from which loadMeta sums
 * downloadedBytes. The meta tests put a file in a folder of their own, by hand or with saveMeta,
 * then load it into a task and compare. Qt Test runs a slot once for each row that the slot of the
 * same name ending in _data supplies. The tests share nothing but the translation held by the
 * fixture.
 */
#include "translationscope.h"

#include "base/languages.h"
#include "download/downloadtask.h"
#include "testprofile.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QFileInfo>
#include <QTest>

class DownloadTaskTest : public QObject
{
    Q_OBJECT

    // Its texts are checked as the Simplified Chinese translation gives them.
    TranslationScope chinese{Languages::SimplifiedChinese};

private:
    // QVERIFY expands to a plain return on failure, so this helper has to return void. The file
    // closes when f goes out of scope, which flushes the bytes before the caller loads them.
    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    // Builds the text of a meta file with a single chunk over a whole file of 20000000 bytes.
    // endByte is inclusive, so the chunk ends at 19999999. The text holds no url; the task that
    // loads it has none either.
    static QByteArray metaWithChunk(qint64 downloaded, bool completed)
    {
        QJsonObject chunk{{"index", 0}, {"startByte", 0}, {"endByte", 20000000 - 1},
                          {"downloadedBytes", downloaded}, {"completed", completed}};
        QJsonObject o{{"fileSize", 20000000}, {"supportsRange", true}, {"connectionCount", 1},
                      {"chunks", QJsonArray{chunk}}};
        return QJsonDocument(o).toJson(QJsonDocument::Compact);
    }

private slots:
    // Qt Test runs slots in the order they are declared, so a translation that did not load shows
    // up here first, before the rows of statusText fail on their texts.
    void chineseTranslationLoaded() { QVERIFY(chinese.loaded()); }
    void statusText_data()
    {
        // The rows give plain integers, which pins the numeric value of each status as well as its
        // text: renumbering or reordering the enum breaks them. 9 and -1 lie outside the named
        // values and must still give a text.
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        QTest::newRow("queued") << 0 << QStringLiteral("排队中");
        QTest::newRow("connecting") << 1 << QStringLiteral("连接中");
        QTest::newRow("downloading") << 2 << QStringLiteral("下载中");
        QTest::newRow("paused") << 3 << QStringLiteral("已暂停");
        QTest::newRow("completed") << 4 << QStringLiteral("已完成");
        QTest::newRow("failed") << 5 << QStringLiteral("失败");
        QTest::newRow("merging") << 6 << QStringLiteral("合并中");
        QTest::newRow("installing") << 7 << QStringLiteral("安装中");
        QTest::newRow("unknown 9") << 9 << QStringLiteral("未知");
        QTest::newRow("unknown -1") << -1 << QStringLiteral("未知");
    }
    void statusText()
    {
        QFETCH(int, status);
        QFETCH(QString, text);
        DownloadTask t;
        // The cast lets a number without an enumerator through, which is how the two unknown rows
        // reach the fallback text.
        t.status = DownloadTask::Status(status);
        QCOMPARE(t.statusText(), text);
    }

    void construction()
    {
        DownloadTask a, b;
        // 36 characters is the length of a UUID written with its hyphens and without braces: 32
        // hex digits and 4 hyphens. Tasks read from JSON without an id get another form, see
        // fromJsonWithoutIdOrFields.
        QCOMPARE(a.id.size(), 36);
        QVERIFY(a.id != b.id);
        QCOMPARE(a.connectionCount, 16);
        QCOMPARE(a.status, DownloadTask::Queued);
        QVERIFY(a.createdAt.isValid());
        QVERIFY(!a.completedAt.isValid());
    }

    void progress_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("done");
        QTest::addColumn<double>("expected");
        // A size of 0 means the size is not known, so the result is 0.0 although 50 bytes have
        // arrived, and nothing is divided by zero.
        QTest::newRow("unknown size") << qint64(0) << qint64(50) << 0.0;
        QTest::newRow("half") << qint64(200) << qint64(100) << 0.5;
        // 150 of 100 bytes would be 1.5; the result is capped at 1.0.
        QTest::newRow("over") << qint64(100) << qint64(150) << 1.0;
    }
    void progress()
    {
        QFETCH(qint64, size);
        QFETCH(qint64, done);
        QFETCH(double, expected);
        DownloadTask t;
        t.fileSize = size;
        t.downloadedBytes = done;
        QCOMPARE(t.progress(), expected);
    }

    void namesAndParts()
    {
        DownloadTask t;
        t.url = "http://h/file.zip";
        t.savePath = "/games";
        t.filePath = "/games/file.zip";
        // With no part addresses set, the current address is simply url.
        QCOMPARE(t.currentUrl(), QString("http://h/file.zip"));
        QCOMPARE(t.tempFilePath(), QString("/games/file.zip.download"));
        QCOMPARE(t.metaFilePath(), QString("/games/file.zip.meta"));
        // The parts come from different remote folders and one has a query. Neither shows in the
        // local name: the last path segment is placed directly in savePath, so the second becomes
        // /games/game.part2.zip.
        t.partUrls = QStringList{"http://h/a/game.part1.zip", "http://h/b/game.part2.zip?token=1"};
        // currentPart counts from 0, so 1 selects the second address and makes the active
        // temporary file that of part 2.
        t.currentPart = 1;
        QCOMPARE(t.currentUrl(), t.partUrls.at(1));
        QCOMPARE(t.partFilePath(0), QDir("/games").filePath("game.part1.zip"));
        QCOMPARE(t.partTempFilePath(1), QDir("/games").filePath("game.part2.zip") + ".download");
        QCOMPARE(t.partMetaFilePath(1), QDir("/games").filePath("game.part2.zip") + ".meta");
        // An index outside the list, here -1 and 2 for two parts, falls back to the task's own
        // filePath instead of reading past the list.
        QCOMPARE(t.partFilePath(-1), t.filePath);
        QCOMPARE(t.partFilePath(2), t.filePath);
        QCOMPARE(t.activeTempFilePath(), t.partTempFilePath(1));
        // One past the last part: currentUrl falls back to url in the same way.
        t.currentPart = 2;
        QCOMPARE(t.currentUrl(), t.url);
    }

    // The names beside a target fit the 255-byte limit with room for a meta
    // file's staging name; a name that fits keeps the plain suffix, so the
    // files of downloads begun before stay found.
    void sidePathFitsTheNameLimit_data()
    {
        QTest::addColumn<QString>("name");
        // True when each side name is just the path plus its suffix, false when each has to be
        // shortened.
        QTest::addColumn<bool>("plain");
        QTest::newRow("short") << QStringLiteral("game.zip") << true;
        // The longest name that stays plain for all three suffixes: 228 + 9 for .download + 18 for
        // the staging name is exactly 255.
        QTest::newRow("228 characters") << QString(224, QLatin1Char('a')) + QStringLiteral(".zip") << true;
        // At 233 even the 5-byte suffixes are too long: 233 + 5 + 18 = 256. From 229 to 232 only
        // .download would overflow, so the expectation of one answer for all suffixes is tested
        // outside that range.
        QTest::newRow("233 characters") << QString(229, QLatin1Char('a')) + QStringLiteral(".zip") << false;
        QTest::newRow("250 characters") << QString(246, QLatin1Char('b')) + QStringLiteral(".bin") << false;
        QTest::newRow("255 characters") << QString(251, QLatin1Char('c')) + QStringLiteral(".bin") << false;
        // The limit counts bytes, not characters: each of these takes 3 bytes in UTF-8, so 84 of
        // them already fill 252.
        QTest::newRow("84 CJK characters, 252 bytes") << QString(84, QChar(0x6E38)) << false;
        // 60 characters of 3 bytes and 20 emoji of 4 bytes make 260 bytes. An emoji is two units
        // in a QString, so shortening by units could cut one in half; the round trip through UTF-8
        // below would then give a different string.
        QTest::newRow("emoji at the cut") << QString(60, QChar(0x6E38)) + QString::fromUtf8("\xF0\x9F\x8E\xAE").repeated(20)
                                          << false;
    }
    void sidePathFitsTheNameLimit()
    {
        QFETCH(QString, name);
        QFETCH(bool, plain);
        const QString path = QStringLiteral("/downloads/") + name;
        QSet<QString> seen;
        for (const QString &suffix : {QStringLiteral(".download"), QStringLiteral(".meta"), QStringLiteral(".lock")}) {
            const QString side = DownloadTask::sidePath(path, suffix);
            QCOMPARE(side == path + suffix, plain);
            QVERIFY(side.startsWith(QStringLiteral("/downloads/")));
            QVERIFY(side.endsWith(suffix));
            const QString sideName = QFileInfo(side).fileName();
            // The meta file's staging name adds 18 bytes.
            QVERIFY2(sideName.toUtf8().size() + 18 <= 255, qPrintable(QString::number(sideName.toUtf8().size())));
            // Whole characters: the name survives a round trip through UTF-8.
            QCOMPARE(QString::fromUtf8(sideName.toUtf8()), sideName);
            // The same in every run.
            QCOMPARE(DownloadTask::sidePath(path, suffix), side);
            seen.insert(side);
        }
        QCOMPARE(seen.size(), 3);
        // Another long name with the same start gets other side names.
        if (!plain) {
            // Only the last character differs, so a side name made by cutting off the end alone
            // would be the same for both targets, and two downloads would share one meta file.
            const QString other = path.left(path.size() - 1) + QLatin1Char('x');
            QVERIFY(DownloadTask::sidePath(other, QStringLiteral(".meta")) != DownloadTask::sidePath(path, QStringLiteral(".meta")));
        }
    }

    // A reset clears what was fetched but keeps how the file was split: the chunk still covers
    // bytes 10 to 99, with 0 downloaded and no completed mark.
    void resetProgressKeepsRanges()
    {
        DownloadTask t;
        ChunkInfo c;
        c.startByte = 10;
        c.endByte = 99;
        c.downloadedBytes = 40;
        c.completed = true;
        t.chunks = {c};
        t.downloadedBytes = 40;
        t.speed = 7;
        t.resetProgress();
        QCOMPARE(t.downloadedBytes, 0);
        QCOMPARE(t.speed, 0);
        QCOMPARE(t.chunks.first().startByte, 10);
        QCOMPARE(t.chunks.first().endByte, 99);
        QCOMPARE(t.chunks.first().downloadedBytes, 0);
        QVERIFY(!t.chunks.first().completed);
    }

    void databaseRoundTrip()
    {
        DownloadTask t;
        t.url = "https://example.com/x.zip";
        t.fileName = "x.zip";
        t.savePath = "/s";
        t.filePath = "/s/x.zip";
        // Larger than 32 bits can hold (4294967295 at most), so a narrowing anywhere on the way
        // through JSON would show.
        t.fileSize = 5000000000LL;
        t.connectionCount = 8;
        t.supportsRange = true;
        t.gameName = "游戏";
        t.coverPath = "https://example.com/c.png";
        t.fileHash = "abc";
        // A time of whole seconds, because Qt::ISODate text has no milliseconds to carry.
        t.createdAt = QDateTime::fromString("2024-01-02T03:04:05", Qt::ISODate);
        QJsonObject json = t.toJson();
        // An unset completion time is left out of the JSON rather than written as an empty value,
        // and reading the row back gives an invalid date. Chunks are left out too; they are kept
        // in the meta file.
        QVERIFY(!json.contains("completedAt"));
        QVERIFY(!json.contains("chunks"));
        const DownloadTask back = DownloadTask::fromJson(json);
        QCOMPARE(back.id, t.id);
        QCOMPARE(back.url, t.url);
        QCOMPARE(back.fileSize, t.fileSize);
        QCOMPARE(back.connectionCount, 8);
        QVERIFY(back.supportsRange);
        QCOMPARE(back.gameName, t.gameName);
        QCOMPARE(back.fileHash, t.fileHash);
        QCOMPARE(back.createdAt, t.createdAt);
        QVERIFY(!back.completedAt.isValid());

        t.completedAt = QDateTime::fromString("2024-02-03T04:05:06", Qt::ISODate);
        const DownloadTask done = DownloadTask::fromJson(t.toJson());
        QCOMPARE(done.completedAt, t.completedAt);
    }

    // An empty object still yields a usable, unique id, but the other fields do not take the
    // constructor's values: connectionCount is 0 rather than 16, and createdAt is invalid rather
    // than set.
    void fromJsonWithoutIdOrFields()
    {
        const DownloadTask a = DownloadTask::fromJson(QJsonObject{});
        const DownloadTask b = DownloadTask::fromJson(QJsonObject{});
        QVERIFY(!a.id.isEmpty());
        QVERIFY(a.id != b.id);
        bool ok = false;
        // The parse succeeds only if the id is pure hex of at most 64 bits, so a hyphenated UUID
        // would fail here.
        a.id.toULongLong(&ok, 16);
        QVERIFY(ok);
        QCOMPARE(a.connectionCount, 0);
        QCOMPARE(a.fileSize, 0);
        QVERIFY(!a.createdAt.isValid());
    }

    // Loading takes 4194304 bytes (4 MiB) off the count of an unfinished chunk, so that much is
    // fetched again. 10000000 becomes 5805696; 3000000 would go negative and becomes 0. A
    // completed chunk keeps its full count.
    void metaRollback_data()
    {
        QTest::addColumn<qint64>("stored");
        QTest::addColumn<bool>("completed");
        QTest::addColumn<qint64>("loaded");
        QTest::newRow("below margin") << qint64(3000000) << false << qint64(0);
        QTest::newRow("above margin") << qint64(10000000) << false << qint64(5805696);
        QTest::newRow("exactly margin") << qint64(4194304) << false << qint64(0);
        QTest::newRow("completed keeps count") << qint64(20000000) << true << qint64(20000000);
    }
    void metaRollback()
    {
        QFETCH(qint64, stored);
        QFETCH(bool, completed);
        QFETCH(qint64, loaded);
        const QString path = TestProfile::freshDir("rollback") + "/t.meta";
        writeFile(path, metaWithChunk(stored, completed));
        DownloadTask t;
        QVERIFY(t.loadMeta(path));
        QCOMPARE(t.chunks.size(), 1);
        QCOMPARE(t.chunks.first().downloadedBytes, loaded);
        // The task's total follows the reduced chunk count, not the stored one; otherwise progress
        // would run ahead of the bytes that count as present.
        QCOMPARE(t.downloadedBytes, loaded);
        QCOMPARE(t.fileSize, 20000000);
    }

    // The chunks are marked completed so that the rollback on load leaves their counts alone: 3
    // times 1000 must come back as 3000.
    void metaRoundTripCompleted()
    {
        const QString dir = TestProfile::freshDir("roundtrip");
        DownloadTask t;
        t.filePath = dir + "/f.bin";
        t.fileSize = 3000;
        t.supportsRange = true;
        t.connectionCount = 3;
        t.gameName = "g";
        t.coverPath = "https://example.com/c.png";
        for (int i = 0; i < 3; ++i) {
            ChunkInfo c;
            c.index = i;
            c.startByte = i * 1000;
            c.endByte = i * 1000 + 999;
            c.downloadedBytes = 1000;
            c.completed = true;
            t.chunks.append(c);
        }
        QVERIFY(t.saveMeta());
        QFile raw(t.metaFilePath());
        QVERIFY(raw.open(QIODevice::ReadOnly));
        const QByteArray bytes = raw.readAll();
        // Qt ends indented JSON with a newline and compact JSON without one, so this checks for
        // the compact form.
        QVERIFY(!bytes.endsWith('\n'));
        const QJsonObject written = QJsonDocument::fromJson(bytes).object();
        // An unreadable file would give an empty object, and the checks for absent keys below
        // would then pass without proving anything.
        QVERIFY(!written.isEmpty());
        // The game's name and cover belong to the database row alone.
        QVERIFY(!written.contains("gameName"));
        QVERIFY(!written.contains("coverPath"));
        QCOMPARE(written.value("filePath").toString(), t.filePath);
        QCOMPARE(written.value("createdAt").toString(), t.createdAt.toString(Qt::ISODate));

        DownloadTask back;
        // Set before loading, to show that loadMeta leaves this field of the task as it was.
        back.gameName = "mine";
        QVERIFY(back.loadMeta(t.metaFilePath()));
        QCOMPARE(back.fileSize, 3000);
        QCOMPARE(back.connectionCount, 3);
        QVERIFY(back.supportsRange);
        QCOMPARE(back.gameName, QString("mine"));
        QCOMPARE(back.chunks.size(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(back.chunks[i].index, i);
            QCOMPARE(back.chunks[i].startByte, qint64(i * 1000));
            QCOMPARE(back.chunks[i].endByte, qint64(i * 1000 + 999));
            QCOMPARE(back.chunks[i].downloadedBytes, 1000);
            QVERIFY(back.chunks[i].completed);
        }
        QCOMPARE(back.downloadedBytes, 3000);
    }

    // A meta file as builds before this one wrote it, with the game's name and
    // cover in it: it resumes, and the task keeps its own name and cover.
    void metaOfOlderBuildStillLoads()
    {
        const QString path = TestProfile::freshDir("oldmeta") + "/game.zip.meta";
        writeFile(path, QByteArray(
            "{\"chunks\":[{\"completed\":true,\"downloadedBytes\":600,\"endByte\":599,\"index\":0,\"startByte\":0},"
            "{\"completed\":false,\"downloadedBytes\":0,\"endByte\":1199,\"index\":1,\"startByte\":600}],"
            "\"clean\":true,\"connectionCount\":2,\"coverPath\":\"https://example.com/old.png\","
            "\"createdAt\":\"2025-06-01T10:00:00\",\"etag\":\"\\\"v1\\\"\",\"fileName\":\"game.zip\","
            "\"filePath\":\"/s/game.zip\",\"fileSize\":1200,\"gameName\":\"Old Name\","
            "\"savePath\":\"/s\",\"supportsRange\":true,\"url\":\"https://example.com/game.zip\"}"));
        DownloadTask t;
        // The address must equal the one in the meta text, or loadMeta would refuse the file.
        t.url = "https://example.com/game.zip";
        t.gameName = "Star Game";
        t.coverPath = "https://example.com/star.png";
        QVERIFY(t.loadMeta(path));
        QCOMPARE(t.fileSize, 1200);
        QCOMPARE(t.connectionCount, 2);
        QVERIFY(t.supportsRange);
        // The quotes are part of the stored value and must survive loading.
        QCOMPARE(t.etag, QString("\"v1\""));
        QCOMPARE(t.chunks.size(), 2);
        // The text has no total of its own: 600 is the sum of the chunks, 600 from the completed
        // one and 0 from the other.
        QCOMPARE(t.downloadedBytes, 600);
        QCOMPARE(t.gameName, QString("Star Game"));
        QCOMPARE(t.coverPath, QString("https://example.com/star.png"));
    }

    // Three ways for a meta file to be useless: valid JSON that is not an object, text cut off in
    // the middle, and no text at all.
    void badMetaLeavesTaskUnchanged_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("array") << QByteArray("[1,2,3]");
        QTest::newRow("torn write") << QByteArray("{\"fileSize\":123,\"chunks\":[{\"index\":0,\"start");
        QTest::newRow("empty") << QByteArray();
    }
    void badMetaLeavesTaskUnchanged()
    {
        QFETCH(QByteArray, content);
        const QString path = TestProfile::freshDir("badmeta") + "/t.meta";
        writeFile(path, content);
        DownloadTask t;
        // The values 77 and one chunk are there to be lost: a loader that cleared or filled the
        // task before it had checked the content would change them.
        t.fileSize = 77;
        ChunkInfo c;
        c.endByte = 76;
        t.chunks = {c};
        QVERIFY(!t.loadMeta(path));
        QCOMPARE(t.fileSize, 77);
        QCOMPARE(t.chunks.size(), 1);
        QVERIFY(!t.loadMeta(path + ".missing"));
    }

    // `orvane-get -O game.bin URL2` after a paused `-O game.bin URL1`: the
    // partial file of URL1 must not be taken as the start of URL2.
    void metaOfAnotherAddressIsRefused_data()
    {
        QTest::addColumn<QString>("taskUrl");
        QTest::addColumn<bool>("used");
        QTest::newRow("same address") << "http://127.0.0.1/a.bin" << true;
        QTest::newRow("another address") << "http://127.0.0.1/b.bin" << false;
        // A task that has no address yet accepts the meta file of any address; only two differing
        // addresses lead to a refusal.
        QTest::newRow("task without address") << "" << true;
    }
    void metaOfAnotherAddressIsRefused()
    {
        QFETCH(QString, taskUrl);
        QFETCH(bool, used);
        const QString dir = TestProfile::freshDir("otheraddress");
        DownloadTask t;
        t.url = "http://127.0.0.1/a.bin";
        t.filePath = dir + "/game.bin";
        t.fileSize = 2000;
        t.supportsRange = true;
        for (int i = 0; i < 2; ++i) {
            ChunkInfo c;
            c.index = i;
            c.startByte = i * 1000;
            c.endByte = i * 1000 + 999;
            c.downloadedBytes = 500;
            t.chunks.append(c);
        }
        QVERIFY(t.saveMeta());

        DownloadTask other;
        other.url = taskUrl;
        QCOMPARE(other.loadMeta(t.metaFilePath()), used);
        // A refused file leaves the new task as it was constructed, without chunks or size, so
        // none of the 1000 stored bytes count towards the other address.
        QCOMPARE(other.chunks.size(), used ? 2 : 0);
        QCOMPARE(other.fileSize, used ? 2000 : 0);
    }

    // Missing chunks are not an error, unlike the contents in badMetaLeavesTaskUnchanged: the load
    // succeeds, so callers must be ready for an empty chunk list after a true result.
    void emptyChunksMeta()
    {
        const QString path = TestProfile::freshDir("nochunks") + "/t.meta";
        writeFile(path, "{\"fileSize\":5}");
        DownloadTask t;
        QVERIFY(t.loadMeta(path));
        QVERIFY(t.chunks.isEmpty());
        QCOMPARE(t.downloadedBytes, 0);
    }

    // A crash in the middle of a checkpoint must leave the previous one: the
    // new content goes to a temporary file first, and a failed save reports
    // false without touching the old file.
    void failedSaveKeepsPreviousCheckpoint()
    {
        const QString dir = TestProfile::freshDir("atomic");
        DownloadTask t;
        t.filePath = dir + "/f.bin";
        t.fileSize = 1000;
        ChunkInfo c;
        c.endByte = 999;
        c.downloadedBytes = 1000;
        c.completed = true;
        t.chunks = {c};
        QVERIFY(t.saveMeta());
        const QByteArray before = [&] { QFile f(t.metaFilePath()); f.open(QIODevice::ReadOnly); return f.readAll(); }();

        // A leftover of an interrupted save next to the meta file.
        writeFile(t.metaFilePath() + ".tmp123", "{\"fileSize\":1,\"chu");
        // Only the exact meta path is read; the torn neighbour must neither be picked up nor
        // disturb the load.
        DownloadTask back;
        QVERIFY(back.loadMeta(t.metaFilePath()));
        QCOMPARE(back.chunks.size(), 1);

        // The directory becomes unwritable: the save fails, the old file stays.
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        // A changed size makes the new content differ from the old, so the comparison below would
        // notice an overwrite.
        t.fileSize = 2000;
        const bool saved = t.saveMeta();
        // Write permission comes back before any check can leave the function, or a failure would
        // leave a read-only folder behind.
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        if (saved)
            QSKIP("running with permissions that ignore a read-only directory");
        QFile f(t.metaFilePath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
        // The folder is writable again by now, so this failure comes from the missing parent
        // folders, which saveMeta does not create.
        QVERIFY(!t.saveMeta(dir + "/missing/dir/x.meta"));
    }
};

// The class is declared in a .cpp file with Q_OBJECT, so the .moc include named after this file
// has to follow it.
ORVANE_TEST_MAIN(DownloadTaskTest)
#include "tst_downloadtask.moc"
