#include "ButtonReturnKeys.h"

#include <QApplication>
#include <QEvent>
#include <QFileDialog>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace {

// Watches every widget of the program (on the GUI thread) for the moments a
// push button could come to take Return: its polish, its focus, a move into
// another window, the show of its window.
class ReturnKeysWatcher : public QObject {
public:
    static void Install()
    {
        // A child of the application: it goes with it, and a later
        // application gets a watcher of its own.
        static QPointer<ReturnKeysWatcher> watcher;
        if (watcher == nullptr) {
            watcher = new ReturnKeysWatcher(qApp);
            qApp->installEventFilter(watcher);
        }
        // Windows made before.
        for (QWidget* window : QApplication::topLevelWidgets())
            if (Covered(window))
                Sweep(window);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        // Every widget is polished once before it is first shown, after its
        // construction (the window's own polish reaches hidden ones too); a
        // button becomes its dialog's default when it takes the focus, as
        // Qt lets an auto-default one.
        case QEvent::Polish:
        case QEvent::FocusIn:
            if (auto* button = qobject_cast<QPushButton*>(watched))
                if (Covered(button))
                    KeepOff(button);
            break;
        // A panel or plug-in page built elsewhere and put into a window
        // brings its buttons along.
        case QEvent::ParentChange:
            if (watched->isWidgetType() && Covered(static_cast<QWidget*>(watched)))
                Sweep(static_cast<QWidget*>(watched));
            break;
        // A dialog being shown makes the first auto-default button of its
        // focus chain its default, hidden ones and ones made since its
        // polish among them; its show event comes first.
        case QEvent::Show:
            if (watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow()
                && Covered(static_cast<QWidget*>(watched)))
                Sweep(static_cast<QWidget*>(watched));
            break;
        // A Return on a push button that has the focus and is not its
        // window's default goes nowhere: passed on, the window would press
        // its default, and a 取消 reached with Tab would answer OK.
        case QEvent::KeyPress: {
            auto* button = qobject_cast<QPushButton*>(watched);
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (button != nullptr && (key == Qt::Key_Return || key == Qt::Key_Enter) && !button->isDefault()
                && Covered(button)) {
                event->accept();
                return true;
            }
            break;
        }
        default:
            break;
        }
        return false;
    }

private:
    using QObject::QObject;

    static bool Covered(const QWidget* widget)
    {
        const QWidget* window = widget->window();
        return qobject_cast<const QMessageBox*>(window) == nullptr
               && qobject_cast<const QFileDialog*>(window) == nullptr
               && qobject_cast<const QInputDialog*>(window) == nullptr;
    }

    static void Sweep(QWidget* widget)
    {
        if (auto* button = qobject_cast<QPushButton*>(widget))
            KeepOff(button);
        for (QPushButton* button : widget->findChildren<QPushButton*>())
            if (Covered(button))
                KeepOff(button);
    }

    // The default a window names stays: it is what Return is for there.
    static void KeepOff(QPushButton* button) { button->setAutoDefault(false); }
};

} // namespace

void KeepReturnOffButtons()
{
    if (qApp != nullptr)
        ReturnKeysWatcher::Install();
}
