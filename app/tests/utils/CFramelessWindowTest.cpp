/*
 * Checks a frameless window from outside, by asking which zone a point belongs to and by sending
 * mouse events to its native window. A fixture builds, places and shows a window with a title bar,
 * and most tests work through it with window-relative points that its helpers turn into global
 * ones. The zone tests change size limits, border width or title bar and ask again, while the drag
 * and double-click tests compare geometry or state before and after. The margin tests use a
 * subclass with non-zero maximised frames, so that the caller's margins and the widget's real ones
 * differ.
 */
#include "CFramelessWindow.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

namespace {

using Zone = CFramelessWindow::HitZone;

// Zones are compared as text so that a failed check prints a name and not a bare enum value.
// Having no default case lets the compiler warn when an enumerator is not handled.
const char* zoneName(Zone zone)
{
    switch (zone) {
    case Zone::None: return "None";
    case Zone::Left: return "Left";
    case Zone::Right: return "Right";
    case Zone::Top: return "Top";
    case Zone::Bottom: return "Bottom";
    case Zone::TopLeft: return "TopLeft";
    case Zone::TopRight: return "TopRight";
    case Zone::BottomLeft: return "BottomLeft";
    case Zone::BottomRight: return "BottomRight";
    case Zone::Caption: return "Caption";
    }
    return "?";
}

// A window system that lets a maximised window reach past the screen by a
// frame, as the Windows one does with its thick frame.
class FramedWhenMaximized : public CFramelessWindow
{
protected:
    // Four different numbers, in the order left, top, right, bottom, so that a mix-up of two sides
    // shows in the margin checks.
    QMargins maximizedFrames() const override { return QMargins(8, 7, 6, 5); }
};

// A 400 × 300 window whose top 40 pixels are a title bar holding a close
// button and a caption label that drags.
template <class Window>
struct WindowWithTitleBar {
    // Members are initialised in this order, so the window exists before its children take its
    // address. The children belong to their Qt parents and must not be deleted here as well.
    Window window;
    QWidget* titleBar = new QWidget(&window);
    QPushButton* closeButton = new QPushButton(QStringLiteral("x"), titleBar);
    QLabel* caption = new QLabel(QStringLiteral("Vantrel"), titleBar);

