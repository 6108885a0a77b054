// The calibration page's corrections: the change handler that sends every
// change of an alignment parameter to the board (or collects them while a
// paper type switch is being applied), the save slots, the step calculators
// and the reading of a flatbed's alignment values.
#include "AlignDialog.h"
#include "AlignDialogState.h"
#include "ui_AlignDialog.h"

#include "EkJobGate.h"
#include "EkParaSetter.h"
#include "EkParamAccess.h"
#include "EkParamSender.h"
#include "EkStartupTables.h"
#include "ResultBox.h"

#include <QMessageBox>
#include <QSpinBox>

#include <climits>
#include <cmath>
#include <cstdint>

using namespace aligndlg;

namespace {

void Inform(QWidget* parent, bool succeeded, const QString& text)
{
    ShowResultBox(parent, succeeded, text);
}

void Warn(QWidget* parent, const QString& text)
{
    ShowResultBox(parent, false, text);
}

template <typename T>
bool Inside(const std::vector<T>& list, int64_t index)
{
    return index >= 0 && static_cast<uint64_t>(index) < list.size();
}

} // namespace

bool AlignDialog::WriteAlignParams(int box)
{
    return EkParamSender::SendCommand("AlignParams.Write.Send", "AlignParams.Write.Recv", box);
}

void AlignDialog::onAlignParamChanged(void* receiver, EkParam* sender, EkVariant oldValue)
{
    auto* page = static_cast<AlignDialog*>(receiver);
    if (page != nullptr && sender != nullptr)
        page->OnParamChanged(sender, oldValue);
}

bool AlignDialog::RefuseEditUnderJob(EkParam* sender, const EkVariant& oldValue)
{
    const std::string& uid = sender->GetUid();
    if (uid != "print.paper.type" && uid != "head.cover.dots")
        return false;
    if (m_restoring)
        return true;
    // Only the operator edits them on the page; what the page sets itself
    // while a job runs it leaves alone (Refresh).
    if (!isVisible() || !EkJobGate::JobActive())
        return false;
    m_restoring = true;
    sender->SetValue(oldValue);
    m_restoring = false;
    // The value is back before the box opens: its loop holds nothing.
    EkJobGate::RefuseWhileJobActive(uid == "print.paper.type" ? "paper type choice" : "cover dots edit");
    return true;
}

void AlignDialog::OnParamChanged(EkParam* sender, const EkVariant& oldValue)
{
    if (RefuseEditUnderJob(sender, oldValue))
        return;
    const std::string& uid = sender->GetUid();
    if (uid == "print.paper.type") {
        // The chosen paper type's stored values become the active ones; the
        // changes this makes are sent together once they are all stored.
        const int paper = GetParamInt("print.paper.type");
        const int speed = GetParamInt("print.speed");
        std::vector<int16_t> dir = GetParamInt16Array("align.step.dir");
        if (paper >= 0 && Inside(dir, 2 * int64_t(paper) + 1) && (speed == 0 || speed == 1)) {
            std::vector<int32_t> base = GetParamInt32Array("align.step.base");
            if (Inside(base, paper)) {
                dir[0] = dir[2 * static_cast<size_t>(paper)];
                dir[1] = dir[2 * static_cast<size_t>(paper) + 1];
                base[0] = base[static_cast<size_t>(paper)];
                m_sendPending = true;
                SetParamInt16Array("align.step.dir", dir);
                SetParamInt32Array("align.step.base", base);
                RefreshStepValues();
                return;
            }
        }
        Warn(this, tr("保存失败"));
        return;
    }
    if (uid == "head.cover.dots")
        return;
    if (m_sendPending) {
        m_pendingChanges.insert(uid);
        return;
    }
    // A change made while the page is not shown (a configuration import) is
    // not the operator's correction: it is not sent from here.
    if (!isVisible())
        return;
    // Nor is one made by a window in front of the page: 高级设置's save loads
    // the alignment values of the resolution it switches to and sends them
    // itself. The page shows the values now in force, so that its own 保存
    // cannot file the resolution left under the one chosen.
    QWidget* modal = QApplication::activeModalWidget();
    if (modal != nullptr && modal != window() && !isAncestorOf(modal)) {
        RefreshStepValues();
        return;
    }
    const bool written = WriteAlignParams(0);
    Inform(this, written, written ? tr("保存成功") : tr("保存参数失败"));
}

