#include "testprofile.h"

#include "app/config.h"
#include "app/fileutils.h"
#include "app/textutils.h"
#include "games/gameinfo.h"
#include "ui/installpathdialog.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

namespace {

const QString kRed = QStringLiteral("color: #e74c3c; font-size: 12px;");
const QString kGreen = QStringLiteral("color: #00ff88; font-size: 12px;");
const QString kGrey = QStringLiteral("color: #808890; font-size: 12px;");

} // namespace

// Friend of InstallPathDialog.
class InstallPathDialogTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void constructionWithGame();
    void constructionWithoutGame();
    void defaultFolderStaysInDownloads_data();
    void defaultFolderStaysInDownloads();
    void spaceLine_data();
    void spaceLine();
    void emptyPathDisablesStart_data();
    void emptyPathDisablesStart();
    void blankPathKeepsDialogOpen();
    void acceptCreatesMissingDirectories();
    void enterInTheFieldStartsTheInstall();
    void uncreatableDirectoryIsReported();
    void closingRejects_data();
    void closingRejects();

private:
    QString downloads;
};

void InstallPathDialogTest::initTestCase()
{
    downloads = TestProfile::freshDir(QStringLiteral("downloads"));
    Config::instance()->setDownloadPath(downloads);
}

void InstallPathDialogTest::constructionWithGame()
{
    GameInfo game;
    game.name = QStringLiteral("Star Harbour");
    game.fileSize = 3LL * 1024 * 1024 * 1024;
    InstallPathDialog dialog(&game);

    QCOMPARE(dialog.objectName(), QStringLiteral("installPathDialog"));
    QCOMPARE(dialog.titleLabel->text(), QStringLiteral("选择安装目录"));
    // Fixed: 560 wide, 340 high or what the content needs when that is more.
    QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
    QCOMPARE(dialog.width(), 560);
    QVERIFY(dialog.height() >= 340);
    QVERIFY(dialog.height() >= dialog.layout()->minimumSize().height());
    QCOMPARE(dialog.defaultPath, QDir(downloads).filePath(game.name));
    QCOMPARE(dialog.pathEdit->text(), dialog.defaultPath);
    QCOMPARE(dialog.pathEdit->placeholderText(), QStringLiteral("输入或选择安装目录..."));
    QCOMPARE(dialog.gameNameLabel->text(), game.name);
    QCOMPARE(dialog.gameNameLabel->objectName(), QStringLiteral("dialogTitle"));
    QCOMPARE(dialog.requiredLabel->text(), QStringLiteral("所需空间: ") + formatSize(game.fileSize));
    QCOMPARE(dialog.hintLabel->text(), QStringLiteral("目录不存在时将自动创建"));
    QCOMPARE(dialog.browseButton->text(), QStringLiteral("浏览..."));
    QCOMPARE(dialog.browseButton->size(), QSize(80, 34));
    QCOMPARE(dialog.startButton->text(), QStringLiteral("开始安装"));
    QCOMPARE(dialog.startButton->objectName(), QStringLiteral("primaryButton"));
    QCOMPARE(dialog.startButton->size(), QSize(120, 36));
    QCOMPARE(dialog.cancelButton->text(), QStringLiteral("取消"));
    QCOMPARE(dialog.cancelButton->size(), QSize(100, 36));
    QVERIFY(dialog.startButton->isEnabled());
    // The folder does not exist yet; its volume still answers.
    QVERIFY(!QDir(dialog.defaultPath).exists());
    QVERIFY(dialog.spaceLabel->text().startsWith(QStringLiteral("可用空间: ")));
}

void InstallPathDialogTest::constructionWithoutGame()
{
    InstallPathDialog dialog(nullptr);
    QCOMPARE(dialog.gameNameLabel->text(), QString());
    QCOMPARE(dialog.requiredLabel->text(), QString());
    QCOMPARE(QDir(dialog.pathEdit->text()), QDir(downloads));
    QCOMPARE(dialog.spaceLabel->styleSheet(), kGrey);
    QVERIFY(dialog.startButton->isEnabled());
}

