/*
 * Builds the settings window and carries values between its controls and Config. The constructor
 * fills the controls page by page; from then on they hold the user's edits, and onAccept alone
 * copies them back, so leaving by Cancel needs no undoing. Two values have a source besides
 * Config: the login entry, which is read from and written to the system, and the proxy password,
 * which may arrive while the dialog is open. For the password, shownPassword remembers what the
 * dialog put in the field, so that a user's edit can be told from text that was merely shown.
 */
#include "ui/settingsdialog.h"

#include "base/config.h"
#include "base/languages.h"
#include "platform/autostart.h"
#include "ui/messagedialog.h"
#include "ui/palette.h"
#include "ui/typednumber.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontMetrics>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStyle>
#include <QVBoxLayout>
#include <QtDebug>

#include <functional>

namespace {

// Lets any whole number stand while the user types and puts the nearest
// bound in when the edit ends (TypedNumber).
class ClampingSpinBox : public QSpinBox
{
public:
    explicit ClampingSpinBox(QWidget *parent)
        : QSpinBox(parent)
    {
        // For text that is still not acceptable after fixup, Qt then takes the nearest value
        // instead of going back to the previous one.
        setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    }

    QValidator::State validate(QString &input, int &pos) const override
    {
        // A line edit refuses a key that would make its text Invalid. In a range of 1 to 64 Qt's
        // own check refuses the last digit of "100"; calling it Intermediate lets the digit in and
        // leaves the correction to fixup.
        const QValidator::State state = QSpinBox::validate(input, pos);
        if (state != QValidator::Invalid)
            return state;
        return rule().isNumber(input) ? QValidator::Intermediate : state;
    }

    void fixup(QString &input) const override
    {
        // Runs when an edit ends on text that is not acceptable: "100" in a range of 1 to 64
        // becomes "64". Without a settled value the text goes to Qt's own fixup.
        if (const std::optional<int> value = rule().settled(input))
            input = textFromValue(*value);
        else
            QSpinBox::fixup(input);
    }

private:
    // Made afresh for each call, because the range and suffix can change after construction;
    // followPlural swaps the suffix as the number changes.
    TypedNumber rule() const { return TypedNumber(minimum(), maximum(), prefix(), suffix(), locale()); }
};

// A page: its title first, a stretch last; the caller fills what is between.
QWidget *makePage(const QString &name, QVBoxLayout **layout)
{
    // Made without a parent: the page stack takes ownership when the page is added to it.
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->setSpacing(16);
    auto *title = new QLabel(name, page);
    title->setObjectName(QStringLiteral("settingsPageTitle"));
    column->addWidget(title);
    *layout = column;
    return page;
}

QFormLayout *makeForm()
{
    // Has no parent yet; the caller's addLayout hands it to the page's column.
    auto *form = new QFormLayout;
    form->setSpacing(12);
    return form;
}

QSpinBox *makeSpin(QWidget *parent, int min, int max, const QString &suffix, int step, int value)
{
    auto *spin = new ClampingSpinBox(parent);
    // The range must come before the value, which is clamped to the range in force: under Qt's
    // default of 0 to 99, a timeout of 300 would turn into 99. A stored value outside the range
    // shows as the nearest bound, and that bound is what Save writes.
    spin->setRange(min, max);
    spin->setSuffix(suffix);
    spin->setSingleStep(step);
    spin->setValue(value);
    return spin;
}

// The spin box's unit follows its number: "1 download", "3 downloads". Both
// forms go through the translation system with the count, so a language with
// more plural forms gets them from its translation.
void followPlural(QSpinBox *spin, std::function<QString(int)> suffix)
{
    // Done once by hand, because makeSpin set the value before this connection existed and
    // valueChanged reports later changes only.
    spin->setSuffix(suffix(spin->value()));
    // With the spin box as context, the connection ends when the box is destroyed, so the captured
    // pointer is never used after that. Changing the suffix leaves the value alone, so the handler
    // does not set itself off again.
    QObject::connect(spin, &QSpinBox::valueChanged, spin, [spin, suffix](int value) { spin->setSuffix(suffix(value)); });
}

} // namespace

