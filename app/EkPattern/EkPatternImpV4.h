#pragma once
// Align files ".eka" of version "1.2.0" and later. The generator does not
// read the file itself: for the length of one job it loads the module core,
// lets the alignment-file module build the image from the file, the
// variables, the resolutions and the colour map, and feeds the image's rows,
// as the module serves them (bottom row first), into a print process.
// Nothing of the module system stays loaded between two pattern prints.
#include "EkPattern.h"
#include "EkPatternImp.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

class EkPatternImpV4 : public EkPatternImp {
public:
    EkPatternImpV4() = default;
    ~EkPatternImpV4() override = default;

    bool DrawPattern(const QString& file, unsigned int patternType, unsigned char flatbed) override;
    // One job: module core loaded, image built, rows fed, print ended, module
    // core unloaded again on every path.
    bool createDataJob(const std::string& file);

    // The dispatcher's way of making this generator for a file.
    static std::shared_ptr<EkPatternImp> FromSetup(const EkPattern::AlignFileSetup& setup);

    int32_t m_patternType = 0;
    uint8_t m_flatbed = 0;
    int32_t m_xDpi = 0;
    int32_t m_yDpi = 300;
    std::map<std::string, std::string> m_variables;
    std::map<int, int> m_colorMap; // colour id → printed colour id
};
