#pragma once

#include <QString>
#include <QWidget>

class QLabel;

// One entry of the game page's "Latest News": title, summary and date on a
// raised card. No news source exists yet, so nothing creates cards.
class NewsCardWidget : public QWidget
{
    Q_OBJECT

public:
    NewsCardWidget(const QString &title, const QString &summary, const QString &date,
                   QWidget *parent = nullptr);

private:
    QLabel *titleLabel = nullptr;
    QLabel *summaryLabel = nullptr;
    QLabel *dateLabel = nullptr;
};
