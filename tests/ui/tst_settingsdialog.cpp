/*
 * Drives the settings dialog through its own widgets and compares the outcome with Config, the
 * login entry and, in a few cases, the credential store. Before a case runs, init() puts the
 * shared Config into a known state; the case then builds a dialog, which takes its values from
 * there, and looks up the controls by object name. Edits reach Config only through a click on the
 * Ok button, after which the values are read back and compared. Config is one object for the whole
 * process, so cases that depend on its first contact with the credential store run only when an
 * environment variable names them, and init() then leaves Config alone.
 */
#include "testprofile.h"

#include "base/config.h"
#include "base/settingskeys.h"
#include "platform/autostart.h"
#include "platform/credentialstore.h"
#include "ui/settingsdialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QtTest>

namespace {

// Every value the dialog edits, as Config holds it.
struct Snapshot
{
    // The struct is filled by position in read(), in kStored and in saveWritesEveryControl(), so a
    // new field must go to the same place in all of them. Two neighbouring fields of one type,
    // such as the bools further down, can be swapped without a compile error. The language is not
    // held here; languageIsChosenForTheNextStart() checks it.
    QString downloadPath;
    int maxConnections;
    int maxConcurrent;
    int maxSpeed;
    int retryCount;
    int timeoutSeconds;
    bool useProxy;
    QString proxyType;
    QString proxyHost;
    int proxyPort;
    QString proxyUsername;
    QString proxyPassword;
    bool minimizeToTray;
    bool notifyOnComplete;
    bool startWithSystem;
    QString manifestApiUrl;

    // Takes the values from the live Config at the moment of the call, so a snapshot does not
    // follow later changes.
    static Snapshot read()
    {
        const Config *c = Config::instance();
        return {c->downloadPath(), c->maxConnections(), c->maxConcurrent(), c->maxSpeed(),
                c->retryCount(), c->timeoutSeconds(), c->useProxy(), c->proxyType(),
                c->proxyHost(), c->proxyPort(), c->proxyUsername(), c->proxyPassword(),
                c->minimizeToTray(), c->notifyOnComplete(), c->startWithSystem(), c->manifestApiUrl()};
    }

    // Goes through the public setters, one for each field. A field left out here would keep what
    // the previous case stored, and cases would start to depend on their order.
    void write() const
    {
        Config *c = Config::instance();
        c->setDownloadPath(downloadPath);
        c->setMaxConnections(maxConnections);
        c->setMaxConcurrent(maxConcurrent);
        c->setMaxSpeed(maxSpeed);
        c->setRetryCount(retryCount);
        c->setTimeoutSeconds(timeoutSeconds);
        c->setUseProxy(useProxy);
        c->setProxyType(proxyType);
        c->setProxyHost(proxyHost);
        c->setProxyPort(proxyPort);
        c->setProxyUsername(proxyUsername);
        c->setProxyPassword(proxyPassword);
        c->setMinimizeToTray(minimizeToTray);
        c->setNotifyOnComplete(notifyOnComplete);
        c->setStartWithSystem(startWithSystem);
        c->setManifestApiUrl(manifestApiUrl);
    }
};

// Being a macro, it lets a failed comparison return from the test case itself and report the line
// where the macro is used. The arguments are pasted into each line, so Snapshot::read() as
// `actual` runs again for every field. The password is compared with QVERIFY, which prints the
// expression and not the two values.
#define COMPARE_SNAPSHOTS(actual, expected)                                  \
    do {                                                                     \
        QCOMPARE((actual).downloadPath, (expected).downloadPath);            \
        QCOMPARE((actual).maxConnections, (expected).maxConnections);        \
        QCOMPARE((actual).maxConcurrent, (expected).maxConcurrent);          \
        QCOMPARE((actual).maxSpeed, (expected).maxSpeed);                    \
        QCOMPARE((actual).retryCount, (expected).retryCount);                \
        QCOMPARE((actual).timeoutSeconds, (expected).timeoutSeconds);        \
        QCOMPARE((actual).useProxy, (expected).useProxy);                    \
        QCOMPARE((actual).proxyType, (expected).proxyType);                  \
        QCOMPARE((actual).proxyHost, (expected).proxyHost);                  \
        QCOMPARE((actual).proxyPort, (expected).proxyPort);                  \
        QCOMPARE((actual).proxyUsername, (expected).proxyUsername);          \
        QVERIFY((actual).proxyPassword == (expected).proxyPassword);         \
        QCOMPARE((actual).minimizeToTray, (expected).minimizeToTray);        \
        QCOMPARE((actual).notifyOnComplete, (expected).notifyOnComplete);    \
        QCOMPARE((actual).startWithSystem, (expected).startWithSystem);      \
        QCOMPARE((actual).manifestApiUrl, (expected).manifestApiUrl);        \
    } while (false)

// Each number lies inside the range of its spin box, for example 12 connections in 1 to 64 and 45
// seconds in 5 to 300, so the dialog can show it unclamped. startWithSystem is false to agree with
// the login entry that init() removes.
const Snapshot kStored = {
    QStringLiteral("/stored/downloads"), 12, 4, 2500, 7, 45, true, QStringLiteral("socks5"),
    QStringLiteral("proxy.local"), 1080, QStringLiteral("alice"), QStringLiteral("s3cret-stored"),
    true, false, false, QStringLiteral("https://catalogue.example.com/games.json"),
};

// The dialog's controls, found by their object names as the style sheet and
// a user's tools see them.
struct SettingsParts
{
    // A control that is missing, or has another type than asked for, leaves a null pointer here.
    // Cases therefore check complete() before they use the parts.
    explicit SettingsParts(QWidget &dialog)
        : navList(find<QListWidget>(dialog, "settingsNavList"))
        , pageStack(find<QStackedWidget>(dialog, "settingsPageStack"))
        , titleLabel(find<QLabel>(dialog, "dialogTitleLabel"))
        , closeButton(find<QPushButton>(dialog, "titleBarCloseBtn"))
        , downloadPathEdit(find<QLineEdit>(dialog, "downloadPathEdit"))
        , browseButton(find<QPushButton>(dialog, "downloadPathBrowseButton"))
        , maxConnectionsSpin(find<QSpinBox>(dialog, "maxConnectionsSpin"))
        , maxConcurrentSpin(find<QSpinBox>(dialog, "maxConcurrentSpin"))
        , speedLimitSpin(find<QSpinBox>(dialog, "speedLimitSpin"))
        , retrySpin(find<QSpinBox>(dialog, "retrySpin"))
        , timeoutSpin(find<QSpinBox>(dialog, "timeoutSpin"))
        , proxyEnabledCheck(find<QCheckBox>(dialog, "proxyEnabledCheck"))
        , proxyTypeCombo(find<QComboBox>(dialog, "proxyTypeCombo"))
        , proxyHostEdit(find<QLineEdit>(dialog, "proxyHostEdit"))
        , proxyPortSpin(find<QSpinBox>(dialog, "proxyPortSpin"))
        , proxyUserEdit(find<QLineEdit>(dialog, "proxyUserEdit"))
        , proxyPasswordEdit(find<QLineEdit>(dialog, "proxyPasswordEdit"))
        , proxyPasswordNotice(find<QLabel>(dialog, "proxyPasswordNotice"))
        , minimizeToTrayCheck(find<QCheckBox>(dialog, "minimizeToTrayCheck"))
        , notifyCheck(find<QCheckBox>(dialog, "notifyCheck"))
        , startWithSystemCheck(find<QCheckBox>(dialog, "startWithSystemCheck"))
        , manifestUrlEdit(find<QLineEdit>(dialog, "manifestUrlEdit"))
    {
    }

