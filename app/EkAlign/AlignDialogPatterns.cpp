// The calibration page's test patterns: for each print button, the pattern
// number, the flatbed, which head prints which part of the pattern (the
// colour map) and the named values the pattern file uses.
#include "AlignDialog.h"
#include "AlignDialogState.h"
#include "ui_AlignDialog.h"

#include "EkParaSetter.h"
#include "EkParamAccess.h"
#include "EkPattern.h"
#include "EkPrintMod.h"

#include <QMessageBox>
#include "ResultBox.h"
#include <QPushButton>

#include <algorithm>
#include <cmath>

using namespace aligndlg;

namespace {

constexpr int kChannelsPerHead = 4;


// An index outside the list, negative included, reads as 0.0, so a parameter array shorter than
// the head count means no correction for the heads it lacks.
template <typename T>
double ValueOr0(const std::vector<T>& list, int index)
{
    return index >= 0 && static_cast<size_t>(index) < list.size() ? static_cast<double>(list[static_cast<size_t>(index)])
                                                                    : 0.0;
}

} // namespace

void AlignDialog::PrintPattern(EkPattern& pattern, unsigned int number, unsigned char flatbed)
{
    // The print engine logs what goes wrong; a refused pattern (one already
    // printing, or another job holding the engine) is told by the dispatcher.
    pattern.DirawPattern(number, flatbed);
}

// The flatbed number is the index in the choice. With nothing chosen the index is -1, which gives
// flatbed 0 just like the first entry.
unsigned char AlignDialog::ChosenFlatbed() const
{
    const int index = ui->cbFlatbedSerial->currentIndex();
    return index > 0 ? static_cast<unsigned char>(index) : 0;
}

void AlignDialog::PrintOneHeadPattern(unsigned int number, int headChoice, unsigned char flatbed)
{
    // The pattern is drawn for the first head: the chosen head takes its
    // channels over and the first head stays dry.
    EkPattern pattern;
    // Choice 0, or no choice at all (-1), leaves the colour map as the pattern object made it.
    if (headChoice > 0) {
        const int heads = GetParamInt("curr.board.head.count");
        for (int h = 0; h < heads; ++h) {
            if (h != 0 && h != headChoice)
                continue;
            // The key is a channel of the machine, the value the pattern channel it prints, and -1
            // prints nothing. For choice 2, channels 8 to 11 take 0 to 3 and channels 0 to 3 get
            // -1; the other heads get no entry.
            for (int i = 0; i < kChannelsPerHead; ++i)
                pattern.m_colorMap[kChannelsPerHead * h + i] = h == headChoice ? i : -1;
        }
    }
    PrintPattern(pattern, number, flatbed);
}

void AlignDialog::MapPatternHeads(std::map<int, int>& colorMap, int a, int b, int c, int d)
{
    for (int i = 0; i < kChannelsPerHead; ++i) {
        // The -1 entries go in first because a or b may be the same head as c or d, and then the
        // later assignment must win. With a = 0, b = 2, c = 0, d = 1, head 0 keeps 0 to 3, head 2
        // prints 4 to 7 and head 1 stays at -1.
        colorMap[kChannelsPerHead * c + i] = -1;
        colorMap[kChannelsPerHead * d + i] = -1;
        colorMap[kChannelsPerHead * a + i] = kChannelsPerHead * c + i;
        colorMap[kChannelsPerHead * b + i] = kChannelsPerHead * d + i;
    }
}

// Both horizontal spacing buttons and the vertical one come through here: the pattern is drawn for
// heads 0 and 1, and the reference head and the chosen head print those two parts.
void AlignDialog::PrintSpacingPattern(unsigned int number, int headChoice)
{
    // With reference head 1 the choices 0, 1, 2 mean heads 0, 2, 3: a choice at or past the
    // reference moves up by one.
    const int reference = GetReferenceHead();
    // The choices leave the reference head out.
    const int head = headChoice < reference ? headChoice : headChoice + 1;
    EkPattern pattern;
    MapPatternHeads(pattern.m_colorMap, reference, head, 0, 1);
    // The pattern needs HeadYSpacingMM, so nothing is printed when the distance of the two heads
    // cannot be told.
    if (!SetHeadYSpacing(pattern, reference, head)) {
        ShowResultBox(this, false, tr("操作失败"));
        return;
    }
    PrintPattern(pattern, number, 0);
}

