#include "ui/installpathdialog.h"

#include "base/config.h"
#include "base/fileutils.h"
#include "base/textutils.h"
#include "games/gameinfo.h"
#include "ui/messagedialog.h"
#include "ui/palette.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Made when asked for: a text is translated when it is made.
// The button's width in the design, or more where its text in the language
// in force would not fit (English runs longer than Chinese).
// `padding`: the style sheet's left and right padding with some air.
void fitWidth(QPushButton *button, int width, int padding = 32)
{
    // Measured in bold: the style sheet sets it on the primary button, and
    // its fonts only arrive when the dialog is shown.
    QFont font = button->font();
    font.setBold(true);
    const int needed = QFontMetrics(font).horizontalAdvance(button->text()) + padding;
    button->setFixedWidth(qMax(width, needed));
}

QString titleText()
{
    return InstallPathDialog::tr("Choose the Install Folder");
}

// The game's name comes from the catalogue, which may come from the web: it
// must give exactly one folder inside the download folder, never a path of
// its own ("../..", "a/b") and, on Windows, nothing the file system refuses.
QString folderNameFor(const QString &gameName)
{
    QString name = withPathCharactersReplaced(gameName.trimmed());
    // Empty would be the download folder itself; Windows drops trailing
    // dots, so there ".." comes out empty.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        name = QStringLiteral("_");
    return name;
}

} // namespace

InstallPathDialog::InstallPathDialog(GameInfo *game, QWidget *parent)
    : FramelessDialog(parent)
    , game(game)
{
    defaultPath = QDir(Config::instance()->downloadPath()).filePath(game ? folderNameFor(game->name) : QString());
    setTitle(titleText());
    buildContent();
    // Never shorter than the content, whatever the fonts of this desktop need.
    ensurePolished();
    setFixedSize(560, qMax(340, minimumSizeHint().height()));
}

void InstallPathDialog::buildContent()
{
    setObjectName(QStringLiteral("installPathDialog"));
    setupTitleBar();

    auto *body = new QVBoxLayout;
    body->setContentsMargins(32, 28, 32, 24);
    body->setSpacing(16);

    auto *heading = new QLabel(titleText(), this);
    heading->setObjectName(QStringLiteral("dialogTitle"));
    body->addWidget(heading);

    auto *info = new QVBoxLayout;
    info->setSpacing(6);
    gameNameLabel = new QLabel(game ? game->name : QString(), this);
    gameNameLabel->setTextFormat(Qt::PlainText);
    gameNameLabel->setObjectName(QStringLiteral("dialogTitle"));
    gameNameLabel->setStyleSheet(QStringLiteral("font-size: 18px; color: #ffffff;"));
    requiredLabel = new QLabel(game ? tr("Required space: %1").arg(formatSize(game->fileSize)) : QString(), this);
    requiredLabel->setObjectName(QStringLiteral("installRequiredSpace"));
    requiredLabel->setStyleSheet(QStringLiteral("color: %1; font-size: 13px;").arg(Palette::Muted));
    info->addWidget(gameNameLabel);
    info->addWidget(requiredLabel);
    body->addLayout(info);

    body->addSpacing(4);

    auto *pathRow = new QHBoxLayout;
    pathRow->setSpacing(8);
    pathEdit = new QLineEdit(defaultPath, this);
    pathEdit->setObjectName(QStringLiteral("installPathEdit"));
    pathEdit->setMinimumHeight(34);
    pathEdit->setPlaceholderText(tr("Type or choose the install folder..."));
    browseButton = new QPushButton(tr("Browse..."), this);
    browseButton->setObjectName(QStringLiteral("installBrowseBtn"));
    browseButton->setFixedHeight(34);
    fitWidth(browseButton, 80);
    pathRow->addWidget(pathEdit, 1);
    pathRow->addWidget(browseButton, 0);
    body->addLayout(pathRow);

    hintLabel = new QLabel(tr("A folder that does not exist will be created"), this);
    hintLabel->setObjectName(QStringLiteral("installHint"));
    hintLabel->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(Palette::Muted));
    body->addWidget(hintLabel);

    spaceLabel = new QLabel(this);
    spaceLabel->setObjectName(QStringLiteral("installFreeSpace"));
    spaceLabel->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(Palette::Muted));
    body->addWidget(spaceLabel);

    body->addStretch();

    cancelButton = new QPushButton(tr("Cancel"), this);
    cancelButton->setObjectName(QStringLiteral("installCancelBtn"));
    cancelButton->setFixedHeight(36);
    fitWidth(cancelButton, 100);
    startButton = new QPushButton(tr("Start Install"), this);
    startButton->setFixedHeight(36);
    startButton->setObjectName(QStringLiteral("primaryButton"));
    fitWidth(startButton, 120, 48);
    // Enter in the folder field starts the installation, as in any dialog.
    startButton->setDefault(true);
    cancelButton->setAutoDefault(false);
    browseButton->setAutoDefault(false);
    // The platform's order of Cancel and the action.
    auto *buttons = new QDialogButtonBox(this);
    buttons->addButton(startButton, QDialogButtonBox::AcceptRole);
    buttons->addButton(cancelButton, QDialogButtonBox::RejectRole);
    body->addWidget(buttons);

    connect(browseButton, &QPushButton::clicked, this, &InstallPathDialog::onBrowseClicked);
    connect(pathEdit, &QLineEdit::textChanged, this, &InstallPathDialog::onPathChanged);
    connect(startButton, &QPushButton::clicked, this, &InstallPathDialog::onAcceptClicked);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);

    updateSpaceInfo();
    contentLayout->addLayout(body);
}