    // Searches the whole widget tree below the dialog, including pages that are not on show. Both
    // the class and the object name must match, so renaming a control in the dialog breaks its
    // lookup here.
    template<typename T>
    static T *find(QWidget &dialog, const char *name)
    {
        return dialog.findChild<T *>(QLatin1String(name));
    }

    // Every control above was found.
    bool complete() const
    {
        // A new control needs a line here as well as a member and an initializer; without it a
        // failed lookup would show up as a null dereference in a case and not as a failed check.
        return navList
            && pageStack
            && titleLabel
            && closeButton
            && downloadPathEdit
            && browseButton
            && maxConnectionsSpin
            && maxConcurrentSpin
            && speedLimitSpin
            && retrySpin
            && timeoutSpin
            && proxyEnabledCheck
            && proxyTypeCombo
            && proxyHostEdit
            && proxyPortSpin
            && proxyUserEdit
            && proxyPasswordEdit
            && proxyPasswordNotice
            && minimizeToTrayCheck
            && notifyCheck
            && startWithSystemCheck
            && manifestUrlEdit;
    }

    // The widgets belong to the dialog, and these pointers must not be used after it is destroyed.
    // Cases declare the parts after the dialog, so the parts go first.
    QListWidget *navList = nullptr;
    QStackedWidget *pageStack = nullptr;
    QLabel *titleLabel = nullptr;
    QPushButton *closeButton = nullptr;
    QLineEdit *downloadPathEdit = nullptr;
    QPushButton *browseButton = nullptr;
    QSpinBox *maxConnectionsSpin = nullptr;
    QSpinBox *maxConcurrentSpin = nullptr;
    QSpinBox *speedLimitSpin = nullptr;
    QSpinBox *retrySpin = nullptr;
    QSpinBox *timeoutSpin = nullptr;
    QCheckBox *proxyEnabledCheck = nullptr;
    QComboBox *proxyTypeCombo = nullptr;
    QLineEdit *proxyHostEdit = nullptr;
    QSpinBox *proxyPortSpin = nullptr;
    QLineEdit *proxyUserEdit = nullptr;
    QLineEdit *proxyPasswordEdit = nullptr;
    QLabel *proxyPasswordNotice = nullptr;
    QCheckBox *minimizeToTrayCheck = nullptr;
    QCheckBox *notifyCheck = nullptr;
    QCheckBox *startWithSystemCheck = nullptr;
    QLineEdit *manifestUrlEdit = nullptr;
};

} // namespace

class SettingsDialogTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before every test function and again before each data row, so a row never
    // sees what the row before it saved.
    void init();

    void frameAndNavigation();
    void categoryShowsItsPage_data();
    void categoryShowsItsPage();
    void controlsStartFromConfig();
    void spinBoxes_data();
    void spinBoxes();
    void proxyType_data();
    void proxyType();
    void saveWritesEveryControl();
    void leavingWithoutSaveWritesNothing_data();
    void leavingWithoutSaveWritesNothing();
    void startWithSystemRegistersAutostart();
    // Each needs a process whose Config has not been touched yet; ctest runs
    // them on their own (see CMakeLists.txt).
    void passwordBeingReadIsNotWiped();
    void passwordWithoutAStore();
    void keyringLeftAloneWithoutAProxy();
    void defaultPathFieldShowsTheWholePath();
    void languageIsChosenForTheNextStart_data();
    void languageIsChosenForTheNextStart();