// Hands the pattern the Y distance between two heads, made of their ink-group offsets in
// millimetres and the difference of their vertical corrections. Returns false, with the variable
// not set, when either head has no known offset.
bool AlignDialog::SetHeadYSpacing(EkPattern& pattern, int referenceHead, int head)
{
    const std::vector<double> yOffsets = aligndlg::HeadYOffsets(GetParamInt("curr.board.head.count"));
    const int known = static_cast<int>(yOffsets.size());
    if (referenceHead < 0 || head < 0 || referenceHead >= known || head >= known) {
        qCritical("HoriSpacingL H: %d, H: %d, headYOffsetsMM: %d", referenceHead, head, known);
        return false;
    }
    const double distance = std::fabs(yOffsets[static_cast<size_t>(head)] - yOffsets[static_cast<size_t>(referenceHead)]);
    const std::vector<int16_t> vs = GetParamInt16Array("align.vert.space");
    // The corrections count only when both heads have one; otherwise the difference is taken as 0.
    const int vertical = static_cast<size_t>(referenceHead) < vs.size() && static_cast<size_t>(head) < vs.size()
                             ? vs[static_cast<size_t>(head)] - vs[static_cast<size_t>(referenceHead)]
                             : 0;
    // Offsets 0 and 50 with corrections 3 and 10 give the text 50 + (7 / YDPI * 25.4). Equal
    // corrections give the plain number 50.000000.
    QString spacing;
    if (vertical != 0) {
        // The pattern print knows its Y resolution and evaluates the text.
        spacing = QStringLiteral("%1 + (%2 / YDPI * 25.4)").arg(distance, 0, 'g', 6).arg(vertical);
    } else {
        spacing = QString::asprintf("%f", distance);
    }
    pattern.m_variables["HeadYSpacingMM"] = spacing.toStdString();
    return true;
}

// Tells for each head how many heads sit at a smaller X and at nearly the same Y. The list has one
// entry a head and is empty without heads.
std::vector<int> AlignDialog::GetHeadPaddingCount()
{
    const int heads = GetParamInt("curr.board.head.count");
    std::vector<int> counts;
    if (heads <= 0)
        return counts;
    const std::vector<double> yOffsets = aligndlg::HeadYOffsets(heads);
    const std::vector<int32_t> xo = GetParamInt32Array("align.head.xOffset");
    const std::vector<int16_t> vs = GetParamInt16Array("align.vert.space");
    const std::vector<int16_t> hs = GetParamInt16Array("align.hori.space");
    EkPrintMod* mode = EkPrintMod::GetInstance();
    const double headHeight = mode->GetHeadHeight();
    const double yDpi = mode->GetPassYDPI();
    if (yDpi <= 0 || headHeight <= 0) {
        // Without a resolution and a head height no position can be told.
        qWarning("paddingcount: print mode has headHeight %d, passYDPI %d", static_cast<int>(headHeight),
                 static_cast<int>(yDpi));
        // Zeros instead of an empty list, so that the nozzle test still sets a count for each
        // head.
        return std::vector<int>(static_cast<size_t>(heads), 0);
    }

    std::vector<double> x(static_cast<size_t>(heads));
    std::vector<double> y(static_cast<size_t>(heads));
    std::vector<double> vertMM(static_cast<size_t>(heads));
    for (int h = 0; h < heads; ++h) {
        const size_t k = static_cast<size_t>(h);
        // Dividing by the resolution and multiplying by 25.4 turns dots into millimetres: 12 dots
        // at 600 are 0.508. The X offset is added unconverted, so it is taken as millimetres
        // already.
        x[k] = ValueOr0(xo, h) + ValueOr0(hs, h) / yDpi * 25.4;
        vertMM[k] = ValueOr0(vs, h) / yDpi * 25.4;
        y[k] = vertMM[k] + yOffsets[k];
    }
    const double headMM = headHeight * 25.4 / yDpi;
    for (int i = 0; i < heads; ++i) {
        int count = 0;
        for (int j = 0; j < heads; ++j) {
            const size_t a = static_cast<size_t>(i);
            const size_t b = static_cast<size_t>(j);
            // The strict comparison leaves out the head itself and heads at the same X, so no two
            // heads count each other.
            if (!(x[b] < x[a]))
                continue;
            const double apart = std::fabs(y[a] - y[b]);
            qDebug("paddingcount yOffsetsMM headMM:%f,%f %d,%d head=%f, %f", apart, headMM, i, j, vertMM[a], vertMM[b]);
            // Near means less than 30 % of the head height. A height of 400 at a resolution of 600
            // is 16.93 mm, so heads less than about 5.08 mm apart in Y are counted.
            if (apart / headMM < 0.3)
                ++count;
        }
        counts.push_back(count);
    }
    return counts;
}

