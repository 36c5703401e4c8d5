/*
 * Checks, row by row, which relative paths hold a part that Windows does not take as a file name.
 * The test passes strings and compares a bool, so it needs no GUI application.
 */
#include "install/pathguard.h"

#include <QTest>

class PathGuardTest : public QObject
{
    Q_OBJECT

private slots:
    void windowsForbiddenParts_data();
    void windowsForbiddenParts();
};

void PathGuardTest::windowsForbiddenParts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("forbidden");
    QTest::newRow("plain file") << "game/bin/game.exe" << false;
    QTest::newRow("dots inside") << "game/v1..2/data.pak" << false;
    // Device names are refused at any level, in upper or lower case and with an extension: CON as
    // a folder, aux.txt as a file, nul between backslashes.
    QTest::newRow("device folder") << "game/CON/data.pak" << true;
    QTest::newRow("device file with extension") << "game/aux.txt" << true;
    QTest::newRow("backslash separated") << "game\\nul\\x" << true;
    QTest::newRow("trailing dot") << "game/readme." << true;
    QTest::newRow("trailing space in a folder") << "game /x" << true;
    QTest::newRow("stream colon") << "game/data:stream" << true;
    QTest::newRow("question mark") << "what?.txt" << true;
    QTest::newRow("pipe") << "a|b" << true;
    QTest::newRow("control character") << QStringLiteral("a\x01.txt") << true;
    // "." and ".." end in a dot, yet must not fall under the rule that refuses "readme.".
    QTest::newRow("dot folders are the path's own") << "./game/../game/x.dat" << false;
    QTest::newRow("trailing slash of a folder") << "game/data/" << false;
}

void PathGuardTest::windowsForbiddenParts()
{
    QFETCH(QString, name);
    QFETCH(bool, forbidden);
    QCOMPARE(PathGuard::hasWindowsForbiddenPart(name), forbidden);
}

QTEST_GUILESS_MAIN(PathGuardTest)
#include "tst_pathguard.moc"