private:
    // True when this process was started for the case `name` alone.
    static bool runsAlone(const char *name)
    {
        // An unset variable gives a null string, which equals none of the names passed in, so a
        // plain run of the whole program skips the cases that ask for this.
        return qEnvironmentVariable("ORVANE_SETTINGS_CASE") == QLatin1String(name);
    }
    // Buttons are fetched from the box by their standard role, Ok or Cancel, and not by their
    // text; the Ok button here reads "Save".
    static QDialogButtonBox *buttonBox(SettingsDialog &dialog) { return dialog.findChild<QDialogButtonBox *>(); }
    static void save(SettingsDialog &dialog);
};

void SettingsDialogTest::init()
{
    // The cases run alone need a Config that nothing has used. kStored would switch the proxy on
    // and set a password, which would spoil both the wait for the store and the check that the
    // store is never asked.
    if (!qEnvironmentVariableIsEmpty("ORVANE_SETTINGS_CASE"))
        return;
    kStored.write();
    // The autostart box follows the login entry and not the stored flag, so an entry left by an
    // earlier case has to go too, or the box would start out checked.
    Autostart::setEnabled(false);
}

// Index 0 is the system's language, 1 English and 2 Chinese. The "fr" row stores a code the list
// does not offer: the dialog falls back to index 0, and saving replaces the code.
void SettingsDialogTest::languageIsChosenForTheNextStart_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("shownIndex");
    QTest::addColumn<int>("chosenIndex");
    QTest::addColumn<QString>("saved");
    QTest::newRow("system to Chinese") << "" << 0 << 2 << "zh_CN";
    QTest::newRow("Chinese to English") << "zh_CN" << 2 << 1 << "en";
    QTest::newRow("English to system") << "en" << 1 << 0 << "";
    QTest::newRow("unknown shows the system's") << "fr" << 0 << 0 << "";
}

void SettingsDialogTest::languageIsChosenForTheNextStart()
{
    QFETCH(QString, stored);
    QFETCH(int, shownIndex);
    QFETCH(int, chosenIndex);
    QFETCH(QString, saved);
    // Has to come before the dialog is built, because shownIndex is the entry the dialog opens
    // with.
    Config::instance()->setLanguage(stored);

    SettingsDialog dialog;
    auto *combo = dialog.findChild<QComboBox *>(QStringLiteral("languageCombo"));
    QVERIFY(combo);
    // Each language under its own name; the first follows the system.
    QCOMPARE(combo->count(), 3);
    QCOMPARE(combo->itemText(0), QStringLiteral("System default"));
    QCOMPARE(combo->itemText(1), QStringLiteral("English"));
    QCOMPARE(combo->itemText(2), QStringLiteral("简体中文"));
    QCOMPARE(combo->currentIndex(), shownIndex);
    auto *note = dialog.findChild<QLabel *>(QStringLiteral("languageNote"));
    QVERIFY(note);
    QVERIFY2(note->text().contains(QLatin1String("next time")), qPrintable(note->text()));

    // In the "fr" row this chooses index 0 while 0 is already current, so the combo box emits no
    // change signal. Saving must still replace the stored code, which rules out writing only after
    // a change.
    combo->setCurrentIndex(chosenIndex);
    save(dialog);
    QCOMPARE(Config::instance()->language(), saved);
}

