#include "testprofile.h"

#include "data/database.h"
#include "download/downloadqueue.h"
#include "games/gamelibrary.h"
#include "session/session.h"
#include "ui/mainwindow.h"
#include "ui/messagedialog.h"

#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QPointer>
#include <QPushButton>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QtTest>

// A system without Qt's SQLite driver (a plugin that a minimal install can
// lack): the window still comes up, and tells the user in a notice what is
// missing and that nothing is kept, instead of saying it only in the log.
class NoDatabaseDriverTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void windowSaysTheDriverIsMissing();

private:
    QTemporaryDir m_noPlugins;
};

void NoDatabaseDriverTest::initTestCase()
{
    // Plugins are looked up in the library paths when a driver is first
    // asked for; a path with nothing in it is a system without the package.
    QVERIFY(m_noPlugins.isValid());
    QCoreApplication::setLibraryPaths({m_noPlugins.path()});
    QVERIFY(!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE")));
}

void NoDatabaseDriverTest::windowSaysTheDriverIsMissing()
{
    Session session;
    MainWindow window(session);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QPointer<MessageDialog> notice;
    QTRY_VERIFY((notice = window.findChild<MessageDialog *>()) && notice->isVisible());
    const QString text = notice->text();
    QVERIFY2(text.contains(QLatin1String("SQLite database driver is not installed"))
                 && text.contains(QLatin1String("libqt6sql6-sqlite"))
                 && text.contains(QLatin1String("not saved")),
             qPrintable(text));
    QCOMPARE(notice->kind(), MessageDialog::Kind::Warning);
    QCOMPARE(window.findChildren<MessageDialog *>().size(), 1);
    const QString shots = QDir(qEnvironmentVariable("ORVANE_BINARY_DIR")).filePath(QStringLiteral("screenshots"));
    QDir().mkpath(shots);
    QTest::qWait(200);
    QGuiApplication::primaryScreen()->grabWindow(0).save(shots + QStringLiteral("/no-database-driver.png"));

    // Nothing can be stored, but the window works on without it.
    QVERIFY(!Database::instance()->isReady());
    QVERIFY(session.queue());
    QVERIFY(session.library());
    notice->button(QDialogButtonBox::Ok)->click();
    QTRY_VERIFY(!notice || !notice->isVisible());
}

ORVANE_TEST_MAIN_WITH(QApplication, NoDatabaseDriverTest)
#include "tst_nodatabasedriver.moc"
