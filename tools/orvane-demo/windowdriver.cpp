#include "windowdriver.h"

#include "games/gameinfo.h"
#include "ui/downloaditemwidget.h"
#include "ui/downloadlistview.h"
#include "ui/messagedialog.h"
#include "ui/gamedetailpage.h"
#include "ui/gameiconwidget.h"
#include "ui/playbutton.h"
#include "ui/titlebar.h"

#include <QCoreApplication>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

namespace {

QPushButton *buttonWithToolTip(QWidget *root, const QString &toolTip)
{
    if (!root)
        return nullptr;
    for (QPushButton *button : root->findChildren<QPushButton *>()) {
        // A tool tip may add the button's shortcut to its name.
        if (button->toolTip() == toolTip || button->accessibleName() == toolTip)
            return button;
    }
    return nullptr;
}

// A click the way the user makes one: the button must be there and visible.
bool click(QWidget *widget)
{
    if (!widget || !widget->isVisible())
        return false;
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center());
    return true;
}

// A label may show an elided text; the tool tip then holds the whole one.
bool showsText(const QLabel *label, const QString &text)
{
    return label && (label->text() == text || label->toolTip() == text);
}

} // namespace

WindowDriver::WindowDriver(QWidget *window, QObject *parent)
    : QObject(parent)
    , window(window)
{
    // The timer also fires inside the event loop of a modal dialog or a menu, which is how one
    // gets answered while the click that opened it is still waiting.
    timer.setInterval(20);
    connect(&timer, &QTimer::timeout, this, &WindowDriver::poll);
    timer.start();
}

// findChildren() follows the object tree, not the layout, so the icons are sorted by their x
// position to give the order on screen. Icons without a game are left out.
QStringList WindowDriver::gameIds() const
{
    QStringList ids;
    auto *bar = window ? window->findChild<TitleBar *>() : nullptr;
    if (!bar)
        return ids;
    QList<GameIconWidget *> icons = bar->findChildren<GameIconWidget *>();
    std::sort(icons.begin(), icons.end(),
              [](const GameIconWidget *a, const GameIconWidget *b) { return a->x() < b->x(); });
    for (const GameIconWidget *icon : icons) {
        if (icon->gameInfo())
            ids.append(icon->gameInfo()->id);
    }
    return ids;
}

GameIconWidget *WindowDriver::icon(const QString &gameId) const
{
    auto *bar = window ? window->findChild<TitleBar *>() : nullptr;
    if (!bar)
        return nullptr;
    for (GameIconWidget *icon : bar->findChildren<GameIconWidget *>()) {
        if (icon->gameInfo() && icon->gameInfo()->id == gameId)
            return icon;
    }
    return nullptr;
}

// Checks the page straight after the click and does not wait, so false can mean that the icon is
// missing or that the page has not switched to this game.
bool WindowDriver::selectGame(const QString &gameId)
{
    GameIconWidget *target = icon(gameId);
    if (!target)
        return false;
    // An icon past the end of a long row is clicked where it lies; the press
    // reaches it whether or not the row has scrolled it into view.
    QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, target->rect().center());
    auto *page = window->findChild<GameDetailPage *>();
    return page && page->isVisible() && page->currentGame() && page->currentGame()->id == gameId;
}

bool WindowDriver::clickTitleBarButton(const QString &toolTip)
{
    return click(buttonWithToolTip(window ? window->findChild<TitleBar *>() : nullptr, toolTip));
}

QString WindowDriver::detailText(const QString &objectName) const
{
    auto *page = window ? window->findChild<GameDetailPage *>() : nullptr;
    auto *label = page ? page->findChild<QLabel *>(objectName) : nullptr;
    if (!label)
        return QString();
    return label->toolTip().isEmpty() ? label->text() : label->toolTip();
}

bool WindowDriver::pressPlay()
{
    auto *page = window ? window->findChild<GameDetailPage *>() : nullptr;
    return click(page ? page->findChild<PlayButton *>() : nullptr);
}

bool WindowDriver::chooseOption(const QString &entry)
{
    auto *page = window ? window->findChild<GameDetailPage *>() : nullptr;
    QPushButton *options = buttonWithToolTip(page, QCoreApplication::translate("GameDetailPage", "Options"));
    if (!options || !options->isVisible())
        return false;
    // The menu runs its own loop inside the click; the step clicks the entry
    // from there.
    steps.prepend([this, entry](QWidget *popup) {
        auto *menu = qobject_cast<QMenu *>(popup);
        QAction *wanted = nullptr;
        QStringList offered;
        for (QAction *action : menu ? menu->actions() : QList<QAction *>()) {
            offered.append(action->text());
            if (action->text() == entry)
                wanted = action;
        }
        if (!wanted) {
            surprises.append(QStringLiteral("menu without \"%1\": %2").arg(entry, offered.join(QLatin1String(", "))));
            popup->close();
            return;
        }
        QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(wanted).center());
    });
    return click(options);
}

