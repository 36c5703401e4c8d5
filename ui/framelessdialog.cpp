#include "ui/framelessdialog.h"

#include "ui/windowglyphs.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QStyle>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWindow>

FramelessDialog::FramelessDialog(QWidget *parent)
    : QDialog(parent)
{
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground, false);
    setAttribute(Qt::WA_MouseTracking, true);
}

void FramelessDialog::setTitle(const QString &text)
{
    title = text;
    // Works before and after setupTitleBar: an earlier title is only stored, and the label picks
    // it up when it is created.
    if (titleLabel)
        titleLabel->setText(text);
}

void FramelessDialog::setupTitleBar(TitleButtons buttons)
{
    auto *root = new QVBoxLayout(this);
    // Room for the border paintEvent draws; the children would cover it.
    root->setContentsMargins(1, 1, 1, 1);
    root->setSpacing(0);

    titleBar = new QWidget(this);
    titleBar->setObjectName(QStringLiteral("dialogTitleBar"));
    titleBar->setFixedHeight(40);
    auto *bar = new QHBoxLayout(titleBar);
    bar->setContentsMargins(16, 0, 0, 0);
    bar->setSpacing(0);

    titleLabel = new QLabel(title, titleBar);
    titleLabel->setObjectName(QStringLiteral("dialogTitleLabel"));
    bar->addWidget(titleLabel);
    bar->addStretch(0);

    const auto makeButton = [this, bar](const char *name, const QPixmap &icon, const QString &tip) {
        auto *button = new QPushButton(titleBar);
        button->setObjectName(QLatin1String(name));
        button->setFixedSize(46, 40);
        button->setIconSize(QSize(16, 16));
        button->setIcon(QIcon(icon));
        button->setToolTip(tip);
        // Esc closes; Tab is for the dialog's own fields.
        button->setFocusPolicy(Qt::NoFocus);
        bar->addWidget(button);
        return button;
    };
    if (buttons == TitleButtons::MinimizeMaximizeClose) {
        minimizeButton = makeButton("titleBarBtn", makeMinimizeIcon(), tr("Minimize"));
        maximizeButton = makeButton("titleBarBtn", makeMaximizeIcon(16), tr("Maximize"));
        connect(minimizeButton, &QPushButton::clicked, this, &QWidget::showMinimized);
        connect(maximizeButton, &QPushButton::clicked, this, [this] {
            if (isMaximized())
                showNormal();
            else
                showMaximized();
        });
    }
    closeButton = makeButton("titleBarCloseBtn", makeCloseIcon(), tr("Close"));

    connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);

    root->addWidget(titleBar);
    contentLayout = new QVBoxLayout;
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(0);
    root->addLayout(contentLayout, 1);
}

void FramelessDialog::styleBoxButton(QPushButton *button, const QString &text, bool primary)
{
    if (!button)
        return;
    button->setText(text);
    // Some desktop styles put stock icons on box buttons; the dark theme's
    // buttons carry text only, as on Windows.
    button->setIcon(QIcon());
    if (!primary)
        return;
    button->setObjectName(QStringLiteral("primaryButton"));
    // The box polished its buttons when it made them; the stylesheet only
    // sees the new name after a fresh polish.
    button->style()->unpolish(button);
    button->style()->polish(button);
}

void FramelessDialog::showEvent(QShowEvent *event)
{
    // A dialog made without a parent would be a window of its own, with its
    // own task-bar entry, and could fall behind the main window.
    if (!parentWidget() && windowHandle() && !windowHandle()->transientParent()) {
        QWidget *over = QApplication::activeWindow();
        if (over && over != this && over->windowHandle())
            windowHandle()->setTransientParent(over->windowHandle());
    }
    QDialog::showEvent(event);
    // Focus starts on the first field (or whatever the dialog chose), never
    // on the title bar.
    QWidget *focus = focusWidget();
    if (focus && focus != this && !(titleBar && titleBar->isAncestorOf(focus)))
        return;
    for (QWidget *w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
        if (isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(this) && w->isEnabled()
            && !(titleBar && titleBar->isAncestorOf(w))) {
            w->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

bool FramelessDialog::onTitleBar(const QPoint &pos) const
{
    // False until setupTitleBar has run. The bar is a direct child and starts one pixel in, behind
    // the border, so the point (10, 0) maps to (9, -1) and does not count.
    return titleBar && titleBar->rect().contains(titleBar->mapFromParent(pos));
}

void FramelessDialog::mousePressEvent(QMouseEvent *event)
{
    // Presses on the bar and its label arrive here because those widgets ignore them; the buttons
    // accept theirs, so pressing one starts no drag.
    if (event->button() == Qt::LeftButton && onTitleBar(event->position().toPoint())) {
        dragging = true;
        dragStartPos = event->globalPosition().toPoint();
        // The frame geometry is stored because move() places the frame's top-left corner.
        dragStartFrame = frameGeometry();
        systemHandOverPending = true;
    }
    QDialog::mousePressEvent(event);
}

void FramelessDialog::mouseReleaseEvent(QMouseEvent *event)
{
    dragging = false;
    systemHandOverPending = false;
    QDialog::mouseReleaseEvent(event);
}

void FramelessDialog::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && onTitleBar(event->position().toPoint())) {
        if (isMaximized())
            showNormal();
        else
            showMaximized();
    }
    QDialog::mouseDoubleClickEvent(event);
}

void FramelessDialog::mouseMoveEvent(QMouseEvent *event)
{
    if (dragging && systemHandOverPending && (event->buttons() & Qt::LeftButton)) {
        // Cleared before the attempt, so the system is asked at most once per press; if it
        // declines, the manual move below carries on.
        systemHandOverPending = false;
#ifndef Q_OS_WIN
        // Wayland lets no client place its own window; the compositor has to
        // do the move.
        if (!isMaximized() && windowHandle() && windowHandle()->startSystemMove()) {
            // The system now does the moving; further manual moves would compete with it.
            dragging = false;
            QDialog::mouseMoveEvent(event);
            return;
        }
#endif
    }
    if (dragging)
        move(dragStartFrame.topLeft() + (event->globalPosition().toPoint() - dragStartPos));
    QDialog::mouseMoveEvent(event);
}

void FramelessDialog::paintEvent(QPaintEvent *event)
{
    QDialog::paintEvent(event);
    QPainter painter(this);
    painter.setPen(QColor(QStringLiteral("#3a4150")));
    painter.setBrush(Qt::NoBrush);
    // A one-pixel outline covers one pixel more than its rectangle each way, so without the
    // adjustment the right and bottom edges would fall outside the dialog.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}
