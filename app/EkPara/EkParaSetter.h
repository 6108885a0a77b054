#pragma once
// The print-parameter documents: "json/para.json" (print settings, print-mode
// list, alignment values, broken nozzles) and "json/para_dpi.json" (one entry
// per print resolution, read only).
//
// The print engine reads these documents on its task thread and on every
// board's swath thread while the GUI thread edits and saves them, so all
// access goes through one reader/writer lock. Readers walk the documents in
// place under the shared lock (EkParaJsonRead.h) and never touch the
// wrapper's view bookkeeping; every result is returned by value.
//
// Getters return -1, -1.0, an empty text or an empty list for a missing or
// unreadable member. Setters replace members that exist and never create
// one (SetBrokenPins is the exception, on a document that was read); they
// change memory only, until Save.
#include "CJsonObject.hpp"
#include "EkParaRwLock.h"

#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

// What the print-parameter documents need of the loaded print mode. The
// print engine installs these; without them the head count reads -1 and the
// print mode has no cover-range groups.
struct EkPrintModeHooks {
    std::function<bool()> reload;
    std::function<std::vector<std::vector<int>>()> coverRange;
    std::function<int()> headCount;
};

class EkParaSetter {
public:
    // Created on first use, which also runs Load().
    static EkParaSetter* GetInstance();
    static void SetPrintModeHooks(EkPrintModeHooks hooks);

    bool Load();
    bool Load(std::string path);
    // Writes "json/para.json". A save that fails puts the document back to
    // what the file holds (the text last read from it or written to it): a
    // refused value must not reach the print engine nor ride into the file
    // with the next save of something else.
    bool Save();

    int GetInt(const std::string& key);
    bool SetInt(const std::string& key, int value);
    double GetDouble(const std::string& key);
    bool SetDouble(const std::string& key, double value);
    std::vector<int> GetIntList(const std::string& key);
    std::vector<double> GetDoubleList(const std::string& key);
    std::vector<std::string> GetStringList(const std::string& key);

    std::string GetAppVersion();
    int GetBidiPrint();
    bool SetBidiPrint(int value);
    std::vector<std::string> GetBidiPrintText();
    std::string GetColorOrder();
    bool SetColorOrder(std::string value);
    int GetCurPrintModeIndex();
    bool SetCurPrintModeIndex(int value);
    int GetCutDots();
    bool SetCutDots(int value);
    std::vector<std::string> GetCutDotsText();
    int GetDefaultYdpi();
    int GetHeadSelect();
    bool SetHeadSelect(int value);
    std::vector<std::string> GetHeadSelectText();
    bool SetHeadType(int value);
    std::vector<std::string> GetHeadTypeText();
    std::vector<double> GetInkGroupYOffset();
    bool SetInkGroupYOffset(std::vector<double> values);
    bool SetJumpEmpty(int value);
    std::vector<std::string> GetJumpEmptyText();
    int GetLeftPlatformXMM();
    bool SetLeftPlatformXMM(int value);
    int GetLeftPlatformYMM();
    bool SetLeftPlatformYMM(int value);
    int GetPatternCount();
    bool SetPatternCount(int value);
    int GetPlatformSpacingMM();
    bool SetPlatformSpacingMM(int value);
    int GetPrintDir();
    bool SetPrintDir(int value);
    std::vector<std::string> GetPrintDirText();
    int GetPrintSpeed();
    bool SetPrintSpeed(int value);
    std::vector<std::string> GetPrintSpeedText();
    std::vector<int> GetPrintSpeedValues();
    bool SetPrintSpeedValues(std::vector<int> values);
    int GetRightPlatformXMM();
    bool SetRightPlatformXMM(int value);
    int GetRightPlatformYMM();
    bool SetRightPlatformYMM(int value);
    int GetSmallStepLength();
    bool SetSmallStepLength(int value);
    int GetSmallStepPrint();
    bool SetSmallStepPrint(int value);
    int GetSoftenGrade();
    bool SetSoftenGrade(int value);
    std::vector<std::string> GetSoftenGradeText();
    int GetSoftenType();
    bool SetSoftenType(int value);
    std::vector<std::string> GetSoftenTypeText();
    int GetStartPosAdj();
    double GetStripLSpacingMM();
    bool SetStripLSpacingMM(double value);
    double GetStripLWidthMM();
    bool SetStripLWidthMM(double value);
    int GetStripLightness();
    bool SetStripLightness(int value);
    double GetStripRSpacingMM();
    bool SetStripRSpacingMM(double value);
    double GetStripRWidthMM();
    bool SetStripRWidthMM(double value);
    int GetVoltageAdjust();
    bool SetVoltageAdjust(int value);
    std::vector<std::string> GetVoltageAdjustText();

    int GetChannelAlign(int i);
    bool SetChannelAlign(int i, int value);
    int GetHorispace(int i);
    bool SetHorispace(int i, int value);
    int GetTWayST();
    bool SetTWayST(int value);
    int GetStandardPulses();
    bool SetStandardPulses(int value);

    bool SetCloseChanNozzle(int group, int index, int value);
    std::vector<std::vector<int>> GetCloseChanNozzles();
    std::vector<std::vector<int>> GetPatternCloseChanNozzles(std::string name);

    bool GetBrokenPins(std::vector<std::vector<int>>& out);
    bool SetBrokenPins(std::vector<std::vector<int>> rows);

    std::string GetXDpiText(int n);
    bool GetJumpEmpty();
    bool GetJumpEmptyX();
    int GetHeadCount();

    // The print configuration index and the files it selects.
    int GetCurPrintConfigIndex(bool forPattern);
    std::vector<std::string> GetPrintModeNames();
    std::string GetPrintModeImg();
    std::string GetPrintModePattern();
    int GetModePatternCount();
    int GetPatternNum(int k);
    std::string GetPatternType(int k);
    std::string GetPatternPath(int num);

private:
    EkParaSetter() = default;

    // The text "json/para.json" holds, as last read or written; guarded by
    // s_lock with the document.
    std::string m_storedText;
    void PutBackStored();

    static neb::CJsonObject s_paraJson;
    static neb::CJsonObject s_paraDpiJson;
    // Guards both documents. Writers (loads and setters) hold it exclusively;
    // readers share it and read in place without changing anything.
    static EkParaRwLock s_lock;
    static std::unique_ptr<EkParaSetter> s_instance;

    std::string PrintModePath(bool forPattern, const char* member);
    std::vector<std::vector<int>> CloseChanNozzlesFor(const std::vector<std::vector<int>>& coverRange);
};
