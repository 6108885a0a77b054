// Pending edits of the configuration dialog: the value each edited parameter
// had before its first edit, per group, for undo; the save that sends the
// parameter blocks; and the per-resolution alignment values swapped in
// "json/align_para.json" when a new resolution is saved.
#include "modConfigDialog.h"
#include "ui_modConfigDialog.h"

#include "EkJobGate.h"
#include "EkParamBox.h"
#include "EkParamAccess.h"
#include "EkParamKept.h"
#include "EkParamMgr.h"
#include "EkParamSender.h"
#include "EkPrintMod.h"
#include "platform/FileSave.h"
#include "UvLampDialog.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>

#include <cstdint>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace {

const char* const kAlignParaFile = "json/align_para.json";
// The parameters' texts in each language, as the definitions load them.
const char* const kParamTermsFile = "json/params/all_params_lang.json";
const char* const kCurrentResolution = "cur.print.resolution";
const char* const kXOffset = "align.head.xOffset";
const char* const kInkOrders = "adv.ink.orders";
// The alignment values that belong to one resolution, in file order.
const char* const kResolutionAlignUids[] = {"align.step.dir", "align.hori.space", "align.head.chro"};

QJsonArray Int16Elements(const char* uid)
{
    QJsonArray values;
    for (int16_t value : GetParamInt16Array(uid))
        values.append(static_cast<int>(value));
    return values;
}

// The stored elements as 16-bit values (fractions truncated). An array with
// anything but numbers in it is not trusted at all: loading part of it would
// shift the values of every head after the bad element. A number that no
// 64-bit integer holds (1e300, say) has no whole value to cut to 16 bits, so
// it counts as no number.
std::optional<std::vector<int16_t>> StoredInt16Elements(const QJsonArray& values)
{
    constexpr double kInt64Limit = 9223372036854775808.0; // 2^63
    std::vector<int16_t> elements;
    elements.reserve(static_cast<size_t>(values.size()));
    for (const QJsonValue& value : values) {
        if (!value.isDouble())
            return std::nullopt;
        const double number = value.toDouble();
        if (!std::isfinite(number) || number < -kInt64Limit || number >= kInt64Limit)
            return std::nullopt;
        elements.push_back(static_cast<int16_t>(static_cast<int64_t>(number)));
    }
    return elements;
}

// Every name a resolution's member may bear in the file: the selector's
// text in the running language first, then the option's own title and what
// the parameter term file makes of it in each language. The file names a
// member by the text the console showed when it stored it, so one written
// under another language is the same resolution's.
QStringList ResolutionNames(const QComboBox& selector, int index)
{
    QStringList names;
    auto add = [&names](const QString& name) {
        if (!name.isEmpty() && !names.contains(name))
            names.append(name);
    };
    add(QString::fromLocal8Bit(selector.itemText(index).toLocal8Bit()));
    EkParam* param = g_paramMgr.FindParam("print.resolution");
    if (param == nullptr || index < 0 || static_cast<size_t>(index) >= param->Options.size())
        return names;
    const QString title = QString::fromStdString(param->Options[static_cast<size_t>(index)].Title);
    add(title);
    QFile terms(QString::fromLatin1(kParamTermsFile));
    if (!terms.open(QIODevice::ReadOnly))
        return names;
    const QJsonArray languages = QJsonDocument::fromJson(terms.readAll()).object().value("Languages").toArray();
    for (const QJsonValue& language : languages)
        for (const QJsonValue& term : language.toObject().value("Terms").toArray())
            if (term.toObject().value("Key").toString().trimmed() == title)
                add(term.toObject().value("Value").toString().trimmed());
    return names;
}

} // namespace

void modConfigDialog::RecordChange(PendingMap& pending, EkParam* sender, const EkVariant& oldValue)
{
    const auto it = pending.find(sender->GetUid());
    if (it == pending.end())
        pending.emplace(sender->GetUid(), oldValue);
    else if (it->second == sender->GetValue())
        pending.erase(it); // back where it started
    RefreshUndoButtons();
}

