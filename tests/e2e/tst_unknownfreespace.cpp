// Where the system will not tell how much room a folder has (a sandbox that
// filters the file-system statistics calls), free space is unknown, and
// unknown is not "none": downloads and installs go ahead, say so in the log,
// and the install-folder dialog says "Free space unknown" without a warning.
#include "nostatfs.h"
#include "orvanegetrunner.h"
#include "testfiles.h"
#include "testprofile.h"
#include "testserver.h"

#include "base/fileutils.h"
#include "games/gameinfo.h"
#include "install/zipextractor.h"
#include "platform/freespace.h"
#include "ui/installpathdialog.h"
#include "ui/palette.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

class UnknownFreeSpaceTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void orvaneGetDownloads();
    void archiveInstalls();
    void dialogSaysUnknown();

private:
    TestServer m_server;
};

void UnknownFreeSpaceTest::initTestCase()
{
    QVERIFY2(!OrvaneGetRunner::binary().isEmpty(), "orvane-get was not built next to the tests");
    QVERIFY(m_server.start());
    const QString home = TestProfile::root();
    QVERIFY(FreeSpace::at(home).isKnown());
    if (!denyFileSystemStatistics())
        QSKIP("no system-call filter on this system");
    QVERIFY(!FreeSpace::at(home).isKnown());
    QCOMPARE(availableDiskSpace(home), qint64(-1));
}

void UnknownFreeSpaceTest::orvaneGetDownloads()
{
    // Large enough for several ranges, so the preallocating path is taken.
    const qint64 size = (6 << 20) + 17;
    m_server.setRoute(QStringLiteral("/unknown.bin"), TestServer::Route::generated(size));
    const QString dir = TestProfile::freshDir(QStringLiteral("get"));
    // The child inherits the filter.
    const OrvaneGetRunner::Result r = OrvaneGetRunner::run(
        {QStringLiteral("--verbose"), QStringLiteral("-n"), QStringLiteral("4"), QStringLiteral("-o"), dir,
         m_server.url(QStringLiteral("/unknown.bin")).toString()});
    QVERIFY2(r.exitCode == 0, qPrintable(r.all()));
    qint64 bad = -1;
    QVERIFY2(TestServer::verifyGeneratedFile(dir + QStringLiteral("/unknown.bin"), size, &bad),
             qPrintable(QStringLiteral("first bad byte at %1").arg(bad)));
    QVERIFY2(r.err.contains("is unknown; the space check is skipped"), r.err.constData());
}

void UnknownFreeSpaceTest::archiveInstalls()
{
    QString error;
    const QString work = TestProfile::freshDir(QStringLiteral("zip"));
    const QByteArray zip = TestFiles::makeZip(work, {{QStringLiteral("game/data.bin"), QByteArray(300000, 'g')},
                                                     {QStringLiteral("game/run.sh"), QByteArray("#!/bin/sh\n")}});
    QVERIFY(!zip.isEmpty());
    const QString archive = work + QStringLiteral("/game.zip");
    QVERIFY(TestFiles::writeFile(archive, zip));
    const QString dest = work + QStringLiteral("/installed");
    ZipExtractor extractor;
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("is unknown; the space check is skipped")));
    QVERIFY2(extractor.extract(archive, dest, &error), qPrintable(error));
    QCOMPARE(TestFiles::readFile(dest + QStringLiteral("/game/data.bin")), QByteArray(300000, 'g'));
}

void UnknownFreeSpaceTest::dialogSaysUnknown()
{
    GameInfo game;
    game.name = QStringLiteral("Large");
    game.fileSize = qint64(1) << 50;
    InstallPathDialog dialog(&game);
    auto *path = dialog.findChild<QLineEdit *>(QStringLiteral("installPathEdit"));
    auto *space = dialog.findChild<QLabel *>(QStringLiteral("installFreeSpace"));
    QVERIFY(path && space);
    path->setText(TestProfile::root() + QStringLiteral("/Games/Large"));
    QCOMPARE(space->text(), QStringLiteral("Free space unknown"));
    // Grey as any neutral note, never the red of too little.
    QVERIFY2(space->styleSheet().contains(Palette::Muted), qPrintable(space->styleSheet()));
    QVERIFY(!space->text().contains(QLatin1String("-1")));
    bool startEnabled = false;
    for (QPushButton *b : dialog.findChildren<QPushButton *>()) {
        if (b->objectName() == QLatin1String("primaryButton"))
            startEnabled = b->isEnabled();
    }
    QVERIFY(startEnabled);

    // For a person to look at, beside the other screenshots.
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QString shots = QDir(qEnvironmentVariable("ORVANE_BINARY_DIR")).filePath(QStringLiteral("screenshots"));
    QDir().mkpath(shots);
    dialog.grab().save(shots + QStringLiteral("/install-folder-free-space-unknown.png"));
}

ORVANE_TEST_MAIN_WITH(QApplication, UnknownFreeSpaceTest)
#include "tst_unknownfreespace.moc"