void SettingsDialogTest::save(SettingsDialog &dialog)
{
    // open() returns at once, whereas exec() would block in its own event loop and the click below
    // would never be sent.
    dialog.open();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // A real click on the button, not a call to accept(), so the wiring from the button to the
    // saving code is tested too. The click is handled before mouseClick() returns, and result()
    // can be read right after it.
    QTest::mouseClick(buttonBox(dialog)->button(QDialogButtonBox::Ok), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
}

void SettingsDialogTest::frameAndNavigation()
{
    SettingsDialog dialog;
    const SettingsParts parts(dialog);
    QVERIFY(parts.complete());
    QCOMPARE(parts.titleLabel->text(), QStringLiteral("Settings"));
    QVERIFY(dialog.minimumWidth() >= 640);
    QVERIFY(dialog.minimumHeight() >= 480);
    // The minimum size must also cover what the layout asks for, or a user could shrink the window
    // until controls are cut off. The fixed 640 by 480 alone would not notice a page that has
    // grown.
    QVERIFY(dialog.minimumWidth() >= dialog.layout()->minimumSize().width());
    QVERIFY(dialog.minimumHeight() >= dialog.layout()->minimumSize().height());

    auto *nav = dialog.findChild<QFrame *>(QStringLiteral("settingsNav"));
    QVERIFY(nav);
    // This case does not show the dialog, so the column must have its 180 pixels before any show.
    QCOMPARE(nav->width(), 180);
    auto *navTitle = dialog.findChild<QLabel *>(QStringLiteral("settingsNavTitle"));
    QVERIFY(navTitle);
    QCOMPARE(navTitle->text(), QStringLiteral("Settings"));

    // The order matters: the position of a name is both its row in the list and the index of its
    // page.
    const QStringList names{QStringLiteral("General"), QStringLiteral("Downloads"), QStringLiteral("Proxy"),
                            QStringLiteral("About")};
    QCOMPARE(parts.navList->count(), names.size());
    QCOMPARE(parts.pageStack->count(), names.size());
    for (int i = 0; i < names.size(); ++i) {
        QCOMPARE(parts.navList->item(i)->text(), names.at(i));
        // Every page uses the same object name for its title, so the search starts at the page and
        // not at the dialog. Exactly one hit is expected, and its text must equal the list entry.
        const auto titles = parts.pageStack->widget(i)->findChildren<QLabel *>(QStringLiteral("settingsPageTitle"));
        QCOMPARE(titles.size(), 1);
        QCOMPARE(titles.constFirst()->text(), names.at(i));
    }
    QCOMPARE(parts.navList->currentRow(), 0);
    QCOMPARE(parts.pageStack->currentIndex(), 0);

    QPushButton *saveButton = buttonBox(dialog)->button(QDialogButtonBox::Ok);
    QCOMPARE(saveButton->text(), QStringLiteral("Save"));
    // The object name is what a style sheet can select on, so it is checked like a visible
    // property.
    QCOMPARE(saveButton->objectName(), QStringLiteral("primaryButton"));
    QCOMPARE(buttonBox(dialog)->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Cancel"));

    QWidget *about = parts.pageStack->widget(3);
    QCOMPARE(about->findChild<QLabel *>(QStringLiteral("aboutName"))->text(), QStringLiteral("Orvane"));
    QCOMPARE(about->findChild<QLabel *>(QStringLiteral("aboutVersion"))->text(), QStringLiteral("Version 1.0.0"));
    auto *desc = about->findChild<QLabel *>(QStringLiteral("aboutDesc"));
    QCOMPARE(desc->alignment(), Qt::AlignCenter);
    // value(1) gives an empty string when the text has no second line, so the comparison fails
    // cleanly where at(1) would assert.
    QCOMPARE(desc->text().split(QLatin1Char('\n')).value(1), QStringLiteral("built with Qt6"));
}

void SettingsDialogTest::categoryShowsItsPage_data()
{
    QTest::addColumn<int>("row");
    QTest::newRow("Downloads") << 1;
    QTest::newRow("Proxy") << 2;
    QTest::newRow("About") << 3;
    QTest::newRow("back to General") << 0;
}

void SettingsDialogTest::categoryShowsItsPage()
{
    QFETCH(int, row);
    SettingsDialog dialog;
    const SettingsParts parts(dialog);
    QVERIFY(parts.complete());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // The dialog opens on row 0, so a click there would prove nothing. Moving to row 2 first makes
    // the click on General a real change of page.
    if (row == 0)
        parts.navList->setCurrentRow(2);
    QListWidgetItem *item = parts.navList->item(row);
    // visualItemRect() is in viewport coordinates, which is why the click goes to the viewport and
    // not to the list widget itself.
    const QPoint centre = parts.navList->visualItemRect(item).center();
    QTest::mouseClick(parts.navList->viewport(), Qt::LeftButton, Qt::NoModifier, centre);
    QCOMPARE(parts.navList->currentRow(), row);
    QCOMPARE(parts.pageStack->currentIndex(), row);
    QCOMPARE(parts.pageStack->currentWidget()->findChild<QLabel *>(QStringLiteral("settingsPageTitle"))->text(),
             item->text());
}

// Reads the controls of a dialog that was never shown or edited, so what they hold comes from the
// state init() prepared.
void SettingsDialogTest::controlsStartFromConfig()
{
    SettingsDialog dialog;
    const SettingsParts parts(dialog);
    QVERIFY(parts.complete());
    QCOMPARE(parts.downloadPathEdit->text(), kStored.downloadPath);
    QCOMPARE(parts.maxConnectionsSpin->value(), kStored.maxConnections);
    QCOMPARE(parts.maxConcurrentSpin->value(), kStored.maxConcurrent);
    QCOMPARE(parts.speedLimitSpin->value(), kStored.maxSpeed);
    QCOMPARE(parts.retrySpin->value(), kStored.retryCount);
    QCOMPARE(parts.timeoutSpin->value(), kStored.timeoutSeconds);
    QCOMPARE(parts.proxyEnabledCheck->isChecked(), kStored.useProxy);
    // The entry's data carries the stored form, "socks5", while its visible text is "SOCKS5";
    // comparing the text would fail.
    QCOMPARE(parts.proxyTypeCombo->currentData().toString(), kStored.proxyType);
    QCOMPARE(parts.proxyHostEdit->text(), kStored.proxyHost);
    QCOMPARE(parts.proxyPortSpin->value(), kStored.proxyPort);
    QCOMPARE(parts.proxyUserEdit->text(), kStored.proxyUsername);
    // QVERIFY keeps both passwords out of the failure message; QCOMPARE would print them.
    QVERIFY(parts.proxyPasswordEdit->text() == kStored.proxyPassword);
    QCOMPARE(parts.proxyPasswordEdit->echoMode(), QLineEdit::Password);
    QCOMPARE(parts.minimizeToTrayCheck->isChecked(), kStored.minimizeToTray);
    QCOMPARE(parts.notifyCheck->isChecked(), kStored.notifyOnComplete);
    // Holds because init() removed the login entry, which this box reflects;
    // startWithSystemRegistersAutostart() covers the cases where entry and setting disagree.
    QCOMPARE(parts.startWithSystemCheck->isChecked(), kStored.startWithSystem);
    QCOMPARE(parts.manifestUrlEdit->text(), kStored.manifestApiUrl);

    QCOMPARE(parts.minimizeToTrayCheck->text(), QStringLiteral("Minimize to system tray"));
    QCOMPARE(parts.notifyCheck->text(), QStringLiteral("Notify when downloads complete"));
    QCOMPARE(parts.proxyEnabledCheck->text(), QStringLiteral("Enable proxy"));
    QCOMPARE(parts.browseButton->text(), QStringLiteral("Browse..."));
    QCOMPARE(parts.proxyHostEdit->placeholderText(), QStringLiteral("127.0.0.1"));
    QVERIFY(parts.manifestUrlEdit->placeholderText().startsWith(QStringLiteral("https://")));
    QVERIFY(parts.manifestUrlEdit->placeholderText().endsWith(QStringLiteral("/games.json")));
    // Proxy fields stay editable with the proxy off.
    parts.proxyEnabledCheck->setChecked(false);
    // The casts give the list one element type. The pointers are to three different classes, and
    // the loop could not deduce a common type from them.
    for (QWidget *w : {static_cast<QWidget *>(parts.proxyHostEdit), static_cast<QWidget *>(parts.proxyPortSpin),
                       static_cast<QWidget *>(parts.proxyTypeCombo), static_cast<QWidget *>(parts.proxyUserEdit),
                       static_cast<QWidget *>(parts.proxyPasswordEdit)})
        QVERIFY(w->isEnabled());
}

// suffix is the text expected for a plural value and suffixForOne the text for 1; units without a
// plural repeat the same text. page is the navigation row that holds the box, needed before it can
// be typed into.
void SettingsDialogTest::spinBoxes_data()
{
    QTest::addColumn<QString>("spin");
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("suffixForOne");
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("page");

    QTest::newRow("connections") << "maxConnections" << 1 << 64 << " connections" << " connection" << 1 << 1;
    QTest::newRow("concurrent") << "maxConcurrent" << 1 << 10 << " downloads" << " download" << 1 << 1;
    // Zero belongs to the range because it stands for no limit, as the suffix says. The step is
    // 100, so one step up from the minimum gives 100.
    QTest::newRow("speed limit") << "speedLimit" << 0 << 999999 << " KiB/s (0=unlimited)" << " KiB/s (0=unlimited)"
                                 << 100 << 1;
    QTest::newRow("retries") << "retry" << 0 << 100 << " retries" << " retry" << 1 << 1;
    QTest::newRow("timeout") << "timeout" << 5 << 300 << " sec" << " sec" << 1 << 1;
    QTest::newRow("proxy port") << "proxyPort" << 1 << 65535 << "" << "" << 1 << 2;
}

void SettingsDialogTest::spinBoxes()
{
    QFETCH(QString, spin);
    QFETCH(int, min);
    QFETCH(int, max);
    QFETCH(QString, suffix);
    QFETCH(QString, suffixForOne);
    QFETCH(int, step);
    QFETCH(int, page);

    SettingsDialog dialog;

    const SettingsParts parts(dialog);

    QVERIFY(parts.complete());
    // A data row can only name its box, since rows are created before any dialog exists; this
    // table turns the name into the widget.
    const QHash<QString, QSpinBox *> spins{
        {QStringLiteral("maxConnections"), parts.maxConnectionsSpin},
        {QStringLiteral("maxConcurrent"), parts.maxConcurrentSpin},
        {QStringLiteral("speedLimit"), parts.speedLimitSpin},
        {QStringLiteral("retry"), parts.retrySpin},
        {QStringLiteral("timeout"), parts.timeoutSpin},
        {QStringLiteral("proxyPort"), parts.proxyPortSpin},
    };
    // An unknown name yields a null pointer, so a misspelt row fails at the next check.
    QSpinBox *box = spins.value(spin);
    QVERIFY(box);
    QCOMPARE(box->minimum(), min);
    QCOMPARE(box->maximum(), max);
    // Picks a plural value that is inside the range: 2 for most boxes, but 5 for the timeout,
    // whose minimum is 5.
    box->setValue(qMax(min, 2));
    QCOMPARE(box->suffix(), suffix);
    // For the timeout this is clamped to 5, not 1. The row still passes because both of its
    // suffixes are " sec".
    box->setValue(1);
    QCOMPARE(box->suffix(), suffixForOne);
    QCOMPARE(box->singleStep(), step);

    // Starting at the minimum gives a known result, for example 5 to 6 for the timeout and 0 to
    // 100 for the speed limit.
    box->setValue(min);
    box->stepUp();
    QCOMPARE(box->value(), min + step);
    // Values set from code are clamped too: 65 connections become 64, and port 0 becomes 1 in the
    // check after this one.
    box->setValue(max + 1);
    QCOMPARE(box->value(), max);
    box->setValue(min - 1);
    QCOMPARE(box->value(), min);

    // Typed numbers outside the range end up at the nearest bound, not at
    // whatever prefix of them the box happened to accept.
    parts.navList->setCurrentRow(page);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // For connections, 1 to 64, this types 70 and expects 64, types 0 and expects 1, and types 32
    // and expects 32. A box that simply refused the second digit of 70 would be left with 7.
    const struct { int typed; int kept; } typing[] = {{max + 6, max}, {min - 1, min}, {(min + max) / 2, (min + max) / 2}};
    for (const auto &t : typing) {
        // Applies to the speed limit and the retries, whose minimum of 0 makes the second entry
        // -1.
        if (t.typed < 0)
            continue;  // no minus sign: none of these ranges goes below zero
        // Selects the number without its suffix, so the typed digits replace the old value and are
        // not added to it.
        box->selectAll();
        QTest::keyClicks(box, QString::number(t.typed));
        // Leaving the field ends the edit. Sent directly: parallel test runs
        // share one display, so this window need not be the active one.
        QFocusEvent leave(QEvent::FocusOut, Qt::TabFocusReason);
        // sendEvent() delivers before it returns and does not take ownership, so the event can
        // live on the stack and the value is settled for the next line.
        QApplication::sendEvent(box, &leave);
        QCOMPARE(box->value(), t.kept);
    }
    // Neither the typing nor leaving the field may close the dialog.
    QVERIFY(dialog.isVisible());
}

// The match is exact: "SOCKS5" in capitals is as unknown as "https". Both are shown as HTTP, and
// saving then overwrites the stored text with "http".
void SettingsDialogTest::proxyType_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("saved");
    QTest::newRow("http") << "http" << "HTTP" << "http";
    QTest::newRow("socks5") << "socks5" << "SOCKS5" << "socks5";
    QTest::newRow("other case") << "SOCKS5" << "HTTP" << "http";
    QTest::newRow("unknown") << "https" << "HTTP" << "http";
    QTest::newRow("empty") << "" << "HTTP" << "http";
}

void SettingsDialogTest::proxyType()
{
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    QFETCH(QString, saved);
    // Replaces the "socks5" that init() stored, and must happen before the dialog reads it.
    Config::instance()->setProxyType(stored);
    SettingsDialog dialog;
    const SettingsParts parts(dialog);
    QVERIFY(parts.complete());
    QCOMPARE(parts.proxyTypeCombo->count(), 2);
    QCOMPARE(parts.proxyTypeCombo->currentText(), shown);
    // Saved without touching the combo box, so an unknown stored type is corrected by the save
    // alone.
    save(dialog);
    QCOMPARE(Config::instance()->proxyType(), saved);
}

// Apart from startWithSystem, each value set here differs from kStored. A control that the save
// forgets leaves its old value in Config and fails the comparison.
void SettingsDialogTest::saveWritesEveryControl()
{
    const QString folder = TestProfile::freshDir(QStringLiteral("chosen downloads"));
    SettingsDialog dialog;
    const SettingsParts parts(dialog);
    QVERIFY(parts.complete());
    // The spaces around the path, and those around the host, user, password and URL below, must be
    // gone after saving; the URL even starts with a tab.
    parts.downloadPathEdit->setText(QStringLiteral("  ") + folder + QStringLiteral(" "));
    parts.maxConnectionsSpin->setValue(33);
    parts.maxConcurrentSpin->setValue(9);
    // Zero is a valid choice for both the speed limit and the retries and must be stored as 0, not
    // taken for a missing value.
    parts.speedLimitSpin->setValue(0);
    parts.retrySpin->setValue(0);
    parts.timeoutSpin->setValue(300);
    parts.proxyEnabledCheck->setChecked(false);
    parts.proxyTypeCombo->setCurrentIndex(0);
    parts.proxyHostEdit->setText(QStringLiteral(" 127.0.0.1 "));
    parts.proxyPortSpin->setValue(3128);
    parts.proxyUserEdit->setText(QStringLiteral(" bob "));
    parts.proxyPasswordEdit->setText(QStringLiteral(" n3w-pass "));
    parts.minimizeToTrayCheck->setChecked(false);
    parts.notifyCheck->setChecked(true);
    parts.manifestUrlEdit->setText(QStringLiteral("\thttps://api.example.org/games.json "));

    save(dialog);

    // startWithSystem, third from the end, stays false because the box was not touched and init()
    // removed the entry.
    const Snapshot expected = {folder, 33, 9, 0, 0, 300, false, QStringLiteral("http"),
                               QStringLiteral("127.0.0.1"), 3128, QStringLiteral("bob"), QStringLiteral("n3w-pass"),
                               false, true, false, QStringLiteral("https://api.example.org/games.json")};
    COMPARE_SNAPSHOTS(Snapshot::read(), expected);
}

void SettingsDialogTest::leavingWithoutSaveWritesNothing_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("cancel") << "cancel";
    QTest::newRow("title-bar close") << "close";
    QTest::newRow("escape") << "escape";
}