// ---- print buttons ---------------------------------------------------------

void AlignDialog::on_pushButton_NozzlesTest_clicked()
{
    const std::vector<int> counts = GetHeadPaddingCount();
    const int heads = GetParamInt("curr.board.head.count");
    EkPattern pattern;
    // Starting at 0 gives MaxPaddingCount a value even without heads. The variable names count
    // heads from 1, so head 0 fills H1PaddingCount.
    int most = 0;
    for (int h = 0; h < heads && static_cast<size_t>(h) < counts.size(); ++h) {
        pattern.m_variables[QStringLiteral("H%1PaddingCount").arg(h + 1).toStdString()] = std::to_string(counts[static_cast<size_t>(h)]);
        most = std::max(most, counts[static_cast<size_t>(h)]);
    }
    pattern.m_variables["MaxPaddingCount"] = std::to_string(most);
    PrintPattern(pattern, 1001, 0);
}

void AlignDialog::on_pushButton_StepAlign_clicked()
{
    PrintOneHeadPattern(2001, ui->cbStepHeadSelect->currentIndex(), ChosenFlatbed());
}

void AlignDialog::on_pushButton_FineStepAlign_clicked()
{
    PrintOneHeadPattern(2002, ui->cbStepHeadSelect->currentIndex(), ChosenFlatbed());
}

void AlignDialog::on_pushButton_HoriSpacingL_clicked()
{
    PrintSpacingPattern(3001, ui->cbHoriHeadSelectLeft->currentIndex());
}

void AlignDialog::on_pushButton_HoriSpacingR_clicked()
{
    PrintSpacingPattern(3002, ui->cbHoriHeadSelectRight->currentIndex());
}

void AlignDialog::on_pushButton_BidAlign_clicked()
{
    // Flatbed 0 is fixed here; of the print buttons only the two step patterns follow the flatbed
    // chosen on the page.
    PrintOneHeadPattern(3003, ui->cbBidiHeadSelect->currentIndex(), 0);
}

void AlignDialog::on_pushButton_ChanAlignL_clicked()
{
    EkPattern pattern;
    PrintPattern(pattern, 3004, 0);
}

void AlignDialog::on_pushButton_ChanAlignR_clicked()
{
    EkPattern pattern;
    PrintPattern(pattern, 3005, 0);
}

void AlignDialog::on_pushButton_VertSpacingAlign_clicked()
{
    PrintSpacingPattern(4001, ui->cbxAlignVertHeads->currentIndex());
}

void AlignDialog::on_pushButton_VertCoverDots_clicked()
{
    EkPattern pattern;
    PrintPattern(pattern, 4002, 0);
}

void AlignDialog::on_pushButton_MechanismAlign_clicked()
{
    EkPattern pattern;
    PrintPattern(pattern, 5001, 0);
}

void AlignDialog::on_pushButton_HorizontalLineAlign_clicked()
{
    EkPattern pattern;
    PrintPattern(pattern, 5002, 0);
}

void AlignDialog::on_pushButton_Interpolation_clicked()
{
    EkPattern pattern;
    PrintPattern(pattern, 5010, 0);
}

void AlignDialog::onPatternButtonClicked()
{
    // sender() is null when the slot is called directly and not by a signal, and the cast gives
    // null for any sender that is not a push button.
    auto* button = qobject_cast<QPushButton*>(sender());
    if (button == nullptr)
        return;
    // The button's visible text is the key, so it must match an entry of g_patternNumbers byte for
    // byte in UTF-8. A button whose text is changed without its entry prints nothing.
    const auto found = g_patternNumbers.find(button->text().toUtf8());
    if (found == g_patternNumbers.end())
        return;
    EkPattern pattern;
    PrintPattern(pattern, static_cast<unsigned int>(found->second), 0);
}
