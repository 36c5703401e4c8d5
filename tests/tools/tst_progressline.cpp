// The progress line of orvane-get: what a person reads while a file arrives,
// and how often a log gets a plain line.
#include "orvane-get/progressline.h"
#include "testprofile.h"

#include <QTest>

class ProgressLineTest : public QObject
{
    Q_OBJECT
private slots:
    void text_data();
    void text();
    void timeLeft_data();
    void timeLeft();
    void plainLinesOncePerTenth_data();
    void plainLinesOncePerTenth();
};

void ProgressLineTest::text_data()
{
    QTest::addColumn<qint64>("done");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<qint64>("speed");
    QTest::addColumn<QString>("expected");

    const qint64 MiB = 1 << 20;
    QTest::newRow("half, 1 MiB/s") << 5 * MiB << 10 * MiB << MiB << "50.0%  5.0 MiB / 10.0 MiB  1.0 MiB/s  0:05 left";
    // A part of a second still to go is a second, not "0:00" before the end.
    QTest::newRow("last bytes") << 10 * MiB - 1 << 10 * MiB << MiB << "99.9%  10.0 MiB / 10.0 MiB  1.0 MiB/s  0:01 left";
    QTest::newRow("no speed yet") << qint64(0) << 10 * MiB << qint64(0) << "0.0%  0 B / 10.0 MiB  0 B/s  --:-- left";
    QTest::newRow("done") << 10 * MiB << 10 * MiB << MiB << "100.0%  10.0 MiB / 10.0 MiB  1.0 MiB/s  0:00 left";
    // A count that runs past the size (a server that sent more) never shows
    // more than 100% or a negative time.
    QTest::newRow("past the end") << 11 * MiB << 10 * MiB << MiB << "100.0%  10.0 MiB / 10.0 MiB  1.0 MiB/s  0:00 left";
    QTest::newRow("unknown size") << 3 * MiB << qint64(0) << 2 * MiB << "3.0 MiB  2.0 MiB/s";
}

void ProgressLineTest::text()
{
    QFETCH(qint64, done);
    QFETCH(qint64, total);
    QFETCH(qint64, speed);
    QFETCH(QString, expected);
    QCOMPARE(ProgressLine::text(done, total, speed), expected);
}

void ProgressLineTest::timeLeft_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("expected");
    QTest::newRow("unknown") << qint64(-1) << "--:--";
    QTest::newRow("seconds") << qint64(7) << "0:07";
    QTest::newRow("minutes") << qint64(12 * 60 + 30) << "12:30";
    QTest::newRow("hours") << qint64(3600 + 2 * 60 + 3) << "1:02:03";
    QTest::newRow("last shown") << qint64(100 * 3600 - 1) << "99:59:59";
    QTest::newRow("too long") << qint64(100 * 3600) << ">99h";
}

void ProgressLineTest::timeLeft()
{
    QFETCH(qint64, seconds);
    QFETCH(QString, expected);
    QCOMPARE(ProgressLine::timeLeft(seconds), expected);
}

void ProgressLineTest::plainLinesOncePerTenth_data()
{
    // Each row: a sequence of byte counts of a 1000-byte file, and for each
    // whether a plain line is due.
    QTest::addColumn<QList<qint64>>("counts");
    QTest::addColumn<QList<bool>>("due");

    QTest::newRow("steady") << QList<qint64>{50, 100, 150, 200, 1000} << QList<bool>{false, true, false, true, true};
    QTest::newRow("jump over tenths gives one line") << QList<qint64>{350, 360, 990} << QList<bool>{true, false, true};
    QTest::newRow("same count twice") << QList<qint64>{500, 500} << QList<bool>{true, false};
    QTest::newRow("nothing yet") << QList<qint64>{0, 0} << QList<bool>{false, false};
    // A resumed download starts far in; a count that falls back (a range
    // fetched again) does not repeat a line.
    QTest::newRow("resume and fall back") << QList<qint64>{700, 650, 720, 800} << QList<bool>{true, false, false, true};
    QTest::newRow("end once") << QList<qint64>{1000, 1000, 1200} << QList<bool>{true, false, false};
}

void ProgressLineTest::plainLinesOncePerTenth()
{
    QFETCH(QList<qint64>, counts);
    QFETCH(QList<bool>, due);
    ProgressLine line;
    for (int i = 0; i < counts.size(); ++i)
        QVERIFY2(line.plainLineDue(counts.at(i), 1000) == due.at(i), qPrintable(QStringLiteral("at step %1").arg(i)));
    // Without a known size there is no tenth to pass.
    ProgressLine unknown;
    QVERIFY(!unknown.plainLineDue(500, 0));
}

ORVANE_TEST_MAIN(ProgressLineTest)
#include "tst_progressline.moc"