void InstallPathDialogTest::defaultFolderStaysInDownloads_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("folder");
    QTest::newRow("plain") << QStringLiteral("Star Harbour") << QStringLiteral("Star Harbour");
    QTest::newRow("chinese") << QStringLiteral("星港") << QStringLiteral("星港");
    QTest::newRow("parent steps") << QStringLiteral("../../evil") << QStringLiteral(".._.._evil");
    QTest::newRow("absolute") << QStringLiteral("/etc") << QStringLiteral("_etc");
    QTest::newRow("backslash") << QStringLiteral("a\\b") << QStringLiteral("a_b");
    QTest::newRow("dot dot") << QStringLiteral("..") << QStringLiteral("_");
    QTest::newRow("control character") << QStringLiteral("a\nb") << QStringLiteral("a_b");
}

void InstallPathDialogTest::defaultFolderStaysInDownloads()
{
    QFETCH(QString, name);
    QFETCH(QString, folder);
    GameInfo game;
    game.name = name;
    InstallPathDialog dialog(&game);
    QCOMPARE(dialog.pathEdit->text(), QDir(downloads).filePath(folder));
    QCOMPARE(QFileInfo(dialog.installPath()).absolutePath(), QDir(downloads).absolutePath());
    // The name itself is shown as it is, and never as markup.
    QCOMPARE(dialog.gameNameLabel->text(), name);
    QCOMPARE(dialog.gameNameLabel->textFormat(), Qt::PlainText);
}

void InstallPathDialogTest::spaceLine_data()
{
    QTest::addColumn<bool>("withGame");
    QTest::addColumn<QString>("size");
    QTest::addColumn<QString>("style");
    QTest::addColumn<bool>("insufficient");

    QTest::newRow("game larger than the free space") << true << "larger" << kRed << true;
    QTest::newRow("game that fits") << true << "fits" << kGreen << false;
    QTest::newRow("game of unknown size") << true << "unknown" << kGrey << false;
    QTest::newRow("no game") << false << "unknown" << kGrey << false;
}

void InstallPathDialogTest::spaceLine()
{
    QFETCH(bool, withGame);
    QFETCH(QString, size);
    QFETCH(QString, style);
    QFETCH(bool, insufficient);

    const QString target = QDir(downloads).filePath(QStringLiteral("not/there/yet"));
    const qint64 avail = availableDiskSpace(downloads);
    QVERIFY(avail >= 0);
    GameInfo game;
    game.name = QStringLiteral("Sized");
    if (size == QLatin1String("larger"))
        game.fileSize = avail * 2 + 1024LL * 1024 * 1024;
    else if (size == QLatin1String("fits"))
        game.fileSize = 1;

    InstallPathDialog dialog(withGame ? &game : nullptr);
    dialog.pathEdit->setText(target);

    QCOMPARE(dialog.spaceLabel->styleSheet(), style);
    const QString text = dialog.spaceLabel->text();
    QVERIFY2(text.startsWith(QStringLiteral("可用空间: ")), qPrintable(text));
    QCOMPARE(text.endsWith(QStringLiteral(" (不足!)")), insufficient);
    // Too little space only warns.
    QVERIFY(dialog.startButton->isEnabled());
}

void InstallPathDialogTest::emptyPathDisablesStart_data()
{
    QTest::addColumn<QString>("cleared");
    QTest::newRow("empty") << QString();
    QTest::newRow("only spaces") << QStringLiteral("   ");
}

void InstallPathDialogTest::emptyPathDisablesStart()
{
    QFETCH(QString, cleared);
    GameInfo game;
    game.name = QStringLiteral("Cleared");
    game.fileSize = 1;
    InstallPathDialog dialog(&game);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QVERIFY(!dialog.spaceLabel->text().isEmpty());

    dialog.pathEdit->selectAll();
    QTest::keyClick(dialog.pathEdit, Qt::Key_Delete);
    QTest::keyClicks(dialog.pathEdit, cleared);
    QVERIFY(!dialog.startButton->isEnabled());
    QCOMPARE(dialog.spaceLabel->text(), QString());

    QTest::keyClicks(dialog.pathEdit, downloads);
    QVERIFY(dialog.startButton->isEnabled());
    QVERIFY(!dialog.spaceLabel->text().isEmpty());
}

