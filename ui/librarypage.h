#pragma once

#include <QWidget>

class DownloadQueue;
class GameInfo;
class GameLibrary;
class LibraryModel;
class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QListView;

// The library page: every game as a grid of covers with names, a search
// field that filters as the user types, filters (all, installed, not
// installed, downloading) and a sort order. The grid is one QListView over
// LibraryModel with LibraryDelegate, so thousands of games cost no widget
// each and only the covers in view are read.
//
// Window's thread only. The library and the queue are not owned.
class LibraryPage : public QWidget
{
    Q_OBJECT

public:
    LibraryPage(GameLibrary *library, DownloadQueue *queue, QWidget *parent = nullptr);

    LibraryModel *model() const { return m_model; }
    QListView *view() const { return m_view; }
    QLineEdit *searchField() const { return m_search; }
    // Puts the cursor in the search field with its text selected.
    void focusSearch();

signals:
    // A game was clicked, or chosen with the keyboard.
    void gameActivated(GameInfo *game);

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void updateCoverSize();
    void updateCount();

    LibraryModel *m_model = nullptr;
    QListView *m_view = nullptr;
    QLineEdit *m_search = nullptr;
    QButtonGroup *m_filters = nullptr;
    QComboBox *m_sort = nullptr;
    QLabel *m_count = nullptr;
    QLabel *m_empty = nullptr;
};
