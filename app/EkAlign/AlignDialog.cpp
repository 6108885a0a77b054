// The calibration page: its form, what it holds, the edit lock and the
// refresh that rebuilds the per-head editors, head choices and correction
// tables. The test patterns are in AlignDialogPatterns.cpp, the corrections
// and saves in AlignDialogSave.cpp.
#include "AlignDialog.h"
#include "AlignDialogState.h"
#include "ui_AlignDialog.h"

#include "EkItemDelegate.h"
#include "EkJobGate.h"
#include "EkMatrixModel.h"
#include "EkParaSetter.h"
#include "EkParamAccess.h"
#include "EkParamBox.h"
#include "EkPrintMod.h"
#include "EkStartupTables.h"
#include "ResultBox.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>

#include <algorithm>
#include <cmath>

namespace {

// Owns the program's one lock. It is empty until the first page is constructed, and each later
// page replaces the object, so a pointer from Instance() should be fetched anew for each use and
// not stored.
EK_STARTUP_ROW(AlignWidgetGroup) std::unique_ptr<AlignEditLock> s_editLock;

// The titles the two spacing pages carry before the refresh first marks a
// disabled one.
struct SpacingPageTitles {
    // Turns true at the first refresh that reaches the spacing pages. From then on the titles are
    // built from these copies and not from the tabs, which may already carry the "[X]" mark.
    bool taken = false;
    QString vert;
    QString hori;
};
SpacingPageTitles s_spacingTitles;

// The spacing editors take any correction a board can store in a signed
// 16-bit entry, within what an operator can sensibly type.
constexpr int kSpacingLimit = 9999;

// The range has to be set before the value: a new QSpinBox accepts 0 to 99 only and would clamp a
// stored -250 to 0.
QSpinBox* NewSpacingSpinBox(QWidget* parent, int value)
{
    auto* spin = new QSpinBox(parent);
    spin->setRange(-kSpacingLimit, kSpacingLimit);
    spin->setValue(value);
    return spin;
}

// An index past the end reads as 0, so an editor can be built for a head that the parameter has no
// entry for.
template <typename T>
int ValueAt(const std::vector<T>& list, size_t index)
{
    return index < list.size() ? static_cast<int>(list[index]) : 0;
}

} // namespace

namespace aligndlg {

// Pattern numbers by button text in UTF-8. Each refresh overwrites the entries of the current
// print mode, and a button finds its number here when clicked.
std::map<QByteArray, int> g_patternNumbers;
int g_lastReadFlatbed = -1;

// The offsets come as one flat list with an equal share for each head, and the first of each share
// stands for the head. With 8 offsets and 2 heads the share is 4, so entries 0 and 4 are read. The
// result has one entry per head, 0.0 where there is no offset, and is empty when heads is zero or
// negative.
std::vector<double> HeadYOffsets(int heads)
{
    std::vector<double> result;
    if (heads <= 0)
        return result;
    const std::vector<double> offsets = EkParaSetter::GetInstance()->GetInkGroupYOffset();
    const size_t per = offsets.size() / static_cast<size_t>(heads);
    for (int h = 0; h < heads; ++h) {
        // Truncation goes towards zero: 12.7 becomes 12.0 and -3.9 becomes -3.0.
        const size_t at = static_cast<size_t>(h) * per;
        // The offsets count in whole millimetres, as the boards take them.
        result.push_back(at < offsets.size() ? std::trunc(offsets[at]) : 0.0);
    }
    return result;
}

// Each key is the position in "align.head.chro" where the bytes of that print direction begin, and
// each value points to the global table they are unpacked into. The map does not own the tables.
const std::map<int, std::vector<std::vector<int>>*>& ChroTables()
{
    static const std::map<int, std::vector<std::vector<int>>*> tables = {
        {kChroLeftToRight, &g_alignHeadChro1}, {kChroRightToLeft, &g_alignHeadChro2}};
    return tables;
}

} // namespace aligndlg

using namespace aligndlg;

// ---- the edit lock ---------------------------------------------------------

AlignEditLock* AlignEditLock::Instance()
{
    return s_editLock.get();
}

