#pragma once

#include "ui/framelessdialog.h"
#include "ui/namesuggestion.h"

#include <QString>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

// Asks for a new download: a game of the built-in catalogue or any address,
// an optional display name, the folder to save into and the connection
// count. It validates nothing; the caller checks the address and builds the
// task from the getters after exec() returned Accepted.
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

private slots:
    void onBrowseClicked();
    void onUrlChanged(const QString &url);
    void onGameSelected(int index);

private:
    void buildContent();
    void fillGameCombo();
    void focusFirstEmptyField();

    QComboBox *gameCombo = nullptr;
    QLineEdit *urlEdit = nullptr;
    QLineEdit *nameEdit = nullptr;
    QLineEdit *savePathEdit = nullptr;
    QPushButton *browseButton = nullptr;
    QSpinBox *connectionsSpin = nullptr;
    QLabel *fileLabel = nullptr;

    NameSuggestion nameSuggestion;
};
