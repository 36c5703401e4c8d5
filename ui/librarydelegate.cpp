/*
 * Paints a grid cell from back to front: highlight, cover or substitute tile, status badge,
 * outline, name. What to show comes from the model's roles and the option's state flags; where it
 * goes comes from the constants below, which cellSize() and paint() share, so changing one moves
 * both the view's layout and the drawing. Pen, brush and font carry over from one step of paint()
 * to the next, so a step has to set what it needs.
 */
#include "ui/librarydelegate.h"

#include "games/gameinfo.h"
#include "ui/librarymodel.h"
#include "ui/palette.h"

#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int kCoverWidth = 150;
constexpr int kCoverHeight = 200;
constexpr int kPadding = 8;
// A cell is 150 + 16 by 200 + 40 + 16, so 166 x 256. The name starts 214 pixels down, 6 below the
// cover, which leaves 42: two lines fit while the font is at most 21 pixels high.
constexpr int kNameHeight = 40;
constexpr qreal kRadius = 8;


// The name broken after whole words into at most two lines of `width`
// pixels, the second cut with an ellipsis when the name goes on.
QStringList nameLines(const QString &name, const QFontMetrics &metrics, int width)
{
    if (metrics.horizontalAdvance(name) <= width)
        return {name};
    // Runs of spaces collapse to one here, once a name has to be broken.
    const QStringList words = name.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QString first;
    int used = 0;
    for (; used < words.size(); ++used) {
        const QString longer = first.isEmpty() ? words.at(used) : first + QLatin1Char(' ') + words.at(used);
        if (metrics.horizontalAdvance(longer) > width)
            break;
        first = longer;
    }
    // A first word wider than the line is cut like the rest.
    if (first.isEmpty())
        return {metrics.elidedText(name, Qt::ElideRight, width)};
    // If "The Long" fits and "The Long Winter" does not, used is 2 and the rest starts at
    // "Winter". The rest is empty when extra spaces alone made the name too wide.
    const QString rest = words.mid(used).join(QLatin1Char(' '));
    return {first, metrics.elidedText(rest, Qt::ElideRight, width)};
}

} // namespace

LibraryDelegate::LibraryDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

QSize LibraryDelegate::coverSize()
{
    return QSize(kCoverWidth, kCoverHeight);
}

QSize LibraryDelegate::cellSize()
{
    return QSize(kCoverWidth + 2 * kPadding, kCoverHeight + kNameHeight + 2 * kPadding);
}

QSize LibraryDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return cellSize();
}

void LibraryDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *game = index.data(LibraryModel::GameRole).value<GameInfo *>();
    if (!game)
        return;
    // Other cells may be painted with the same painter; the return above comes before save(), so
    // the pair with restore() stays balanced.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);

    const QRect cell = option.rect;
    const QRectF cover(cell.left() + kPadding, cell.top() + kPadding, kCoverWidth, kCoverHeight);
    const bool hovered = option.state & QStyle::State_MouseOver;
    const bool selected = option.state & QStyle::State_Selected;
    const bool focused = option.state & QStyle::State_HasFocus;

    if (hovered || selected) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(255, 255, 255, selected ? 28 : 14));
        painter->drawRoundedRect(QRectF(cell).adjusted(2, 2, -2, -2), kRadius + 2, kRadius + 2);
    }

    QPainterPath clip;
    clip.addRoundedRect(cover, kRadius, kRadius);
    const QPixmap pixmap = index.data(LibraryModel::CoverRole).value<QPixmap>();
    const QColor accent(game->accentColor.isEmpty() ? Palette::Accent : game->accentColor);
    if (!pixmap.isNull()) {
        painter->setClipPath(clip);
        // The pixmap is stretched to the whole 150 x 200 rectangle, so a cover of another shape
        // would look distorted.
        painter->drawPixmap(cover.toRect(), pixmap);
        // The outline drawn later lies outside the cover's edge and would be cut away by this
        // clip.
        painter->setClipping(false);
    } else {
        // The same gradient the game's page shows without a banner.
        QLinearGradient gradient(cover.topLeft(), cover.bottomLeft());
        // An accent text that QColor cannot parse falls back to a fixed dark blue. darker(250)
        // divides the brightness by 2.5, so 200 becomes 80.
        gradient.setColorAt(0, accent.isValid() ? accent.darker(250) : QColor(0x1a, 0x2f, 0x40));
        gradient.setColorAt(1, QColor(QStringLiteral("#1a1f29")));
        painter->fillPath(clip, gradient);
        painter->setPen(QColor(255, 255, 255, 110));
        QFont initial = option.font;
        initial.setPointSize(40);
        initial.setWeight(QFont::Bold);
        painter->setFont(initial);
        painter->drawText(cover, Qt::AlignCenter, game->name.left(1).toUpper());
    }

    const bool installed = index.data(LibraryModel::InstalledRole).toBool();
    const bool downloading = index.data(LibraryModel::DownloadingRole).toBool();
    if (installed || downloading) {
        // Downloading wins when both flags are set.
        const QString mark = downloading ? LibraryDelegate::tr("Downloading") : LibraryDelegate::tr("Installed");
        QFont small = option.font;
        small.setPointSize(8);
        small.setWeight(QFont::DemiBold);
        painter->setFont(small);
        const QFontMetrics metrics(small);
        // Sized from the text, so a longer translation widens the badge: 50 x 14 pixels of text
        // give 62 x 18.
        const QRectF badge(cover.left() + 6, cover.top() + 6, metrics.horizontalAdvance(mark) + 12,
                           metrics.height() + 4);
        painter->setPen(Qt::NoPen);
        painter->setBrush(downloading ? QColor(Palette::Accent) : QColor(QStringLiteral("#2e8b57")));
        painter->drawRoundedRect(badge, 4, 4);
        painter->setPen(Qt::white);
        painter->drawText(badge, Qt::AlignCenter, mark);
    }

    if (selected || focused) {
        painter->setPen(QPen(QColor(Palette::Accent), 2));
        // Without this the brush of an earlier step would fill the outline and hide the cover.
        painter->setBrush(Qt::NoBrush);
        // Grown by one pixel, the 2-pixel pen runs from the cover's edge outwards and leaves the
        // picture uncovered.
        painter->drawRoundedRect(cover.adjusted(-1, -1, 1, 1), kRadius + 1, kRadius + 1);
    }

    QFont nameFont = option.font;
    painter->setFont(nameFont);
    painter->setPen(QColor(selected ? QStringLiteral("#ffffff") : QStringLiteral("#d0d4dc")));
    // Two lines, so that names which share a long beginning still differ
    // on screen; the whole name is the cell's tooltip.
    const QFontMetrics metrics(nameFont);
    const QStringList lines = nameLines(game->name, metrics, kCoverWidth);
    int y = int(cover.bottom()) + 6;
    for (const QString &line : lines) {
        painter->drawText(QRect(cell.left() + kPadding, y, kCoverWidth, metrics.height()), Qt::AlignHCenter, line);
        y += metrics.height();
    }
    painter->restore();
}