void modConfigDialog::on_EkParamsValueChangedAdv(EkParam* Sender, EkVariant oldParamVal)
{
    RecordChange(m_advPending, Sender, oldParamVal);
}

void modConfigDialog::on_EkParamsValueChangedAlign(EkParam* Sender, EkVariant oldParamVal)
{
    RecordChange(m_alignPending, Sender, oldParamVal);
}

void modConfigDialog::on_EkParamsValueChangedParaSettings(EkParam* Sender, EkVariant oldParamVal)
{
    RecordChange(m_paraPending, Sender, oldParamVal);
    emit configChanged();
}

void modConfigDialog::ClearPendingChanges()
{
    m_alignPending.clear();
    m_advPending.clear();
    m_paraPending.clear();
    RefreshUndoButtons();
}

void modConfigDialog::RefreshUndoButtons()
{
    const bool xOffsetPending = m_alignPending.count(kXOffset) != 0;
    ui->headXOffsetBtn->setEnabled(xOffsetPending);
    ui->headXOffsetUndoBtn->setEnabled(xOffsetPending);

    const bool inkOrderPending = m_advPending.count(kInkOrders) != 0;
    ui->headColorInkGroupOrderBtn->setEnabled(inkOrderPending);
    ui->headColorInkGroupOrderUndoBtn->setEnabled(inkOrderPending);

    const bool settingsPending = !m_paraPending.empty();
    ui->saveBtn->setVisible(settingsPending);
    ui->undoBtn->setVisible(settingsPending);

    RefreshConfigWidgets();
}

void modConfigDialog::UndoPending(const PendingMap& pending)
{
    // Each restore reaches the change handler, which removes the entry from
    // the live map; that is why the caller hands in a copy.
    for (const auto& entry : pending)
        SetParamValue(entry.first.c_str(), entry.second);
}

void modConfigDialog::on_undoBtn_clicked()
{
    if (EkJobGate::RefuseWhileJobActive("settings undo"))
        return;
    UndoPending(PendingMap(m_paraPending));
}

void modConfigDialog::on_headColorInkGroupOrderUndoBtn_clicked()
{
    if (EkJobGate::RefuseWhileJobActive("ink order undo"))
        return;
    UndoPending(PendingMap(m_advPending));
}

void modConfigDialog::on_headXOffsetUndoBtn_clicked()
{
    if (EkJobGate::RefuseWhileJobActive("head X offset undo"))
        return;
    const auto it = m_alignPending.find(kXOffset);
    if (it != m_alignPending.end())
        SetParamValue(kXOffset, EkVariant(it->second));
}

void modConfigDialog::on_saveBtn_clicked()
{
    if (EkJobGate::RefuseWhileJobActive("settings save"))
        return;
    // What is in force before the swap: a save the boards refuse puts it
    // back, so that the values in memory stay those the boards hold and the
    // file names, and a later save (this page's or the calibration page's)
    // cannot file one resolution's values under another's name.
    const int inForce = GetTempParamInt(kCurrentResolution);
    std::vector<QVariant> valuesInForce;
    for (const char* uid : kResolutionAlignUids)
        valuesInForce.push_back(GetParamValue(uid));
    // The values of a resolution whose swap could not be stored are neither
    // loaded nor sent: the next save would file them under the resolution
    // left.
    QString swapFailure;
    if (!SwitchAlignParaResolution(swapFailure)) {
        Inform(false, swapFailure);
        return;
    }
    const bool switched = GetTempParamInt(kCurrentResolution) != inForce;
    // Every block goes on every save, whichever group was edited.
    bool alignWritten = false;
    auto refused = [&](const QString& text) {
        if (switched)
            Inform(false, text + PutBackResolution(inForce, valuesInForce, alignWritten));
        else
            Inform(false, text);
    };
    if (!EkParamSender::SendCommand("PrintParams.Write.Send", "PrintParams.Write.Recv", 0)) {
        refused(tr("保存参数失败"));
        return;
    }
    if (!EkParamSender::SendCommand("AlignParams.Write.Send", "AlignParams.Write.Recv", 0)) {
        refused(tr("保存参数失败%1").arg(1));
        return;
    }
    alignWritten = true;
    if (!EkParamSender::SendCommand("AdvParams.Write.Send", "AdvParams.Write.Recv", 0)) {
        refused(tr("保存参数失败%1").arg(2));
        return;
    }
    // The boards hold what they took; the settings no board holds are kept
    // by the console. A file that refuses them leaves them as it holds them,
    // in memory too: the next start would show nothing else. Put back while
    // the pending edits still name them, so that each entry goes with it.
    // The resolution goes back with its calibration as it was before the
    // swap (which the file holds already), so that putting it back needs no
    // second write of a file that may refuse this one too.
    QString notKept;
    if (!ekkept::Keep([this](const std::string& uid) { return Edits(uid); }, &notKept)) {
        if (switched && ui->resolutionCombox->currentIndex() == inForce)
            notKept += PutBackResolution(inForce, valuesInForce, true);
        notKept += SettleResolution(true);
    }
    emit xDpiChanged();
    m_alignPending.clear();
    m_advPending.clear();
    m_paraPending.clear();
    RefreshUndoButtons();
    EkPrintMod::GetInstance()->Reload();
    if (!notKept.isEmpty())
        Inform(false, notKept);
}

