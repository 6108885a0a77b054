#include "ButtonReturnKeys.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QPushButton>

#include <algorithm>
#include <vector>

namespace {

// Watches every widget of the program (on the GUI thread) for the moments a
// push button can come under a covered window or take the focus.
class ReturnKeysWatcher : public QObject {
public:
    static ReturnKeysWatcher& Instance()
    {
        // A child of the application: it goes with it, and a later
        // application gets a watcher of its own.
        static QPointer<ReturnKeysWatcher> watcher;
        if (watcher == nullptr) {
            watcher = new ReturnKeysWatcher(qApp);
            qApp->installEventFilter(watcher);
        }
        return *watcher;
    }

    void Cover(QWidget* window)
    {
        m_windows.erase(std::remove_if(m_windows.begin(), m_windows.end(),
                                       [](const QPointer<QWidget>& w) { return w.isNull(); }),
                        m_windows.end());
        if (!Covered(window))
            m_windows.emplace_back(window);
        Sweep(window);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        // Every widget is polished once before it is first shown, after its
        // construction (the window's own polish reaches hidden ones too);
        // a button takes the default when it takes the focus.
        case QEvent::Polish:
        case QEvent::FocusIn:
            if (auto* button = qobject_cast<QPushButton*>(watched))
                if (Covered(button))
                    KeepOff(button);
            break;
        // A panel or plug-in page built elsewhere and put into a covered
        // window brings its buttons along.
        case QEvent::ParentChange:
            if (watched->isWidgetType() && Covered(static_cast<QWidget*>(watched)))
                Sweep(static_cast<QWidget*>(watched));
            break;
        default:
            break;
        }
        return false;
    }

private:
    using QObject::QObject;

    bool Covered(const QWidget* widget) const
    {
        const QWidget* window = widget->window();
        return std::any_of(m_windows.begin(), m_windows.end(),
                           [window](const QPointer<QWidget>& w) { return w.data() == window; });
    }

    void Sweep(QWidget* widget) const
    {
        if (auto* button = qobject_cast<QPushButton*>(widget))
            KeepOff(button);
        for (QPushButton* button : widget->findChildren<QPushButton*>())
            if (Covered(button))
                KeepOff(button);
    }

    static void KeepOff(QPushButton* button)
    {
        button->setAutoDefault(false);
        button->setDefault(false);
    }

    std::vector<QPointer<QWidget>> m_windows;
};

} // namespace

void KeepReturnOffButtons(QWidget* window)
{
    if (window != nullptr && qApp != nullptr)
        ReturnKeysWatcher::Instance().Cover(window);
}