// Changes a number of controls to values other than the stored ones, leaves in one of three ways,
// and expects Config to equal kStored in every field.
void SettingsDialogTest::leavingWithoutSaveWritesNothing()
{
    QFETCH(QString, how);
    SettingsDialog dialog;
    const SettingsParts parts(dialog);
    QVERIFY(parts.complete());
    parts.downloadPathEdit->setText(QStringLiteral("/elsewhere"));
    parts.maxConnectionsSpin->setValue(1);
    parts.speedLimitSpin->setValue(100);
    parts.proxyEnabledCheck->setChecked(false);
    parts.proxyTypeCombo->setCurrentIndex(0);
    parts.proxyPasswordEdit->setText(QStringLiteral("changed"));
    parts.notifyCheck->setChecked(true);
    // This box has an effect outside Config, so the login entry is checked separately at the end.
    parts.startWithSystemCheck->setChecked(true);
    parts.manifestUrlEdit->setText(QStringLiteral("https://other.example.com/games.json"));
    dialog.open();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    // Escape is sent to the path field and not to the dialog, so the field has to let the key pass
    // up to its parent.
    if (how == QLatin1String("cancel"))
        QTest::mouseClick(buttonBox(dialog)->button(QDialogButtonBox::Cancel), Qt::LeftButton);
    else if (how == QLatin1String("close"))
        QTest::mouseClick(parts.closeButton, Qt::LeftButton);
    else
        QTest::keyClick(parts.downloadPathEdit, Qt::Key_Escape);

    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    COMPARE_SNAPSHOTS(Snapshot::read(), kStored);
    QVERIFY(!Autostart::isEnabled());
}

