#pragma once

#include <QDialogButtonBox>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <functional>

class DownloadItemWidget;
class GameIconWidget;
class QWidget;

// Drives a real main window the way a user does: it finds widgets by their
// object names, tool tips and captions, clicks them with synthetic mouse
// events, and answers the modal dialogs and pop-up menus the window opens,
// one scripted step per dialog, in order. It never calls the window's own
// functions, so it keeps working whatever the window does behind its widgets.
//
// GUI thread only. The window is not owned and must outlive the driver. A
// dialog or menu that opens with no step left is recorded in unexpected()
// and dismissed, so a journey that goes wrong fails instead of hanging.
class WindowDriver : public QObject
{
    Q_OBJECT

public:
    // Receives the modal dialog or pop-up menu that just opened.
    using Step = std::function<void(QWidget *)>;

    explicit WindowDriver(QWidget *window, QObject *parent = nullptr);

    // Title bar: the games shown, in row order, and clicks on them.
    QStringList gameIds() const;
    GameIconWidget *icon(const QString &gameId) const;
    bool selectGame(const QString &gameId);
    // A title-bar button found by its tool tip ("All Downloads", "Friends" ...).
    bool clickTitleBarButton(const QString &toolTip);

    // Game page.
    QString detailText(const QString &objectName) const;
    bool pressPlay();
    // Opens the Options menu and picks `entry`; false when the button is
    // hidden. A missing entry is recorded in unexpected().
    bool chooseOption(const QString &entry);

    // Downloads page: the row that shows `name`, and a click on one of its
    // buttons by tool tip ("Pause", "Resume", "Retry" ...).
    DownloadItemWidget *downloadRow(const QString &name) const;
    // Every text the row shows (whole texts where a label elides).
    QStringList rowTexts(const QString &name) const;
    bool clickRowButton(const QString &name, const QString &toolTip);

    // Modal dialogs and menus.
    void then(Step step);
    bool allAnswered() const { return steps.isEmpty(); }
    QStringList unexpected() const { return surprises; }

    // Ready-made steps.
    // The install-folder dialog: types `folder` and starts.
    static Step chooseInstallFolder(const QString &folder);
    // A message dialog: keeps its title and text, then presses `button`.
    static Step answerMessage(QDialogButtonBox::StandardButton button, QString *title = nullptr,
                              QString *text = nullptr);
    // The add-download dialog: an address and a folder, then "Start Download".
    static Step addDownload(const QString &url, const QString &folder);

    // Runs the event loop until `condition` holds or `timeoutMs` passed.
    static bool waitUntil(const std::function<bool()> &condition, int timeoutMs);

private:
    void poll();

    QPointer<QWidget> window;
    QTimer timer;
    QList<Step> steps;
    QPointer<QWidget> handled;
    QStringList surprises;
};
