#pragma once

// The pulsepanel plug-in object: it hands the plug-in host the waveform
// option panel. The panel has no parameter document.
//
// The earlier build (PULSEPANEL_EARLIER_BUILD, plugins/pulsepanel.so) is
// built against the earlier panelhost and wirecodec: the same panel, but
// its name is the translation of "pulse panel".

#include "panelhost/IPlugin.h"

#include <QJsonObject>
#include <QPointer>

class WaveOptionWidget;

class WaveOptionPanelHost : public IPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID IPlugin_iid FILE "pulsepanel.json")
public:
    WaveOptionPanelHost();
    // Deletes the panel at once.
    ~WaveOptionPanelHost() override;

    QWidget* widget() override;
    QString name() override;
    void setMetaData(QJsonObject metaData) override;
    QJsonObject metaData() override;
    QString version() override;
    QString describe() override;

private:
    QJsonObject m_metaData;
    QPointer<WaveOptionWidget> m_widget;
};
