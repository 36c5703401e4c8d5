#pragma once

#include "ui/palette.h"

#include <QColor>
#include <QString>
#include <QWidget>

// The game page's large painted 200 x 48 button. Its caption follows the
// game's state; while clickable it fills with the game's accent colour and
// shows a translucent bar for a progress in 0..1, otherwise it is grey.
class PlayButton : public QWidget
{
    Q_OBJECT

public:
    explicit PlayButton(QWidget *parent = nullptr);

    // The caption; "PLAY" until set.
    QString currentText() const;
    void setText(const QString &text);
    // Stored as given: a value outside 0..1 (as -1) shows no bar. -1 until set.
    double currentProgress() const;
    void setProgress(double value);
    void setAccentColor(const QColor &color);
    void setClickable(bool on);

signals:
    // A left-button press while clickable.
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QString text = QStringLiteral("PLAY");
    double progress = -1.0;
    QColor accentColor = QColor(Palette::Accent);
    bool hovered = false;
    bool clickable = true;
};
