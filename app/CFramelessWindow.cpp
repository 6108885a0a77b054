/*
 * Gives a dialog without a system frame the mouse behaviour of a framed one. The window filters
 * the events of its own native window, sorts each point into a hit zone, and offers a press there
 * to the window system as a move or resize. If that is refused, the press position and geometry
 * are kept, and later mouse moves are worked out against them until a button is released. Margins
 * are held in two parts, the caller's and the extra frames of the maximised state, and the widget
 * underneath carries their sum.
 */
#include "CFramelessWindow.h"

#include <QEvent>
#include <QMouseEvent>
#include <QWindow>

namespace {

// A zone without an edge gives an empty set, which updateEdgeCursor takes as "no resize shape
// here".
Qt::Edges edgesOf(CFramelessWindow::HitZone zone)
{
    using Z = CFramelessWindow::HitZone;
    switch (zone) {
    case Z::Left: return Qt::LeftEdge;
    case Z::Right: return Qt::RightEdge;
    case Z::Top: return Qt::TopEdge;
    case Z::Bottom: return Qt::BottomEdge;
    case Z::TopLeft: return Qt::TopEdge | Qt::LeftEdge;
    case Z::TopRight: return Qt::TopEdge | Qt::RightEdge;
    case Z::BottomLeft: return Qt::BottomEdge | Qt::LeftEdge;
    case Z::BottomRight: return Qt::BottomEdge | Qt::RightEdge;
    case Z::None:
    case Z::Caption: break;
    }
    return {};
}

// The corners have to be compared first, since a corner also contains a left or right edge and
// would pass the horizontal test. An empty set would end up as the vertical shape, so the caller
// checks for one beforehand.
Qt::CursorShape cursorOf(Qt::Edges edges)
{
    if (edges == (Qt::TopEdge | Qt::LeftEdge) || edges == (Qt::BottomEdge | Qt::RightEdge))
        return Qt::SizeFDiagCursor;
    if (edges == (Qt::TopEdge | Qt::RightEdge) || edges == (Qt::BottomEdge | Qt::LeftEdge))
        return Qt::SizeBDiagCursor;
    if (edges & (Qt::LeftEdge | Qt::RightEdge))
        return Qt::SizeHorCursor;
    return Qt::SizeVerCursor;
}

} // namespace

CFramelessWindow::CFramelessWindow(QWidget* parent)
    : QDialog(parent)
{
    setWindowFlags(windowFlags() | Qt::Window | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint);
    setResizeEnabled(m_resizable);
}

CFramelessWindow::~CFramelessWindow()
{
    for (const QMetaObject::Connection& connection : qAsConst(m_titleBarConnections))
        disconnect(connection);
}

void CFramelessWindow::setResizeEnabled(bool on)
{
    // Read before the flags change, because afterwards the window is hidden and its earlier state
    // is lost.
    const bool visible = isVisible();
    m_resizable = on;
    // The maximise hint is what lets the window manager (and a double click on
    // the title bar) maximise the window.
    if (on)
        setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint);
    else
        setWindowFlags(windowFlags() & ~Qt::WindowMaximizeButtonHint);
    // Changing the flags hides the window.
    setVisible(visible);
}

// Zero and negative widths become 1, so this cannot turn edge resizing off;
// setResizeEnabled(false) does that.
void CFramelessWindow::setResizeBorderWidth(int width)
{
    m_borderWidth = width > 0 ? width : 1;
}

// Null is accepted and leaves the window without a caption zone, so that only its edges react.
void CFramelessWindow::setTitleBar(QWidget* titleBar)
{
    m_titleBar = titleBar;
    if (titleBar)
        m_titleBarConnections.append(
            connect(titleBar, &QObject::destroyed, this, &CFramelessWindow::onTitleBarDestroyed));
}

void CFramelessWindow::onTitleBarDestroyed()
{
    // A bar that was replaced earlier still reports its end here; comparing the sender keeps that
    // from clearing the current bar.
    if (m_titleBar && sender() == m_titleBar)
        m_titleBar = nullptr;
}

void CFramelessWindow::addDragWidget(QWidget* widget)
{
    if (widget && !m_dragWidgets.contains(widget))
        m_dragWidgets.append(widget);
}

void CFramelessWindow::setContentsMargins(int left, int top, int right, int bottom)
{
    setContentsMargins(QMargins(left, top, right, bottom));
}

// With a caller margin of 8 and a frame of 4 the widget gets 12, while contentsMargins() takes the
// 4 off again and reports 8.
void CFramelessWindow::setContentsMargins(const QMargins& margins)
{
    QWidget::setContentsMargins(margins + m_frames);
    m_margins = margins;
}

QMargins CFramelessWindow::contentsMargins() const
{
    return QWidget::contentsMargins() - m_frames;
}

