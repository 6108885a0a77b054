#pragma once

// Answers every modal window (a box with its default button, a dialog by
// rejecting it) from the event loop that the window runs, while the object
// lives: no input of a fuzz target over widgets waits for a hand.

#include <QApplication>
#include <QDialog>
#include <QObject>
#include <QTimer>

namespace fuzzsupport {

class ModalAnswer {
public:
    ModalAnswer()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                dialog->reject();
        });
        m_timer.start(0);
    }

private:
    QTimer m_timer;
};

} // namespace fuzzsupport
