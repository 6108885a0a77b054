#pragma once
// Alignment patterns described in plain JSON: a header, labels, rows of dots
// and SVG drawings, one colour group each, rasterised into one 2-bit plane
// per colour and printed as a pattern print.
#include "EkPatternImp.h"

#include <cstdint>
#include <string>
#include <vector>

class EkPatternImpV2 : public EkPatternImp {
public:
    EkPatternImpV2();
    ~EkPatternImpV2() override;

    bool DrawPattern(const QString& file, unsigned int patternType, unsigned char flatbed) override;

    // Reads the file into the members and, when it is complete, rasterises
    // and prints it; true then, whatever the print's outcome.
    bool parseJson(const std::string& file);
    // Rasterises the members into the planes and prints them.
    void createDataJob();

    // The planes of the last createDataJob (Colors × BytesPerLine × Height).
    const EkMTPrintJobProperty& header() const { return m_header; }
    const std::vector<std::vector<uint8_t>>& planes() const { return m_planes; }

private:
    void rasterise();
    void print();

    EkMTPrintJobProperty m_header;
    std::vector<std::vector<uint8_t>> m_planes;
    std::vector<PatternTextItem> m_texts;
    std::vector<std::vector<PatternDotLine>> m_dotGroups;
    uint32_t m_patternType = 0;
    uint8_t m_flatbed = 0;
    std::vector<int32_t> m_stepDots;
    std::vector<bool> m_stepDirs;
    std::vector<PatternSvgItem> m_svgs;
};