    WindowWithTitleBar()
    {
        window.setGeometry(100, 100, 400, 300);
        titleBar->setGeometry(0, 0, 400, 40);
        caption->setGeometry(10, 10, 100, 20);
        closeButton->setGeometry(360, 8, 30, 24);
        window.setTitleBar(titleBar);
        // The label covers part of the bar, so it is registered to count as caption. The button is
        // not, which is why points over it give None.
        window.addDragWidget(caption);
        window.show();
        // The mouse helpers need windowHandle(), which is there once the window has been shown,
        // and events make sense only after it is exposed.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    Zone at(int x, int y) const { return window.hitTest(global(QPoint(x, y))); }

    // Mouse input through the native window, as the window system delivers
    // it. Positions after the press are global, since the window moves under
    // the mouse.
    QPoint global(const QPoint& local) const { return window.frameGeometry().topLeft() + local; }
    // Worked out afresh for each event because a drag shifts the origin. With the window at (100,
    // 100), global (350, 160) is local (250, 60); once the window has moved by (50, 40), the same
    // point is local (200, 20).
    QPoint local(const QPoint& globalPos) const { return globalPos - window.frameGeometry().topLeft(); }
    void press(const QPoint& local) { QTest::mousePress(window.windowHandle(), Qt::LeftButton, {}, local); }
    void moveTo(const QPoint& globalPos) { QTest::mouseMove(window.windowHandle(), local(globalPos)); }
    void releaseAt(const QPoint& globalPos)
    {
        QTest::mouseRelease(window.windowHandle(), Qt::LeftButton, {}, local(globalPos));
    }
};

struct HitCase {
    int x, y;
    Zone zone;
};

void expectZones(const WindowWithTitleBar<CFramelessWindow>& w, std::initializer_list<HitCase> cases)
{
    // A failed case does not stop the loop, so one run reports each wrong point with its
    // coordinates.
    for (const HitCase& c : cases)
        EXPECT_STREQ(zoneName(w.at(c.x, c.y)), zoneName(c.zone)) << "at " << c.x << ", " << c.y;
}

} // namespace

TEST(CFramelessWindow, StartsFramelessAndResizable)
{
    CFramelessWindow window;
    EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(window.windowFlags() & Qt::WindowSystemMenuHint);
    EXPECT_TRUE(window.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(window.isWindow());
    EXPECT_FALSE(window.isVisible());
}

TEST(CFramelessWindow, EdgesCornersAndTitleBar)
{
    WindowWithTitleBar<CFramelessWindow> w;
    // The default border is 5 pixels: columns 0 to 4 are left and 395 to 399 right. Borders win
    // over the bar, so (200, 4) is Top although the bar covers it. The bar ends at row 39, the
    // button at (370, 20) gives None, and columns -1 and 400 lie outside the window.
    expectZones(w, {
                       {0, 150, Zone::Left},        {4, 150, Zone::Left},
                       {5, 150, Zone::None},        {399, 150, Zone::Right},
                       {395, 150, Zone::Right},     {394, 150, Zone::None},
                       {200, 0, Zone::Top},         {200, 4, Zone::Top},
                       {200, 299, Zone::Bottom},    {200, 295, Zone::Bottom},
                       {200, 294, Zone::None},      {0, 0, Zone::TopLeft},
                       {4, 4, Zone::TopLeft},       {399, 0, Zone::TopRight},
                       {0, 299, Zone::BottomLeft},  {399, 299, Zone::BottomRight},
                       {200, 20, Zone::Caption},    {20, 20, Zone::Caption},
                       {370, 20, Zone::None},       {200, 39, Zone::Caption},
                       {200, 40, Zone::None},       {400, 150, Zone::None},
                       {-1, 150, Zone::None},
                   });
}

TEST(CFramelessWindow, FixedWidthOrHeightTakesAwayThoseEdgesAndTheCorners)
{
    WindowWithTitleBar<CFramelessWindow> w;
    w.window.setFixedWidth(400);
    // A corner whose horizontal half is gone falls back to the remaining edge: (0, 0) becomes Top
    // and (399, 299) Bottom.
    expectZones(w, {{0, 150, Zone::None}, {399, 150, Zone::None}, {0, 0, Zone::Top},
                    {399, 299, Zone::Bottom}, {200, 299, Zone::Bottom}});

    // setFixedWidth sets both the minimum and the maximum, so both are loosened before the height
    // alone is fixed.
    w.window.setMinimumWidth(100);
    w.window.setMaximumWidth(QWIDGETSIZE_MAX);
    w.window.setFixedHeight(300);
    // With no top border the point (200, 0) falls through to the title bar beneath it, and the
    // corners now fall back to Left and Right.
    expectZones(w, {{200, 0, Zone::Caption}, {200, 299, Zone::None}, {0, 0, Zone::Left},
                    {399, 299, Zone::Right}, {0, 150, Zone::Left}});

    w.window.setFixedSize(400, 300);
    expectZones(w, {{0, 0, Zone::Caption}, {0, 150, Zone::None}, {399, 299, Zone::None}});
}

TEST(CFramelessWindow, WithResizingOffOnlyTheTitleBarDrags)
{
    WindowWithTitleBar<CFramelessWindow> w;
    // QWidget::setWindowFlags hides a shown widget, so visibility is checked after each switch of
    // this setting.
    w.window.setResizeEnabled(false);
    EXPECT_FALSE(w.window.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(w.window.isVisible()) << "changing the flags must not leave the window hidden";
    expectZones(w, {{0, 150, Zone::None}, {399, 299, Zone::None}, {0, 0, Zone::Caption},
                    {200, 20, Zone::Caption}, {370, 20, Zone::None}});

    w.window.setResizeEnabled(true);
    EXPECT_TRUE(w.window.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(w.window.isVisible());
    expectZones(w, {{0, 150, Zone::Left}});
}

TEST(CFramelessWindow, BorderWidthIsAtLeastOnePixel)
{
    WindowWithTitleBar<CFramelessWindow> w;
    struct {
        int width;
        int inside;  // last column still in the zone
    } cases[] = {{0, 0}, {-3, 0}, {1, 0}, {10, 9}};
    // Widths 0 and -3 act like 1, leaving just column 0. Width 10 covers columns 0 to 9 on the
    // left and begins at 399 - 9 = 390 on the right.
    for (const auto& c : cases) {
        w.window.setResizeBorderWidth(c.width);
        EXPECT_EQ(w.at(c.inside, 150), Zone::Left) << "width " << c.width;
        EXPECT_EQ(w.at(c.inside + 1, 150), Zone::None) << "width " << c.width;
        EXPECT_EQ(w.at(399 - c.inside, 150), Zone::Right) << "width " << c.width;
    }
}

TEST(CFramelessWindow, TitleBarGoneOrNeverSetDragsNothing)
{
    WindowWithTitleBar<CFramelessWindow> w;
    QWidget* spare = new QWidget(&w.window);
    // The old bar is still a child at the same place, yet it no longer drags: only the bar set
    // last counts.
    w.window.setTitleBar(spare);
    delete spare; // not the current bar any more after the next line
    EXPECT_EQ(w.at(200, 20), Zone::None);

    w.window.setTitleBar(w.titleBar);
    EXPECT_EQ(w.at(200, 20), Zone::Caption);
    // This also destroys the caption and the button, so their pointers in the fixture must not be
    // used afterwards. The window's edges do not depend on the bar.
    delete w.titleBar;
    EXPECT_EQ(w.at(200, 20), Zone::None);
    EXPECT_EQ(w.at(0, 150), Zone::Left);
}

TEST(CFramelessWindow, DraggingTheTitleBarMovesTheWindowButTheButtonTakesItsClick)
{
    WindowWithTitleBar<CFramelessWindow> w;
    QWindow* native = w.window.windowHandle();
    ASSERT_NE(native, nullptr);
    const QPoint start = w.window.pos();

    QSignalSpy clicked(w.closeButton, &QPushButton::clicked);
    // The point lies inside the button, which spans columns 360 to 389. The press must reach it
    // and start no drag, so the position stays the same.
    QTest::mouseClick(native, Qt::LeftButton, {}, QPoint(375, 20));
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_EQ(w.window.pos(), start);

    struct {
        QPoint grab;
        const char* what;
    } grabs[] = {{QPoint(200, 20), "the bar"}, {QPoint(30, 20), "the drag label"}};
    for (const auto& g : grabs) {
        const QPoint before = w.window.pos();
        // Taken before the press, while the window is still in its old place. The second round
        // starts from wherever the first drag left the window.
        const QPoint to = w.global(g.grab) + QPoint(50, 40);
        w.press(g.grab);
        w.moveTo(to);
        w.releaseAt(to);
        EXPECT_EQ(w.window.pos(), before + QPoint(50, 40)) << g.what;
    }
    EXPECT_EQ(clicked.count(), 1);
}

TEST(CFramelessWindow, DraggingAnEdgeResizesWithinTheSizeLimits)
{
    WindowWithTitleBar<CFramelessWindow> w;
    w.window.setMinimumSize(200, 150);

    const QRect before = w.window.geometry();
    // From column 399 to 449 is 50 pixels, so the width grows from 400 to 450 while the top-left
    // corner stays put.
    const QPoint out = w.global(QPoint(449, 150));
    w.press(QPoint(399, 150));
    w.moveTo(out);
    w.releaseAt(out);
    EXPECT_EQ(w.window.geometry(), QRect(before.topLeft(), QSize(450, 300)));

    // Pulling the top-left corner far in stops at the minimum size, with the
    // bottom-right corner held in place.
    const QRect wide = w.window.geometry();
    // From (1, 1) this is a pull of (399, 249), which would shrink 450 × 300 to 51 × 51. The
    // minimum of 200 × 150 stops it first.
    const QPoint far = w.global(QPoint(400, 250));
    w.press(QPoint(1, 1)); // QTest reads a null point as the window's centre
    w.moveTo(far);
    w.releaseAt(far);
    EXPECT_EQ(w.window.size(), QSize(200, 150));
    EXPECT_EQ(w.window.geometry().bottomRight(), wide.bottomRight());
}

TEST(CFramelessWindow, DoubleClickOnTheTitleBarMaximisesOnlyWhenResizable)
{
    WindowWithTitleBar<CFramelessWindow> w;
    QWindow* native = w.window.windowHandle();
    QTest::mouseDClick(native, Qt::LeftButton, {}, QPoint(200, 20));
    EXPECT_TRUE(w.window.isMaximized());
    // The bar keeps its fixed geometry while the window is maximised, so the same point still lies
    // on it.
    QTest::mouseDClick(native, Qt::LeftButton, {}, QPoint(200, 20));
    EXPECT_FALSE(w.window.isMaximized());

    w.window.setResizeEnabled(false);
    // The handle is fetched again because changing the window flags can replace the native window.
    QTest::mouseDClick(w.window.windowHandle(), Qt::LeftButton, {}, QPoint(200, 20));
    EXPECT_FALSE(w.window.isMaximized());
}

TEST(CFramelessWindow, MarginsLeaveOutTheFramesOfAMaximisedWindow)
{
    WindowWithTitleBar<FramedWhenMaximized> w;
    CFramelessWindow& window = w.window;
    // QWidget::contentsMargins is not virtual, so a call through this reference gives the widget's
    // real margins, frames included, while a call through window gives those the caller set.
    QWidget& asWidget = window;
    const QMargins set(1, 2, 3, 4);
    const QMargins frames(8, 7, 6, 5);
    window.setContentsMargins(1, 2, 3, 4);
    EXPECT_EQ(asWidget.contentsMargins(), set);

    window.showMaximized();
    ASSERT_TRUE(window.isMaximized());
    // Here (1, 2, 3, 4) + (8, 7, 6, 5) makes 9 on each side.
    EXPECT_EQ(asWidget.contentsMargins(), set + frames);
    EXPECT_EQ(window.contentsMargins(), set);
    // Only the origin shifts, by the left and top frames, from (9, 9) to (1, 2); the size is the
    // same in both views.
    EXPECT_EQ(window.contentsRect(), asWidget.contentsRect().translated(-8, -7));
    int l = -1, t = -1, r = -1, b = -1;
    window.getContentsMargins(&l, &t, &r, &b);
    EXPECT_EQ(QMargins(l, t, r, b), set);

    // Margins set while maximised keep the frames underneath.
    window.setContentsMargins(QMargins(2, 2, 2, 2));
    // The new margins replace the old ones and the frames are added once, giving (10, 9, 8, 7).
    EXPECT_EQ(asWidget.contentsMargins(), QMargins(2, 2, 2, 2) + frames);
    EXPECT_EQ(window.contentsMargins(), QMargins(2, 2, 2, 2));

    window.showNormal();
    EXPECT_EQ(asWidget.contentsMargins(), QMargins(2, 2, 2, 2));
    EXPECT_EQ(window.contentsMargins(), QMargins(2, 2, 2, 2));
    EXPECT_EQ(window.contentsRect(), asWidget.contentsRect());
}

TEST(CFramelessWindow, FullScreenFromMaximisedDropsTheFrames)
{
    WindowWithTitleBar<FramedWhenMaximized> w;
    w.window.setContentsMargins(1, 2, 3, 4);
    w.window.showMaximized();
    // There is no normal state in between, so the frames have to go on this change too and not
    // just on showNormal.
    w.window.showFullScreen();
    EXPECT_TRUE(w.window.isFullScreen());
    EXPECT_EQ(static_cast<QWidget&>(w.window).contentsMargins(), QMargins(1, 2, 3, 4));
    EXPECT_EQ(w.window.contentsMargins(), QMargins(1, 2, 3, 4));
}

TEST(CFramelessWindow, GetContentsMarginsFillsOnlyThePointersGiven)
{
    CFramelessWindow window;
    window.setContentsMargins(5, 6, 7, 8);
    // 99 differs from each margin set above, so a value left unwritten would show.
    int l = 99, b = 99;
    window.getContentsMargins(&l, nullptr, nullptr, &b);
    EXPECT_EQ(l, 5);
    EXPECT_EQ(b, 8);
}
