#pragma once

#include <QColor>
#include <QWidget>

// The thin rounded progress strip inside a download row: a dark track and a
// fill whose width follows the fraction set last.
class DownloadProgressWidget : public QWidget
{
    Q_OBJECT

public:
    explicit DownloadProgressWidget(QWidget *parent = nullptr);

    // Clamped to 0..1; repaints only when the clamped value differs.
    void setProgress(double value);
    // The fraction the strip shows, 0..1.
    double currentProgress() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double progress = 0.0;
    QColor color;
};
