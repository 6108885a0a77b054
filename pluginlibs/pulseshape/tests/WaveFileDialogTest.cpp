/*
 * Checks that cancelling the open or save dialog makes the path helper return false and empty the
 * caller's path. Each helper call blocks in its modal dialog, so a canceller created just before
 * it polls from a timer that the dialog's own event loop keeps firing. The title it notes before
 * rejecting is then compared with the expected caption.
 */
#include "PulseShapeFile.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Rejects the next modal dialog once it shows, and remembers its title.
class DialogCanceller : public QObject {
public:
    DialogCanceller() : m_deadline(30000)
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                m_title = dialog->windowTitle();
                dialog->reject();
                m_timer.stop();
            } else if (m_deadline.hasExpired()) {
                // After 30 seconds without a dialog the polling ends and the title stays empty, so
                // the caption check fails.
                m_timer.stop();
            }
        });
        m_timer.start();
    }
    QString title() const { return m_title; }

private:
    QTimer m_timer;
    QDeadlineTimer m_deadline;
    QString m_title;
};

TEST(WaveFileDialogs, CancelledDialogsGiveNoPath)
{
    struct Case {
        std::function<bool(QString&)> run;
        QString caption;
    } cases[] = {
        {[](QString& p) { return getOpenFileName(p, QStringLiteral(".")); }, QStringLiteral("打开")},
        {[](QString& p) { return getSaveFileName(p, QStringLiteral(".")); }, QStringLiteral("保存为")},
    };
    for (const auto& c : cases) {
        DialogCanceller canceller;
        QString path = QStringLiteral("before");
        EXPECT_FALSE(c.run(path));
        EXPECT_TRUE(path.isEmpty());
        EXPECT_EQ(canceller.title(), c.caption);
    }
}

} // namespace
