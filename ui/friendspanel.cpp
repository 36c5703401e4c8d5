#include "ui/friendspanel.h"

#include "ui/windowglyphs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

FriendsPanel::FriendsPanel(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("friendsPanel"));
    // A QWidget subclass paints its style-sheet background only when asked to.
    setAttribute(Qt::WA_StyledBackground, true);
    // Layouts ignore style-sheet borders: keep the children off the 1-pixel
    // left border so the separator runs the full height.
    setContentsMargins(1, 0, 0, 0);

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("friendsHeader"));
    header->setFixedHeight(48);
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(16, 0, 8, 0);
    titleLabel = new QLabel(tr("Friends"), header);
    titleLabel->setObjectName(QStringLiteral("friendsTitle"));
    closeButton = new QPushButton(header);
    closeButton->setObjectName(QStringLiteral("friendsCloseBtn"));
    closeButton->setFixedSize(32, 32);
    closeButton->setIcon(QIcon(makeCloseIcon()));
    closeButton->setIconSize(QSize(16, 16));
    headerLayout->addWidget(titleLabel);
    headerLayout->addStretch();
    headerLayout->addWidget(closeButton);
    root->addWidget(header);

    auto *onlineLabel = new QLabel(tr("Online -- 0"), this);
    onlineLabel->setObjectName(QStringLiteral("friendsOnlineCount"));
    onlineLabel->setContentsMargins(16, 8, 16, 8);
    root->addWidget(onlineLabel);

    scrollArea = new QScrollArea(this);
    scrollArea->setObjectName(QStringLiteral("friendsScroll"));
    scrollArea->setWidgetResizable(true);
    scrollArea->setFrameShape(QFrame::NoFrame);
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    listContainer = new QWidget;
    listContainer->setObjectName(QStringLiteral("friendsContainer"));
    listLayout = new QVBoxLayout(listContainer);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(0);
    listLayout->addStretch();
    scrollArea->setWidget(listContainer);
    root->addWidget(scrollArea, 1);

    // Orvane has no friends service to add anyone through; a button that
    // cannot work is not offered, and the panel says why the list is empty.
    auto *unavailable = new QLabel(tr("Friends are not available in this version of Orvane."), this);
    unavailable->setObjectName(QStringLiteral("friendsUnavailable"));
    unavailable->setWordWrap(true);
    unavailable->setContentsMargins(16, 8, 16, 16);
    root->addWidget(unavailable);

    connect(closeButton, &QPushButton::clicked, this, [this] {
        hide();
        emit closed();
    });

    setFixedWidth(260);
}