SettingsDialog::SettingsDialog(QWidget *parent)
    : FramelessDialog(parent)
{
    setTitle(tr("Settings"));
    buildContent();
    // Never smaller than the pages need: the longest form label and its
    // field do not fit 640 pixels under every desktop's fonts.
    ensurePolished();
    // Taken after polishing, so that the fonts of the style sheet count in the size.
    const QSize content = minimumSizeHint();
    // Each side takes the larger of the two: content of 700 x 400 gives a minimum of 700 x 480.
    setMinimumSize(qMax(640, content.width()), qMax(480, content.height()));
}

// Creates the controls first and connects them last. The pages must exist before the connections,
// since some of the connected widgets are members that the page functions fill in.
void SettingsDialog::buildContent()
{
    setObjectName(QStringLiteral("settingsDialog"));
    setupTitleBar();

    auto *frame = new QHBoxLayout;
    frame->setContentsMargins(0, 0, 0, 0);
    frame->setSpacing(0);
    contentLayout->addLayout(frame);

    auto *nav = new QFrame(this);
    nav->setObjectName(QStringLiteral("settingsNav"));
    nav->setFixedWidth(180);
    auto *navLayout = new QVBoxLayout(nav);
    navLayout->setContentsMargins(0, 24, 0, 0);
    navLayout->setSpacing(0);
    auto *navTitle = new QLabel(tr("Settings"), nav);
    navTitle->setObjectName(QStringLiteral("settingsNavTitle"));
    navTitle->setContentsMargins(20, 0, 20, 20);
    navLayout->addWidget(navTitle);
    navList = new QListWidget(nav);
    navList->setObjectName(QStringLiteral("settingsNavList"));
    // The order is tied to the page stack below: the row number is used directly as the page
    // index, so an entry added or moved here needs the same change there.
    navList->addItems({tr("General"), tr("Downloads"), tr("Proxy"),
                       tr("About")});
    // Selected before the signal is connected, so onCategoryChanged does not run for it; the stack
    // shows its first page by itself.
    navList->setCurrentRow(0);
    navList->setFixedWidth(180);
    navLayout->addWidget(navList, 1);
    frame->addWidget(nav, 0);

    auto *right = new QWidget(this);
    auto *rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(32, 24, 32, 24);
    rightLayout->setSpacing(16);
    pageStack = new QStackedWidget(right);
    pageStack->setObjectName(QStringLiteral("settingsPageStack"));
    // Added in the order of the navigation entries: General is page 0, About is page 3. The stack
    // becomes the owner of each.
    pageStack->addWidget(createGeneralPage());
    pageStack->addWidget(createDownloadsPage());
    pageStack->addWidget(createProxyPage());
    pageStack->addWidget(createAboutPage());
    rightLayout->addWidget(pageStack, 1);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, right);
    styleBoxButton(buttons->button(QDialogButtonBox::Ok), tr("Save"), true);
    styleBoxButton(buttons->button(QDialogButtonBox::Cancel), tr("Cancel"));
    rightLayout->addWidget(buttons);
    frame->addWidget(right, 1);

    connect(navList, &QListWidget::currentRowChanged, this, &SettingsDialog::onCategoryChanged);
    // Save goes to onAccept rather than straight to accept(), so that the controls are written to
    // Config before the dialog closes. Cancel can go straight to reject().
    connect(buttons, &QDialogButtonBox::accepted, this, &SettingsDialog::onAccept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // browseButton is null until createDownloadsPage has run, so this line has to stay below the
    // building of the pages.
    connect(browseButton, &QPushButton::clicked, this, &SettingsDialog::onBrowseClicked);
}

