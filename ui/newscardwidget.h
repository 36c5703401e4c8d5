#pragma once

#include <QString>
#include <QWidget>

class QLabel;

// What one piece of a game's news says.
struct NewsEntry
{
    QString title;
    QString summary;
    QString date;
};

// One entry of the game page's "Latest News": title, summary and date on a
// raised card. The page makes one per entry it is given.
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