DownloadItemWidget *WindowDriver::downloadRow(const QString &name) const
{
    if (!window)
        return nullptr;
    // The list has widgets only on the rows in sight: scroll to the task
    // first, as a user would.
    auto *list = window->findChild<DownloadListView *>();
    if (!list)
        return nullptr;
    const QModelIndexList found =
        list->model()->match(list->model()->index(0, 0), Qt::DisplayRole, name, 1, Qt::MatchExactly);
    if (!found.isEmpty())
        list->scrollTo(found.first());
    for (DownloadItemWidget *row : list->visibleRows()) {
        if (showsText(row->findChild<QLabel *>(QStringLiteral("downloadItemName")), name))
            return row;
    }
    return nullptr;
}

QStringList WindowDriver::rowTexts(const QString &name) const
{
    QStringList texts;
    if (DownloadItemWidget *row = downloadRow(name)) {
        for (const QLabel *label : row->findChildren<QLabel *>())
            texts.append(label->toolTip().isEmpty() ? label->text() : label->toolTip());
    }
    return texts;
}

bool WindowDriver::clickRowButton(const QString &name, const QString &toolTip)
{
    return click(buttonWithToolTip(downloadRow(name), toolTip));
}

void WindowDriver::then(Step step)
{
    steps.append(std::move(step));
}

void WindowDriver::poll()
{
    QWidget *open = QApplication::activePopupWidget();
    if (!open)
        open = QApplication::activeModalWidget();
    if (!open || (handled && handled.data() == open))
        return;
    handled = open;
    if (!steps.isEmpty()) {
        steps.takeFirst()(open);
        return;
    }
    QString text;
    if (auto *message = qobject_cast<MessageDialog *>(open))
        text = message->text();
    surprises.append(open->windowTitle() + QStringLiteral(": ") + text);
    if (auto *dialog = qobject_cast<QDialog *>(open))
        dialog->reject();
    else
        open->close();
}

// The folder is captured by value, as the step runs long after this call. A dialog without the two
// widgets is closed so that it cannot block the window, yet its step is still used up.
WindowDriver::Step WindowDriver::chooseInstallFolder(const QString &folder)
{
    return [folder](QWidget *dialog) {
        auto *path = dialog->findChild<QLineEdit *>();
        auto *start = dialog->findChild<QPushButton *>(QStringLiteral("primaryButton"));
        if (!path || !start) {
            dialog->close();
            return;
        }
        path->setText(folder);
        click(start);
    };
}

WindowDriver::Step WindowDriver::answerMessage(QDialogButtonBox::StandardButton button, QString *title,
                                               QString *text)
{
    return [button, title, text](QWidget *widget) {
        auto *message = qobject_cast<MessageDialog *>(widget);
        if (!message) {
            widget->close();
            return;
        }
        if (title)
            *title = message->windowTitle();
        if (text)
            *text = message->text();
        if (QPushButton *answer = message->button(button))
            answer->click();
        else
            message->reject();
    };
}

// The fields are told apart by their placeholders: one containing "://" is the address, one with
// none is the folder, and a field with some other hint is ignored.
WindowDriver::Step WindowDriver::addDownload(const QString &url, const QString &folder)
{
    return [url, folder](QWidget *dialog) {
        QLineEdit *urlEdit = nullptr;
        QLineEdit *folderEdit = nullptr;
        for (QLineEdit *edit : dialog->findChildren<QLineEdit *>()) {
            // A spin box's own editor is no field of the form.
            if (qobject_cast<QAbstractSpinBox *>(edit->parentWidget()))
                continue;
            const QString hint = edit->placeholderText();
            if (hint.contains(QLatin1String("://")))
                urlEdit = edit;
            else if (hint.isEmpty())
                folderEdit = edit;
        }
        auto *start = dialog->findChild<QPushButton *>(QStringLiteral("primaryButton"));
        if (!urlEdit || !folderEdit || !start) {
            dialog->close();
            return;
        }
        urlEdit->setText(url);
        folderEdit->setText(folder);
        click(start);
    };
}

// The condition is tested before the deadline, so it gets one try even with a timeout of 0, and
// one more after the last pause. Events are handled between the tries, which keeps the driver's
// timer going.
bool WindowDriver::waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(20);
    }
    return true;
}