QWidget *SettingsDialog::createGeneralPage()
{
    Config *config = Config::instance();
    QVBoxLayout *column = nullptr;
    QWidget *page = makePage(tr("General"), &column);
    QFormLayout *form = makeForm();

    minimizeToTrayCheck = new QCheckBox(tr("Minimize to system tray"), page);
    minimizeToTrayCheck->setObjectName(QStringLiteral("minimizeToTrayCheck"));
    minimizeToTrayCheck->setChecked(config->minimizeToTray());
    notifyCheck = new QCheckBox(tr("Notify when downloads complete"), page);
    notifyCheck->setObjectName(QStringLiteral("notifyCheck"));
    notifyCheck->setChecked(config->notifyOnComplete());
#ifdef Q_OS_WIN
    const QString startText = tr("Start with Windows");
#else
    const QString startText = tr("Start at login");
#endif
    startWithSystemCheck = new QCheckBox(startText, page);
    startWithSystemCheck->setObjectName(QStringLiteral("startWithSystemCheck"));
    // What happens at the next login is decided by the entry itself, which
    // the user or the desktop may have removed since the setting was saved.
    startWithSystemCheck->setChecked(Autostart::isEnabled());
    startWithSystemCheck->setToolTip(Autostart::location());
    manifestUrlEdit = new QLineEdit(config->manifestApiUrl(), page);
    manifestUrlEdit->setObjectName(QStringLiteral("manifestUrlEdit"));
    manifestUrlEdit->setPlaceholderText(QStringLiteral("https://api.example.com/games.json"));

    form->addRow(minimizeToTrayCheck);
    form->addRow(notifyCheck);
    form->addRow(startWithSystemCheck);
    // An empty row that sets the check boxes apart from the fields below.
    form->addRow(new QLabel(page));
    form->addRow(tr("Manifest API URL:"), manifestUrlEdit);

    // Each language is named in its own script, so that a user who cannot
    // read the current one still finds theirs.
    languageCombo = new QComboBox(page);
    languageCombo->setObjectName(QStringLiteral("languageCombo"));
    // The second argument is what counts: onAccept stores the item's data, while the text is for
    // the reader alone. A new language therefore needs a data value that can be found again by
    // findData below.
    languageCombo->addItem(tr("System default"), QString());
    languageCombo->addItem(QStringLiteral("English"), Languages::English);
    languageCombo->addItem(QStringLiteral("简体中文"), Languages::SimplifiedChinese);
    // findData answers -1 for a stored language that is not in the list, and the box then shows
    // "System default".
    const int languageIndex = languageCombo->findData(config->language());
    languageCombo->setCurrentIndex(languageIndex >= 0 ? languageIndex : 0);
    // The texts are translated as the window makes them, so a new choice
    // can only take effect when Orvane starts again.
    auto *languageNote = new QLabel(tr("Applies the next time Orvane starts."), page);
    languageNote->setObjectName(QStringLiteral("languageNote"));
    languageNote->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(Palette::Muted));
    auto *languageRow = new QHBoxLayout;
    languageRow->addWidget(languageCombo);
    languageRow->addWidget(languageNote, 1);
    form->addRow(tr("Language:"), languageRow);

    column->addLayout(form);
    column->addStretch();
    return page;
}