// Runs dialogs one after the other, each in its own block, so that each is built afresh from what
// the one before left in Config and in the login entry.
void SettingsDialogTest::startWithSystemRegistersAutostart()
{
    {
        SettingsDialog dialog;
        const SettingsParts parts(dialog);
        QVERIFY(parts.complete());
        QVERIFY(!parts.startWithSystemCheck->isChecked());
        parts.startWithSystemCheck->setChecked(true);
        save(dialog);
    }
    QVERIFY(Config::instance()->startWithSystem());
    QVERIFY(Autostart::isEnabled());
#ifndef Q_OS_WIN
    // Outside Windows the entry is a file, so its existence can be checked on disk in addition to
    // what isEnabled() reports.
    QVERIFY(QFileInfo::exists(Autostart::location()));
#endif

    {
        SettingsDialog dialog;
        const SettingsParts parts(dialog);
        QVERIFY(parts.complete());
        QVERIFY(parts.startWithSystemCheck->isChecked());
        parts.startWithSystemCheck->setChecked(false);
        save(dialog);
    }
    QVERIFY(!Config::instance()->startWithSystem());
    QVERIFY(!Autostart::isEnabled());
#ifndef Q_OS_WIN
    QVERIFY(!QFileInfo::exists(Autostart::location()));
#endif

    // The box shows the entry, not the stored wish: with the entry gone
    // (removed by hand or by the desktop) it is unchecked, and saving leaves
    // the setting telling the truth.
    Config::instance()->setStartWithSystem(true);
    {
        SettingsDialog dialog;
        const SettingsParts parts(dialog);
        QVERIFY(parts.complete());
        QVERIFY(!parts.startWithSystemCheck->isChecked());
        save(dialog);
    }
    // Saving the unchecked box must not bring the entry back; it corrects the setting to false.
    QVERIFY(!Autostart::isEnabled());
    QVERIFY(!Config::instance()->startWithSystem());

    // And an entry made outside the dialog shows as checked.
    QVERIFY(Autostart::setEnabled(true));
    // The opposite mismatch to the one above: the entry exists while the setting says no, and the
    // box has to follow the entry.
    Config::instance()->setStartWithSystem(false);
    {
        SettingsDialog dialog;
        const SettingsParts parts(dialog);
        QVERIFY(parts.complete());
        QVERIFY(parts.startWithSystemCheck->isChecked());
#ifndef Q_OS_WIN
        QCOMPARE(parts.startWithSystemCheck->text(), QStringLiteral("Start at login"));
#endif
    }
    // The entry outlives the dialog, and init() would clear it only if another case followed.
    QVERIFY(Autostart::setEnabled(false));
}

