#pragma once

#include "ui/framelessdialog.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QStackedWidget;

// Edits the settings held by Config on four pages (General, Downloads,
// Proxy, About). Every control is filled from Config when the dialog is
// built; "Save" writes them all back and accepts, "Cancel" writes nothing.
class SettingsDialog : public FramelessDialog
{
    Q_OBJECT

public:
    explicit SettingsDialog(QWidget *parent = nullptr);

private slots:
    void onBrowseClicked();
    void onAccept();
    void onCategoryChanged(int index);

private:
    void buildContent();
    QWidget *createGeneralPage();
    QWidget *createDownloadsPage();
    QWidget *createProxyPage();
    QWidget *createAboutPage();
    // Brings the login autostart entry in line with the check box.
    void applyAutostart(bool enabled);
    // Follows the credential store's answers while the dialog is open: the
    // stored password arrives in the field (unless the user typed one), and
    // the notice says when no store answered.
    void showPasswordState();
    QString currentPassword() const;

    QListWidget *navList = nullptr;
    QStackedWidget *pageStack = nullptr;
    QLineEdit *downloadPathEdit = nullptr;
    QPushButton *browseButton = nullptr;
    QSpinBox *maxConnectionsSpin = nullptr;
    QSpinBox *maxConcurrentSpin = nullptr;
    QSpinBox *speedLimitSpin = nullptr;
    QSpinBox *retrySpin = nullptr;
    QSpinBox *timeoutSpin = nullptr;
    QCheckBox *proxyEnabledCheck = nullptr;
    QLineEdit *proxyHostEdit = nullptr;
    QSpinBox *proxyPortSpin = nullptr;
    QComboBox *proxyTypeCombo = nullptr;
    QLineEdit *proxyUserEdit = nullptr;
    QLineEdit *proxyPasswordEdit = nullptr;
    QLabel *proxyPasswordNotice = nullptr;
    // What the dialog itself put into the password field.
    QString shownPassword;
    QCheckBox *minimizeToTrayCheck = nullptr;
    QCheckBox *notifyCheck = nullptr;
    QCheckBox *startWithSystemCheck = nullptr;
    QLineEdit *manifestUrlEdit = nullptr;
    QComboBox *languageCombo = nullptr;
};