QWidget *SettingsDialog::createDownloadsPage()
{
    Config *config = Config::instance();
    QVBoxLayout *column = nullptr;
    QWidget *page = makePage(tr("Downloads"), &column);
    QFormLayout *form = makeForm();

    auto *pathRow = new QHBoxLayout;
    downloadPathEdit = new QLineEdit(config->downloadPath(), page);
    downloadPathEdit->setObjectName(QStringLiteral("downloadPathEdit"));
    // Wide enough for the whole path (within reason), its start in view
    // when it is longer still, and the whole text on hover.
    const auto fitPath = [this](const QString &path) {
        // Brings the style sheet's font into force before it is measured; otherwise the first
        // width would be computed for the default font.
        downloadPathEdit->ensurePolished();
        const QFontMetrics metrics(downloadPathEdit->font());
        // The text's width, plus about three characters and 16 pixels to spare. A path 300 pixels
        // wide with an average character of 7 asks for 300 + 21 + 16 = 337. The result is then
        // held between 200 and 560, so a path of 700 pixels gets 560 and scrolls.
        const int wanted = metrics.horizontalAdvance(path) + 3 * metrics.averageCharWidth() + 16;
        downloadPathEdit->setMinimumWidth(qBound(200, wanted, 560));
        downloadPathEdit->setToolTip(path);
    };
    fitPath(downloadPathEdit->text());
    // The cursor starts at the end of the text, which would scroll a long path to its tail.
    downloadPathEdit->setCursorPosition(0);
    // Typing and the Browse button both change the text, so the width and the tooltip follow
    // either one.
    connect(downloadPathEdit, &QLineEdit::textChanged, this, fitPath);
    browseButton = new QPushButton(tr("Browse..."), page);
    browseButton->setObjectName(QStringLiteral("downloadPathBrowseButton"));
    pathRow->addWidget(downloadPathEdit, 1);
    pathRow->addWidget(browseButton);
    form->addRow(tr("Default download path:"), pathRow);

    // Made without a suffix, since followPlural puts in the one that fits the current number.
    maxConnectionsSpin = makeSpin(page, 1, 64, QString(), 1, config->maxConnections());
    followPlural(maxConnectionsSpin, [](int n) {
        return n == 1 ? tr(" connection", nullptr, n) : tr(" connections", nullptr, n);
    });
    maxConnectionsSpin->setObjectName(QStringLiteral("maxConnectionsSpin"));
    maxConcurrentSpin = makeSpin(page, 1, 10, QString(), 1, config->maxConcurrent());
    followPlural(maxConcurrentSpin, [](int n) {
        return n == 1 ? tr(" download", nullptr, n) : tr(" downloads", nullptr, n);
    });
    maxConcurrentSpin->setObjectName(QStringLiteral("maxConcurrentSpin"));
    // The arrows move in steps of 100, while any whole number in the range can be typed. Zero is
    // part of the range because it stands for no limit, as the suffix tells the user.
    speedLimitSpin = makeSpin(page, 0, 999999, tr(" KiB/s (0=unlimited)"), 100, config->maxSpeed());
    speedLimitSpin->setObjectName(QStringLiteral("speedLimitSpin"));
    retrySpin = makeSpin(page, 0, 100, QString(), 1, config->retryCount());
    followPlural(retrySpin, [](int n) { return n == 1 ? tr(" retry", nullptr, n) : tr(" retries", nullptr, n); });
    retrySpin->setObjectName(QStringLiteral("retrySpin"));
    timeoutSpin = makeSpin(page, 5, 300, tr(" sec"), 1, config->timeoutSeconds());
    timeoutSpin->setObjectName(QStringLiteral("timeoutSpin"));
    form->addRow(tr("Max connections per task:"), maxConnectionsSpin);
    form->addRow(tr("Max concurrent downloads:"), maxConcurrentSpin);
    form->addRow(tr("Global speed limit:"), speedLimitSpin);
    form->addRow(tr("Retry count:"), retrySpin);
    form->addRow(tr("Timeout:"), timeoutSpin);

    column->addLayout(form);
    column->addStretch();
    return page;
}

QWidget *SettingsDialog::createProxyPage()
{
    Config *config = Config::instance();
    QVBoxLayout *column = nullptr;
    QWidget *page = makePage(tr("Proxy"), &column);

    proxyEnabledCheck = new QCheckBox(tr("Enable proxy"), page);
    proxyEnabledCheck->setObjectName(QStringLiteral("proxyEnabledCheck"));
    proxyEnabledCheck->setChecked(config->useProxy());
    column->addWidget(proxyEnabledCheck);

    QFormLayout *form = makeForm();
    proxyTypeCombo = new QComboBox(page);
    proxyTypeCombo->setObjectName(QStringLiteral("proxyTypeCombo"));
    proxyTypeCombo->addItem(QStringLiteral("HTTP"), QStringLiteral("http"));
    proxyTypeCombo->addItem(QStringLiteral("SOCKS5"), QStringLiteral("socks5"));
    // Looks for the stored value in the items' data, "http" or "socks5", not in the text shown.
    // When nothing matches, the box keeps the first item, HTTP, which it selected when that item
    // was added.
    const int typeIndex = proxyTypeCombo->findData(config->proxyType(), Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (typeIndex >= 0)
        proxyTypeCombo->setCurrentIndex(typeIndex);

    proxyHostEdit = new QLineEdit(config->proxyHost(), page);
    proxyHostEdit->setObjectName(QStringLiteral("proxyHostEdit"));
    proxyHostEdit->setPlaceholderText(QStringLiteral("127.0.0.1"));
    proxyPortSpin = makeSpin(page, 1, 65535, QString(), 1, config->proxyPort());
    proxyPortSpin->setObjectName(QStringLiteral("proxyPortSpin"));
    proxyUserEdit = new QLineEdit(config->proxyUsername(), page);
    proxyUserEdit->setObjectName(QStringLiteral("proxyUserEdit"));
    proxyPasswordEdit = new QLineEdit(page);
    proxyPasswordEdit->setObjectName(QStringLiteral("proxyPasswordEdit"));
    proxyPasswordEdit->setEchoMode(QLineEdit::Password);
    // Remembered before it goes into the field: from here on, text that differs from shownPassword
    // is taken as typed by the user. Both showPasswordState and onAccept rely on this, so code
    // that fills the field must update the two together.
    shownPassword = currentPassword();
    proxyPasswordEdit->setText(shownPassword);
    proxyPasswordNotice = new QLabel(page);
    proxyPasswordNotice->setObjectName(QStringLiteral("proxyPasswordNotice"));
    proxyPasswordNotice->setWordWrap(true);
    proxyPasswordNotice->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(Palette::Warning));
    // The store may answer after the page is built. With the dialog as receiver, the connection
    // ends with the dialog, although Config lives on.
    connect(config, &Config::proxyPasswordStoreAnswered, this, &SettingsDialog::showPasswordState);

    form->addRow(tr("Proxy type:"), proxyTypeCombo);
    form->addRow(tr("Host:"), proxyHostEdit);
    form->addRow(tr("Port:"), proxyPortSpin);
    form->addRow(tr("Username:"), proxyUserEdit);
    form->addRow(tr("Password:"), proxyPasswordEdit);
    form->addRow(QString(), proxyPasswordNotice);
    // The signal brings later answers; this call shows the state as it stands now.
    showPasswordState();

    column->addLayout(form);
    column->addStretch();
    return page;
}

