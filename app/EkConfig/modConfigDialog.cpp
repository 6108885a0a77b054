#include "modConfigDialog.h"

#include "EkParamBox.h"

#include "panelhost/PanelHostLoader.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QShowEvent>

modConfigDialog::modConfigDialog(QWidget* parent)
    : QDialog(parent)
    , ui(nullptr)
    , m_pluginLoader(new PanelHostLoader(nullptr))
{
}

modConfigDialog::~modConfigDialog()
{
    delete m_pluginLoader;
}

void modConfigDialog::RefreshConfigWidgets() {}
void modConfigDialog::ClearPendingChanges() {}
void modConfigDialog::on_EkParamsValueChangedAdv(EkParam*, EkVariant) {}
void modConfigDialog::on_EkParamsValueChangedAlign(EkParam*, EkVariant) {}
void modConfigDialog::on_headColorInkGroupOrderBtn_clicked() {}
void modConfigDialog::on_boardHeadsBtn_clicked() {}
void modConfigDialog::on_boardHeadOrderBtn_clicked() {}
void modConfigDialog::on_formatSettingBtn_clicked() {}
void modConfigDialog::on_headXOffsetBtn_clicked() {}
void modConfigDialog::on_inkGroupYOffsetBtn_clicked() {}
void modConfigDialog::onPluginWidgetAdd(QWidget*) {}
void modConfigDialog::on_headColorInkGroupOrderUndoBtn_clicked() {}
void modConfigDialog::on_headXOffsetUndoBtn_clicked() {}
void modConfigDialog::on_EkParamsValueChangedParaSettings(EkParam*, EkVariant) {}
void modConfigDialog::on_undoBtn_clicked() {}
void modConfigDialog::on_saveBtn_clicked() {}
void modConfigDialog::on_advanceTableWidget_currentChanged(int) {}
void modConfigDialog::on_headTypeReadButton_clicked() {}
void modConfigDialog::on_headTypeSaveButton_clicked() {}
void modConfigDialog::keyPressEvent(QKeyEvent* event) { event->accept(); }
void modConfigDialog::closeEvent(QCloseEvent* event) { QDialog::closeEvent(event); }
void modConfigDialog::showEvent(QShowEvent* event) { QDialog::showEvent(event); }
void modConfigDialog::BindParams() {}
void modConfigDialog::InitAdvancedPages() {}
void modConfigDialog::ApplyMachineVisibility(int) {}
void modConfigDialog::RefreshUndoButtons() {}
void modConfigDialog::RecordChange(PendingMap&, EkParam*, const EkVariant&) {}
void modConfigDialog::UndoPending(const PendingMap&) {}
void modConfigDialog::SwitchAlignParaResolution() {}
void modConfigDialog::Inform(const QString&) {}
void modConfigDialog::SetupPlugins() {}
void modConfigDialog::InitPluginsConfig() {}
void modConfigDialog::LoadPlugins() {}
void modConfigDialog::RemovePluginPages() {}
void modConfigDialog::OnAdvChanged(void*, EkParam*, EkVariant) {}
void modConfigDialog::OnAlignChanged(void*, EkParam*, EkVariant) {}
void modConfigDialog::OnParaChanged(void*, EkParam*, EkVariant) {}
