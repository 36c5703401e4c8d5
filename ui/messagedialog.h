#pragma once

#include "ui/framelessdialog.h"

#include <QDialogButtonBox>
#include <QString>

class QCheckBox;
class QLabel;

// A question or a notice in the program's own dialog form: the frameless
// dark dialog with a close button, a kind glyph, the text, an optional
// check box and the answers in a QDialogButtonBox (the platform's order).
// The program's only message box form. GUI thread only; the caller owns
// the dialog (the static helpers make and delete their own).
//
// Closing it (Esc, the close button) answers QDialogButtonBox::NoButton, or
// Cancel/No where the dialog offers it.
class MessageDialog : public FramelessDialog
{
    Q_OBJECT

public:
    enum class Kind { Information, Question, Warning, Critical };

    MessageDialog(Kind kind, const QString &title, const QString &text, QDialogButtonBox::StandardButtons buttons,
                  QWidget *parent = nullptr);

    QString text() const;
    Kind kind() const { return shownKind; }
    // The button that has the focus and takes Enter when the dialog opens.
    void setDefaultButton(QDialogButtonBox::StandardButton button);
    QPushButton *button(QDialogButtonBox::StandardButton which) const;
    // A check box under the text (one per dialog); the dialog owns it.
    QCheckBox *addCheckBox(const QString &text);
    QCheckBox *checkBox() const { return check; }
    // Lets the text be selected and copied (a path the user goes on with).
    void setTextSelectable(bool selectable);

    // The button that closed the dialog; NoButton while open or when closed
    // without an answer.
    QDialogButtonBox::StandardButton clickedButton() const { return answer; }
    // Runs the dialog modally and returns the answer.
    QDialogButtonBox::StandardButton ask();

    // Modal helpers: a question with `buttons` (the default one focused),
    // and notices with one OK.
    static QDialogButtonBox::StandardButton question(
        QWidget *parent, const QString &title, const QString &text,
        QDialogButtonBox::StandardButtons buttons = QDialogButtonBox::Yes | QDialogButtonBox::No,
        QDialogButtonBox::StandardButton defaultButton = QDialogButtonBox::NoButton);
    static void information(QWidget *parent, const QString &title, const QString &text);
    static void warning(QWidget *parent, const QString &title, const QString &text);
    static void critical(QWidget *parent, const QString &title, const QString &text);

    // The glyph of a kind: a coloured disc with its sign, s x s pixels.
    static QPixmap kindGlyph(Kind kind, int s);

private:
    void fitToContent();

    Kind shownKind;
    QLabel *textLabel = nullptr;
    QDialogButtonBox *box = nullptr;
    QCheckBox *check = nullptr;
    QVBoxLayout *textColumn = nullptr;
    QDialogButtonBox::StandardButton answer = QDialogButtonBox::NoButton;
};
