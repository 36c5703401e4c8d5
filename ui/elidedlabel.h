#pragma once

#include <QLabel>

// A one-line label that gives up width before anything beside it does: when
// its text does not fit, it paints the text cut short with an ellipsis at the
// end. text() stays the whole text; callers put it in the tooltip.
//
// Its size hint is the whole text, so a layout gives it that when there is
// room; its minimum width is small, so a long name or error never pushes the
// buttons next to it out of the window. GUI thread only.
class ElidedLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ElidedLabel(QWidget *parent = nullptr);

    QSize minimumSizeHint() const override;
    // The text as painted at the current width.
    QString shownText() const;
    bool isElided() const;

protected:
    void paintEvent(QPaintEvent *event) override;
};