QString modConfigDialog::PutBackResolution(int inForce, const std::vector<QVariant>& values,
                                           bool sent)
{
    // The file already holds these values under the resolution in force
    // (the swap stored them before it loaded the others), and the boards
    // hold them unless the alignment block went out. The resolution chosen
    // stays an edit, offered to the next save, which swaps again.
    const int swappedIn = GetTempParamInt(kCurrentResolution);
    size_t i = 0;
    for (const char* uid : kResolutionAlignUids)
        SetParamValue(uid, values[i++]);
    SetTempParamValue(kCurrentResolution, inForce);
    if (!sent || EkParamSender::SendCommand("AlignParams.Write.Send", "AlignParams.Write.Recv", 0))
        return QString();
    qWarning("### the alignment values of the resolution in force did not go back to the boards");
    return QStringLiteral("\n")
           + tr("板卡上仍是%1的校准值，生效的分辨率是%2，请再次保存")
                 .arg(ui->resolutionCombox->itemText(swappedIn), ui->resolutionCombox->itemText(inForce));
}

bool modConfigDialog::Edits(const std::string& uid) const
{
    return (m_paraBox && m_paraBox->IsWatched(uid)) || (m_uvLampPage != nullptr && m_uvLampPage->Edits(uid));
}

bool modConfigDialog::KeepImported(bool send, QString* told)
{
    SetTempParamValue(kCurrentResolution, GetParamValue("print.resolution"));
    if (ekkept::Keep(ekkept::TakeAll, told))
        return true;
    const QString settled = SettleResolution(send);
    if (told != nullptr)
        *told += settled;
    return false;
}

QString modConfigDialog::SettleResolution(bool send)
{
    // "cur.print.resolution" names the resolution whose alignment values are
    // in memory (and, once sent, on the boards). When the resolution shown
    // is another (put back as the file holds it, say), its values are
    // swapped in, so that the boards, the file and the next start agree.
    QComboBox* selector = ui->resolutionCombox;
    const int held = GetTempParamInt(kCurrentResolution);
    if (held == selector->currentIndex())
        return QString();
    QString failure;
    if (!SwitchAlignParaResolution(failure)) {
        qWarning("### the alignment values of the resolution put back could not be swapped in");
        return QStringLiteral("\n") + failure;
    }
    if (send && !EkParamSender::SendCommand("AlignParams.Write.Send", "AlignParams.Write.Recv", 0)) {
        qWarning("### the alignment values of the resolution put back did not reach the boards");
        return QStringLiteral("\n")
               + tr("板卡上仍是%1的校准值，生效的分辨率是%2，请再次保存")
                     .arg(selector->itemText(held), selector->currentText());
    }
    return QString();
}

