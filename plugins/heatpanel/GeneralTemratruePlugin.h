#pragma once

// The heatpanel plug-in object: it hands the plug-in host the temperature
// panel and passes the panel's parameter document through.

#include "panelhost/IPlugin.h"

#include <QJsonObject>
#include <QPointer>

class GeneralTemperWidget;

class GeneralTemratruePlugin : public IPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID IPlugin_iid FILE "heatpanel.json")
public:
    GeneralTemratruePlugin();
    // The panel may still sit in a tab when the host lets the plug-in go:
    // it leaves through the event loop.
    ~GeneralTemratruePlugin() override;

    QWidget* widget() override;
    QString name() override;
    void setMetaData(QJsonObject metaData) override;
    QJsonObject metaData() override;
    QString version() override;
    QString describe() override;
    QJsonObject GetParaJsonValue() override;
    void SetParaJsonValue(QJsonObject& value) override;

private:
    QJsonObject m_metaData;
    QPointer<GeneralTemperWidget> m_widget;
};