void SettingsDialogTest::defaultPathFieldShowsTheWholePath()
{
    // As long as a real one gets, and longer than the field was before.
#ifdef Q_OS_WIN
    // Wine's temporary folder (C:/users/<name>/Temp/...) is longer than
    // /tmp, so a path of a Windows user's own length; the dialog only shows it.
    const QString path = QStringLiteral("C:/Users/Player/Games and Downloads/Orvane Library/Installed Titles/Current");
#else
    const QString path = TestProfile::root()
        + QStringLiteral("/Games and Downloads/Orvane Library/Installed Titles/Current");
#endif
    Config::instance()->setDownloadPath(path);
    SettingsDialog dialog;
    const SettingsParts parts(dialog);
    QVERIFY(parts.complete());
    auto *pages = dialog.findChild<QListWidget *>(QStringLiteral("settingsNavList"));
    QVERIFY(pages);
    // The path field is on the Downloads page, row 1. Until that page is current the field is not
    // visible, and its width is not the one a user gets.
    pages->setCurrentRow(1);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *edit = dialog.findChild<QLineEdit *>(QStringLiteral("downloadPathEdit"));
    QVERIFY(edit && edit->isVisible());
    QPushButton *browse = nullptr;
    // The button is found by its label, so a change to the text "Browse..." has to be made here as
    // well.
    for (QPushButton *button : dialog.findChildren<QPushButton *>()) {
        if (button->text() == QStringLiteral("Browse..."))
            browse = button;
    }
    QVERIFY(browse);
    QCOMPARE(edit->text(), path);
    // The text, plus the frame and padding on both sides, fits the field.
    QVERIFY2(edit->width() >= edit->fontMetrics().horizontalAdvance(path) + 12,
             qPrintable(QStringLiteral("%1 px for %2 px of text")
                            .arg(edit->width())
                            .arg(edit->fontMetrics().horizontalAdvance(path))));
    // The field must gain its width from the dialog and still leave room for the button in the
    // same window.
    QVERIFY(edit->width() + browse->width() < dialog.width());
    // The tooltip carries the whole path, which stays readable even where the field is too narrow
    // for it.
    QCOMPARE(edit->toolTip(), path);
}

void SettingsDialogTest::passwordBeingReadIsNotWiped()
{
    if (!runsAlone("passwordBeingReadIsNotWiped"))
        QSKIP("runs in a process of its own: SettingsDialogPasswordReadTest");
    const QString key = SettingsKey::ProxyPassword;
    CredentialStore store(qEnvironmentVariable("ORVANE_CREDENTIAL_SERVICE"));
    // Written straight to the store before this case first touches Config, so Config can learn the
    // password only by asking for it.
    QCOMPARE(store.write(key, QStringLiteral("kept-in-the-store")), CredentialStore::Result::Ok);

    // The dialog opens before the store has answered: the field is empty, and
    // the dialog says why. Saving at once must not turn that into "no password".
    Config *config = Config::instance();
    config->setUseProxy(true);
    SettingsDialog dialog;
    const SettingsParts parts(dialog);
    QVERIFY(parts.complete());
    // Nothing since the dialog was built has waited for events, so the answer is still
    // outstanding. This is the state the save below has to cope with.
    QCOMPARE(config->proxyPasswordStore(), Config::PasswordStore::Asking);
    QCOMPARE(parts.proxyPasswordEdit->text(), QString());
    // The dialog is not shown yet, and isVisible() would be false for all its children; isHidden()
    // tells the label's own state.
    QVERIFY(!parts.proxyPasswordNotice->isHidden());
    save(dialog);

    // Keeps the event loop running while it polls, up to 20 seconds, so that the store's answer
    // can be delivered.
    QTRY_COMPARE_WITH_TIMEOUT(config->proxyPasswordStore(), Config::PasswordStore::Answered, 20000);
    QCOMPARE(config->proxyPassword(), QStringLiteral("kept-in-the-store"));
    QString stored;
    // Read back through the test's own store object, because Config could still hold the right
    // password after the stored one had been overwritten.
    QCOMPARE(store.read(key, &stored), CredentialStore::Result::Ok);
    QCOMPARE(stored, QStringLiteral("kept-in-the-store"));

    // A dialog opened while the answer arrives fills the field then.
    SettingsDialog later;
    const SettingsParts laterParts(later);
    QVERIFY(laterParts.complete());
    // The store has answered by now, so this dialog has the password as soon as it is built, and
    // the notice is not needed.
    QCOMPARE(laterParts.proxyPasswordEdit->text(), QStringLiteral("kept-in-the-store"));
    QVERIFY(laterParts.proxyPasswordNotice->isHidden());
    // The store keeps its entries after the process ends, so the test removes its own.
    QCOMPARE(store.remove(key), CredentialStore::Result::Ok);
}

