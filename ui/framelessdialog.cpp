#include "ui/framelessdialog.h"

#include "ui/windowglyphs.h"

#include <QHBoxLayout>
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
    if (titleLabel)
        titleLabel->setText(text);
}

void FramelessDialog::setupTitleBar()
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
        bar->addWidget(button);
        return button;
    };
    minimizeButton = makeButton("titleBarBtn", makeMinimizeIcon(), tr("Minimize"));
    maximizeButton = makeButton("titleBarBtn", makeMaximizeIcon(16), tr("Maximize"));
    closeButton = makeButton("titleBarCloseBtn", makeCloseIcon(), tr("Close"));

    connect(minimizeButton, &QPushButton::clicked, this, &QWidget::showMinimized);
    connect(maximizeButton, &QPushButton::clicked, this, [this] {
        if (isMaximized())
            showNormal();
        else
            showMaximized();
    });
    connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);

    root->addWidget(titleBar);
    contentLayout = new QVBoxLayout;
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(0);
    root->addLayout(contentLayout, 1);
}

bool FramelessDialog::onTitleBar(const QPoint &pos) const
{
    return titleBar && titleBar->rect().contains(titleBar->mapFromParent(pos));
}

void FramelessDialog::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && onTitleBar(event->position().toPoint())) {
        dragging = true;
        dragStartPos = event->globalPosition().toPoint();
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
        systemHandOverPending = false;
#ifndef Q_OS_WIN
        // Wayland lets no client place its own window; the compositor has to
        // do the move.
        if (!isMaximized() && windowHandle() && windowHandle()->startSystemMove()) {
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
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}
