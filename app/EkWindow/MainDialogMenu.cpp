// The help menu of the main window: the language for the next start, the
// configuration file (export and import of every parameter value, then
// sending them to the printer), the parameter database keyed by the
// printer's MAC address, and the device details.
#include "MainDialog.h"
#include "ui_MainDialog.h"

#include "AlignDialog.h"
#include "EkJobGate.h"
#include "EkParaSetter.h"
#include "EkParamCheck.h"
#include "EkParamAccess.h"
#include "EkParamMgr.h"
#include "EkParamSender.h"
#include "EkParamWarehouse/EkParamWarehouse.h"
#include "EkPrintMod.h"
#include "LanguageDlg.h"
#include "PrintControlDlg.h"
#include "equipmentDetails.h"

#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include "ResultBox.h"
#include <QtDebug>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

struct PrinterCommand {
    const char* send;
    const char* recv;
    bool boxZero; // always box 0, whatever box is being written
};

// The parameter blocks of one box, in the order the boards take them.
const PrinterCommand kSaveCommands[] = {
    {"PrintParams.Write.Send", "PrintParams.Write.Recv", false},
    {"AlignParams.Write.Send", "AlignParams.Write.Recv", false},
    {"AdvParams.Write.Send", "AdvParams.Write.Recv", false},
    {"UvLamp.Write.Left.Start", "UvLamp.Result.OK", false},
    {"UvLamp.Write.Left.End", "UvLamp.Result.OK", false},
    {"UvLamp.Write.Right.Start", "UvLamp.Result.OK", false},
    {"UvLamp.Write.Right.End", "UvLamp.Result.OK", false},
    {"UvLamp.Write.Offset", "UvLamp.Result.OK", false},
    {"Nozzle.Type.Write.Send", "Nozzle.Type.Write.Recv", true},
};
// Only machines of these types take the lamp position.
const PrinterCommand kLampPosition = {"UvLamp.Set.Pos", "UvLamp.Set.Pos.Recv", false};

bool NoBoard()
{
    return GetTempParamInt("debug.flag.no-board") == 1;
}

// The name as the value stores take it: the system's 8-bit encoding.
std::string LocalPath(const QString& path)
{
    return path.toLocal8Bit().toStdString();
}

// Millimetres as the file's hundredths, cut toward zero (-0.015 gives -1,
// 2.349 gives 234). A value typed with two decimals is a binary fraction a
// hair off its hundredths (0.29 is 0.28999999999999998, times 100 just short
// of 29): it counts as its own hundredths, as the Z height does, or every
// export and import would lose 0.01 mm from it.
int32_t FileHundredths(double mm)
{
    const double scaled = mm * 100;
    const double nearest = std::round(scaled);
    if (std::fabs(scaled - nearest) < 1e-6)
        return static_cast<int32_t>(nearest);
    return static_cast<int32_t>(scaled);
}

int Taken(const char* store)
{
    const EkParamWarehouse* warehouse = g_paramMgr.FindWarehouse(store);
    return warehouse != nullptr ? warehouse->LastLoad().taken : 0;
}

// The settings whose stored values the last load passed over, once each.
std::vector<std::string> PassedOver(const char* store)
{
    std::vector<std::string> uids;
    const EkParamWarehouse* warehouse = g_paramMgr.FindWarehouse(store);
    if (warehouse == nullptr)
        return uids;
    for (const auto& entry : warehouse->LastLoad().passedOver)
        if (std::find(uids.begin(), uids.end(), entry.second) == uids.end())
            uids.push_back(entry.second);
    return uids;
}

} // namespace

QString MainDialog::PassedOverText(const std::vector<std::string>& uids)
{
    return tr("其余设置已导入；以下设置的值不符合其定义，未导入，保持原值：%1").arg(ekcheck::Names(uids));
}