void SettingsDialogTest::passwordWithoutAStore()
{
    if (!runsAlone("passwordWithoutAStore"))
        QSKIP("runs in a process of its own, without a session bus: SettingsDialogNoStoreTest");
    Config *config = Config::instance();
    config->setUseProxy(true);
    SettingsDialog dialog;
    const SettingsParts parts(dialog);
    QVERIFY(parts.complete());
    // The dialog was built before the outcome was known; the checks that follow show that its
    // notice is brought up to date while it is open.
    QTRY_COMPARE_WITH_TIMEOUT(config->proxyPasswordStore(), Config::PasswordStore::Unavailable, 20000);
    // Said beside the field, not only in a log line.
    QVERIFY(!parts.proxyPasswordNotice->isHidden());
    QVERIFY2(parts.proxyPasswordNotice->text().contains(QLatin1String("No credential store")),
             qPrintable(parts.proxyPasswordNotice->text()));

    parts.proxyPasswordEdit->setText(QStringLiteral("memory-only"));
    save(dialog);
    QCOMPARE(config->proxyPassword(), QStringLiteral("memory-only"));

    // Kept for the rest of the run, even though the store never took it; a
    // dialog saved untouched keeps it too.
    QTest::qWait(100);
    // Built after the first dialog was saved, so the password it shows can only have come from
    // Config's memory.
    SettingsDialog again;
    const SettingsParts againParts(again);
    QVERIFY(againParts.complete());
    QCOMPARE(againParts.proxyPasswordEdit->text(), QStringLiteral("memory-only"));
    QVERIFY(!againParts.proxyPasswordNotice->isHidden());
    // The store is still unavailable, and this save must not take that as a reason to drop the
    // password.
    save(again);
    QCOMPARE(config->proxyPassword(), QStringLiteral("memory-only"));
}

// Reading or writing the keyring may ask the user to unlock it; without a
// proxy nothing needs the password, so neither opening nor saving the dialog
// touches the store, and what it holds stays.
void SettingsDialogTest::keyringLeftAloneWithoutAProxy()
{
    if (!runsAlone("keyringLeftAloneWithoutAProxy"))
        QSKIP("runs in a process of its own: SettingsDialogNoProxyTest");
    const QString key = SettingsKey::ProxyPassword;
    CredentialStore store(qEnvironmentVariable("ORVANE_CREDENTIAL_SERVICE"));
    QCOMPARE(store.write(key, QStringLiteral("left-alone")), CredentialStore::Result::Ok);

    Config *config = Config::instance();
    // Set before the dialog exists, since a dialog built with the proxy on starts out with the
    // store being asked.
    config->setUseProxy(false);
    SettingsDialog dialog;
    const SettingsParts parts(dialog);
    QVERIFY(parts.complete());
    // A request sent by mistake would need the event loop to get anywhere; the pause gives it time
    // to show before the state is checked.
    QTest::qWait(200);
    QCOMPARE(config->proxyPasswordStore(), Config::PasswordStore::NotAsked);
    QVERIFY(parts.proxyPasswordNotice->isHidden());
    save(dialog);
    QTest::qWait(200);
    // Still not asked after the save, so an untouched password field causes no write either.
    QCOMPARE(config->proxyPasswordStore(), Config::PasswordStore::NotAsked);
    QString stored;
    QCOMPARE(store.read(key, &stored), CredentialStore::Result::Ok);
    QCOMPARE(stored, QStringLiteral("left-alone"));

    // A password the user types is still kept, proxy or not.
    SettingsDialog typed;
    const SettingsParts typedParts(typed);
    typedParts.proxyPasswordEdit->setText(QStringLiteral("typed"));
    // The proxy is still off here. What makes this save reach the store is the edited field, and
    // the wait below allows for the write to finish in the background.
    save(typed);
    QCOMPARE(config->proxyPassword(), QStringLiteral("typed"));
    QTRY_COMPARE_WITH_TIMEOUT(config->proxyPasswordStore(), Config::PasswordStore::Answered, 20000);
    QCOMPARE(store.read(key, &stored), CredentialStore::Result::Ok);
    QCOMPARE(stored, QStringLiteral("typed"));
}

// Widgets need a QApplication, so the application class is named here.
ORVANE_TEST_MAIN_WITH(QApplication, SettingsDialogTest)
#include "tst_settingsdialog.moc"
