#include "panelhost/IPlugin.h"

IPlugin::IPlugin(QObject* parent) : QObject(parent) {}

void IPlugin::setNetRequest(NetRequestFunc) {}

void IPlugin::setConfig(QSettings*) {}

QJsonObject IPlugin::GetParaJsonValue()
{
    return QJsonObject();
}

void IPlugin::SetParaJsonValue(QJsonObject&) {}
