/*
 * Edits the broken nozzle lines of one head at a time, with one text field for each of its four
 * channels. Showing the page refills the head choice, and a change of that choice loads the head's
 * entries from EkParaSetter into the fields. Saving fetches the whole table again, replaces the
 * four entries of the chosen head and stores it. The table is flat: channel i of head h is entry 4
 * * h + i.
 */
#include "brokenPinsDlg.h"
#include "ui_brokenPinsDlg.h"

#include "EkJobGate.h"
#include "EkParaSetter.h"
#include "EkParamAccess.h"
#include "EkPattern.h"

#include <QMessageBox>
#include "ResultBox.h"
#include <QPlainTextEdit>
#include <QShowEvent>
#include <QStringList>

namespace {

constexpr int kChannelsPerHead = 4;
// The check pattern of head h (from 0) is pattern 6001 + h.
constexpr unsigned int kFirstCheckPattern = 6001;

QString LinesText(const std::vector<int>& lines)
{
    QStringList parts;
    for (int line : lines)
        parts << QString::number(line);
    return parts.join(QStringLiteral(", "));
}

// Every piece between commas that reads as a decimal number, in order; the
// rest is dropped without a word.
std::vector<int> ParseLines(const QString& text)
{
    std::vector<int> lines;
    for (const QString& piece : text.split(QLatin1Char(','))) {
        bool ok = false;
        // Blanks around a number do not matter to toInt, so "10, x, 22" gives 10 and 22.
        const int value = piece.toInt(&ok, 10);
        if (ok)
            lines.push_back(value);
    }
    return lines;
}

} // namespace

brokenPinsDlg::brokenPinsDlg(QWidget* parent) : QWidget(parent), ui(new Ui_brokenPinsDlg)
{
    ui->setupUi(this);
    m_channels = {ui->plainTextEdit, ui->plainTextEdit_2, ui->plainTextEdit_3, ui->plainTextEdit_4};
    const QString placeholder = QStringLiteral("%1: 10, 20, 22, 53").arg(tr("传入断针行号；示例"));
    for (QPlainTextEdit* field : m_channels)
        field->setPlaceholderText(placeholder);
}

brokenPinsDlg::~brokenPinsDlg()
{
    delete ui;
}

void brokenPinsDlg::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    const int heads = GetParamInt("curr.board.head.count");
    QComboBox* select = ui->cbxHeadSelect;
    // Refilling the choice must not load a head on the way.
    disconnect(select, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
               &brokenPinsDlg::onHeadChoiceChanged);
    select->clear();
    for (int h = 0; h < heads; ++h)
        select->addItem(tr("喷头%1").arg(h + 1));
    // Adding the first item made it current. Going back to -1 before the slot is connected again
    // makes the later step to 0 a real change, so that head 0 gets loaded.
    select->setCurrentIndex(-1);
    connect(select, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &brokenPinsDlg::onHeadChoiceChanged);
    select->setCurrentIndex(0);
}

void brokenPinsDlg::onHeadChoiceChanged(int index)
{
    if (index < 0)
        return;
    std::vector<std::vector<int>> table;
    if (!EkParaSetter::GetInstance()->GetBrokenPins(table))
        return;
    for (int i = 0; i < kChannelsPerHead; ++i) {
        const size_t entry = static_cast<size_t>(index) * kChannelsPerHead + static_cast<size_t>(i);
        // Head 2, channel 1 reads entry 9; an entry past the end of the table shows an empty
        // field.
        m_channels[static_cast<size_t>(i)]->setPlainText(entry < table.size() ? LinesText(table[entry]) : QString());
    }
}

void brokenPinsDlg::on_btnSave_clicked()
{
    if (EkJobGate::RefuseWhileJobActive("broken nozzle save"))
        return;
    const int index = ui->cbxHeadSelect->currentIndex();
    if (index < 0)
        return;
    EkParaSetter* setter = EkParaSetter::GetInstance();
    std::vector<std::vector<int>> table;
    if (!setter->GetBrokenPins(table))
        table.clear();
    const int heads = GetParamInt("curr.board.head.count");
    const size_t wanted = heads > 0 ? static_cast<size_t>(heads) * kChannelsPerHead : 0;
    // The table only grows here, so entries stored for heads beyond the present count survive the
    // save.
    if (table.size() < wanted)
        table.resize(wanted);
    for (int i = 0; i < kChannelsPerHead; ++i) {
        const size_t entry = static_cast<size_t>(index) * kChannelsPerHead + static_cast<size_t>(i);
        const std::vector<int> lines = ParseLines(m_channels[static_cast<size_t>(i)]->toPlainText());
        if (entry < table.size())
            table[entry] = lines;
    }
    setter->SetBrokenPins(table);
    // Returning before the reload below leaves the typed text in the fields.
    if (!setter->Save()) {
        ShowResultBox(this, false, tr("保存失败"));
        return;
    }
    // Shown again from what was stored: dropped pieces disappear and the
    // numbers are written the one way.
    ui->cbxHeadSelect->setCurrentIndex(-1);
    // Setting the index it already has would emit no signal. The detour over -1, which the slot
    // ignores, makes this a change that loads the head again.
    ui->cbxHeadSelect->setCurrentIndex(index);
}

void brokenPinsDlg::on_btnPrintPatternBrokenPinsH1_clicked()
{
    const int index = ui->cbxHeadSelect->currentIndex();
    if (index < 0)
        return;
    EkPattern pattern;
    // Index 2, the third head, prints pattern 6003.
    pattern.DirawPattern(kFirstCheckPattern + static_cast<unsigned int>(index), 0);
}