AlignEditLock* AlignEditLock::Reset()
{
    // The old lock is destroyed here with its list, but its widgets are untouched: they keep the
    // enabled state they had until they are added to the new lock.
    s_editLock = std::make_unique<AlignEditLock>();
    return s_editLock.get();
}

bool AlignEditLock::Contains(QWidget* widget) const
{
    // The null test is needed because the guarded pointer of a deleted widget reads as null, so a
    // null argument would otherwise match such an entry.
    return widget != nullptr && std::find(m_widgets.begin(), m_widgets.end(), widget) != m_widgets.end();
}

void AlignEditLock::Add(QWidget* widget)
{
    if (widget == nullptr || Contains(widget))
        return;
    widget->setEnabled(!m_locked);
    m_widgets.emplace_back(widget);
}

void AlignEditLock::LockAll()
{
    // Applies the state even when already locked, so a held editor that was enabled by other means
    // is disabled again.
    m_locked = true;
    Apply();
}

void AlignEditLock::Toggle()
{
    m_locked = !m_locked;
    Apply();
}

void AlignEditLock::Apply()
{
    // Entries of deleted widgets stay in the list as null pointers and are passed over.
    for (const QPointer<QWidget>& widget : m_widgets) {
        if (widget)
            widget->setEnabled(!m_locked);
    }
}

// ---- construction ----------------------------------------------------------

AlignDialog::AlignDialog(QWidget* parent) : QDialog(parent), ui(new Ui_AlignDialog)
{
    // Creates the widgets that every later line uses. The generated code also connects the
    // on_..._... slots by name, so the widget changes below can already call them while m_paramBox
    // is still null.
    ui->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    ui->tabWidget->setCurrentIndex(0);
    setWindowTitle(tr("校准向导"));
    ui->cbFlatbedSerial->clear();

    // The pattern list and the masked nozzles stay built but are not offered:
    // the mechanism page comes first, and no tab change is reported for it.
    {
        const QSignalBlocker blocker(ui->tabWidget);
        ui->tabWidget->removeTab(ui->tabWidget->indexOf(ui->tab));
        // The index counts the tabs left after the removal above, so adding or moving tabs in the
        // form changes which page is taken out. removeTab does not delete the page, so its widgets
        // remain usable.
        ui->tabWidget->removeTab(6);
    }
    ui->label_bidiCorrect->hide();
    ui->label_3->hide();
    ui->label_bidiIncorrect->hide();
    ui->label_4->hide();
    ui->label_5->hide();

    // Starts with no editors: they are built by the refreshes and join the lock there.
    AlignEditLock::Reset();
    EkPrintMod::GetInstance()->Load(false);

    m_paramBox = CreateParamBox();
    for (const char* uid : {"align.head.chro", "align.hori.space", "align.vert.space", "align.step.dir", "align.step.base"})
        m_paramBox->AddParam(uid);
    m_paramBox->BindComboBox("print.paper.type", ui->cbxPaperType);
    m_paramBox->BindTable("head.cover.dots", ui->tableView_2, 3);
    // Registered last, so nothing that happens while the parameters are added and bound reaches
    // the page through this handler.
    m_paramBox->AddHandler(this, &AlignDialog::onAlignParamChanged);
}

AlignDialog::~AlignDialog()
{
    // The handler goes first, so that no parameter change can call into a page being torn down.
    // The box is shared, and dropping this reference need not destroy it. Deleting ui frees only
    // the struct of pointers; the widgets are children of the dialog and go with it.
    if (m_paramBox)
        m_paramBox->RemoveHandler(this, &AlignDialog::onAlignParamChanged);
    m_paramBox.reset();
    delete ui;
}

void AlignDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Reloads at every showing, so parameters changed while the page was hidden are picked up;
    // spacing values typed but not saved are replaced.
    Refresh();
}

void AlignDialog::keyPressEvent(QKeyEvent* event)
{
    // Every key stops here: Escape must not close the page, Enter must not
    // press a button.
    event->accept();
    // The modifiers must be exactly Ctrl; with Shift or Alt held as well, the key does nothing.
    if (event->modifiers() == Qt::ControlModifier && event->key() == kEditUnlockKey) {
        if (AlignEditLock* lock = AlignEditLock::Instance())
            lock->Toggle();
    }
}

// ---- reference head --------------------------------------------------------

