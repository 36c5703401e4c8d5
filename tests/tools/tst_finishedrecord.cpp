// orvane-get's record of the files it finished: what it answers for a file at
// a target's name, across runs, after a kill that cut its last line short,
// from a record of the earlier one-object form, and once it outgrows its
// limit.
#include "orvane-get/finishedrecord.h"
#include "testprofile.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

// Each test starts from its own directory and builds a new FinishedRecord on the same file
// wherever it stands for a later run, so those answers come from what is on disk and not from
// memory.
class FinishedRecordTest : public QObject
{
    Q_OBJECT
private slots:
    void matches_data();
    void matches();
    void survivesAKilledAppend();
    void readsTheEarlierForm();
    void staysBounded();

private:
    static QString makeFile(const QString &path, const QByteArray &content)
    {
        // WriteOnly truncates an existing file, so this also serves to replace a target or the
        // record itself. The data reaches the disk when f closes at the end of the function.
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }
    static QByteArray fileText(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

// What is remembered is the same for each row: the tokened address with no digest. The url and
// sha256 columns are what is asked afterwards.
void FinishedRecordTest::matches_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("sha256");
    QTest::addColumn<bool>("changeFile");
    QTest::addColumn<bool>("reload");
    QTest::addColumn<bool>("expected");

    const QString url = QStringLiteral("http://127.0.0.1:1/a.bin?token=secret");
    QTest::newRow("same address and digest") << url << QString() << false << false << true;
    QTest::newRow("the next run reads it") << url << QString() << false << true << true;
    QTest::newRow("another address") << QStringLiteral("http://127.0.0.1:1/b.bin") << QString() << false << true << false;
    // The entry was stored without a digest, so asking with one has to miss although address and
    // file are the same.
    QTest::newRow("now with a digest") << url << QStringLiteral("ab") << false << true << false;
    // The content goes from 5 bytes ("first") to 15 ("changed content"), so the size differs as
    // well as the bytes.
    QTest::newRow("the file changed since") << url << QString() << true << true << false;
}

void FinishedRecordTest::matches()
{
    QFETCH(QString, url);
    QFETCH(QString, sha256);
    QFETCH(bool, changeFile);
    QFETCH(bool, reload);
    QFETCH(bool, expected);

    const QString dir = TestProfile::freshDir(QStringLiteral("record"));
    const QString recordPath = dir + QStringLiteral("/record.json");
    const QString target = makeFile(dir + QStringLiteral("/a.bin"), "first");
    {
        // The inner block ends this object before the file is read again below.
        FinishedRecord record(recordPath);
        QString error;
        QVERIFY2(record.remember(target, QStringLiteral("http://127.0.0.1:1/a.bin?token=secret"), QString(), &error),
                 qPrintable(error));
        // Without reload the same object answers from its own state and the test ends here.
        // changeFile takes effect only further down, so a row that sets it needs reload as well.
        if (!reload) {
            QCOMPARE(record.matches(target, url, sha256), expected);
            return;
        }
    }
    if (changeFile)
        makeFile(target, "changed content");
    const FinishedRecord next(recordPath);
    QCOMPARE(next.matches(target, url, sha256), expected);
    // Nothing of the address is kept in the clear.
    QVERIFY(!fileText(recordPath).contains("secret"));
}

void FinishedRecordTest::survivesAKilledAppend()
{
    const QString dir = TestProfile::freshDir(QStringLiteral("killed"));
    const QString recordPath = dir + QStringLiteral("/record.json");
    const QString a = makeFile(dir + QStringLiteral("/a.bin"), "a");
    const QString b = makeFile(dir + QStringLiteral("/b.bin"), "b");
    {
        FinishedRecord record(recordPath);
        QVERIFY(record.remember(a, QStringLiteral("http://h/a"), QString()));
        QVERIFY(record.remember(b, QStringLiteral("http://h/b"), QString()));
    }
    // A kill in the middle of the second line's write.
    QByteArray text = fileText(recordPath);
    // One newline per entry is what the cut below relies on: the first newline ends the entry of
    // a.
    QCOMPARE(text.count('\n'), 2);
    // Keeps the first line, its newline and 19 bytes of the second. With the newline at index 100
    // and a text of 200 bytes, 80 are chopped and 120 stay: 101 for the first line, 19 of the torn
    // one.
    text.chop(text.size() - text.indexOf('\n') - 20);
    makeFile(recordPath, text);

    // The whole line before the tear still counts, and the torn one is dropped without spoiling
    // the rest.
    FinishedRecord record(recordPath);
    QVERIFY(record.matches(a, QStringLiteral("http://h/a"), QString()));
    QVERIFY(!record.matches(b, QStringLiteral("http://h/b"), QString()));
    // What is appended after the torn line is read again.
    QVERIFY(record.remember(b, QStringLiteral("http://h/b"), QString()));
    // A new object must find b on disk. The torn piece has no newline of its own, so an entry
    // simply joined to it would be lost here.
    QVERIFY(FinishedRecord(recordPath).matches(b, QStringLiteral("http://h/b"), QString()));
}

void FinishedRecordTest::readsTheEarlierForm()
{
    const QString dir = TestProfile::freshDir(QStringLiteral("earlier"));
    const QString recordPath = dir + QStringLiteral("/record.json");
    const QString a = makeFile(dir + QStringLiteral("/a.bin"), "a");
    const QString b = makeFile(dir + QStringLiteral("/b.bin"), "b");
    {
        // A scratch record supplies an entry with the fields that matches() compares, so the test
        // need not spell them out. It holds a single line, which is why the whole file parses as
        // one JSON object below.
        FinishedRecord record(dir + QStringLiteral("/scratch.json"));
        QVERIFY(record.remember(a, QStringLiteral("http://h/a"), QString()));
    }
    // The one object an earlier orvane-get wrote: target -> entry.
    QJsonObject entry = QJsonDocument::fromJson(fileText(dir + QStringLiteral("/scratch.json"))).object();
    // In the earlier form the target is the key of the outer object, so the entry itself carries
    // no path.
    entry.remove(QStringLiteral("path"));
    makeFile(recordPath, QJsonDocument(QJsonObject{{a, entry}}).toJson(QJsonDocument::Compact));

    FinishedRecord record(recordPath);
    QVERIFY(record.matches(a, QStringLiteral("http://h/a"), QString()));
    QVERIFY(record.remember(b, QStringLiteral("http://h/b"), QString()));
    // Adding b to a file of the earlier form must keep a as well, so both are asked of a fresh
    // object.
    const FinishedRecord next(recordPath);
    QVERIFY(next.matches(a, QStringLiteral("http://h/a"), QString()));
    QVERIFY(next.matches(b, QStringLiteral("http://h/b"), QString()));
}

void FinishedRecordTest::staysBounded()
{
    const QString dir = TestProfile::freshDir(QStringLiteral("bounded"));
    const QString recordPath = dir + QStringLiteral("/record.json");
    // Enough to pass the limit by more than its own size. If the limit were 100, this would make
    // 210 entries, of which at most 110 lines may remain.
    const int total = 2 * FinishedRecord::MaxEntries + 10;
    {
        FinishedRecord record(recordPath);
        // The targets t0, t1 and so on are never created: remember() has to succeed for a target
        // that does not exist.
        for (int i = 0; i < total; ++i)
            QVERIFY(record.remember(dir + QStringLiteral("/t%1").arg(i), QStringLiteral("http://h/%1").arg(i), QString()));
    }
    const QByteArray text = fileText(recordPath);
    QVERIFY2(text.count('\n') <= FinishedRecord::MaxEntries + 10, QByteArray::number(text.count('\n')));
    const FinishedRecord next(recordPath);
    // Each line left in the file has to load as one entry, so trimming may leave no broken or
    // repeated lines.
    QCOMPARE(next.size(), text.count('\n'));
    // The newest stay, the oldest went.
    QVERIFY(text.contains(QString(dir + QStringLiteral("/t%1\"").arg(total - 1)).toUtf8()));
    // Targets are found here as plain text in the record, unlike addresses. The closing quote ends
    // the match at the full number.
    QVERIFY(!text.contains(QString(dir + QStringLiteral("/t0\"")).toUtf8()));
}

// The moc output is included after this because the Q_OBJECT class is declared in a source file
// and not in a header.
ORVANE_TEST_MAIN(FinishedRecordTest)
#include "tst_finishedrecord.moc"
