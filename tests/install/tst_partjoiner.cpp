/*
 * Checks how the parts of a split archive are joined into one file: what may stand at the output
 * name, and what may serve as a part. Qt Test runs each test slot once per row of its _data twin.
 * A row gets a fresh folder with its own parts, puts its obstacle in place if it has one, calls
 * the join, and then compares the exact error text and what is left on disk.
 */
#include "archivefixtures.h"
#include "testprofile.h"

#include "install/partjoiner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

using namespace ArchiveFixtures;

class PartJoinerTest : public QObject
{
    Q_OBJECT

private slots:
    void joinedNameIsOnlyCreated_data();
    void joinedNameIsOnlyCreated();
    void partsMustBeRegularFiles_data();
    void partsMustBeRegularFiles();
};

void PartJoinerTest::joinedNameIsOnlyCreated_data()
{
    QTest::addColumn<QString>("atName");

    QTest::newRow("nothing there") << "";
    QTest::newRow("a user's file") << "file";
    QTest::newRow("a link to a victim") << "link";
    QTest::newRow("a dangling link") << "dangling";
}

// The join writes only into a file it created itself: whatever is at the
// name stays as it was, and a link is never written through.
void PartJoinerTest::joinedNameIsOnlyCreated()
{
    QFETCH(QString, atName);

    const QString dir = TestProfile::freshDir(QStringLiteral("join/") + QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_')));
    const QStringList parts{dir + "/game.part1", dir + "/game.part2"};
    QVERIFY(writeFile(parts.at(0), "first half, "));
    QVERIFY(writeFile(parts.at(1), "second half"));
    const QString joined = dir + "/game.zip.merged";
    const QString victim = dir + "/victim.txt";
    QVERIFY(writeFile(victim, "the victim's own"));
    // A plain file, a link to an existing file and a link to nothing all have to count as a taken
    // name.
    if (atName == QLatin1String("file"))
        QVERIFY(writeFile(joined, "the user's own"));
    else if (atName == QLatin1String("link"))
        QVERIFY(QFile::link(victim, joined));
    else if (atName == QLatin1String("dangling"))
        QVERIFY(QFile::link(dir + "/not-there.txt", joined));

    QString error;
    const bool ok = PartJoiner::join(parts, joined, {}, &error);
    // Checked for each row before the outcome is looked at: a link's existing target is not
    // overwritten, and a missing one is not created through the link.
    QCOMPARE(readFile(victim), QByteArray("the victim's own"));
    QVERIFY(!QFileInfo::exists(dir + "/not-there.txt"));
    if (atName.isEmpty()) {
        QVERIFY2(ok, qPrintable(error));
        QCOMPARE(readFile(joined), QByteArray("first half, second half"));
        return;
    }
    QVERIFY(!ok);
    QCOMPARE(error, QStringLiteral("Cannot create merged file"));
    if (atName == QLatin1String("file"))
        QCOMPARE(readFile(joined), QByteArray("the user's own"));
    else
        QVERIFY(QFileInfo(joined).isSymLink());

    // The free name to join into passes over all of them.
    const QString free = PartJoiner::freeJoinedName(dir + "/game.zip");
    // game.zip gives game.zip.merged, which is taken here, so .1 is added. The dangling link is
    // the hard case, since QFileInfo::exists() reports false for a link whose target is missing.
    QCOMPARE(free, joined + ".1");
    // The same parts are used again, so this also shows that the refused join left them readable.
    QVERIFY2(PartJoiner::join(parts, free, {}, &error), qPrintable(error));
}

void PartJoinerTest::partsMustBeRegularFiles_data()
{
    QTest::addColumn<QString>("second");
    QTest::addColumn<QString>("expected");

    // The first part is a good file in each row. Messages count parts from 1, so the bad one at
    // index 1 is called part 2, and %1 becomes its path.
    QTest::newRow("FIFO") << "fifo" << "Part 2 is not a regular file: %1";
    QTest::newRow("folder") << "folder" << "Part 2 is not a regular file: %1";
    QTest::newRow("missing") << "missing" << "Cannot open part 2: %1";
}

// A FIFO among the parts would block the read for good: it fails at once,
// before the joined file is made.
void PartJoinerTest::partsMustBeRegularFiles()
{
    QFETCH(QString, second);
    QFETCH(QString, expected);

    const QString dir = TestProfile::freshDir(QStringLiteral("parts/") + second);
    const QStringList parts{dir + "/game.part1", dir + "/game.part2"};
    QVERIFY(writeFile(parts.at(0), "first"));
    if (second == QLatin1String("fifo"))
        QVERIFY(run(QStringLiteral("mkfifo"), {parts.at(1)}));
    else if (second == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(parts.at(1)));
    const QString joined = dir + "/game.zip.merged";

    QString error;
    QVERIFY(!PartJoiner::join(parts, joined, {}, &error));
    QCOMPARE(error, expected.arg(parts.at(1)));
    QVERIFY(!QFileInfo::exists(joined));
}

ORVANE_TEST_MAIN(PartJoinerTest)
#include "tst_partjoiner.moc"
