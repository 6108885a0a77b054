#include "PrintControlDlg.h"

#include "EkParaSetter.h"
#include "EkParamAccess.h"
#include "EkParamBox.h"
#include "platform/MessageBox.h"

#include <QResizeEvent>
#include <QTimer>
#include <QtDebug>

#include <cstdlib>

PrintControlDlg::PrintControlDlg(QWidget* parent) : QDialog(parent)
{
    // Shown embedded as a page of the main window, never as a window of its own.
    setWindowFlags(Qt::Widget);
}

PrintControlDlg::~PrintControlDlg() = default;

void PrintControlDlg::SetPrintTask(EkPrintTask* task) { m_printTask = task; }
void PrintControlDlg::SetRipThread(RipDataThread* thread) { m_ripThread = thread; }
void PrintControlDlg::ReadPrinterParams() {}
void PrintControlDlg::SetFlatbedReadyText(const QString& text) { m_readyText = text; }
void PrintControlDlg::SetStatusHint(const QString& text) { m_statusHint = text.isEmpty() ? QString() : QString(" (%1)").arg(text); }
void PrintControlDlg::ClearPendingEdits() { m_pendingEdits.clear(); }
void PrintControlDlg::ApplyUIStatus(int) {}
void PrintControlDlg::OpenAddTask() {}
void PrintControlDlg::StartPrint(int) {}
bool PrintControlDlg::CheckTaskDpi(int) { return false; }
void PrintControlDlg::InitPreviewThread() {}
void PrintControlDlg::RequestPreview(const QString&) {}
void PrintControlDlg::ShowPreview(QImage, QString) {}
void PrintControlDlg::ShowPixmap(const QImage&) {}
void PrintControlDlg::resizePixmap(QPixmap&, QSize) {}
QString PrintControlDlg::PreviewPngPath(const QString&) { return QString(); }
void PrintControlDlg::refreshSlot(int) {}
void PrintControlDlg::ProgressSlot(int) {}
void PrintControlDlg::curSettingValueChange() {}
void PrintControlDlg::on_TaskChanged(PrintTaskItem*, int, bool) {}
void PrintControlDlg::on_EkParamsValueChanged(EkParam*, EkVariant) {}
void PrintControlDlg::on_saveBtn_clicked() {}
void PrintControlDlg::on_undoBtn_clicked() {}
void PrintControlDlg::areaPrintStart() {}
void PrintControlDlg::tabelTaskItemClicked(int) {}
void PrintControlDlg::StartPrintBtn() {}
void PrintControlDlg::PausePrintBtn() {}
void PrintControlDlg::ContinuePrintBtn() {}
void PrintControlDlg::StopPrintBtn() {}
void PrintControlDlg::OnTimeOutSlot() {}
void PrintControlDlg::ChangeNewdiagram() {}
void PrintControlDlg::ChangeOlddiagram() {}
void PrintControlDlg::Savediagram(QString) {}
void PrintControlDlg::RefreshConfig() {}
void PrintControlDlg::resizeEvent(QResizeEvent* event) { QDialog::resizeEvent(event); }
void PrintControlDlg::RefreshSettingsState() {}
void PrintControlDlg::RefreshHeadSelection() {}
void PrintControlDlg::WriteFlatbedStatus() {}
void PrintControlDlg::OnParamsChanged(void*, EkParam*, EkVariant) {}

bool PrintControlDlg::CheckPrnDpi(int xDpi, int yDpi)
{
    EkParaSetter* setter = EkParaSetter::GetInstance();
    const int configX = std::atoi(setter->GetXDpiText(GetParamInt("print.resolution")).c_str());
    const int configY = setter->GetDefaultYdpi();
    if (configX >= 1 && configY >= 1 && xDpi >= 1 && yDpi >= 1 && xDpi % configX == 0 && yDpi % configY == 0)
        return true;
    qWarning("RIP CheckPrnDpi config (v%d x %d), prn (v%d x %d)", configX, configY, xDpi, yDpi);
    plat::postMessageBox(tr("提醒").toStdString(), tr("不支持当前分辨率的打印").toStdString(),
                         plat::MessageIcon::Warning);
    return false;
}