void MainDialog::InitMenu()
{
    m_helpMenu = new QMenu();

    QMenu* language = m_helpMenu->addMenu(tr("语言切换"));
    m_actChinese = language->addAction(tr("汉语"));
    m_actEnglish = language->addAction(tr("英语"));
    m_helpMenu->addSeparator();

    QMenu* configFile = m_helpMenu->addMenu(tr("配置文件"));
    m_actImport = configFile->addAction(tr("导入配置"));
    configFile->addSeparator();
    m_actExport = configFile->addAction(tr("导出配置"));

    QMenu* database = m_helpMenu->addMenu(tr("数据库"));
    m_actLoadDb = database->addAction(tr("从数据库导入"));
    database->addSeparator();
    m_actSaveDb = database->addAction(tr("保存至数据库"));
    database->menuAction()->setVisible(NoBoard());

    m_helpMenu->addSeparator();
    m_actDetails = m_helpMenu->addAction(tr("设备详情"));
    m_actAbout = new QAction(tr("关于"), this);

    ui->helpButton->setMenu(m_helpMenu);
    ui->helpButton->setContextMenuPolicy(Qt::ActionsContextMenu);

    auto chooseLanguage = [this](bool english) {
        if (!LanguageDlg::SaveLanguage(english)) {
            ShowResultBox(this, false, tr("保存失败"));
            return;
        }
        ShowTitledBox(this, QMessageBox::Information, TipTitle(), tr("请重启程序以使配置生效!"));
    };
    connect(m_actChinese, &QAction::triggered, this, [chooseLanguage] { chooseLanguage(false); });
    connect(m_actEnglish, &QAction::triggered, this, [chooseLanguage] { chooseLanguage(true); });
    connect(m_actImport, &QAction::triggered, this, &MainDialog::ImportConfig);
    connect(m_actExport, &QAction::triggered, this, &MainDialog::ExportConfig);
    connect(m_actLoadDb, &QAction::triggered, this, &MainDialog::LoadParamsFromDatabase);
    connect(m_actSaveDb, &QAction::triggered, this, &MainDialog::SaveParamsToDatabase);
    connect(m_actDetails, &QAction::triggered, this, [] {
        auto* details = new equipmentDetails(nullptr);
        details->Refresh();
        details->exec();
        delete details;
    });
}

void MainDialog::ImportConfig()
{
    if (!m_connected) {
        ShowResultBox(this, false, tr("请先联机"));
        return;
    }
    // An import rewrites the parameters and reloads the print modes that a
    // running job reads, and sends the parameters to its boards.
    if (EkJobGate::RefuseWhileJobActive("configuration import"))
        return;
    QFileDialog dialog(this, tr("打开配置文件"), QString(), QString("File(*.%1)").arg(g_configSuffix));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setViewMode(QFileDialog::Detail);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QFileInfo file(dialog.selectedFiles().first());
    if (file.suffix().toLower() != g_configSuffix)
        return;
    // A job may have started while the file dialog was open.
    if (EkJobGate::RefuseWhileJobActive("configuration import"))
        return;

    std::string path = LocalPath(file.absoluteFilePath());
    if (!g_paramMgr.LoadFromWarehouse("File", path)) {
        ShowResultBox(this, false, tr("导入失败"));
        return;
    }
    // A file that gave no value this console takes changed nothing: there
    // is nothing to keep or send.
    const std::vector<std::string> passedOver = PassedOver("File");
    if (Taken("File") == 0) {
        ShowResultBox(this, false, tr("导入失败：文件中没有本机可用的设置"));
        return;
    }
    // What the import took is what the next start shows: the settings no
    // board holds go to the console's file; a file that refuses them puts
    // them back as it holds them before anything reaches the boards.
    QString notKept;
    const bool kept = m_configDialog.KeepImported(false, &notKept);
    m_printControlDlg->ClearPendingEdits();
    m_configDialog.ClearPendingChanges();
    EkPrintMod::GetInstance()->Reload();

    // The offsets travel in hundredths; the print settings keep millimetres.
    const std::vector<int32_t> imported = GetParamInt32Array("align.inkGroup.yOffset");
    EkParaSetter* setter = EkParaSetter::GetInstance();
    std::vector<double> offsets = setter->GetInkGroupYOffset();
    // Offsets the settings file refused are not kept (the settings go back
    // to what the file holds) and the import is not called a success; the
    // parameters loaded still go to the boards, so that they run on what
    // this console holds.
    bool offsetsStored = true;
    if (!imported.empty() && !offsets.empty()) {
        const std::size_t n = std::min(imported.size(), offsets.size());
        for (std::size_t i = 0; i < n; ++i)
            offsets[i] = imported[i] / 100.0;
        setter->SetInkGroupYOffset(offsets);
        offsetsStored = setter->Save();
        if (!offsetsStored)
            qWarning("### ImportConfig: the ink group offsets of '%s' could not be stored", path.c_str());
    }

    const int flatbeds = GetTempParamInt("flatbed.count");
    int counted = 0;
    for (int i = 0; i < flatbeds; ++i) {
        if (!NoBoard() && !SaveParamsToPrinter(i)) {
            ShowResultBox(this, false, tr("台板%1导入失败,保存到下位机失败").arg(i + 1));
            continue;
        }
        ++counted;
    }
    if (!offsetsStored) {
        ShowResultBox(this, false, tr("导入失败,保存参数失败"));
        return;
    }
    if (!kept) {
        ShowResultBox(this, false, notKept);
        return;
    }
    if (counted == flatbeds) {
        // Success is told only for all of it; the settings passed over kept
        // what they held and are named.
        if (passedOver.empty())
            ShowResultBox(this, true, tr("导入成功"));
        else
            ShowResultBox(this, false, PassedOverText(passedOver));
        if (ui->stackedWidget->currentWidget() == ui->alignPage)
            ui->alignPage->Refresh();
    }
}

