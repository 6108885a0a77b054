// The head, ink-group and print-mode pages of the configuration dialog: the
// ink order and head types (parameters sent to the boards), the head X
// offsets, the ink-group Y offsets of the print settings, and the board
// heads, board head order and data format of the print mode.
#include "modConfigDialog.h"
#include "ui_modConfigDialog.h"

#include "EkCmdSender.h"
#include "EkInkGroups.h"
#include "EkJobGate.h"
#include "EkMatrixModel.h"
#include "EkParaSetter.h"
#include "EkParamAccess.h"
#include "EkParamSender.h"
#include "EkPrintMod.h"
#include "EkStartupTables.h"

#include <algorithm>

std::vector<std::string> BuildInkGroups(const std::vector<uint8_t>& inkOrders, int headCount)
{
    const size_t groups = static_cast<size_t>(std::max(2, headCount));
    if (inkOrders.size() < 4 * groups)
        return {};
    std::vector<std::string> result;
    result.reserve(groups);
    for (size_t j = 0; j < groups; ++j)
        result.emplace_back(reinterpret_cast<const char*>(inkOrders.data() + 4 * j), 4);
    return result;
}

namespace {

// Puts a new model over a refilled table on its view; the old model goes.
template <typename Model, typename Table>
Model* AttachModel(QTableView* view, Table* table, QObject* owner, const QString& columns, const QString& rows)
{
    auto* model = new Model(table, owner);
    model->setHorizontalHeaderText(columns);
    model->setVerticalHeaderText(rows);
    view->setModel(model);
    return model;
}

template <typename Model>
void DropModel(QTableView* view, QPointer<Model>& model)
{
    // The table under the old model is about to change shape: the view must
    // not read it through a model that was never told.
    view->setModel(nullptr);
    delete model.data();
}

} // namespace

void modConfigDialog::ClearPageTables()
{
    DropModel(ui->boardHeadstableView, m_boardHeadsModel);
    DropModel(ui->boardHeadOrderTableView, m_boardHeadOrderModel);
    DropModel(ui->formatSettingtableView, m_formatSettingModel);
    DropModel(ui->inkGroupYOffsetTableView, m_inkGroupYOffsetModel);
    g_modBoardHeads.clear();
    g_modBoardHeadOrder.clear();
    g_modFormatSetting.clear();
    g_modInkGroupYOffset.clear();
}

void modConfigDialog::FillPageTables()
{
    const int boards = GetParamInt("curr.board.count");
    const int heads = GetParamInt("curr.board.head.count");
    EkPrintMod* printMod = EkPrintMod::GetInstance();

    g_modBoardHeads.assign(static_cast<size_t>(std::max(1, boards)), std::vector<int>{heads});
    m_boardHeadsModel = AttachModel<QIntMatrixModel>(ui->boardHeadstableView, &g_modBoardHeads, this,
                                                     tr("插座数%1"), tr("板卡%1"));

    // Rows after the first come from the print mode as they are; the model
    // leaves the cells of a shorter row empty.
    g_modBoardHeadOrder = printMod->GetBoardHeadOrder();
    if (!g_modBoardHeadOrder.empty()) {
        std::vector<int>& first = g_modBoardHeadOrder.front();
        while (static_cast<int>(first.size()) < heads)
            first.push_back(-1);
        while (static_cast<int>(g_modBoardHeadOrder.size()) < boards)
            g_modBoardHeadOrder.push_back(g_modBoardHeadOrder.front());
        m_boardHeadOrderModel = AttachModel<QIntMatrixModel>(ui->boardHeadOrderTableView, &g_modBoardHeadOrder,
                                                             this, tr("插座%1"), tr("喷头号-板卡%1"));
    }

    g_modFormatSetting = {printMod->GetFormatSetting()};
    m_formatSettingModel = AttachModel<QIntMatrixModel>(ui->formatSettingtableView, &g_modFormatSetting, this,
                                                        tr("值%1"), tr("位%1"));

    g_modInkGroupYOffset = {EkParaSetter::GetInstance()->GetInkGroupYOffset()};
    m_inkGroupYOffsetModel = AttachModel<QDoubleMatrixModel>(ui->inkGroupYOffsetTableView, &g_modInkGroupYOffset,
                                                             this, tr("墨水组%1"), tr("偏移值(mm)"));
}

