/*
 * Checks a modal message box from the outside: its text, window flags and button captions, the
 * value exec() returns for each button, and dragging by the title bar. Child widgets are found by
 * object name, so renaming one in the dialog breaks these tests. The drag tests share a fixture
 * that shows the dialog and sends mouse events to its native window, converting between global and
 * window positions as the window moves.
 */
#include "MessageDlg.h"

#include "MaintainTestUtil.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <string>

using namespace maintaintest;

namespace {

template <class T>
T* DialogChild(QWidget* parent, const char* name)
{
    // A missing name is recorded as a failure but does not stop the test, and null is still
    // returned to the caller.
    T* child = parent->findChild<T*>(name);
    EXPECT_NE(child, nullptr) << name;
    return child;
}

TEST(MessageDlg, ShowsTheUtf8TextInAFramelessToolWindow)
{
    MessageDlg dialog(QByteArray("确定删除任务吗?"), nullptr);
    EXPECT_EQ(DialogChild<QLabel>(&dialog, "messageLabel")->text(), QString("确定删除任务吗?"));
    EXPECT_EQ(dialog.windowFlags(), Qt::Tool | Qt::FramelessWindowHint);
    EXPECT_TRUE(dialog.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(DialogChild<QPushButton>(&dialog, "OKBtn")->text(), QString("是"));
    EXPECT_EQ(DialogChild<QPushButton>(&dialog, "CancelBtn")->text(), QString("取消"));
    EXPECT_TRUE(DialogChild<QPushButton>(&dialog, "closeBtn")->text().isEmpty());
}

struct EndCase {
    const char* button;
    int result;
};

class MessageDlgEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(MessageDlgEnd, ButtonEndsExecWithItsResult)
{
    const EndCase c = GetParam();
    MessageDlg dialog(QByteArray("x"), nullptr);
    // Must be set up before exec(), which blocks until the dialog ends.
    WhenModal<MessageDlg>([&](MessageDlg* d) { QTest::mouseClick(DialogChild<QPushButton>(d, c.button), Qt::LeftButton); });
    EXPECT_EQ(dialog.exec(), c.result);
}

INSTANTIATE_TEST_SUITE_P(Buttons, MessageDlgEnd,
                         ::testing::Values(EndCase{"OKBtn", 1}, EndCase{"CancelBtn", 0}, EndCase{"closeBtn", 0}),
                         [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.button); });

// Mouse input through the native window, as the window system delivers it;
// positions after the press are global, since the window moves under the
// pointer.
class MessageDlgDrag : public ::testing::Test {
protected:
    void SetUp() override
    {
        dialog.setGeometry(100, 100, 400, 300);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        titleHeight = DialogChild<QWidget>(&dialog, "titlebarWidget")->height();
        // The drag test needs this room: at height 5 it grabs row 2, and moving down 2 reaches row
        // 4, still inside the band.
        ASSERT_GT(titleHeight, 4);
    }
    // Uses the window's position at the time of the call, so the result for one local point
    // changes once the window has moved.
    QPoint Global(const QPoint& local) const { return dialog.frameGeometry().topLeft() + local; }
    QPoint Local(const QPoint& global) const { return global - dialog.frameGeometry().topLeft(); }
    void Press(const QPoint& local) { QTest::mousePress(dialog.windowHandle(), Qt::LeftButton, {}, local); }
    void MoveTo(const QPoint& global) { QTest::mouseMove(dialog.windowHandle(), Local(global)); }
    void ReleaseAt(const QPoint& global)
    {
        QTest::mouseRelease(dialog.windowHandle(), Qt::LeftButton, {}, Local(global));
    }

    MessageDlg dialog{QByteArray("x")};
    int titleHeight = 0;
};

TEST_F(MessageDlgDrag, TitleBarDragMovesTheWindowWithThePointer)
{
    const QPoint start = dialog.frameGeometry().topLeft();
    const QPoint grab(50, titleHeight / 2);
    // Saved before the press, so both moves below are measured from the original grab point.
    const QPoint grabGlobal = Global(grab);
    Press(grab);
    MoveTo(grabGlobal + QPoint(30, 2));
    EXPECT_TRUE(WaitUntil([&] { return dialog.frameGeometry().topLeft() == start + QPoint(30, 2); }))
        << dialog.frameGeometry().topLeft().x() << "," << dialog.frameGeometry().topLeft().y();
    // The offset is from the start, not from the previous move: the window goes from +30 to -20
    // horizontally.
    MoveTo(grabGlobal + QPoint(-20, 1));
    EXPECT_TRUE(WaitUntil([&] { return dialog.frameGeometry().topLeft() == start + QPoint(-20, 1); }));
    ReleaseAt(grabGlobal + QPoint(-20, 1));
    // The pointer keeps its place within the window.
    EXPECT_EQ(Local(grabGlobal + QPoint(-20, 1)), grab);
}

TEST_F(MessageDlgDrag, PointerAtOrBelowTheTitleBarDoesNotMoveTheWindow)
{
    const QPoint start = dialog.frameGeometry().topLeft();
    // Pressed in the title bar, then moved down out of its band.
    Press(QPoint(50, 1));
    // Rows count from 0, so titleHeight is the first row below the band.
    MoveTo(Global(QPoint(80, titleHeight)));
    MoveTo(Global(QPoint(90, titleHeight + 40)));
    ReleaseAt(Global(QPoint(90, titleHeight + 40)));
    // Pressed below the title bar, then moved into its band.
    Press(QPoint(50, titleHeight + 20));
    MoveTo(Global(QPoint(70, titleHeight / 2)));
    ReleaseAt(Global(QPoint(70, titleHeight / 2)));
    // Handles events still pending, so that a late move would show in the comparison.
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog.frameGeometry().topLeft(), start);
}

} // namespace