int AlignDialog::GetReferenceHead()
{
    const std::vector<double> offsets = HeadYOffsets(GetParamInt("curr.board.head.count"));
    double lowest = 10000.0;
    int reference = 0;
    // The strict comparison lets the first of equal heads win: offsets 12, 5, 5 give head 1,
    // counted from zero. With no offsets at all the answer is head 0.
    for (size_t i = 0; i < offsets.size(); ++i) {
        const double value = offsets[i];
        if (value < lowest) {
            lowest = value;
            reference = static_cast<int>(i);
        }
    }
    return reference;
}

// ---- refresh ---------------------------------------------------------------

void AlignDialog::Refresh()
{
    RefreshFlatbedChoice();

    if (AlignEditLock* lock = AlignEditLock::Instance())
        lock->LockAll();
    // Lowered before the paper type is matched, so that RefreshStepValues below sends only for a
    // switch made during this refresh. The two calls must therefore stay in this order.
    m_sendPending = false;
    const int reference = GetReferenceHead();

    RefreshPaperType();
    RefreshStepValues();

    const std::vector<int16_t> dir = GetParamInt16Array("align.step.dir");
    for (size_t i = 0; i < dir.size(); ++i)
        qDebug("gPAlignParams.m_bidiValues[%d]:%d", static_cast<int>(i), dir[i]);
    const std::vector<int32_t> base = GetParamInt32Array("align.step.base");
    for (size_t i = 0; i < base.size() && i < 10; ++i)
        qDebug("align.step.base[%d]:%d", static_cast<int>(i), base[i]);
    ui->label_10->hide();
    ui->distSettingDoubleSpinBox->hide();
    qDebug("==============================[ALIGN DIALOG LOAD START]==============================");

    RefreshMaskedNozzles();
    RefreshPatternButtons();

    const int heads = GetParamInt("curr.board.head.count");
    RefreshHoriEditors(heads, reference);
    RefreshVertEditors(heads, reference);
    // A correction block of the wrong length ends the refresh here, after its message; the head
    // choices and spacing pages then keep what they showed.
    if (!RefreshColorRegistration(heads))
        return;
    RefreshHeadChoices(heads, reference);
    RefreshSpacingPages(heads);
    qDebug("==============================[ALIGN DIALOG LOAD END]==============================");
}

void AlignDialog::RefreshFlatbedChoice()
{
    const int machineType = GetTempParamInt("tmp.machine.type");
    if (machineType == 3) {
        const QString names[2] = {tr("右台板"), tr("左台板")};
        const int flatbeds = GetTempParamInt("flatbed.count");
        // Adds only the entries still absent, so repeated refreshes do not duplicate them. With
        // three flatbeds the first two get the fixed names and the third is numbered 3.
        while (ui->cbFlatbedSerial->count() < flatbeds) {
            const int i = ui->cbFlatbedSerial->count();
            ui->cbFlatbedSerial->addItem(i < 2 ? names[i] : tr("台板%1").arg(i + 1));
        }
    }
    ui->cbFlatbedSerial->setCurrentIndex(0);
    ui->gbFlatbed->setVisible(machineType == 3);
}

void AlignDialog::RefreshPaperType()
{
    // Choosing the matching paper type sets it and sends the alignment block:
    // not under a running job, which reads both.
    if (EkJobGate::JobActive())
        return;
    const std::vector<int16_t> dir = GetParamInt16Array("align.step.dir");
    const std::vector<int32_t> base = GetParamInt32Array("align.step.base");
    const int speed = GetParamInt("print.speed");
    if (speed < 0 || static_cast<size_t>(speed) >= dir.size() || base.empty())
        return;

    // The paper types whose stored values are the active ones.
    std::vector<int> rows;
    for (int row = 0; row < ui->cbxPaperType->count(); ++row) {
        const int paper = ui->cbxPaperType->itemData(row).toInt();
        if (paper < 0)
            continue;
        // Each paper type has two direction values, one per speed, and one base value; the active
        // ones are read at dir[speed] and base[0]. For paper 3 at speed 1, dir[7] is compared with
        // dir[1] and base[3] with base[0].
        const size_t dirAt = 2 * static_cast<size_t>(paper) + static_cast<size_t>(speed);
        const size_t baseAt = static_cast<size_t>(paper);
        if (dirAt < dir.size() && baseAt < base.size() && dir[dirAt] == dir[static_cast<size_t>(speed)]
            && base[baseAt] == base[0])
            rows.push_back(row);
    }
    // Several paper types can hold the same values. The current choice stays if it is among them,
    // since changing the row would set the parameter and cause a send; otherwise the first match
    // is chosen.
    if (!rows.empty() && std::find(rows.begin(), rows.end(), ui->cbxPaperType->currentIndex()) == rows.end())
        ui->cbxPaperType->setCurrentIndex(rows.front());
}

