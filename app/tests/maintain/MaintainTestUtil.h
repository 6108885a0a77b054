#pragma once
// Helpers of the maintenance dialog tests: recording the message boxes that
// the dialogs raise (and closing them, so no test waits on a modal box),
// acting on a modal dialog once it runs, and waiting with a deadline.

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

namespace maintaintest {

struct Box {
    std::string title;
    std::string text;
    QMessageBox::Icon icon;
};

// Closes every message box that shows while it lives, through its first
// button, and keeps what it said.
class BoxRecorder {
public:
    BoxRecorder()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(w);
                if (box == nullptr || !box->isVisible() || box->property("recorded").toBool())
                    continue;
                box->setProperty("recorded", true);
                m_boxes.push_back({box->windowTitle().toStdString(), box->text().toStdString(), box->icon()});
                if (!box->buttons().isEmpty())
                    box->buttons().first()->click();
                else
                    box->accept();
            }
        });
        m_timer.start(5);
    }
    const std::vector<Box>& Boxes() const { return m_boxes; }
    void Clear() { m_boxes.clear(); }

private:
    std::vector<Box> m_boxes;
    QTimer m_timer;
};

// Polls the event loop until `done` holds or `ms` milliseconds pass; the
// result of the last look.
inline bool WaitUntil(const std::function<bool()>& done, int ms = 10000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Calls `act` once, with the first modal dialog of type T that runs; the
// watch ends after `ms` milliseconds if none appears. Call before exec() or
// before the click that opens the dialog.
template <class T>
void WhenModal(std::function<void(T*)> act, int ms = 10000)
{
    auto* timer = new QTimer;
    auto* clock = new QElapsedTimer;
    clock->start();
    QObject::connect(timer, &QTimer::timeout, [timer, clock, act, ms] {
        T* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
        if (dialog == nullptr && clock->elapsed() < ms)
            return;
        timer->stop();
        timer->deleteLater();
        delete clock;
        if (dialog != nullptr)
            act(dialog);
    });
    timer->start(5);
}

} // namespace maintaintest
