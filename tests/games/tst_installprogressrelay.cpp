/*
 * Checks that InstallProgressRelay thins out bursts of install reports: the first goes out at
 * once, later ones are held back, and only the latest held value per game follows. Some tests
 * attach the relay to an InstallManager and emit the manager's signals, others call onProgress
 * directly. A QSignalSpy on the relay records what gets through. Held values need a running event
 * loop, which QTRY_COMPARE and qWait provide.
 */
#include "games/installprogressrelay.h"
#include "install/installmanager.h"
#include "testprofile.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// Picks one game's values out of the mixed calls, in the order they arrived. Argument 0 of the
// signal is the game's id and argument 1 the percentage.
QList<int> percents(const QSignalSpy &spy, const QString &gameId)
{
    QList<int> values;
    for (const QList<QVariant> &call : spy) {
        if (call.at(0).toString() == gameId)
            values << call.at(1).toInt();
    }
    return values;
}

} // namespace

class InstallProgressRelayTest : public QObject
{
    Q_OBJECT

private slots:
    void burstBecomesFirstAndLatest()
    {
        InstallManager manager;
        InstallProgressRelay relay;
        relay.attach(&manager);
        // The spies must be in place before the first emit, because that report is passed on
        // during the emit itself.
        QSignalSpy progress(&relay, &InstallProgressRelay::installProgress);
        QSignalSpy detail(&relay, &InstallProgressRelay::installDetailProgress);

        // Two reports per archive entry, as the extractor sends them.
        for (int i = 0; i <= 1000; ++i) {
            // Integer division makes each percentage from 0 to 99 come ten times and 100 once, at
            // i = 1000.
            emit manager.installProgress(QStringLiteral("a"), i / 10);
            emit manager.installDetailProgress(QStringLiteral("a"), QStringLiteral("file %1").arg(i));
        }
        // The first report of a quiet spell goes out at once.
        QCOMPARE(percents(progress, QStringLiteral("a")), QList<int>{0});
        // The first detail text came right after the first percentage and was already held back,
        // so both signals share one quiet spell.
        QCOMPARE(detail.count(), 0);

        QTRY_COMPARE(percents(progress, QStringLiteral("a")), (QList<int>{0, 100}));
        QCOMPARE(detail.last().at(1).toString(), QStringLiteral("file 1000"));
        QVERIFY(detail.count() <= 2);
        // Waits on after the last value to show that it is not sent a second time.
        QTest::qWait(120);
        QCOMPARE(progress.count(), 2);
    }

    void gamesKeepTheirOwnLatestValues()
    {
        InstallProgressRelay relay;
        QSignalSpy progress(&relay, &InstallProgressRelay::installProgress);
        relay.onProgress(QStringLiteral("a"), 1);
        relay.onProgress(QStringLiteral("b"), 7);
        relay.onProgress(QStringLiteral("a"), 2);
        relay.onProgress(QStringLiteral("b"), 8);
        relay.onProgress(QStringLiteral("a"), 3);
        // The first value of b, 7, is not sent at once because a's 1 has just ended the quiet
        // spell for both games. It is replaced by 8 before anything held goes out.
        QTRY_COMPARE(percents(progress, QStringLiteral("b")), QList<int>{8});
        QCOMPARE(percents(progress, QStringLiteral("a")), (QList<int>{1, 3}));
    }

    void quietSpellPassesTheNextReportAtOnce()
    {
        InstallProgressRelay relay;
        relay.setInterval(30);
        QSignalSpy progress(&relay, &InstallProgressRelay::installProgress);
        relay.onProgress(QStringLiteral("a"), 10);
        QCOMPARE(progress.count(), 1);
        // Twice the interval of 30 ms, so the spell is over when the next report comes.
        QTest::qWait(60);
        relay.onProgress(QStringLiteral("a"), 20);
        // No waiting here: 20 must have been sent within the call to onProgress.
        QCOMPARE(percents(progress, QStringLiteral("a")), (QList<int>{10, 20}));
    }

    void nothingHeldBackArrivesAfterTheEnd_data()
    {
        QTest::addColumn<QString>("end");
        QTest::newRow("completed") << "completed";
        QTest::newRow("failed") << "failed";
        QTest::newRow("started again") << "started";
    }

    void nothingHeldBackArrivesAfterTheEnd()
    {
        QFETCH(QString, end);
        InstallManager manager;
        InstallProgressRelay relay;
        relay.attach(&manager);
        QSignalSpy progress(&relay, &InstallProgressRelay::installProgress);
        QSignalSpy detail(&relay, &InstallProgressRelay::installDetailProgress);

        emit manager.installProgress(QStringLiteral("a"), 10);
        // 10 went out at once, so 90 and the detail text below are being held when the install
        // ends.
        emit manager.installProgress(QStringLiteral("a"), 90);
        emit manager.installDetailProgress(QStringLiteral("a"), QStringLiteral("last file"));
        // Another game's values are not the ending game's to drop.
        emit manager.installProgress(QStringLiteral("b"), 40);
        // Both endings use installFinished and differ only in the fields set: a folder and launch
        // path for success, an error text for failure.
        InstallResult result;
        result.gameId = QStringLiteral("a");
        if (end == QLatin1String("completed")) {
            result.folder = QStringLiteral("/games/a");
            result.launchPath = QStringLiteral("/games/a/run");
            emit manager.installFinished(result);
        } else if (end == QLatin1String("failed")) {
            result.error = QStringLiteral("disk full");
            emit manager.installFinished(result);
        } else {
            emit manager.installStarted(QStringLiteral("a"));
        }

        // Once b's held 40 has come out, the missing 90 of a was dropped and is not merely late.
        QTRY_COMPARE(percents(progress, QStringLiteral("b")), QList<int>{40});
        QTest::qWait(80);
        QCOMPARE(percents(progress, QStringLiteral("a")), QList<int>{10});
        QCOMPARE(detail.count(), 0);
    }
};

ORVANE_TEST_MAIN(InstallProgressRelayTest)
#include "tst_installprogressrelay.moc"