void AlignDialog::RefreshMaskedNozzles()
{
    // Reading the masked nozzles reloads the print mode, which a running job
    // (a pattern's worker among them) reads meanwhile: the table keeps what
    // it showed until the job has ended.
    if (EkJobGate::JobActive())
        return;
    g_alignCoverDots = EkParaSetter::GetInstance()->GetCloseChanNozzles();
    if (g_alignCoverDots.empty())
        return;
    ReplaceTableModel(ui->tableView, &m_maskedNozzleModel, &g_alignCoverDots, tr("颜色"));
}

void AlignDialog::ReplaceTableModel(QTableView* view, QIntMatrixModel** slot, std::vector<std::vector<int>>* table,
                                    const QString& columnHeader)
{
    auto* model = new QIntMatrixModel(table, this);
    model->setHorizontalHeaderText(columnHeader);
    // The model puts the head's number at %1.
    model->setVerticalHeaderText(tr("喷头%1"));
    // Fetched before the new one is set, because the view neither deletes nor hands back the
    // delegate it replaces.
    QAbstractItemDelegate* oldDelegate = view->itemDelegate();
    view->setModel(model);
    view->setItemDelegate(new IntItemDelegate(view));
    emit model->layoutChanged();
    // The view no longer refers to what it had: the page need not keep one
    // model and delegate per refresh.
    if (*slot != nullptr)
        (*slot)->deleteLater();
    // Only a delegate that is a child of this view is removed; one owned elsewhere may still be in
    // use.
    if (oldDelegate != nullptr && oldDelegate->parent() == view)
        oldDelegate->deleteLater();
    *slot = model;
}

void AlignDialog::RefreshPatternButtons()
{
    EkParaSetter* setter = EkParaSetter::GetInstance();
    const int count = setter->GetModePatternCount();
    for (int n = 0; n < count; ++n) {
        const int number = setter->GetPatternNum(n);
        const std::string text = setter->GetPatternType(n);
        const QByteArray key = QByteArray::fromStdString(text);
        // Stored before the button check, so an existing button gets the number its text has in
        // the current print mode. If two patterns share a text, the later number wins.
        g_patternNumbers[key] = number;
        qDebug("%s", text.c_str());
        // The page is refreshed at every showing: a text that has its
        // button keeps it (the button looks its number up when clicked).
        if (m_patternButtons.count(key) != 0)
            continue;
        auto* button = new QPushButton(QString::fromUtf8(text.c_str()), this);
        connect(button, &QPushButton::clicked, this, &AlignDialog::onPatternButtonClicked);
        // Four buttons to a row: pattern 5 goes to row 1, column 1, both counted from zero.
        ui->gridLayout_10->addWidget(button, n / 4, n % 4);
        m_patternButtons[key] = button;
    }
}