// A save of values as stored changes no parameter, so the change handler
// neither writes nor answers. The board may still hold others (an earlier
// write failed): the save writes them once and tells how it went.
void AlignDialog::SaveUnchanged()
{
    const bool written = WriteAlignParams(0);
    Inform(this, written, written ? tr("保存成功") : tr("保存参数失败"));
}

void AlignDialog::on_saveTwayBrn_clicked()
{
    if (EkJobGate::RefuseWhileJobActive("calibration save"))
        return;
    std::vector<int16_t> dir = GetParamInt16Array("align.step.dir");
    const int paper = GetParamInt("print.paper.type");
    const int speed = GetParamInt("print.speed");
    if (!(paper >= 0 && Inside(dir, 2 * int64_t(paper)) && (speed == 0 || speed == 1)
          && Inside(dir, 2 * int64_t(paper) + speed))) {
        Warn(this, tr("保存失败"));
        return;
    }
    const std::vector<int16_t> stored = dir;
    dir[static_cast<size_t>(speed)] = static_cast<int16_t>(ui->TWaySpinBox->value());
    dir[2 * static_cast<size_t>(paper) + static_cast<size_t>(speed)] = dir[static_cast<size_t>(speed)];
    SetParamInt16Array("align.step.dir", dir);
    RefreshStepValues();
    if (dir == stored)
        SaveUnchanged();
    qDebug("edit gPAlignParams.m_bidiValues[%d]:%d", speed, dir[static_cast<size_t>(speed)]);
    qDebug("1 save gPAlignParams.m_bidiValues:%d,%d", dir[0], dir[1]);
}

void AlignDialog::on_saveStepBtn_clicked()
{
    if (EkJobGate::RefuseWhileJobActive("calibration save"))
        return;
    const int flatbed = std::max(ui->cbFlatbedSerial->currentIndex(), 0);
    std::vector<int32_t> base = GetParamInt32ArrayInBox("align.step.base", flatbed);
    const int paper = GetParamInt("print.paper.type");
    if (!Inside(base, paper)) {
        Warn(this, tr("保存失败"));
        return;
    }
    const int32_t step = ui->stepSpinBox->value();
    base[0] = step;
    // A paper type without a value of its own takes this one too.
    for (int32_t& value : base) {
        if (value < 1)
            value = step;
    }
    base[static_cast<size_t>(paper)] = base[0];
    const bool unchanged = base == GetParamInt32ArrayInBox("align.step.base", flatbed);
    SetParamInt32ArrayInBox("align.step.base", base, flatbed);
    if (flatbed == 0 && unchanged)
        SaveUnchanged();
    if (flatbed > 0) {
        // Only the current box has a listener that sends: another flatbed's
        // board is written here.
        if (WriteAlignParams(flatbed))
            Inform(this, true, tr("保存成功"));
        else
            Warn(this, tr("保存参数失败"));
    }
    ui->distDoubleSpinBox->setValue(0);
}

void AlignDialog::on_saveVbtn_clicked()
{
    if (EkJobGate::RefuseWhileJobActive("calibration save"))
        return;
    std::vector<int16_t> vs = GetParamInt16Array("align.vert.space");
    for (size_t k = 0; k < m_vertSpinBoxes.size() && k < vs.size(); ++k)
        vs[k] = static_cast<int16_t>(m_vertSpinBoxes[k]->value());
    SetParamInt16Array("align.vert.space", vs);
    if (AlignEditLock* lock = AlignEditLock::Instance())
        lock->LockAll();
    // The cover dots edited in their table are not watched: this write
    // carries them to the board even when the spacing did not change.
    if (WriteAlignParams(0))
        Inform(this, true, tr("保存成功"));
    else
        Inform(this, false, tr("保存参数失败%1").arg(1));
}

void AlignDialog::on_saveHBtn_clicked()
{
    if (EkJobGate::RefuseWhileJobActive("calibration save"))
        return;
    std::vector<int16_t> hs = GetParamInt16Array("align.hori.space");
    for (const auto& side : m_horiSpinBoxes) {
        for (const auto& editor : side.second) {
            const size_t at = static_cast<size_t>(side.first + editor.first);
            if (at < hs.size())
                hs[at] = static_cast<int16_t>(editor.second->value());
        }
    }
    const bool unchanged = hs == GetParamInt16Array("align.hori.space");
    SetParamInt16Array("align.hori.space", hs);
    if (AlignEditLock* lock = AlignEditLock::Instance())
        lock->LockAll();
    if (unchanged)
        SaveUnchanged();
}

