/*
 * Builds the form for a new download and decides when it may close. Picking a catalogue game fills
 * the address and name fields; each address change, typed or set by code, goes through
 * onUrlChanged(), which refreshes the file line, clears an old refusal and may fill in a name.
 * Start Download leads to accept(), which runs urlProblem(), then the submit callback, and closes
 * only when neither reports a problem. The file line and the refusal share one place, so
 * showUrlError() shows one and hides the other.
 */
#include "ui/adddownloaddialog.h"

#include "base/config.h"
#include "base/textutils.h"
#include "games/gameinfo.h"
#include "games/gamemanifest.h"
#include "ui/namesuggestion.h"
#include "ui/palette.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Shared by buildContent() and onUrlChanged(), so the line reads the same before an address is
// typed and after one without a file name.
QString noFileText()
{
    return AddDownloadDialog::tr("File: --");
}

} // namespace

AddDownloadDialog::AddDownloadDialog(QWidget *parent)
    : FramelessDialog(parent)
{
    setTitle(tr("Add a Download"));
    buildContent();
    // 340 pixels is the design height, but six 34-pixel rows with their
    // spacing need more under the application stylesheet; controls drawn on
    // top of each other are worse than a taller dialog.
    ensurePolished();
    // Read after buildContent() and polishing, so the hint counts the rows and the stylesheet: a
    // hint of 390 gives 390, one of 300 gives 340.
    setFixedSize(560, qMax(340, minimumSizeHint().height()));
}