void CFramelessWindow::getContentsMargins(int* left, int* top, int* right, int* bottom) const
{
    // Every value is written from the margins the caller set, so a caller
    // never gets back what it happened to pass in.
    const QMargins m = contentsMargins();
    if (left)
        *left = m.left();
    if (top)
        *top = m.top();
    if (right)
        *right = m.right();
    if (bottom)
        *bottom = m.bottom();
}

// Only the origin is shifted; the size stays what the margins and frames together leave free.
QRect CFramelessWindow::contentsRect() const
{
    return QWidget::contentsRect().translated(-m_frames.left(), -m_frames.top());
}

void CFramelessWindow::showFullScreen()
{
    if (isMaximized()) {
        // The base class call is deliberate: this class's own overload would add m_frames, which
        // still holds the maximised values at this point.
        QWidget::setContentsMargins(m_margins);
        m_frames = QMargins();
    }
    QWidget::showFullScreen();
}

// Edges are tested before the title bar, so the strip of the bar that lies within the border
// resizes instead of moving the window.
CFramelessWindow::HitZone CFramelessWindow::hitTest(const QPoint& globalPos) const
{
    const QRect frame = frameGeometry();
    if (!frame.contains(globalPos))
        return HitZone::None;

    if (m_resizable) {
        // The border width counts physical pixels, as the edges of a framed
        // window do on a scaled screen.
        const qreal ratio = devicePixelRatioF();
        // At a ratio of 1.5, a window at x 100 has its left edge at 150 and, with a border of 5, a
        // zone from 150 to 154. A mouse at 102 becomes 153 and is inside; one at 103 becomes 155
        // and is not.
        const int x = qRound(globalPos.x() * ratio);
        const int y = qRound(globalPos.y() * ratio);
        const int left = qRound(frame.x() * ratio);
        const int top = qRound(frame.y() * ratio);
        const int right = qRound((frame.x() + frame.width()) * ratio);
        const int bottom = qRound((frame.y() + frame.height()) * ratio);
        const int b = m_borderWidth;

        // A dimension whose minimum equals its maximum is fixed, and its two edges offer no
        // resize.
        const bool widthFree = minimumWidth() != maximumWidth();
        const bool heightFree = minimumHeight() != maximumHeight();
        const bool inLeft = x >= left && x < left + b;
        const bool inRight = x >= right - b && x < right;
        const bool inTop = y >= top && y < top + b;
        const bool inBottom = y >= bottom - b && y < bottom;

        // Later assignments win: a corner replaces the side found before it, and in a window too
        // small to keep the zones apart, right beats left and top beats bottom.
        HitZone zone = HitZone::None;
        if (widthFree) {
            if (inLeft)
                zone = HitZone::Left;
            if (inRight)
                zone = HitZone::Right;
        }
        if (heightFree) {
            if (inBottom)
                zone = HitZone::Bottom;
            if (inTop)
                zone = HitZone::Top;
        }
        if (widthFree && heightFree) {
            if (inLeft && inBottom)
                zone = HitZone::BottomLeft;
            if (inRight && inBottom)
                zone = HitZone::BottomRight;
            if (inLeft && inTop)
                zone = HitZone::TopLeft;
            if (inRight && inTop)
                zone = HitZone::TopRight;
        }
        if (zone != HitZone::None)
            return zone;
    }

    if (!m_titleBar)
        return HitZone::None;
    const QPoint local = m_titleBar->mapFromGlobal(globalPos);
    if (!m_titleBar->rect().contains(local))
        return HitZone::None;
    // A button in the title bar takes its own click; only the bar itself and
    // the widgets named for dragging move the window.
    QWidget* child = m_titleBar->childAt(local);
    // childAt() gives the innermost child, so a label nested in a drag widget has to be named
    // itself. No child means the bare bar was hit.
    if (child && !m_dragWidgets.contains(child))
        return HitZone::None;
    return HitZone::Caption;
}

QMargins CFramelessWindow::maximizedFrames() const
{
    if (QWindow* native = windowHandle())
        return native->frameMargins();
    return {};
}

bool CFramelessWindow::event(QEvent* event)
{
    // Mouse input is taken at the native window, before any child widget sees
    // it, so that the edges and the title bar win over what lies beneath.
    if (event->type() == QEvent::WinIdChange || event->type() == QEvent::Show) {
        // The native window can be replaced during the widget's life, so the filter is put on
        // again. Repeating it on the same window does no harm, as Qt keeps one entry per filter
        // object.
        if (QWindow* native = windowHandle())
            native->installEventFilter(this);
    }
    return QDialog::event(event);
}