void modConfigDialog::on_headColorInkGroupOrderBtn_clicked()
{
    if (EkJobGate::RefuseWhileJobActive("ink order save"))
        return;
    if (!EkParamSender::SendCommand("AdvParams.Write.Send", "AdvParams.Write.Recv", 0)) {
        Inform(false, tr("保存参数失败"));
        return;
    }
    const std::vector<std::string> groups =
        BuildInkGroups(GetParamByteArray("adv.ink.orders"), GetParamInt("curr.board.head.count"));
    if (groups.empty())
        qCritical("[modConfigDialog] adv.ink.orders holds fewer than four colours for each ink group, nothing sent");
    if (groups.empty() || !EkCmdSender::GetInstance()->SaveInkGroupColors(groups)) {
        qCritical("CmdSender::GetInstance()->SaveInkGroupColors failed");
        Inform(false, tr("保存颜色失败"));
        return;
    }
    m_advPending.clear();
    RefreshUndoButtons();
    Inform(true, tr("保存成功"));
}

void modConfigDialog::on_headTypeReadButton_clicked()
{
    if (!EkParamSender::SendCommand("Nozzle.Type.Read.Send", "Nozzle.Type.Read.Recv", 0))
        Inform(false, tr("读取失败"));
}

void modConfigDialog::on_headTypeSaveButton_clicked()
{
    if (EkJobGate::RefuseWhileJobActive("head type save"))
        return;
    const bool ok = EkParamSender::SendCommand("Nozzle.Type.Write.Send", "Nozzle.Type.Write.Recv", 0);
    Inform(ok, ok ? tr("保存成功") : tr("保存失败"));
}

void modConfigDialog::on_headXOffsetBtn_clicked()
{
    if (EkJobGate::RefuseWhileJobActive("head X offset save"))
        return;
    if (!EkParamSender::SendCommand("AlignParams.Write.Send", "AlignParams.Write.Recv", 0)) {
        Inform(false, tr("保存参数失败"));
        return;
    }
    m_alignPending.clear();
    RefreshUndoButtons();
}

void modConfigDialog::on_inkGroupYOffsetBtn_clicked()
{
    if (EkJobGate::RefuseWhileJobActive("ink group Y offset save"))
        return;
    if (g_modInkGroupYOffset.empty())
        return;
    // The settings take the row only when it has as many values as they
    // hold; a refused row or an unwritten file is not reported as saved.
    EkParaSetter* setter = EkParaSetter::GetInstance();
    const bool stored = setter->SetInkGroupYOffset(g_modInkGroupYOffset.front()) && setter->Save();
    Inform(stored, stored ? tr("修改成功") : tr("保存失败"));
}

void modConfigDialog::SavePrintModeTable(bool stored)
{
    stored = stored && EkPrintMod::GetInstance()->Save();
    Inform(stored, stored ? tr("修改成功") : tr("保存失败"));
}

void modConfigDialog::on_boardHeadsBtn_clicked()
{
    if (EkJobGate::RefuseWhileJobActive("print mode save"))
        return;
    // The print mode keeps one row of sockets; a table of several boards is
    // refused by its setter.
    SavePrintModeTable(EkPrintMod::GetInstance()->SetBoardHeads(g_modBoardHeads));
}

void modConfigDialog::saveBoardHeadOrder()
{
    if (EkJobGate::RefuseWhileJobActive("print mode save"))
        return;
    SavePrintModeTable(EkPrintMod::GetInstance()->SetBoardHeadOrder(g_modBoardHeadOrder));
}

void modConfigDialog::on_formatSettingBtn_clicked()
{
    if (EkJobGate::RefuseWhileJobActive("print mode save"))
        return;
    SavePrintModeTable(EkPrintMod::GetInstance()->SetFormatSetting(g_modFormatSetting));
}
