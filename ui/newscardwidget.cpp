#include "ui/newscardwidget.h"

#include <QLabel>
#include <QVBoxLayout>

NewsCardWidget::NewsCardWidget(const QString &title, const QString &summary, const QString &date,
                               QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("newsCard"));
    // A QWidget subclass paints its style-sheet background only when asked to.
    setAttribute(Qt::WA_StyledBackground, true);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(4);

    titleLabel = new QLabel(title, this);
    titleLabel->setObjectName(QStringLiteral("newsCardTitle"));
    summaryLabel = new QLabel(summary, this);
    summaryLabel->setObjectName(QStringLiteral("newsCardSummary"));
    summaryLabel->setWordWrap(true);
    dateLabel = new QLabel(date, this);
    dateLabel->setObjectName(QStringLiteral("newsCardDate"));

    // News comes from outside the program: a "<" in it is a character.
    for (QLabel *label : {titleLabel, summaryLabel, dateLabel})
        label->setTextFormat(Qt::PlainText);
    layout->addWidget(titleLabel);
    layout->addWidget(summaryLabel);
    layout->addWidget(dateLabel);
}
