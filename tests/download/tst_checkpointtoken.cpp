#include "download/checkpointtoken.h"

#include "testprofile.h"

#include <QTest>

#include <atomic>
#include <thread>

// A checkpoint lands only while its stamp is current, and a bump waits for
// a commit already under way: nothing older lands after the bump returns.
class CheckpointTokenTest : public QObject
{
    Q_OBJECT

private slots:
    void staleCheckpointIsNotCommitted()
    {
        CheckpointToken token;
        const qint64 taken = token.value();
        bool committed = false;
        QVERIFY(token.commitIf(taken, [&] { return committed = true; }));
        QVERIFY(committed);
        token.bump();
        committed = false;
        QVERIFY(!token.commitIf(taken, [&] { return committed = true; }));
        QVERIFY(!committed);
        QVERIFY(token.commitIf(token.value(), [] { return true; }));
    }

    void bumpWaitsForACommitUnderWay()
    {
        CheckpointToken token;
        std::atomic<bool> bumped{false};
        std::thread bumper;
        bool bumpedDuringCommit = true;
        QVERIFY(token.commitIf(token.value(), [&] {
            bumper = std::thread([&] {
                token.bump();
                bumped = true;
            });
            // Long enough for an unguarded bump to have happened.
            QTest::qSleep(100);
            bumpedDuringCommit = bumped.load();
            return true;
        }));
        bumper.join();
        QVERIFY(!bumpedDuringCommit);
        QVERIFY(bumped.load());
        QCOMPARE(token.value(), qint64(1));
    }
};

ORVANE_TEST_MAIN(CheckpointTokenTest)
#include "tst_checkpointtoken.moc"