QWidget *SettingsDialog::createAboutPage()
{
    QVBoxLayout *column = nullptr;
    QWidget *page = makePage(tr("About"), &column);

    auto *name = new QLabel(QStringLiteral("Orvane"), page);
    name->setObjectName(QStringLiteral("aboutName"));
    auto *version = new QLabel(tr("Version 1.0.0"), page);
    version->setObjectName(QStringLiteral("aboutVersion"));
    auto *desc = new QLabel(tr("A fast, multi-connection manager for downloading games\nbuilt with Qt6"), page);
    desc->setObjectName(QStringLiteral("aboutDesc"));
    desc->setAlignment(Qt::AlignCenter);

    column->addWidget(name);
    column->addWidget(version);
    column->addWidget(desc);
    column->addStretch();
    return page;
}

void SettingsDialog::onCategoryChanged(int index)
{
    // Works without a lookup because rows and pages share one order.
    pageStack->setCurrentIndex(index);
}

void SettingsDialog::onBrowseClicked()
{
    const QString dir = QFileDialog::getExistingDirectory(this, QStringLiteral("Select Download Path"),
                                                          downloadPathEdit->text(), QFileDialog::ShowDirsOnly);
    // An empty result means that the user cancelled, and the path stays as it was. A chosen folder
    // goes into the field only; Config gets it on Save.
    if (!dir.isEmpty())
        downloadPathEdit->setText(dir);
}

// Changes the system's entry first and then records the outcome in Config, so the stored setting
// follows what was achieved, not what was asked for. The outcome is not returned: a failure is
// logged and shown to the user here.
void SettingsDialog::applyAutostart(bool enabled)
{
    Config *config = Config::instance();
    // Rewriting a wanted entry also points it at the executable running now,
    // in case the program was moved since it was registered.
    if (!enabled && !Autostart::isEnabled()) {
        // Not wanted and not there: nothing has to be removed, so a removal that could fail is not
        // attempted, but the setting is still brought in line.
        config->setStartWithSystem(false);
        return;
    }
    if (Autostart::setEnabled(enabled)) {
        config->setStartWithSystem(enabled);
        return;
    }
    // Keep the setting truthful: it records what will happen at the next login.
    const bool actual = Autostart::isEnabled();
    // Asked again after the failure, because the entry may be in either state. If removal failed
    // and the entry is still there, true is stored although the user cleared the box.
    config->setStartWithSystem(actual);
    qWarning() << "Could not" << (enabled ? "register" : "remove") << "the autostart entry";
    MessageDialog::warning(this, tr("Settings"),
                           enabled ? tr("Orvane could not be registered to start with the system.")
                                   : tr("Orvane could not be removed from the programs started with the system."));
}