void AlignDialog::RefreshHoriEditors(int heads, int reference)
{
    const std::vector<int16_t> hs = GetParamInt16Array("align.hori.space");
    // The list holds the left side's heads in its first half and the right side's in the second,
    // so 16 values allow 8 editors per side. At least one row is built even with no heads.
    const int editors = std::max(1, std::min(heads, static_cast<int>(hs.size() / 2)));
    const std::pair<int, QGridLayout*> sides[2] = {{kLeftSide, ui->hspacegridLayout},
                                                   {kRightSide, ui->hspacegridLayout_right}};
    // Builds only the editors that do not exist yet. The side key plus the head is the index into
    // the list: head 2 on the right reads entry 10.
    for (int head = 0; head < editors; ++head) {
        for (const auto& side : sides) {
            std::map<int, QSpinBox*>& spins = m_horiSpinBoxes[side.first];
            if (spins.count(head) != 0)
                continue;
            const int value = ValueAt(hs, static_cast<size_t>(side.first + head));
            QSpinBox* spin = NewSpacingSpinBox(this, value);
            auto* label = new QLabel(tr("喷头%1").arg(head + 1), this);
            auto* row = new QHBoxLayout();
            row->addWidget(label);
            row->addWidget(spin);
            side.second->addLayout(row, head / 2, head % 2);
            spins[head] = spin;
            m_horiRows[side.first][head] = {label, spin};
            qDebug("HeadHorispace num = %d, shift = %d", value, side.first);
        }
    }

    // Rows beyond the present head count are hidden, not deleted, so they can return when the
    // count grows. Every editor with a stored value is reloaded, including those built by earlier
    // refreshes.
    for (const auto& side : m_horiRows) {
        for (const auto& row : side.second) {
            const int head = row.first;
            for (QWidget* widget : row.second)
                widget->setVisible(head < heads);
            const size_t at = static_cast<size_t>(side.first + head);
            if (at < hs.size())
                m_horiSpinBoxes[side.first][head]->setValue(hs[at]);
        }
    }
    AlignEditLock* lock = AlignEditLock::Instance();
    for (auto& side : m_horiSpinBoxes) {
        // Looked up with find, because operator[] would insert a null editor for a reference head
        // that has none.
        const auto found = side.second.find(reference);
        if (found != side.second.end() && lock != nullptr)
            lock->Add(found->second);
    }
}

void AlignDialog::RefreshVertEditors(int heads, int reference)
{
    if (ui->cbxAlignVertHeads->count() != heads) {
        ui->cbxAlignVertHeads->clear();
        // The reference head is left out, so a row in this list is not a head number: with four
        // heads and reference 1, row 1 is the third head.
        for (int i = 0; i < heads; ++i) {
            if (i != reference)
                ui->cbxAlignVertHeads->addItem(tr("喷头%1").arg(i + 1));
        }
        ui->cbxAlignVertHeads->setCurrentIndex(0);
    }

    const std::vector<int16_t> vs = GetParamInt16Array("align.vert.space");
    const int editors = std::max(1, std::min(heads, static_cast<int>(vs.size())));
    // Starts at the number of editors already built, which keeps an editor's position in the
    // vector equal to its head.
    for (int i = static_cast<int>(m_vertSpinBoxes.size()); i < editors; ++i) {
        const int value = ValueAt(vs, static_cast<size_t>(i));
        QSpinBox* spin = NewSpacingSpinBox(this, value);
        // Labelled as the horizontal spacing's heads and every head choice.
        auto* label = new QLabel(tr("喷头%1").arg(i + 1), this);
        auto* row = new QHBoxLayout();
        row->addWidget(label);
        row->addWidget(spin);
        ui->vspacegridLayout->addLayout(row, i / 2, i % 2);
        m_vertSpinBoxes.push_back(spin);
        m_vertRows.push_back({label, spin});
        qDebug("HeadVertspace   num = %d", value);
    }

    for (size_t k = 0; k < m_vertRows.size(); ++k) {
        for (QWidget* widget : m_vertRows[k])
            widget->setVisible(static_cast<int>(k) < heads);
        if (k < vs.size())
            m_vertSpinBoxes[k]->setValue(vs[k]);
    }
    AlignEditLock* lock = AlignEditLock::Instance();
    // The reference head can lie beyond the editors when the parameter has fewer entries than
    // there are heads; then nothing is added to the lock.
    if (reference >= 0 && static_cast<size_t>(reference) < m_vertSpinBoxes.size() && lock != nullptr)
        lock->Add(m_vertSpinBoxes[static_cast<size_t>(reference)]);
}

