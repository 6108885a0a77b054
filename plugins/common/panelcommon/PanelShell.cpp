/*
 * Supplies what the panels share: one frame identity for wirecodec, topic values read as int,
 * scaled values clamped to int, and message boxes centred over a window the operator can see.
 * postBox only queues a call to showBox; showBox asks boxOwner for the window and hands it to a
 * CentredBox, which moves itself when it is shown.
 */
#include "panelcommon/PanelShell.h"

#include "wirecodec/CmdCore.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMetaObject>
#include <QPointer>
#include <QShowEvent>
#include <QSpacerItem>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace panelcommon {

void applyPanelFrameIdentity()
{
    char headerId[2];
    char deviceId[6];
    std::memcpy(headerId, kPanelHeaderId, sizeof headerId);
    std::memcpy(deviceId, kPanelDeviceId, sizeof deviceId);
    wirecodec::setTag(wirecodec::kDefaultTag);
    wirecodec::setHeaderID(headerId);
    wirecodec::setHeaderDeviceID(deviceId);
}

bool takeTopicInt(const QTuple& message, int& value)
{
    const QList<QVariant> values = message.datas();
    if (values.isEmpty())
        return false;
    const QVariant& first = values.front();
    if (first.type() == QVariant::Int) {
        value = first.toInt();
        return true;
    }
    bool ok = false;
    // Text "7" gives 7. Text "abc" gives 0 and still returns true, so the caller cannot tell it
    // from a real 0.
    const int converted = first.toInt(&ok);
    value = ok ? converted : 0;
    return true;
}

QString applicationFolder()
{
    return QCoreApplication::applicationDirPath();
}

int truncateToInt(double value)
{
    // NaN compares false with both bounds and would reach the cast, which is undefined for NaN and
    // for values out of range.
    if (std::isnan(value))
        return 0;
    // Both bounds are exact doubles, so the comparisons are too.
    if (value >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (value <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return int(value);
}

} // namespace panelcommon

QWidget* panelcommon::boxOwner(QWidget* panel)
{
    for (QWidget* w = panel; w != nullptr; w = w->window()->parentWidget()) {
        if (w->window()->isVisible())
            return w->window();
    }
    return QApplication::activeWindow();
}

namespace {

// A box that, once Qt has placed it, moves its centre onto the centre of
// the window it is shown over.
class CentredBox : public QMessageBox {
public:
    CentredBox(Icon icon, const QString& title, const QString& text, QWidget* parent, QWidget* over)
        : QMessageBox(icon, title, text, QMessageBox::Ok, parent), m_over(over)
    {
    }

protected:
    void showEvent(QShowEvent* event) override
    {
        QMessageBox::showEvent(event);
        // A spontaneous show comes from the window system, such as a restore after minimising; the
        // box then stays where the operator left it.
        if (m_over == nullptr || event->spontaneous())
            return;
        QRect frame = frameGeometry();
        frame.moveCenter(m_over->frameGeometry().center());
        move(frame.topLeft());
    }

private:
    QPointer<QWidget> m_over;
};

} // namespace

void panelcommon::showBox(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text)
{
    CentredBox box(icon, title, text, parent, boxOwner(parent));
    const QFontMetrics titleFont(QApplication::font("QMdiSubWindowTitleBar"));
    const int width = std::max(260, titleFont.horizontalAdvance(title) + 200);
    // QMessageBox fixes its own size from its layout, so the width is forced by a spacer spanning
    // a new last row. A title 100 pixels wide gives 300, one of 40 gives the floor of 260.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Fixed, QSizePolicy::Minimum), grid->rowCount(), 0, 1,
                      grid->columnCount());
    box.exec();
}

void panelcommon::postBox(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text)
{
    QObject* context = parent != nullptr ? static_cast<QObject*>(parent) : QCoreApplication::instance();
    if (context == nullptr)
        return;
    // Qt drops the queued call when `context` is destroyed, so the captured `parent` still exists
    // whenever the lambda runs.
    QMetaObject::invokeMethod(
        context, [parent, icon, title, text] { showBox(parent, icon, title, text); }, Qt::QueuedConnection);
}
