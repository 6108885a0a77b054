/*
 * Builds the voltage panel in the constructor and answers the plug-in host's calls from it. A
 * QPointer holds the panel and turns null when a parent widget deletes it first, so the document
 * calls check it before they pass anything on.
 */
#include "GeneralVoltagePlugin.h"

#include "GeneralvolWidget.h"

#include "panelcommon/PanelShell.h"

#include <QDebug>

GeneralVoltagePlugin::GeneralVoltagePlugin() : IPlugin(nullptr)
{
    panelcommon::applyPanelFrameIdentity();
    m_widget = new GeneralvolWidget;
    m_widget->setProperty("name", QStringLiteral("GeneralVoltage"));
}

GeneralVoltagePlugin::~GeneralVoltagePlugin()
{
    // No check is needed: data() is null once the panel is gone, and deleting null does nothing. A
    // panel still inside a parent takes itself out of it.
    delete m_widget.data();
}

QWidget* GeneralVoltagePlugin::widget()
{
    return m_widget.data();
}

QString GeneralVoltagePlugin::name()
{
    return QStringLiteral("GeneralVoltage");
}

void GeneralVoltagePlugin::setMetaData(QJsonObject metaData)
{
    m_metaData = metaData;
}

QJsonObject GeneralVoltagePlugin::metaData()
{
    return m_metaData;
}

QString GeneralVoltagePlugin::version()
{
    return m_metaData.value(QStringLiteral("version")).toString();
}

QString GeneralVoltagePlugin::describe()
{
    return m_metaData.value(QStringLiteral("descirbe")).toString();
}

QJsonObject GeneralVoltagePlugin::GetParaJsonValue()
{
    qDebug() << "GeneralVoltagePlugin....GetJsonValue";
    return m_widget.isNull() ? QJsonObject() : m_widget->getParaJson();
}

void GeneralVoltagePlugin::SetParaJsonValue(QJsonObject& value)
{
    qDebug() << "GeneralVoltagePlugin....SetParaJsonValue";
    if (!m_widget.isNull())
        m_widget->setParaJson(value);
}
