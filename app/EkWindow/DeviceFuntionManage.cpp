/*
 * Collects widgets by command index, then on each "connected" message queries the supported
 * commands once and hides the widgets of every index reported unsupported.
 */
#include "DeviceFuntionManage.h"

#include "panelhost/QTuple.h"
#include "panelhost/Subscriber.h"
#include "wirecodec/SupportSearch.h"

#include <QWidget>
#include <QtDebug>

DeviceFuntionManage::DeviceFuntionManage(QObject* parent) : QObject(parent), m_subscriber(new Subscriber(nullptr))
{
    m_subscriber->subScribe(QStringLiteral("connected"), [this](const QTuple& msg) { onConnected(msg); });
}

DeviceFuntionManage::~DeviceFuntionManage()
{
    // The callback captures this object, so its subscriber must not outlive it.
    delete m_subscriber;
}

void DeviceFuntionManage::AddWidget(int command, QWidget* widget)
{
    // The first widget for an index creates its list; the raw pointers must stay valid for later
    // messages.
    m_widgets[command].append(widget);
}

void DeviceFuntionManage::onConnected(const QTuple&)
{
    wirecodec::SupportSearch search;
    if (!search.searchSupportCmdList()) {
        qDebug("查询设备支持功能失败");
        // Without a list nothing is hidden.
        return;
    }
    for (auto it = m_widgets.cbegin(); it != m_widgets.cend(); ++it) {
        if (search.whetherSupport(it.key()))
            continue;
        for (QWidget* widget : it.value())
            widget->hide();
    }
}