bool AlignDialog::RefreshColorRegistration(int heads)
{
    // Emptied before the length check, so corrections from an earlier read do not remain in the
    // tables when the new block is refused.
    for (const auto& entry : ChroTables())
        entry.second->clear();
    const std::vector<uint8_t> chro = GetParamByteArray("align.head.chro");
    if (chro.size() != kChroBytes) {
        ShowResultBox(this, false, tr("align.head.chro 数据长度不正确"));
        return false;
    }
    // A side has room for kChroHeads heads; further heads have no bytes.
    const int rows = std::min(heads, kChroHeads);
    for (const auto& entry : ChroTables()) {
        for (int head = 0; head < rows; ++head) {
            std::vector<int> row;
            // Each head has four consecutive bytes, read as signed: 0xFE becomes -2. Channel 1 of
            // head 2 is at the side's start plus 9.
            for (int channel = 0; channel < 4; ++channel)
                row.push_back(static_cast<int8_t>(chro[static_cast<size_t>(entry.first + 4 * head + channel)]));
            entry.second->push_back(row);
        }
    }
    if (!g_alignHeadChro1.empty())
        ReplaceTableModel(ui->headChanXAlignL_to_RTableView, &m_chroModelLtoR, &g_alignHeadChro1, QStringLiteral("C"));
    if (!g_alignHeadChro2.empty())
        ReplaceTableModel(ui->headChanXAlignR_to_LTableView, &m_chroModelRtoL, &g_alignHeadChro2, QStringLiteral("C"));
    return true;
}

void AlignDialog::RefreshHeadChoices(int heads, int reference)
{
    for (QComboBox* combo : {ui->cbHoriHeadSelectLeft, ui->cbHoriHeadSelectRight, ui->cbBidiHeadSelect,
                             ui->cbStepHeadSelect})
        combo->clear();
    // The bidirectional and step lists hold every head, so their row is the head's index. The two
    // horizontal lists skip the reference head, and their rows shift by one from there on.
    for (int i = 1; i <= heads; ++i) {
        const QString text = tr("喷头%1").arg(i);
        ui->cbBidiHeadSelect->addItem(text);
        ui->cbStepHeadSelect->addItem(text);
        if (i - 1 != reference) {
            ui->cbHoriHeadSelectLeft->addItem(text);
            ui->cbHoriHeadSelectRight->addItem(text);
        }
    }
}

void AlignDialog::RefreshSpacingPages(int heads)
{
    const int headSel = GetParamInt("print.head.sel");
    // Three or more heads always enable the spacing pages; with fewer, the head selection must be
    // 0. Two heads with selection 1 therefore give disabled tabs marked "[X]".
    const bool enabled = heads >= 3 || headSel == 0;
    QTabWidget* tabs = ui->tabWidget;
    const int vert = tabs->indexOf(ui->tabAlignVert);
    const int hori = tabs->indexOf(ui->tabAlignHori);
    if (!s_spacingTitles.taken) {
        s_spacingTitles.vert = tabs->tabText(vert);
        s_spacingTitles.hori = tabs->tabText(hori);
        s_spacingTitles.taken = true;
    }
    const QString mark = enabled ? QString() : QStringLiteral("[X]");
    tabs->setTabEnabled(vert, enabled);
    tabs->setTabEnabled(hori, enabled);
    tabs->setTabText(vert, mark + s_spacingTitles.vert);
    tabs->setTabText(hori, mark + s_spacingTitles.hori);
    ui->pushButton_Interpolation->setVisible(heads == 2 && headSel == 0);
}

// ---- step values -----------------------------------------------------------

void AlignDialog::RefreshStepValues()
{
    const std::vector<int16_t> dir = GetParamInt16Array("align.step.dir");
    const int speed = GetParamInt("print.speed");
    // The direction value is picked by the print speed and the step value is the first base entry.
    // An index outside the list leaves the editor as it was.
    if (speed >= 0 && static_cast<size_t>(speed) < dir.size())
        ui->TWaySpinBox->setValue(dir[static_cast<size_t>(speed)]);
    const std::vector<int32_t> base = GetParamInt32Array("align.step.base");
    if (!base.empty())
        ui->stepSpinBox->setValue(base[0]);

    if (!m_sendPending)
        return;
    // Lowered before the write, so one paper type switch leads to one attempt at most, whatever
    // its outcome.
    m_sendPending = false;
    if (m_pendingChanges.empty())
        return;
    // One write to box 0 covers all collected changes. Their names are dropped only on success;
    // after a failure they stay in the set, and it takes another switch to raise the flag again.
    if (WriteAlignParams(0)) {
        m_pendingChanges.clear();
        ShowResultBox(this, true, tr("保存成功"));
    } else {
        ShowResultBox(this, false, tr("保存参数失败"));
    }
}