void InstallPathDialogTest::blankPathKeepsDialogOpen()
{
    InstallPathDialog dialog(nullptr);
    dialog.open();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.pathEdit->setText(QStringLiteral("   "));
    dialog.cancelButton->setFocus();
    QSignalSpy accepted(&dialog, &QDialog::accepted);

    dialog.onAcceptClicked();

    QCOMPARE(accepted.count(), 0);
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.focusWidget(), dialog.pathEdit);
}

void InstallPathDialogTest::acceptCreatesMissingDirectories()
{
    const QString root = TestProfile::freshDir(QStringLiteral("install-root"));
    const QString target = QDir(root).filePath(QStringLiteral("Games/Star Harbour/bin"));
    InstallPathDialog dialog(nullptr);
    dialog.pathEdit->setText(QStringLiteral("  ") + target + QStringLiteral("  "));
    dialog.open();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    QTest::mouseClick(dialog.startButton, Qt::LeftButton);

    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(QFileInfo(target).isDir());
    QCOMPARE(dialog.installPath(), QDir(target).absolutePath());
}

void InstallPathDialogTest::enterInTheFieldStartsTheInstall()
{
    const QString target = QDir(TestProfile::freshDir(QStringLiteral("enter"))).filePath(QStringLiteral("Game"));
    InstallPathDialog dialog(nullptr);
    dialog.pathEdit->setText(target);
    dialog.open();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Sent to the dialog as the field would pass it on: a line edit hands
    // an unused Enter to its dialog, which presses the default button.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(&dialog, &enter);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(QFileInfo(target).isDir());
}

void InstallPathDialogTest::uncreatableDirectoryIsReported()
{
    // A regular file where a parent folder would have to go.
    const QString root = TestProfile::freshDir(QStringLiteral("blocked"));
    QFile blocker(QDir(root).filePath(QStringLiteral("file")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString target = blocker.fileName() + QStringLiteral("/sub");

    InstallPathDialog dialog(nullptr);
    dialog.pathEdit->setText(target);
    dialog.open();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    QString title;
    QString text;
    QTimer closer;
    closer.setInterval(20);
    connect(&closer, &QTimer::timeout, this, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            title = box->windowTitle();
            text = box->text();
            closer.stop();
            box->accept();
        }
    });
    closer.start();
    QTest::mouseClick(dialog.startButton, Qt::LeftButton);
    closer.stop();

    QCOMPARE(title, QStringLiteral("错误"));
    QCOMPARE(text, QStringLiteral("无法创建目录:\n") + target);
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.result(), 0);
}

void InstallPathDialogTest::closingRejects_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("cancel") << "cancel";
    QTest::newRow("title-bar close") << "close";
    QTest::newRow("escape") << "escape";
}

void InstallPathDialogTest::closingRejects()
{
    QFETCH(QString, how);
    const QString target = QDir(TestProfile::freshDir(QStringLiteral("rejected"))).filePath(QStringLiteral("new"));
    InstallPathDialog dialog(nullptr);
    dialog.pathEdit->setText(target);
    dialog.open();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    if (how == QLatin1String("cancel"))
        QTest::mouseClick(dialog.cancelButton, Qt::LeftButton);
    else if (how == QLatin1String("close"))
        QTest::mouseClick(dialog.closeButton, Qt::LeftButton);
    else
        QTest::keyClick(dialog.pathEdit, Qt::Key_Escape);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(!dialog.isVisible());
    // Nothing is created unless the user starts.
    QVERIFY(!QFileInfo::exists(target));
}

ORVANE_TEST_MAIN_WITH(QApplication, InstallPathDialogTest)
#include "tst_installpathdialog.moc"
