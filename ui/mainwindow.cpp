#include "ui/mainwindow.h"

#include "app/config.h"
#include "ui/windowglyphs.h"

#include <QApplication>
#include <QByteArray>
#include <QCloseEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

MainWindow::MainWindow(QWidget *parent)
    : FramelessWindow(parent)
{
    setMinimumSize(960, 600);
    setWindowTitle(QStringLiteral("Orvane"));

    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("centralWidget"));
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    buildTitleArea(central);
    layout->addWidget(titleBar);
    layout->addStretch(1);
    setCentralWidget(central);

    QFile sheet(QStringLiteral(":/styles/dark.qss"));
    if (sheet.open(QIODevice::ReadOnly | QIODevice::Text))
        qApp->setStyleSheet(QString::fromUtf8(sheet.readAll()));
    else
        qWarning() << "MainWindow: stylesheet not found in the resources";

    restoreWindowGeometry();
}

MainWindow::~MainWindow() = default;

void MainWindow::buildTitleArea(QWidget *central)
{
    // Presses on the bar itself and on its label are not taken by any child,
    // so they reach the window and drag it.
    titleBar = new QWidget(central);
    titleBar->setObjectName(QStringLiteral("titleBar"));
    titleBar->setAttribute(Qt::WA_StyledBackground, true);
    titleBar->setFixedHeight(40);
    auto *bar = new QHBoxLayout(titleBar);
    bar->setContentsMargins(16, 0, 0, 0);
    bar->setSpacing(0);

    auto *title = new QLabel(QStringLiteral("Orvane"), titleBar);
    title->setObjectName(QStringLiteral("titleBarTitle"));
    bar->addWidget(title);
    bar->addStretch(1);

    const auto makeButton = [this, bar](const char *name, const QPixmap &icon, const QString &tip) {
        auto *button = new QPushButton(titleBar);
        button->setObjectName(QLatin1String(name));
        button->setFixedSize(46, 40);
        button->setIconSize(QSize(16, 16));
        button->setIcon(QIcon(icon));
        button->setToolTip(tip);
        button->setFocusPolicy(Qt::NoFocus);
        bar->addWidget(button);
        return button;
    };
    minimizeButton = makeButton("titleBarBtn", makeMinimizeIcon(), QStringLiteral("Minimize"));
    maximizeButton = makeButton("titleBarBtn", makeMaximizeIcon(16), QStringLiteral("Maximize"));
    closeButton = makeButton("titleBarCloseBtn", makeCloseIcon(), QStringLiteral("Close"));

    connect(minimizeButton, &QPushButton::clicked, this, &QWidget::showMinimized);
    connect(maximizeButton, &QPushButton::clicked, this, &MainWindow::onMaximizeClicked);
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);
}

void MainWindow::onMaximizeClicked()
{
    if (isMaximized())
        showNormal();
    else
        showMaximized();
}

void MainWindow::restoreWindowGeometry()
{
    const QString stored = Config::instance()->windowGeometry();
    if (stored.isEmpty()) {
        resize(1200, 720);
        return;
    }
    // A geometry that does not decode or restore leaves the layout's size.
    restoreGeometry(QByteArray::fromHex(stored.toLatin1()));
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    Config::instance()->setWindowGeometry(QString::fromLatin1(saveGeometry().toHex()));
    event->accept();
}
