#pragma once
// Align files ".eka" of the versions before "1.2.0": the pattern is made of
// raster snippets (small one-colour PRN files laid at given positions) and
// labels, composed line by line while it is fed, bottom line first and, unless
// the file says "MirrorX", mirrored left to right.
#include "EkPatternImp.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct PatternSnippet {
    int32_t x = 0;            // pixels
    int32_t y = 0;            // first row
    int32_t bytesPerLine = 0;
    int32_t rows = 0;
    int32_t width = 0;        // pixels
    int32_t reserved = 0;
    int32_t picId = 0;        // index into the generator's images
};

struct PatternImage {
    std::vector<std::unique_ptr<uint8_t[]>> rowData; // rows × bytesPerLine
    int32_t rows = 0;
    int32_t bytesPerLine = 0;
    int32_t width = 0;
};

struct AlignHeaderInfo {
    std::string version;
    int32_t yDpi = 0;
};

class EkPatternImpV3 : public EkPatternImp {
public:
    EkPatternImpV3();
    ~EkPatternImpV3() override;

    bool DrawPattern(const QString& file, unsigned int patternType, unsigned char flatbed) override;
    bool parseJson(const std::string& file);
    void createDataJob();

    // "Version" and "Header"."YDPI" of an align file; empty and 0 for a file
    // that does not open or parse.
    static AlignHeaderInfo ReadAlignHeader(const QString& file);

    // Named values a label of type other than text shows.
    std::map<std::string, std::string> m_variables;

    const EkMTPrintJobProperty& header() const { return m_header; }

private:
    // Loads a snippet file once; its picture id, or -1 when the file cannot
    // serve (logged).
    int loadSnippet(const std::string& path, PatternSnippet& snippet, bool& missing);

    EkMTPrintJobProperty m_header;
    std::vector<PatternTextItem> m_texts;
    std::map<int, std::vector<PatternSnippet>> m_snippets;
    uint32_t m_patternType = 0;
    uint8_t m_flatbed = 0;
    bool m_mirrorX = false;
    std::vector<int32_t> m_stepDots;
    std::vector<bool> m_stepDirs;
    std::vector<PatternImage> m_images;
    std::map<std::string, int> m_imageIds; // snippet path → picture id
};
