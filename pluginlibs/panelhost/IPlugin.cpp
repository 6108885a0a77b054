/*
 * Gives the optional calls of the interface empty defaults, so a plug-in overrides only those it
 * uses.
 */
#include "panelhost/IPlugin.h"

IPlugin::IPlugin(QObject* parent) : QObject(parent) {}

void IPlugin::setNetRequest(NetRequestFunc) {}

void IPlugin::setConfig(QSettings*) {}

#ifndef PANELHOST_EARLIER_BUILD
QJsonObject IPlugin::GetParaJsonValue()
{
    return QJsonObject();
}

void IPlugin::SetParaJsonValue(QJsonObject&) {}
#endif