void MainDialog::ExportConfig()
{
    if (!m_connected) {
        ShowResultBox(this, false, tr("请先联机"));
        return;
    }
    QFileDialog dialog(this, tr("保存配置文件"), QString(), QString("File(*.%1)").arg(g_configSuffix));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // A name typed without a suffix is a configuration file all the same: it
    // gets ".pfc" (the dialog asks about overwriting under that name).
    dialog.setDefaultSuffix(g_configSuffix);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    QString name = dialog.selectedFiles().first();
    if (!name.isEmpty() && QFileInfo(name).suffix().isEmpty())
        name += QStringLiteral(".") + g_configSuffix;
    // Another suffix is another kind of file: nothing is written over it.
    if (name.isEmpty() || QFileInfo(name).suffix().toLower() != g_configSuffix)
        return;

    const bool read = EkParamSender::SendCommand("UvLamp.ReadConfig.Send", "UvLamp.ReadConfig.Recv", 0) &&
                      EkParamSender::SendCommand("Nozzle.Type.Read.Send", "Nozzle.Type.Read.Recv", 0);
    if (!read && !NoBoard()) {
        ShowResultBox(this, false, tr("读取参数失败"));
        return;
    }

    std::vector<int32_t> offsets;
    for (double mm : EkParaSetter::GetInstance()->GetInkGroupYOffset())
        offsets.push_back(FileHundredths(mm));
    SetParamInt32Array("align.inkGroup.yOffset", offsets);

    std::string path = LocalPath(name);
    if (g_paramMgr.SaveToWarehouse("File", path))
        ShowResultBox(this, true, tr("导出成功"));
    else
        ShowResultBox(this, false, tr("导出失败"));
}

void MainDialog::LoadParamsFromDatabase()
{
    const QString title = tr("从数据库导入");
    const qint64 mac = GetTempParamInt64("tmp.printer.mac");
    if (mac == 0) {
        ShowTitledBox(this, QMessageBox::Warning, title, tr("请先联机"));
        return;
    }
    if (EkJobGate::RefuseWhileJobActive("parameter database load"))
        return;
    std::string key = std::to_string(mac);
    if (!g_paramMgr.LoadFromWarehouse("SQLite", key)) {
        ShowTitledBox(this, QMessageBox::Warning, title, tr("从数据库导入失败"));
        return;
    }
    if (Taken("SQLite") == 0) {
        ShowTitledBox(this, QMessageBox::Warning, title, tr("从数据库导入失败：数据库中没有本机可用的设置"));
        return;
    }
    const std::vector<std::string> passedOver = PassedOver("SQLite");
    // As an import: what it took is what the next start shows.
    QString notKept;
    const bool kept = m_configDialog.KeepImported(false, &notKept);
    m_printControlDlg->ClearPendingEdits();
    m_configDialog.ClearPendingChanges();
    if (!kept)
        ShowTitledBox(this, QMessageBox::Warning, title, notKept);
    else if (!passedOver.empty())
        ShowTitledBox(this, QMessageBox::Warning, title, PassedOverText(passedOver));
    else
        ShowTitledBox(this, QMessageBox::Information, title, tr("从数据库导入成功"));
}

void MainDialog::SaveParamsToDatabase()
{
    const QString title = tr("保存至数据库");
    const qint64 mac = GetTempParamInt64("tmp.printer.mac");
    if (mac == 0) {
        ShowTitledBox(this, QMessageBox::Warning, title, tr("请先联机"));
        return;
    }
    std::string key = std::to_string(mac);
    if (!g_paramMgr.SaveToWarehouse("SQLite", key))
        ShowTitledBox(this, QMessageBox::Warning, title, tr("保存至数据库失败"));
    else
        ShowTitledBox(this, QMessageBox::Information, title, tr("保存至数据库成功"));
}

bool MainDialog::SaveParamsToPrinter(int box)
{
    auto send = [box](const PrinterCommand& command) {
        if (EkParamSender::SendCommand(command.send, command.recv, command.boxZero ? 0 : box))
            return true;
        qCritical("%s failed!", command.send);
        return false;
    };
    for (const PrinterCommand& command : kSaveCommands) {
        if (!send(command))
            return false;
    }
    const int type = GetTempParamInt("tmp.machine.type");
    if (type == 2 || type == 3)
        return send(kLampPosition);
    return true;
}
