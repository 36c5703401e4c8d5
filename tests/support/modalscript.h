#pragma once

// Widget tests only: needs Qt Widgets, which the test links itself.

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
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
        auto *box = qobject_cast<QMessageBox *>(modal);
        unexpected.append(modal->windowTitle() + QStringLiteral(": ") + (box ? box->text() : QString()));
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
    }

    QTimer timer;
    QList<Step> steps;
    QPointer<QWidget> handled;
};

// A step that answers a message box with `button`, keeping its title and
// text (where asked) for the checks made after the box has gone.
inline ModalScript::Step answerBox(QMessageBox::StandardButton button, QString *title = nullptr,
                                   QString *text = nullptr)
{
    return [=](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        QVERIFY(box);
        if (title)
            *title = box->windowTitle();
        if (text)
            *text = box->text();
        box->button(button)->click();
    };
}