bool modConfigDialog::SwitchAlignParaResolution(QString& failure)
{
    failure = tr("保存参数失败");
    QComboBox* selector = ui->resolutionCombox;
    const int index = selector->currentIndex();
    const int old = GetTempParamInt(kCurrentResolution);
    if (index == old)
        return true;
    // Members are named by the selector's texts, as the console showed them
    // when it stored them: a resolution stored in another language is found
    // under that language's name, and keeps it.
    const QStringList oldNames = ResolutionNames(*selector, old);
    const QStringList newNames = ResolutionNames(*selector, index);

    QFile file(QString::fromLatin1(kAlignParaFile));
    if (file.open(QIODevice::Append))
        file.close();
    // The file holds the calibration of every resolution ever left. One that
    // cannot be read whole (its last bytes lost, say) is not written over
    // with the resolution left alone, and the chosen resolution does not run
    // on the values of the one left: the swap waits until the file is put
    // right. An empty file is the one made just above.
    QJsonObject document;
    const bool present = QFileInfo(file).isFile();
    if (present && file.size() > 0) {
        QJsonParseError error{};
        QJsonDocument parsed;
        const bool opened = file.open(QIODevice::ReadOnly);
        if (opened) {
            parsed = QJsonDocument::fromJson(file.readAll(), &error);
            file.close();
        }
        if (!opened || error.error != QJsonParseError::NoError || !parsed.isObject()) {
            const QByteArray reason = (opened ? error.errorString() : file.errorString()).toLocal8Bit();
            qWarning("### SwitchAlignParaResolution cannot read '%s' (%s), nothing swapped or written",
                     kAlignParaFile, reason.constData());
            failure = tr("文件%1已损坏或无法读取，分辨率未切换，参数未保存")
                          .arg(QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath()));
            return false;
        }
        document = parsed.object();
    }

    QJsonArray left;
    for (const char* uid : kResolutionAlignUids)
        left.append(QJsonObject{{QString::fromLatin1(uid), Int16Elements(uid)}});
    // Every member that names the resolution left takes its values, so that
    // none of them keeps older ones; a new member bears the running
    // language's name.
    bool filed = false;
    for (const QString& name : oldNames) {
        if (document.contains(name)) {
            document.insert(name, left);
            filed = true;
        }
    }
    if (!filed)
        document.insert(oldNames.isEmpty() ? QString() : oldNames.front(), left);

    // Stored first, loaded after: the values in effect stay those of the
    // resolution left until the file holds them, so a swap that cannot be
    // stored leaves memory and file as they were and is tried again with
    // the next save. Replaced whole or not at all: a write cut short must
    // not cost the values stored for the other resolutions.
    std::string error;
    const QByteArray text = QJsonDocument(document).toJson(QJsonDocument::Compact);
    if (!plat::replaceFile(kAlignParaFile, text.constData(), static_cast<size_t>(text.size()), &error)) {
        qWarning("### SwitchAlignParaResolution cannot write '%s': %s", kAlignParaFile, error.c_str());
        return false;
    }

    QString newName;
    for (const QString& name : newNames) {
        if (document.contains(name)) {
            newName = name;
            break;
        }
    }
    const QJsonValue stored = newName.isEmpty() ? QJsonValue() : document.value(newName);
    if (stored.isArray()) {
        const QJsonArray groups = stored.toArray();
        for (const char* uid : kResolutionAlignUids) {
            const QString key = QString::fromLatin1(uid);
            QJsonValue found(QJsonValue::Undefined);
            for (const QJsonValue& group : groups) {
                if (group.isObject() && group.toObject().contains(key))
                    found = group.toObject().value(key); // the last one wins
            }
            if (found.isUndefined())
                continue;
            const std::optional<std::vector<int16_t>> elements = StoredInt16Elements(found.toArray());
            if (found.isArray() && elements)
                SetParamInt16Array(uid, *elements);
            else
                qWarning("### SwitchAlignParaResolution '%s' of '%s' holds more than numbers, left as it is", uid,
                         newName.toLocal8Bit().constData());
        }
    }

    SetTempParamValue(kCurrentResolution, index);
    return true;
}