QString InstallPathDialog::installPath() const
{
    // Trimmed as in onAcceptClicked, so the folder returned is the one created there. A relative
    // path is resolved against the current working directory.
    return QDir(pathEdit->text().trimmed()).absolutePath();
}

void InstallPathDialog::updateSpaceInfo()
{
    const QString path = pathEdit->text().trimmed();
    if (path.isEmpty()) {
        spaceLabel->clear();
        startButton->setEnabled(false);
        return;
    }
    startButton->setEnabled(true);

    const QFileInfo info(path);
    const QString probe = info.exists() ? path : info.absolutePath();
    const qint64 avail = availableDiskSpace(probe);
    if (avail < 0) {
        // Unknown is not too little: the install goes ahead and is stopped
        // by a full disk, if it comes to that.
        spaceLabel->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(Palette::Muted));
        spaceLabel->setText(tr("Free space unknown"));
        return;
    }

    const QString text = formatSize(avail);
    if (game && game->fileSize > 0 && avail < game->fileSize) {
        spaceLabel->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(Palette::Danger));
        spaceLabel->setText(tr("Available space: %1 (not enough!)").arg(text));
    } else if (game && game->fileSize > 0) {
        spaceLabel->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(Palette::Success));
        spaceLabel->setText(tr("Available space: %1").arg(text));
    } else {
        spaceLabel->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(Palette::Muted));
        spaceLabel->setText(tr("Available space: %1").arg(text));
    }
}

void InstallPathDialog::onPathChanged(const QString &)
{
    updateSpaceInfo();
}

void InstallPathDialog::onBrowseClicked()
{
    const QString dir = QFileDialog::getExistingDirectory(this, titleText(), pathEdit->text(), QFileDialog::ShowDirsOnly);
    if (!dir.isEmpty())
        pathEdit->setText(dir);
}

void InstallPathDialog::onAcceptClicked()
{
    const QString path = pathEdit->text().trimmed();
    if (path.isEmpty()) {
        pathEdit->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (QDir(path).exists() || QDir().mkpath(path)) {
        accept();
        return;
    }
    MessageDialog::warning(this, tr("Error"), tr("Cannot create the folder:\n%1").arg(path));
}
