#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// The 260-pixel friends column at the right edge of the main window. Static
// content: a header with a close button, "Online -- 0", an empty list and an
// "Add Friend" button that does nothing yet.
class FriendsPanel : public QWidget
{
    Q_OBJECT

public:
    explicit FriendsPanel(QWidget *parent = nullptr);

signals:
    // The close button hid the panel; showing it again is the window's business.
    void closed();

private:
    QLabel *titleLabel = nullptr;
    QPushButton *closeButton = nullptr;
    QScrollArea *scrollArea = nullptr;
    QWidget *listContainer = nullptr;
    QVBoxLayout *listLayout = nullptr;
};
