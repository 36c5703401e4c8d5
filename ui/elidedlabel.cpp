/*
 * Replaces QLabel's painting with a version that shortens the text to the current width. The
 * shortened text is computed afresh on each call and never stored, so it follows resizes and text
 * changes.
 */
#include "ui/elidedlabel.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

namespace {
constexpr int kMinimumWidth = 24;
}

ElidedLabel::ElidedLabel(QWidget *parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

QSize ElidedLabel::minimumSizeHint() const
{
    const QSize hint = QLabel::minimumSizeHint();
    // A hint 180 wide becomes 24, while one 10 wide stays 10; the height is kept.
    return {qMin(hint.width(), kMinimumWidth), hint.height()};
}

QString ElidedLabel::shownText() const
{
    const QRect area = contentsRect();
    // Returns the text unchanged when it fits, which is what isElided relies on.
    return fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
}

bool ElidedLabel::isElided() const
{
    return shownText() != text();
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    // The frame and background of the style sheet, then the text.
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
    style()->drawItemText(&painter, contentsRect(), QStyle::visualAlignment(layoutDirection(), alignment()),
                          palette(), isEnabled(), shownText(), foregroundRole());
}
