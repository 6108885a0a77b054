#include "WaveOptionPanelHost.h"

#include "WaveOptionWidget.h"

#include "panelcommon/PanelShell.h"

WaveOptionPanelHost::WaveOptionPanelHost() : IPlugin(nullptr)
{
    panelcommon::applyPanelFrameIdentity();
    m_widget = new WaveOptionWidget;
    m_widget->setProperty("name", QStringLiteral("PulsePanel"));
}

WaveOptionPanelHost::~WaveOptionPanelHost()
{
    delete m_widget.data();
}

QWidget* WaveOptionPanelHost::widget()
{
    return m_widget.data();
}

QString WaveOptionPanelHost::name()
{
#ifdef PULSEPANEL_EARLIER_BUILD
    // The earlier build is keyed by its translated title, so the host's key
    // differs from the panel's "name" property; the configuration page
    // matches the panel by the property.
    return tr("pulse panel");
#else
    return QStringLiteral("PulsePanel");
#endif
}

void WaveOptionPanelHost::setMetaData(QJsonObject metaData)
{
    m_metaData = metaData;
}

QJsonObject WaveOptionPanelHost::metaData()
{
    return m_metaData;
}

QString WaveOptionPanelHost::version()
{
    return m_metaData.value(QStringLiteral("version")).toString();
}

QString WaveOptionPanelHost::describe()
{
    return m_metaData.value(QStringLiteral("descirbe")).toString();
}
