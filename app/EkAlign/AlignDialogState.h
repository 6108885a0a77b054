#pragma once
// What the calibration page's source files share besides the class: the
// process-wide data of the page and the layout constants of the alignment
// parameters. GUI thread only.
#include <QByteArray>
#include <Qt>

#include <map>
#include <vector>

namespace aligndlg {

// The edit-unlock shortcut: Ctrl+U alone ("unlock"), the same letter in every
// dialog that locks editors against accidental edits.
constexpr int kEditUnlockKey = Qt::Key_U;

// Side keys of "align.hori.space": the left side's heads from entry 0, the
// right side's from entry 8.
constexpr int kLeftSide = 0;
constexpr int kRightSide = 8;

// "align.head.chro": left-to-right offsets from byte 0, right-to-left from
// byte 64, four channels a head, room for 16 heads a side.
constexpr size_t kChroBytes = 128;
constexpr int kChroLeftToRight = 0;
constexpr int kChroRightToLeft = 64;
constexpr int kChroHeads = 16;

// Byte offset in "align.head.chro" → the colour-registration table of that
// side (g_alignHeadChro1 left to right, g_alignHeadChro2 right to left).
const std::map<int, std::vector<std::vector<int>>*>& ChroTables();

// Each head's ink-group Y offset in whole millimetres: the first offset of
// its ink groups (heads one after the other, equally many a head); empty
// without heads.
std::vector<double> HeadYOffsets(int heads);

// Pattern button text (UTF-8) → the pattern number it prints.
extern std::map<QByteArray, int> g_patternNumbers;

// The flatbed whose alignment values were last asked of its board; -1 until
// the first read, so that one always goes out.
extern int g_lastReadFlatbed;

} // namespace aligndlg