void AddDownloadDialog::buildContent()
{
    setObjectName(QStringLiteral("addDownloadDialog"));
    setupTitleBar();

    auto *body = new QVBoxLayout;
    body->setContentsMargins(32, 28, 32, 24);
    body->setSpacing(16);

    auto *heading = new QLabel(tr("Add a Download"), this);
    heading->setObjectName(QStringLiteral("dialogTitle"));
    body->addWidget(heading);

    auto *form = new QFormLayout;
    form->setSpacing(14);
    form->setLabelAlignment(Qt::AlignLeft);

    gameCombo = new QComboBox(this);
    gameCombo->setObjectName(QStringLiteral("addGameCombo"));
    gameCombo->setMinimumHeight(34);
    // Filled before currentIndexChanged is connected, so the first entry becoming current does not
    // call onGameSelected().
    fillGameCombo();
    form->addRow(tr("Game:"), gameCombo);

    urlEdit = new QLineEdit(this);
    urlEdit->setObjectName(QStringLiteral("addUrlEdit"));
    urlEdit->setMinimumHeight(34);
    urlEdit->setPlaceholderText(QStringLiteral("https://downloads.example.com/game-setup.exe"));
    form->addRow(tr("URL:"), urlEdit);

    nameEdit = new QLineEdit(this);
    nameEdit->setObjectName(QStringLiteral("addNameEdit"));
    nameEdit->setMinimumHeight(34);
    nameEdit->setPlaceholderText(tr("(optional) custom game name"));
    form->addRow(tr("Game Name:"), nameEdit);

    fileLabel = new QLabel(noFileText(), this);
    fileLabel->setObjectName(QStringLiteral("statusLabel"));
    fileLabel->setTextFormat(Qt::PlainText);
    // Why the address was refused, in the file line's place under the field.
    urlError = new QLabel(this);
    urlError->setObjectName(QStringLiteral("addUrlError"));
    urlError->setTextFormat(Qt::PlainText);
    urlError->setWordWrap(true);
    urlError->setStyleSheet(QStringLiteral("color: %1;").arg(Palette::Danger));
    urlError->hide();
    auto *fileRow = new QVBoxLayout;
    fileRow->setSpacing(0);
    fileRow->addWidget(fileLabel);
    fileRow->addWidget(urlError);
    form->addRow(QString(), fileRow);

    auto *saveRow = new QHBoxLayout;
    savePathEdit = new QLineEdit(Config::instance()->downloadPath(), this);
    savePathEdit->setObjectName(QStringLiteral("addSavePathEdit"));
    savePathEdit->setMinimumHeight(34);
    browseButton = new QPushButton(tr("Browse..."), this);
    browseButton->setObjectName(QStringLiteral("addBrowseBtn"));
    browseButton->setFixedHeight(34);
    saveRow->addWidget(savePathEdit, 1);
    saveRow->addWidget(browseButton, 0);
    form->addRow(tr("Save To:"), saveRow);

    connectionsSpin = new QSpinBox(this);
    connectionsSpin->setObjectName(QStringLiteral("addConnectionsSpin"));
    // Range first, as setValue() clamps to it: a configured 100 shows as 64.
    connectionsSpin->setRange(1, 64);
    connectionsSpin->setValue(Config::instance()->maxConnections());
    connectionsSpin->setMinimumHeight(34);
    form->addRow(tr("Connections:"), connectionsSpin);

    body->addLayout(form);
    body->addStretch(0);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    styleBoxButton(buttons->button(QDialogButtonBox::Ok), tr("Start Download"), true);
    styleBoxButton(buttons->button(QDialogButtonBox::Cancel), tr("Cancel"));
    body->addWidget(buttons);
    contentLayout->addLayout(body);

    connect(browseButton, &QPushButton::clicked, this, &AddDownloadDialog::onBrowseClicked);
    connect(urlEdit, &QLineEdit::textChanged, this, &AddDownloadDialog::onUrlChanged);
    connect(gameCombo, &QComboBox::currentIndexChanged, this, &AddDownloadDialog::onGameSelected);
    connect(buttons->button(QDialogButtonBox::Ok), &QPushButton::clicked, this, &AddDownloadDialog::focusFirstEmptyField);
    connect(buttons, &QDialogButtonBox::accepted, this, &AddDownloadDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void AddDownloadDialog::setSubmit(std::function<QString()> submit)
{
    this->submit = std::move(submit);
}

// The checks go from general to specific, and the first that fails names the reason: "game.exe"
// parses but has no scheme, so it stops at the second check and never reaches the host test.
QString AddDownloadDialog::urlProblem(const QString &text)
{
    if (text.isEmpty())
        return tr("Enter the address of the file to download.");
    // Strict parsing refuses an address with a space inside, which the default tolerant mode would
    // encode and accept.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return tr("\"%1\" is not a web address. It starts with https:// or http://.").arg(text);
    if (!isHttpUrl(text))
        return tr("Only http:// and https:// addresses can be downloaded.");
    if (url.host().isEmpty())
        return tr("\"%1\" names no server.").arg(text);
    return {};
}

// Empty clears the refusal and brings the file line back. Only a refusal takes the focus, since
// onUrlChanged() also calls this with nothing to report, for example while the user is picking
// from the game list.
void AddDownloadDialog::showUrlError(const QString &message)
{
    urlError->setText(message);
    urlError->setVisible(!message.isEmpty());
    fileLabel->setVisible(message.isEmpty());
    if (!message.isEmpty())
        urlEdit->setFocus(Qt::OtherFocusReason);
}

QString AddDownloadDialog::urlErrorText() const
{
    // isHidden() asks for the label's own state; isVisible() would also be false while the dialog
    // itself is not on screen.
    return urlError->isHidden() ? QString() : urlError->text();
}

void AddDownloadDialog::accept()
{
    // A refused address keeps the dialog open with what the user typed.
    QString problem = urlProblem(url());
    // submit() runs only for an address that passed, because it adds the download. Without a
    // callback the address check alone decides.
    if (problem.isEmpty() && submit)
        problem = submit();
    showUrlError(problem);
    if (problem.isEmpty())
        QDialog::accept();
}

void AddDownloadDialog::fillGameCombo()
{
    // The empty id marks this entry as no game; onGameSelected() and selectedGameId() rely on it.
    gameCombo->addItem(tr("-- Custom URL --"), QString());
    // Only the catalogue built into the program is offered here; the remote
    // one belongs to the main window.
    GameManifest manifest;
    manifest.loadEmbedded();
    const QList<GameInfo *> games = manifest.games();
    for (const GameInfo *game : games)
        gameCombo->addItem(game->name, game->id);
}

void AddDownloadDialog::focusFirstEmptyField()
{
    if (urlEdit->text().trimmed().isEmpty())
        urlEdit->setFocus(Qt::OtherFocusReason);
    else if (savePathEdit->text().trimmed().isEmpty())
        savePathEdit->setFocus(Qt::OtherFocusReason);
}

QString AddDownloadDialog::url() const
{
    return urlEdit->text().trimmed();
}

QString AddDownloadDialog::gameName() const
{
    return nameEdit->text().trimmed();
}

QString AddDownloadDialog::savePath() const
{
    return savePathEdit->text().trimmed();
}

int AddDownloadDialog::connections() const
{
    return connectionsSpin->value();
}

// Tells which entry is current, even if the address was edited after the game was picked.
QString AddDownloadDialog::selectedGameId() const
{
    return gameCombo->currentData(Qt::UserRole).toString();
}

void AddDownloadDialog::onBrowseClicked()
{
    const QString dir = QFileDialog::getExistingDirectory(this, QStringLiteral("Select Save Directory"),
                                                          savePathEdit->text(), QFileDialog::ShowDirsOnly);
    if (!dir.isEmpty())
        savePathEdit->setText(dir);
}

void AddDownloadDialog::onUrlChanged(const QString &url)
{
    const NameSuggestion::Update update = nameSuggestion.urlChanged(url, nameEdit->text());
    fileLabel->setText(update.fileName.isEmpty() ? noFileText() : tr("File: %1").arg(update.fileName));
    // A changed address is a new attempt: the old refusal no longer applies.
    showUrlError(QString());
    // The flag decides, so that a name already in the field is replaced only when the suggestion
    // says so.
    if (update.setName)
        nameEdit->setText(update.name);
}

void AddDownloadDialog::onGameSelected(int index)
{
    const QString id = gameCombo->itemData(index, Qt::UserRole).toString();
    // Going back to the custom entry keeps the address and name as they are.
    if (id.isEmpty())
        return;
    GameManifest manifest;
    manifest.loadEmbedded();
    if (const GameInfo *game = manifest.game(id)) {
        // Address before name: setText() runs onUrlChanged() at once, which may put a suggested
        // name in the field. Set last, the catalogue's name wins.
        urlEdit->setText(game->downloadUrl);
        nameEdit->setText(game->name);
    }
}