void AlignDialog::on_headChanXAlignL_to_RBtn_clicked()
{
    if (EkJobGate::RefuseWhileJobActive("calibration save"))
        return;
    std::vector<uint8_t> chro = GetParamByteArray("align.head.chro");
    if (chro.size() != kChroBytes) {
        Inform(this, false, tr("align.head.chro 数据长度不正确"));
        return;
    }
    for (const auto& entry : ChroTables()) {
        const std::vector<std::vector<int>>& table = *entry.second;
        for (size_t r = 0; r < table.size(); ++r) {
            for (size_t c = 0; c < table[r].size(); ++c) {
                const size_t at = static_cast<size_t>(entry.first) + 4 * r + c;
                if (at < kChroBytes)
                    chro[at] = static_cast<uint8_t>(table[r][c] & 0xFF);
            }
        }
    }
    const bool unchanged = chro == GetParamByteArray("align.head.chro");
    SetParamBytes("align.head.chro", chro);
    if (unchanged)
        SaveUnchanged();
}

void AlignDialog::on_saveCutColorBtn_clicked()
{
    if (EkJobGate::RefuseWhileJobActive("calibration save"))
        return;
    EkParaSetter* setter = EkParaSetter::GetInstance();
    for (size_t r = 0; r < g_alignCoverDots.size(); ++r) {
        for (size_t c = 0; c < g_alignCoverDots[r].size(); ++c)
            setter->SetCloseChanNozzle(static_cast<int>(r), static_cast<int>(c), g_alignCoverDots[r][c]);
    }
    // A file that cannot be written keeps nothing of the table: the settings
    // go back to what the file holds and the entries stay in the table.
    if (!setter->Save()) {
        Inform(this, false, tr("保存参数失败"));
        return;
    }
    Inform(this, true, tr("保存成功"));
}

void AlignDialog::on_calcStepBtn_clicked()
{
    // The step pattern is 50 mm long at the right step value.
    const double step = ui->stepSpinBox->value();
    const double measured = ui->distDoubleSpinBox->value();
    const double result = step * 50.0 / measured + 0.5;
    // Nothing measured (or a result no step can take) gives no step.
    const bool fits = result >= static_cast<double>(INT_MIN) && result < static_cast<double>(INT_MAX) + 1.0;
    ui->stepSpinBox->setValue(fits ? static_cast<int>(result) : 0);
}

void AlignDialog::on_calcStepFineBtn_clicked()
{
    // The fine pattern's marks are 210 steps apart.
    const int64_t step = ui->stepSpinBox->value();
    const double compensation = ui->stepFineDoubleSpinBox->value();
    const int64_t adjusted = step + std::llround(compensation * static_cast<double>(step) / 210.0);
    ui->stepSpinBox->setValue(static_cast<int>(std::max<int64_t>(INT_MIN, std::min<int64_t>(INT_MAX, adjusted))));
    ui->stepFineDoubleSpinBox->setValue(0);
}

void AlignDialog::ReadFlatbed(int index)
{
    const int flatbed = index > 0 ? index : 0;
    if (flatbed != g_lastReadFlatbed) {
        if (!EkParamSender::SendCommand("AlignParams.Read.Send", "AlignParams.Read.Recv", flatbed)
            && GetTempParamInt("debug.flag.no-board") != 1)
            Inform(this, false, tr("读取参数失败"));
        // A failed read is not tried again until another flatbed was read.
        g_lastReadFlatbed = flatbed;
    }
    const std::vector<int32_t> base = GetParamInt32ArrayInBox("align.step.base", flatbed);
    if (!base.empty())
        ui->stepSpinBox->setValue(base[0]);
}

void AlignDialog::on_cbFlatbedSerial_currentIndexChanged(int index)
{
    ReadFlatbed(index);
}

void AlignDialog::on_tabWidget_currentChanged(int index)
{
    if (!isVisible())
        return;
    if (ui->tabWidget->widget(index) == ui->tabStepAlign)
        ReadFlatbed(ui->cbFlatbedSerial->currentIndex());
    else
        ReadFlatbed(0);
}
