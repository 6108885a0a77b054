#include "panelcommon/PanelShell.h"

#include "wirecodec/CmdCore.h"

#include <QCoreApplication>
#include <QVariant>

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
