/*
 * Builds the temperature panel in the constructor and answers the plug-in host's calls from it.
 * The panel is held in a QPointer, which turns null when the panel is deleted elsewhere, for
 * instance by a parent widget. From then on the document calls give an empty object or do nothing,
 * and the destructor has nothing left to delete.
 */
#include "GeneralTemratruePlugin.h"

#include "GeneralTemperWidget.h"

#include "panelcommon/PanelShell.h"

#include <QDebug>

GeneralTemratruePlugin::GeneralTemratruePlugin() : IPlugin(nullptr)
{
    panelcommon::applyPanelFrameIdentity();
    m_widget = new GeneralTemperWidget;
    m_widget->setProperty("name", QStringLiteral("GeneralTemperature"));
}

GeneralTemratruePlugin::~GeneralTemratruePlugin()
{
    if (!m_widget.isNull())
        m_widget->deleteLater();
}

QWidget* GeneralTemratruePlugin::widget()
{
    return m_widget.data();
}

QString GeneralTemratruePlugin::name()
{
    return QStringLiteral("GeneralTemperature");
}

void GeneralTemratruePlugin::setMetaData(QJsonObject metaData)
{
    m_metaData = metaData;
}

QJsonObject GeneralTemratruePlugin::metaData()
{
    return m_metaData;
}

QString GeneralTemratruePlugin::version()
{
    // Empty until setMetaData has delivered an object with a "version" string.
    return m_metaData.value(QStringLiteral("version")).toString();
}

QString GeneralTemratruePlugin::describe()
{
    return m_metaData.value(QStringLiteral("descirbe")).toString();
}

QJsonObject GeneralTemratruePlugin::GetParaJsonValue()
{
    qDebug() << "GeneralTemratruePlugin....GetJsonValue";
    // Getting the document reads no member of the panel once the QPointer is null.
    return m_widget.isNull() ? QJsonObject() : m_widget->getParaJson();
}

void GeneralTemratruePlugin::SetParaJsonValue(QJsonObject& value)
{
    qDebug() << "GeneralTemratruePlugin....SetParaJsonValue";
    if (!m_widget.isNull())
        m_widget->setParaJson(value);
}
