#pragma once

#include <QStyledItemDelegate>

// Paints one game of the library grid: its cover (or, until there is one, a
// tile in the game's accent colour with its initial), its name cut to the
// cell and, for an installed or downloading game, a small mark. Every cell
// has the same size, so the view lays out thousands of rows without asking
// each one.
//
// Window's thread only; stateless apart from the cell geometry.
class LibraryDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit LibraryDelegate(QObject *parent = nullptr);

    // Cover size in logical pixels; the cell adds the name below it.
    static QSize coverSize();
    static QSize cellSize();

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
