#pragma once

// The powerpanel plug-in object: it hands the plug-in host the voltage
// panel and passes the panel's parameter document through.

#include "panelhost/IPlugin.h"

#include <QJsonObject>
#include <QPointer>

class GeneralvolWidget;

class GeneralVoltagePlugin : public IPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID IPlugin_iid FILE "powerpanel.json")
public:
    GeneralVoltagePlugin();
    // Deletes the panel at once.
    ~GeneralVoltagePlugin() override;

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
    QPointer<GeneralvolWidget> m_widget;
};
