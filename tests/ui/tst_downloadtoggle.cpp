/*
 * Table-driven check of how an integer download status maps to the state of a toggle button. The
 * data function lists one row per status with the expected result, and Qt Test runs the test
 * function once for each row. That function calls DownloadToggle::forStatus and compares its
 * fields with the row, then checks a rule tying enabled to action.
 */
#include "download/downloadtask.h"
#include "testprofile.h"
#include "ui/downloadtoggle.h"

#include <QtTest>

// Qt Test stores column values by meta-type, so both enums must be declared before addColumn and
// QFETCH use them.
Q_DECLARE_METATYPE(DownloadToggle::Glyph)
Q_DECLARE_METATYPE(DownloadToggle::Action)

class DownloadToggleTest : public QObject
{
    Q_OBJECT

private slots:
    void forStatus_data();
    void forStatus();
};

void DownloadToggleTest::forStatus_data()
{
    using G = DownloadToggle::Glyph;
    using A = DownloadToggle::Action;
    // Kept as int rather than the enum so rows can also pass values such as 42 and -1. Each row
    // must stream its values in this column order and with matching types.
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("known");
    QTest::addColumn<G>("glyph");
    QTest::addColumn<QString>("toolTip");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<A>("action");

    QTest::newRow("queued") << int(DownloadTask::Queued) << true << G::Play << "Resume" << true << A::Resume;
    QTest::newRow("paused") << int(DownloadTask::Paused) << true << G::Play << "Resume" << true << A::Resume;
    QTest::newRow("connecting") << int(DownloadTask::Connecting) << true << G::Pause << "Pause" << true << A::Pause;
    QTest::newRow("downloading") << int(DownloadTask::Downloading) << true << G::Pause << "Pause" << true
                                 << A::Pause;
    QTest::newRow("completed") << int(DownloadTask::Completed) << true << G::Check << "Completed" << false
                               << A::None;
    // A failed task resumes from what it has rather than starting over.
    QTest::newRow("failed") << int(DownloadTask::Failed) << true << G::Retry << "Retry" << true << A::Resume;
    // Merging keeps whatever tooltip came before.
    QTest::newRow("merging") << int(DownloadTask::Merging) << true << G::None << "" << false << A::None;
    QTest::newRow("installing") << int(DownloadTask::Installing) << true << G::None << "Installing" << false
                                << A::None;
    // Apart from known, these expectations equal the merging row, so only that flag tells an
    // unrecognised status from a recognised one with nothing to show.
    QTest::newRow("unknown") << 42 << false << G::None << "" << false << A::None;
    QTest::newRow("negative") << -1 << false << G::None << "" << false << A::None;
}

void DownloadToggleTest::forStatus()
{
    QFETCH(int, status);
    QFETCH(bool, known);
    QFETCH(DownloadToggle::Glyph, glyph);
    QFETCH(QString, toolTip);
    QFETCH(bool, enabled);
    QFETCH(DownloadToggle::Action, action);

    const DownloadToggle toggle = DownloadToggle::forStatus(status);
    // QCOMPARE returns from the function on a mismatch, so a row reports just its first differing
    // field.
    QCOMPARE(toggle.known, known);
    QCOMPARE(toggle.glyph, glyph);
    QCOMPARE(toggle.toolTip, toolTip);
    QCOMPARE(toggle.enabled, enabled);
    QCOMPARE(toggle.action, action);
    // A button that takes no clicks offers nothing to do.
    if (!toggle.enabled)
        QCOMPARE(toggle.action, DownloadToggle::Action::None);
}

ORVANE_TEST_MAIN(DownloadToggleTest)
#include "tst_downloadtoggle.moc"
