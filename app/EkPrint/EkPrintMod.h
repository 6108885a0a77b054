#pragma once
// The loaded print mode: one process-wide JSON document describing how one
// head arrangement prints at one resolution (boards, heads, colours, ink
// groups, pass resolution, softening and the pass/format tables), read from
// the image or the pattern mode file that the print settings name. The class
// holds nothing itself; every operation works on that one document, so all
// instances and threads see the same print mode.
//
// Setters replace values in place and never change the shape of the arrays:
// the file fixes how many rows and elements there are. Nothing reaches the
// disk until Save().
//
// Load, Save and the setters take the document's lock exclusively and the
// readers share it, so a swath thread reloading the image mode never meets
// another thread halfway through a read.
#include <string>
#include <vector>

namespace plat {
struct UserMessage;
}

class EkPrintMod {
public:
    EkPrintMod();

    // Made on first use, which loads the image mode (a failed load leaves the
    // document empty and every reader answering its default). Also installs
    // the print settings' view of the print mode (reload, cover range, head
    // count).
    static EkPrintMod* GetInstance();

    // The pattern mode when `pattern`, else the image mode. A file that does
    // not open keeps the old document; one that does not parse empties it.
    bool Load(bool pattern);
    // The image mode below `folder` (another configuration folder).
    bool Load(std::string folder);
    void Reload();
    // Writes the document, compact, to the image mode's file as the print
    // settings name it now.
    bool Save();

    // Top-level members; a missing member or one of another type answers -1,
    // an empty string or an empty list. Integer readers truncate numbers.
    int GetInt(const std::string& key);
    bool GetBool(const std::string& key);
    std::string GetString(const std::string& key);
    std::vector<int> GetIntList(const std::string& key);
    std::vector<double> GetDoubleList(const std::string& key);
    std::vector<std::string> GetStringList(const std::string& key);
    // One row per element of the member; a row without values of the type
    // stays as an empty row.
    std::vector<std::vector<int>> GetIntTable(const std::string& key);
    std::vector<std::vector<std::string>> GetStringTable(const std::string& key);

    int GetBidiXAlign();
    int GetBidiXAlignDecimal();
    // The boards the mode drives, 0 to kMaxBoards (0: no board thread, for
    // a print without boards); -1 when the member is missing, and -1 with
    // the reason logged when the count lies outside: the pass/format record
    // holds 64 boards, and the print process sizes its board-thread list by
    // this count.
    static constexpr int kMaxBoards = 64;
    int GetBoardCount();
    std::vector<std::vector<int>> GetBoardHeadOrder();
    std::vector<int> GetBoardHeads();
    bool GetFormatDown();
    std::vector<int> GetFormatSetting();
    std::vector<int> GetHeadBottomSoftenDots();
    std::vector<int> GetHeadBottomSoftenTempBytes();
    std::vector<std::vector<int>> GetHeadChanXAlignL_to_R();
    std::vector<std::vector<int>> GetHeadChanXAlignR_to_L();
    std::vector<std::vector<int>> GetHeadColorEffectYCoverRange();
    std::vector<std::vector<int>> GetHeadColorInkGroupOrder();
    std::vector<std::vector<int>> GetHeadColorStartY();
    std::vector<std::vector<int>> GetHeadColorStartYInInkGroup();
    int GetHeadColors();
    int GetHeadCount();
    int GetHeadHeight();
    std::vector<int> GetHeadHorispaceL();
    std::vector<int> GetHeadHorispaceR();
    std::vector<std::vector<int>> GetHeadInkSacColor();
    std::vector<std::vector<int>> GetHeadOverlapZoneSoftenDots();
    std::vector<std::vector<int>> GetHeadOverlapZoneSoftenTempBytes();
    std::vector<int> GetHeadTopSoftenDots();
    std::vector<int> GetHeadTopSoftenTempBytes();
    int GetHeadType();
    std::vector<int> GetHeadXOffset();
    std::vector<int> GetInkGroupPassOrder();
    std::vector<int> GetInkGroupPrnColor();
    int GetInkGroupYCoverRange();
    // True when "inkGroupYCoverRange" lies within the head ("headHeight"):
    // an ink group covers no more rows than its head has nozzles. Otherwise
    // logs the critical line "ERRO--inkGroupYCoverRange=%d headHeight=%d".
    bool CheckInkGroupYCoverRange();
    int GetInkGroupsSum();
    // Whether a print may take the loaded mode. Refused, with the field
    // named in a critical log line and in `message` (for the operator):
    // "reserveSlices" or "inkGroupsSum" below 0 (with fewer reserve slices
    // than none the board threads would send the columns in front of a
    // swath's data instead of the data), or "headColors", "headCount" or
    // "inkGroupsSum" above what the library's input record holds (the board
    // count is bounded by its reader). A missing member reads as its reader's -1. The ink groups the
    // head colours print are judged on the filled record
    // (CheckRecordPrintable), where the ink-order rules have had their say.
    bool CheckPrintable(plat::UserMessage* message = nullptr);
    int GetPassBits();
    int GetPassDivideTimes();
    int GetPassXDPI();
    int GetPassYDPI();
    std::string GetPBottomSoftenTemp();
    std::vector<std::vector<std::string>> GetPHeadOverlapZoneSoftenTempPart1();
    std::vector<std::vector<std::string>> GetPHeadOverlapZoneSoftenTempPart2();
    std::vector<std::string> GetPHeadTopSoftenTemp();
    std::string GetPTopSoftenTemp();
    std::vector<int> GetPrintSpeedValueArray();
    int GetPrnEndianMode();
    int GetRasterPosAlignment();
    int GetRasterXDPI();
    int GetReserveSlices();
    int GetSoftenDots();
    int GetSoftenTempBytes();
    int GetZeroXOffsetRasterPos();