void CFramelessWindow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::WindowStateChange) {
        if (isMaximized()) {
            m_frames = maximizedFrames();
            // Built from m_margins and not from the current margins, so several state changes
            // while maximised do not add the frames up.
            QWidget::setContentsMargins(m_margins + m_frames);
            m_justMaximized = true;
        } else if (m_justMaximized) {
            QWidget::setContentsMargins(m_margins);
            repaint();
            m_frames = QMargins();
            m_justMaximized = false;
        }
    }
    QDialog::changeEvent(event);
}

bool CFramelessWindow::eventFilter(QObject* watched, QEvent* event)
{
    // The filter may also be called for other objects, or for a native window that has since been
    // replaced; those events go to the base class.
    if (watched != windowHandle())
        return QDialog::eventFilter(watched, event);

    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // True stops the press before any child widget gets it; a point in no zone returns false
        // and the press travels on as usual.
        if (mouse->button() == Qt::LeftButton)
            return handleMousePress(mouse->globalPos());
        break;
    }
    case QEvent::MouseButtonDblClick: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // The double click is consumed on the caption even when resizing is off; it then simply
        // changes nothing.
        if (mouse->button() == Qt::LeftButton && hitTest(mouse->globalPos()) == HitZone::Caption) {
            if (m_resizable) {
                if (isMaximized())
                    showNormal();
                else
                    showMaximized();
            }
            return true;
        }
        break;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (m_dragZone != HitZone::None) {
            dragTo(mouse->globalPos());
            return true;
        }
        // The shape follows the edges only while no button is held, so a drag begun inside a child
        // widget keeps its own cursor.
        if (mouse->buttons() == Qt::NoButton)
            updateEdgeCursor(mouse->globalPos());
        break;
    }
    case QEvent::MouseButtonRelease:
        if (m_dragZone != HitZone::None) {
            m_dragZone = HitZone::None;
            return true;
        }
        break;
    case QEvent::Leave:
        if (m_edgeCursor) {
            windowHandle()->unsetCursor();
            m_edgeCursor = false;
        }
        break;
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}

bool CFramelessWindow::handleMousePress(const QPoint& globalPos)
{
    const HitZone zone = hitTest(globalPos);
    if (zone == HitZone::None)
        return false;
    QWindow* native = windowHandle();
    const bool handedOver = zone == HitZone::Caption ? native->startSystemMove()
                                                     : native->startSystemResize(edgesOf(zone));
    // The drag state is set only on refusal. When the window system takes over, m_dragZone stays
    // None and mouse moves are not handled as a drag here.
    if (!handedOver) {
        m_dragZone = zone;
        m_dragStartPos = globalPos;
        m_dragStartGeometry = geometry();
    }
    return true;
}

// Each step starts from the geometry at the press, not from the last step, so clamping at a size
// limit does not build up an offset from the mouse.
void CFramelessWindow::dragTo(const QPoint& globalPos)
{
    const QPoint delta = globalPos - m_dragStartPos;
    const QRect start = m_dragStartGeometry;
    if (m_dragZone == HitZone::Caption) {
        // move() counts from the frame's corner while geometry() leaves the frame out, so the
        // distance still to go is added to pos().
        move(pos() + (start.topLeft() + delta - geometry().topLeft()));
        return;
    }
    const Qt::Edges edges = edgesOf(m_dragZone);
    QRect next = start;
    if (edges & (Qt::LeftEdge | Qt::RightEdge)) {
        const int grow = (edges & Qt::LeftEdge) ? -delta.x() : delta.x();
        // Example: x 100, width 400, minimum 300, left edge pulled 150 to the right. The wanted
        // 250 is raised to 300 and the left side lands at 100 + 400 - 300 = 200, so the right side
        // stays put.
        const int width = qBound(minimumWidth(), start.width() + grow, maximumWidth());
        if (edges & Qt::LeftEdge)
            next.setLeft(start.x() + start.width() - width);
        else
            next.setWidth(width);
    }
    // Handled apart from the width, so a corner drag passes through both blocks.
    if (edges & (Qt::TopEdge | Qt::BottomEdge)) {
        const int grow = (edges & Qt::TopEdge) ? -delta.y() : delta.y();
        const int height = qBound(minimumHeight(), start.height() + grow, maximumHeight());
        if (edges & Qt::TopEdge)
            next.setTop(start.y() + start.height() - height);
        else
            next.setHeight(height);
    }
    setGeometry(next);
}

// m_edgeCursor records that the native cursor was set here; without it, every move away from the
// edges would overwrite the cursor again.
void CFramelessWindow::updateEdgeCursor(const QPoint& globalPos)
{
    const Qt::Edges edges = edgesOf(hitTest(globalPos));
    if (edges) {
        windowHandle()->setCursor(cursorOf(edges));
        m_edgeCursor = true;
    } else if (m_edgeCursor) {
        // Back to what the widget under the mouse shows.
        QWidget* under = childAt(mapFromGlobal(globalPos));
        windowHandle()->setCursor((under ? under : this)->cursor());
        m_edgeCursor = false;
    }
}
