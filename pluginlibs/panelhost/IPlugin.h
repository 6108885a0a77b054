#pragma once

// The interface of a panel plug-in's root object. A plug-in is a Qt plug-in
// whose metadata carry the interface id below and an object under
// "MetaData" ("version", "descirbe"); the host recognises the root object by
// casting it to IPlugin through the meta-object system.
//
// panelhost.so, the earlier build (PANELHOST_EARLIER_BUILD), is compiled
// from these sources too; its symbols carry a version of their own, so a
// process holding both builds keeps two distinct IPlugin classes and a
// plug-in is taken only by the host it was built against.
#include "panelhost/CommandProxy.h"
#include "panelhost/PanelHostGlobal.h"

#include <QJsonObject>
#include <QObject>
#include <QString>

class QSettings;
class QWidget;

#define IPlugin_iid "dravik.Nimbo.Plugin"

class PANELHOST_EXPORT IPlugin : public QObject {
    Q_OBJECT
public:
    explicit IPlugin(QObject* parent = nullptr);

    // The plug-in's panel; null when it has none.
    virtual QWidget* widget() = 0;
    // The key under which the host keeps the plug-in.
    virtual QString name() = 0;
    // The "MetaData" object of the plug-in's Qt metadata, handed over by the
    // host right after loading.
    virtual void setMetaData(QJsonObject metaData) = 0;
    virtual QJsonObject metaData() = 0;
    virtual QString version() = 0;
    virtual QString describe() = 0;
    virtual void setNetRequest(NetRequestFunc request);
    // The host's settings object; the host keeps ownership.
    virtual void setConfig(QSettings* settings);
#ifndef PANELHOST_EARLIER_BUILD
    // The plug-in's parameters as one JSON object, and back. The earlier
    // build's interface ends before these two: a plug-in built against it
    // has eight operations after QObject's.
    virtual QJsonObject GetParaJsonValue();
    virtual void SetParaJsonValue(QJsonObject& value);
#endif
};