    // Tables: row i of the document takes the argument's row i, element by
    // element over the document's length. A refused element (not an integer
    // place) or an argument row shorter than the document's row stops with
    // false; what was replaced before stays replaced.
    bool SetBoardHeadOrder(std::vector<std::vector<int>> rows);
    bool SetHeadChanXAlignL_to_R(std::vector<std::vector<int>> rows);
    bool SetHeadChanXAlignR_to_L(std::vector<std::vector<int>> rows);
    bool SetHeadColorCoverDots(std::vector<std::vector<int>> rows);
    bool SetHeadColorInkGroupOrder(std::vector<std::vector<int>> rows);
    // One-row tables: false unless the argument holds exactly one row.
    bool SetBoardHeads(std::vector<std::vector<int>> rows);
    bool SetFormatSetting(std::vector<std::vector<int>> rows);
    bool SetHeadXOffset(std::vector<std::vector<int>> rows);
    bool SetHeadHorispaceL(std::vector<int> values);
    bool SetHeadHorispaceR(std::vector<int> values);
    bool SetPrintSpeedValueArray(std::vector<int> values);

    // From the parameters, not the document: per overlap zone between
    // adjacent heads its cover dots ("head.cover.dots" split over
    // "tmp.board.head.count" - 1 zones, all 0 without "tmp.head.overlay").
    std::vector<std::vector<int>> GetHeadCoverDots();
    // The print settings' "inkGroupYOffset"; with the white ink ordered as
    // "white.color.order" 1, the groups from the ninth on have no offset.
    std::vector<double> GetInkGroupYOffset();

private:
    bool SetTable(const char* key, const std::vector<std::vector<int>>& rows);
    bool SetOneRow(const char* key, const std::vector<std::vector<int>>& rows);
    bool SetList(const char* key, const std::vector<int>& values);
};

// Reduces a per-head table to the heads "print.head.sel" chooses: only its
// first row is used; 0 keeps both (padding to two values), 1 the first head,
// 2 the second (the first when there is no second), each followed by a 0.
std::vector<std::vector<int>> ApplyHeadSelection(std::vector<std::vector<int>> table);
