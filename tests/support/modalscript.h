#pragma once

// Widget tests only: needs Qt Widgets, which the test links itself.

#include "ui/messagedialog.h"

#include <QApplication>
#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <QTimer>

#include <functional>

// Answers the modal dialogs the code under test opens, one step per dialog,
// in order. A dialog beyond the script is recorded and dismissed, so a test
// that goes wrong fails instead of waiting for a click forever.
class ModalScript : public QObject
{
public:
    QStringList unexpected;

    using Step = std::function<void(QWidget *)>;

    ModalScript()
    {
        timer.setInterval(20);
        connect(&timer, &QTimer::timeout, this, [this] { poll(); });
        timer.start();
    }
    void then(Step step) { steps.append(std::move(step)); }
    bool finished() const { return steps.isEmpty(); }

private:
    void poll()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || (handled && handled.data() == modal))
            return;
        handled = modal;
        if (!steps.isEmpty()) {
            steps.takeFirst()(modal);
            return;
        }
        QString text;
        if (auto *message = qobject_cast<MessageDialog *>(modal))
            text = message->text();
        unexpected.append(modal->windowTitle() + QStringLiteral(": ") + text);
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
    }

    QTimer timer;
    QList<Step> steps;
    QPointer<QWidget> handled;
};

// A step that answers the program's MessageDialog with `button`, keeping
// its title and text (where asked) for the checks made after it has gone.
inline ModalScript::Step answerBox(QDialogButtonBox::StandardButton button, QString *title = nullptr,
                                   QString *text = nullptr)
{
    return [=](QWidget *w) {
        auto *message = qobject_cast<MessageDialog *>(w);
        QVERIFY(message);
        if (title)
            *title = message->windowTitle();
        if (text)
            *text = message->text();
        QPushButton *answer = message->button(button);
        QVERIFY(answer);
        answer->click();
    };
}