QString SettingsDialog::currentPassword() const
{
    // Without a proxy in use the keyring is not asked (and so not unlocked)
    // for a password nothing needs.
    Config *config = Config::instance();
    // Goes by the proxy setting stored in Config, not by the check box on the page: ticking the
    // box in the open dialog does not by itself make the keyring open.
    return config->useProxy() ? config->proxyPassword() : config->proxyPasswordIfKnown();
}

// Runs once while the page is built and again at each answer of the store. It refreshes the field
// first and then picks the notice for the store's state.
void SettingsDialog::showPasswordState()
{
    Config *config = Config::instance();
    // Equal texts mean that the user has not edited the field, so the current password may replace
    // what is shown. If the field was filled with "old" and now reads "new", it is left alone, and
    // shownPassword stays "old" so that onAccept still sees the edit.
    if (proxyPasswordEdit->text() == shownPassword) {
        shownPassword = currentPassword();
        proxyPasswordEdit->setText(shownPassword);
    }
    // Every state sets both the text and the visibility, so no notice is left over from an earlier
    // state. There is no default branch, which lets a compiler warn when a state is added to the
    // enum but not handled here.
    switch (config->proxyPasswordStore()) {
    case Config::PasswordStore::Refused:
        proxyPasswordNotice->setText(
            tr("Not saved: the keyring was not unlocked; the password is kept until Orvane closes."));
        proxyPasswordNotice->show();
        break;
    case Config::PasswordStore::Unavailable:
        proxyPasswordNotice->setText(tr(
            "No credential store answered: the password is kept only until Orvane closes."));
        proxyPasswordNotice->show();
        break;
    case Config::PasswordStore::Asking:
        proxyPasswordNotice->setText(tr("Reading the password from the credential store..."));
        proxyPasswordNotice->show();
        break;
    // Nothing to tell the user in these two states: the store has not been asked, or it has
    // answered.
    case Config::PasswordStore::NotAsked:
    case Config::PasswordStore::Answered:
        proxyPasswordNotice->clear();
        proxyPasswordNotice->hide();
        break;
    }
}

// Copies every control to Config and closes the dialog last. Text fields are trimmed, so a space
// pasted along with a path, host or address is not stored; the spin boxes hand over values already
// within their ranges.
void SettingsDialog::onAccept()
{
    Config *config = Config::instance();
    config->setDownloadPath(downloadPathEdit->text().trimmed());
    config->setMaxConnections(maxConnectionsSpin->value());
    config->setMaxConcurrent(maxConcurrentSpin->value());
    config->setMaxSpeed(speedLimitSpin->value());
    config->setRetryCount(retrySpin->value());
    config->setTimeoutSeconds(timeoutSpin->value());
    config->setUseProxy(proxyEnabledCheck->isChecked());
    // Stores the item's data, such as "socks5", which is the form createProxyPage searches for
    // when the dialog is next built.
    config->setProxyType(proxyTypeCombo->currentData().toString());
    config->setProxyHost(proxyHostEdit->text().trimmed());
    config->setProxyPort(proxyPortSpin->value());
    config->setProxyUsername(proxyUserEdit->text().trimmed());
    // A field left as it was shown, while the store has not told the
    // password (still asking, or no store answered), is not an empty
    // password: saving it would throw the real one away.
    // Nor is the keyring written (and so unlocked) for a password left as it
    // was while no proxy is in use.
    const bool passwordKnown = config->proxyPasswordStore() == Config::PasswordStore::Answered;
    // Taken from the check box, so it is the user's new choice that counts, even if the proxy was
    // off when the dialog opened.
    const bool proxyInUse = proxyEnabledCheck->isChecked();
    // An edited password is saved whatever the store's state and whether or not the proxy is on.
    // An untouched one is saved only if the store has answered and the proxy is on; while the
    // store is still being asked, it is skipped.
    if (proxyPasswordEdit->text() != shownPassword || (passwordKnown && proxyInUse))
        config->setProxyPassword(proxyPasswordEdit->text().trimmed());
    config->setMinimizeToTray(minimizeToTrayCheck->isChecked());
    config->setNotifyOnComplete(notifyCheck->isChecked());
    // A failure in here does not stop the saving: the settings below are still stored, and the
    // dialog still closes as accepted.
    applyAutostart(startWithSystemCheck->isChecked());
    config->setManifestApiUrl(manifestUrlEdit->text().trimmed());
    config->setLanguage(languageCombo->currentData().toString());
    accept();
}
