/*
 * Checks that a request to open a folder or file either succeeds or leaves a message under the
 * window it came from. The failing cases depend on PATH being emptied once before the tests run,
 * so that no launcher is found. The succeeding case puts a URL handler in front of the launcher,
 * which stores the URL in a list on the test object. The cleanup after a test takes the handler
 * away and empties that list, so the cases may run in whatever order.
 */
#include "testprofile.h"

#include "ui/desktopopener.h"
#include "ui/messagedialog.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QUrl>
#include <QtTest>

// Opening a folder or file either reaches the desktop or says why, beside
// the window, with the path to go on with.
class DesktopOpenerTest : public QObject
{
    Q_OBJECT

public slots:
    // Qt calls this by the name given to setUrlHandler(), so it must stay a slot under that name.
    void take(const QUrl &url) { taken.append(url); }

private slots:
    void initTestCase()
    {
        // No launcher to find: xdg-open and the desktops' own tools are not
        // on an empty PATH, which is how a system without a file manager
        // looks to Qt.
        qputenv("PATH", QFile::encodeName(TestProfile::freshDir(QStringLiteral("empty-path"))));
    }

    void cleanup()
    {
        // A handler left behind would accept the next test's URL, and the failure cases would then
        // succeed.
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        taken.clear();
    }

    void saysWhyWhenNothingOpens_data()
    {
        QTest::addColumn<bool>("folder");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QString>("text");
        QTest::newRow("folder, no file manager") << true << true << "No file manager was found to open the folder. It is:\n%1";
        QTest::newRow("folder gone") << true << false << "The folder does not exist any more:\n%1";
        QTest::newRow("file, no program") << false << true << "No program was found to open this file. It is:\n%1";
        QTest::newRow("file gone") << false << false << "The file does not exist any more:\n%1";
    }

    void saysWhyWhenNothingOpens()
    {
        QFETCH(bool, folder);
        QFETCH(bool, exists);
        QFETCH(QString, text);
        const QString dir = TestProfile::freshDir(QStringLiteral("open-%1").arg(QTest::currentDataTag()));
        // "-gone" is added to a name that was just made fresh, so "file gone" asks for
        // ".../notes.pdf-gone", which nothing created.
        QString path = folder ? dir : dir + QStringLiteral("/notes.pdf");
        if (!exists)
            path += QStringLiteral("-gone");
        else if (!folder) {
            // The file is empty and closes at the end of this block, before the opener is asked
            // for it.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QWidget window;
        const bool opened = folder ? DesktopOpener::openFolder(&window, path) : DesktopOpener::openFile(&window, path);
        QVERIFY(!opened);
        auto *box = window.findChild<MessageDialog *>();
        QVERIFY2(box, "the failure must be said, not only logged");
        QCOMPARE(box->text(), text.arg(QDir::toNativeSeparators(path)));
    }

    void handsTheFolderToTheDesktop()
    {
        // With a handler for "file" Qt does not look for a launcher, so the empty PATH no longer
        // matters here.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "take");
        const QString dir = TestProfile::freshDir(QStringLiteral("handled"));
        QWidget window;
        QVERIFY(DesktopOpener::openFolder(&window, dir));
        QCOMPARE(taken, QList<QUrl>{QUrl::fromLocalFile(dir)});
        QVERIFY(!window.findChild<MessageDialog *>());
    }

private:
    QList<QUrl> taken;
};

ORVANE_TEST_MAIN_WITH(QApplication, DesktopOpenerTest)
#include "tst_desktopopener.moc"
