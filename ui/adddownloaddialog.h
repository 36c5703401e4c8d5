#pragma once

#include "ui/framelessdialog.h"
#include "ui/namesuggestion.h"

#include <QString>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

// Asks for a new download: a game of the built-in catalogue or any address,
// an optional display name, the folder to save into and the connection
// count. "Start Download" checks the address (empty, not a web address, not
// http or https) and then asks the caller's submit function, which adds the
// download or says why not; a refusal is shown under the address field and
// the dialog stays open with what the user typed. Accepted means added.
class AddDownloadDialog : public FramelessDialog
{
    Q_OBJECT

public:
    explicit AddDownloadDialog(QWidget *parent = nullptr);

    QString url() const;
    QString gameName() const;
    QString savePath() const;
    int connections() const;
    // Empty for the "-- Custom URL --" entry.
    QString selectedGameId() const;

    // Called on "Start Download" once the address looks right: adds the
    // download and returns empty, or returns why it cannot be added.
    void setSubmit(std::function<QString()> submit);
    // Why `text` cannot be downloaded from; empty when it can be tried.
    static QString urlProblem(const QString &text);
    // The refusal shown under the address field; empty when none is.
    QString urlErrorText() const;

public slots:
    void accept() override;

private slots:
    void onBrowseClicked();
    void onUrlChanged(const QString &url);
    void onGameSelected(int index);

private:
    void buildContent();
    void showUrlError(const QString &message);
    void fillGameCombo();
    void focusFirstEmptyField();

    QComboBox *gameCombo = nullptr;
    QLineEdit *urlEdit = nullptr;
    QLineEdit *nameEdit = nullptr;
    QLineEdit *savePathEdit = nullptr;
    QPushButton *browseButton = nullptr;
    QSpinBox *connectionsSpin = nullptr;
    QLabel *fileLabel = nullptr;
    QLabel *urlError = nullptr;
    std::function<QString()> submit;

    NameSuggestion nameSuggestion;
};
