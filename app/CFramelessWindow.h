#pragma once

#include <QDialog>
#include <QList>
#include <QMargins>
#include <QPoint>
#include <QRect>

// Base class for top-level windows drawn without the system frame that still
// drag by a title bar, resize by their edges and maximise like framed windows.
class CFramelessWindow : public QDialog
{
    Q_OBJECT

public:
    // What a point of the window does under the mouse, in the order the
    // window system knows them from framed windows.
    enum class HitZone {
        None,
        Left,
        Right,
        Top,
        Bottom,
        TopLeft,
        TopRight,
        BottomLeft,
        BottomRight,
        Caption,
    };

    explicit CFramelessWindow(QWidget* parent = nullptr);
    ~CFramelessWindow() override;

    void setResizeEnabled(bool on);
    // Width in physical pixels of the resize zone along each edge; at least 1.
    void setResizeBorderWidth(int width);
    void setTitleBar(QWidget* titleBar);
    // A child of the title bar that drags the window instead of taking the
    // click itself.
    void addDragWidget(QWidget* widget);

    // The margins callers set and read never include the extra frames that a
    // maximised window may carry.
    void setContentsMargins(int left, int top, int right, int bottom);
    void setContentsMargins(const QMargins& margins);
    QMargins contentsMargins() const;
    void getContentsMargins(int* left, int* top, int* right, int* bottom) const;
    QRect contentsRect() const;

    // The zone under a point given in global (device-independent) coordinates.
    HitZone hitTest(const QPoint& globalPos) const;

public slots:
    void showFullScreen();
    void onTitleBarDestroyed();

protected:
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    // The margins by which a maximised window reaches past the screen's
    // usable area. A frameless window maximised by an X11 or Wayland window
    // manager fills that area exactly, so this is normally empty.
    virtual QMargins maximizedFrames() const;

private:
    bool handleMousePress(const QPoint& globalPos);
    void updateEdgeCursor(const QPoint& globalPos);
    void dragTo(const QPoint& globalPos);

    QWidget* m_titleBar = nullptr;
    // Every title bar ever set stays connected; the destructor cuts them all
    // so a bar deleted among our own children cannot call a half-destroyed
    // window.
    QList<QMetaObject::Connection> m_titleBarConnections;
    QList<QWidget*> m_dragWidgets;
    int m_borderWidth = 5;
    QMargins m_margins;
    QMargins m_frames;
    bool m_justMaximized = false;
    bool m_resizable = true;

    // A move or resize done by the window itself when the window system
    // cannot take it over (no window manager, offscreen).
    HitZone m_dragZone = HitZone::None;
    QPoint m_dragStartPos;
    QRect m_dragStartGeometry;
    bool m_edgeCursor = false;
};
