/*
 * Turns an align file into print lines: parseJson checks the header, collects labels and snippets
 * as placed pictures, then calls createDataJob, which composes and feeds the lines. DrawPattern is
 * the usual way in, since it stores the pattern type that parseJson compares with the file.
 * Snippet files and rendered labels end up alike in m_images, and the per-colour lists in
 * m_snippets refer to them by index. createDataJob empties m_images at its end, so those indexes
 * hold for one run and another print needs a fresh parse.
 */
#include "EkPatternImpV3.h"

#include "EkCreatFont.h"
#include "EkPrintPro.h"

#include "CJsonObject.hpp"
#include "platform/ByteOrder.h"

#include <QtGlobal>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace {

// The snippet files lie below this folder of the working folder.
const char* const kSnippetRoot = "json/parttern/";
const char* const kDefaultSnippetDir = "json/parttern/AlignImage/";

} // namespace

EkPatternImpV3::EkPatternImpV3()
{
    // header() can be called before a file has been parsed, so the fields must not start out
    // undefined.
    std::memset(&m_header, 0, sizeof m_header);
}

EkPatternImpV3::~EkPatternImpV3() = default;

bool EkPatternImpV3::DrawPattern(const QString& file, unsigned int patternType, unsigned char flatbed)
{
    // Both values must be stored before parseJson runs: it refuses a file whose PatternType
    // differs, and createDataJob hands them to the print process.
    m_patternType = patternType;
    m_flatbed = flatbed;
    qDebug("==============================[ALIGN V3 TEST START]==============================");
    qDebug("PatternType: %d (%d) '%s'", patternType, flatbed, file.toUtf8().constData());
    return parseJson(file.toLocal8Bit().toStdString());
}

AlignHeaderInfo EkPatternImpV3::ReadAlignHeader(const QString& file)
{
    AlignHeaderInfo info;
    std::string text;
    neb::CJsonObject doc;
    if (!ekpattern::ReadWholeFile(file.toLocal8Bit().toStdString(), text) || !doc.Parse(text))
        return info;
    if (!doc.Get("Version", info.version))
        info.version.clear();
    neb::CJsonObject header;
    if (doc.Get("Header", header) && !header.IsArray() && !header.Get("YDPI", info.yDpi))
        info.yDpi = 0;
    return info;
}

int EkPatternImpV3::loadSnippet(const std::string& path, PatternSnippet& snippet, bool& missing)
{
    missing = false;
    std::error_code ec;
    std::ifstream in;
    // A folder opens for reading too; only a file can be a snippet.
    if (std::filesystem::is_regular_file(path, ec))
        in.open(path, std::ios::binary);
    if (!in.is_open()) {
        qCritical("ripFile not found '%s'", path.c_str());
        missing = true;
        return -1;
    }
    // Zeroed so that a file shorter than the head yields zeros rather than stack contents; the
    // short read also sets the stream's fail state, which the test below relies on.
    uint8_t head[kPrnHeadSize] = {};
    in.read(reinterpret_cast<char*>(head), kPrnHeadSize);
    // A snippet is one colour plane: only its first Height rows are read,
    // whatever planes its head counts.
    EkMTPrintJobProperty plane = LoadPlainHead(head);
    plane.Colors = 1;
    const uint32_t bytesPerLine = plane.BytesPerLine;
    const uint32_t height = plane.Height;
    const uint32_t width = plane.Width;
    in.seekg(0, std::ios::end);
    // On a failed stream tellg gives -1, which becomes a huge unsigned size. The test below
    // therefore asks in.fail() before it looks at fileSize.
    const uint64_t fileSize = static_cast<uint64_t>(in.tellg());
    // A snippet whose head is cut, or that has no rows or lines or fewer
    // than its head announces, or whose sizes no signed field can carry, is
    // skipped: its rows are allocated one by one from the head.
    if (in.fail() || fileSize < kPrnHeadSize || CheckRasterFit(plane, fileSize - kPrnHeadSize) != RasterFit::Ok
        || !ekpattern::PlaneSizeFits(bytesPerLine, height) || width > INT32_MAX) {
        qWarning("ripFile skipped '%s'", path.c_str());
        return -1;
    }
    snippet.bytesPerLine = static_cast<int32_t>(bytesPerLine);
    snippet.rows = static_cast<int32_t>(height);
    snippet.width = static_cast<int32_t>(width);
    snippet.reserved = 0;

    // The cache spares the rows, not the opening: the head is read on every call because the
    // caller's snippet needs its sizes even when the picture is already held.
    const auto seen = m_imageIds.find(path);
    if (seen != m_imageIds.end())
        return seen->second;

    PatternImage image;
    image.rows = snippet.rows;
    image.bytesPerLine = snippet.bytesPerLine;
    image.width = snippet.width;
    // Measuring the size left the stream at the end, so it goes back to the first row behind the
    // head.
    in.seekg(kPrnHeadSize);
    for (uint32_t r = 0; r < height; ++r) {
        std::unique_ptr<uint8_t[]> row(new uint8_t[bytesPerLine]);
        in.read(reinterpret_cast<char*>(row.get()), bytesPerLine);
        image.rowData.push_back(std::move(row));
    }
    // Taken before the push, the count is the index the new picture will get. Pictures are
    // appended and dropped all together, so an index stays valid until createDataJob ends.
    const int id = static_cast<int>(m_images.size());
    m_images.push_back(std::move(image));
    m_imageIds[path] = id;
    return id;
}

bool EkPatternImpV3::parseJson(const std::string& file)
{
    qDebug("== %s", file.c_str());
    std::memset(&m_header, 0, sizeof m_header);
    m_snippets.clear();
    m_texts.clear();
    m_stepDirs.clear();
    m_stepDots.clear();

    neb::CJsonObject doc;
    std::string text;
    // Only a parse failure is reported here; a file that cannot be read goes on with an empty
    // document, and ReadPatternHeader judges the empty header.
    if (ekpattern::ReadWholeFile(file, text) && !doc.Parse(text)) {
        qCritical("ParseJson erro %s", doc.GetErrorText().c_str());
        return false;
    }
    neb::CJsonObject header;
    doc.Get("Header", header);
    int32_t bits = 0;
    if (!ekpattern::ReadPatternHeader(header, m_header, bits, m_stepDirs, m_stepDots))
        return false;

    uint32_t patternType = 0;
    // A file without PatternType counts as type 0 and so passes only when type 0 was asked for.
    if (!header.Get("PatternType", patternType))
        patternType = 0;
    qDebug("PatternType = %d", patternType);
    if (patternType != m_patternType) {
        qDebug("PatternType mismatch %d != %d", patternType, m_patternType);
        return false;
    }
    bool mirror = false;
    m_mirrorX = header.Get("MirrorX", mirror) && mirror;
    m_header.Bits = static_cast<uint16_t>(bits);
    // The line and the feed must stay within 32-bit sizes.
    const uint64_t lineBytes = bits != 0 ? (uint64_t(m_header.Width) + 3) / 4 : (uint64_t(m_header.Width) + 7) / 8;
    // Checked in 64 bits because createDataJob repeats the rounding in the header's own fields and
    // then sets Width to BytesPerLine times 4 or 8. A Width of 10 takes 3 bytes at four pixels a
    // byte, or 2 bytes at eight.
    if (!ekpattern::PlaneSizeFits(lineBytes, m_header.Height) || lineBytes * 8 > UINT32_MAX) {
        qCritical("Height ERRO");
        return false;
    }

    neb::CJsonObject fonts;
    // A label that lacks a required field refuses the whole file, while one naming an unknown
    // variable is left out and the rest still prints.
    if (header.Get("Font", fonts)) {
        for (int i = 0; i < fonts.GetArraySize(); ++i) {
            neb::CJsonObject font;
            fonts.Get(i, font);
            PatternTextItem item;
            if (!font.Get("ColorId", item.colorId)) {
                qCritical("ColorId ERROR");
                return false;
            }
            if (!font.Get("XPos", item.xPos)) {
                qCritical("XPos ERROR");
                return false;
            }
            if (!font.Get("YPos", item.yPos)) {
                qCritical("YPos ERROR");
                return false;
            }
            if (!font.Get("FontSize", item.fontSize)) {
                qCritical("FontSize ERROR");
                return false;
            }
            std::string type;
            if (!font.Get("Type", type))
                type.clear();
            // The comparison is exact: a Type such as "text" is looked up in m_variables like any
            // other name.
            if (type.empty() || type == "Text" || type == "TEXT") {
                if (!font.Get("FontText", item.text)) {
                    qCritical("FontText ERROR");
                    return false;
                }
            } else {
                const auto found = m_variables.find(type);
                if (found == m_variables.end()) {
                    qWarning("FontType: '%s' not found", type.c_str());
                    continue;
                }
                item.text = found->second;
            }
            m_texts.push_back(item);
        }
    }
    qDebug("Font");

    std::string resources;
    const std::string folder = header.Get("ResourcesDir", resources) && !resources.empty()
                                   ? std::string(kSnippetRoot) + resources + "/"
                                   : std::string(kDefaultSnippetDir);
    for (uint32_t u = 0; u < m_header.Colors; ++u) {
        neb::CJsonObject list;
        // Plane 0 takes its snippets from "c0", plane 1 from "c1" and so on. A colour without a
        // list stays in the job and is fed blank lines, apart from its labels.
        if (!doc.Get("c" + std::to_string(u), list))
            continue;
        for (int i = 0; i < list.GetArraySize(); ++i) {
            neb::CJsonObject element;
            list.Get(i, element);
            uint32_t x = 0;
            uint32_t y = 0;
            std::string ripFile;
            if (!element.Get("X", x))
                x = 0;
            if (!element.Get("Y", y))
                y = 0;
            element.Get("ripFile", ripFile);
            PatternSnippet snippet;
            bool missing = false;
            const int id = loadSnippet(folder + ripFile, snippet, missing);
            // A file that is absent or does not open ends the job before printing starts; one that
            // opens but has an unusable head or size is just skipped.
            if (missing)
                return false;
            // Positions beyond what a signed field carries would land left of
            // the line or above the pattern: such a snippet is skipped.
            if (id < 0 || x > INT32_MAX || y > INT32_MAX)
                continue;
            snippet.x = static_cast<int32_t>(x);
            snippet.y = static_cast<int32_t>(y);
            snippet.picId = id;
            m_snippets[static_cast<int>(u)].push_back(snippet);
        }
    }

    for (const PatternTextItem& item : m_texts) {
        char* bitmap = nullptr;
        int rowBytes = 0;
        int rows = 0;
        EkCreatFont::RenderText(item.text, m_header.XDPI, m_header.YDPI, static_cast<uint16_t>(item.fontSize), true,
                                &bitmap, &rowBytes, &rows, false);
        // Takes ownership before the skip below, so the bitmap is freed on that path too.
        std::unique_ptr<char[]> owned(bitmap);
        if (bitmap == nullptr || item.xPos > INT32_MAX || item.yPos > INT32_MAX)
            continue;
        PatternImage image;
        image.rows = rows;
        image.bytesPerLine = rowBytes;
        image.width = rowBytes * 4;
        for (int r = 0; r < rows; ++r) {
            const auto* source = reinterpret_cast<const uint8_t*>(bitmap) + static_cast<size_t>(r) * rowBytes;
            std::unique_ptr<uint8_t[]> row(new uint8_t[static_cast<size_t>(rowBytes)]);
            // With MirrorX the composed line is fed unflipped, so the label is reversed here
            // within its own box: bytes A B C become C B A, with the pixels inside each byte
            // swapped as well. Without MirrorX the whole line is flipped later, so the lettering
            // is reversed exactly once either way.
            for (int b = 0; b < rowBytes; ++b)
                row[b] = m_mirrorX ? ekpattern::MirrorPixels(source[rowBytes - 1 - b]) : source[b];
            image.rowData.push_back(std::move(row));
        }
        const int id = static_cast<int>(m_images.size());
        m_images.push_back(std::move(image));
        qDebug("PicId = %d", id);
        // The values follow the field order of PatternSnippet. A colorId of Colors or above gets a
        // list that the feeding loop does not visit, so that label is not printed.
        m_snippets[static_cast<int>(item.colorId)].push_back(
            {static_cast<int32_t>(item.xPos), static_cast<int32_t>(item.yPos), rowBytes, rows, rowBytes * 4, 0, id});
    }

    createDataJob();
    return true;
}

void EkPatternImpV3::createDataJob()
{
    // Rounds the line up to whole bytes and widens Width to match: a Width of 10 becomes 3 bytes
    // and 12 pixels with Bits set, or 2 bytes and 16 pixels without.
    if (m_header.Bits != 0) {
        m_header.Bits = 1;
        m_header.BytesPerLine = (m_header.Width + 3) / 4;
        m_header.Width = m_header.BytesPerLine * 4;
    } else {
        m_header.BytesPerLine = (m_header.Width + 7) / 8;
        m_header.Width = m_header.BytesPerLine * 8;
    }
    m_header.Signature = kPrnSignatureFyft;

    std::unique_ptr<EkPrintPro> process =
        ekpattern::StartPatternPrint(m_header, m_stepDirs, m_stepDots, m_patternType, m_flatbed);
    if (process) {
        const uint32_t lineBytes = m_header.BytesPerLine;
        std::vector<uint8_t> line(lineBytes);
        std::vector<uint8_t> mirrored(lineBytes);
        uint32_t count = 0;
        bool aborted = false;
        // The counter is signed and 64 bits wide so that it can pass below row 0 and end the loop;
        // a Height of 0 starts at -1 and feeds nothing.
        for (int64_t t = static_cast<int64_t>(m_header.Height) - 1; t >= 0 && !aborted; --t) {
            // One line is fed per colour for each row, blank or not, so a complete job feeds
            // Height times Colors lines.
            for (int c = 0; c < m_header.Colors; ++c) {
                std::fill(line.begin(), line.end(), 0);
                const auto list = m_snippets.find(c);
                if (list != m_snippets.end()) {
                    for (const PatternSnippet& s : list->second) {
                        if (t < s.y || t >= static_cast<int64_t>(s.y) + s.rows)
                            continue;
                        // Four pixels share a byte, so x is rounded down to a byte boundary: x 10
                        // gives byte 2, which begins at pixel 8.
                        const int64_t b = s.x >> 2;
                        if (b >= static_cast<int64_t>(lineBytes))
                            continue;
                        // Cuts the row at the right edge: 20 bytes placed at byte 90 of a 100-byte
                        // line copy 10.
                        const int64_t n = std::min<int64_t>(s.bytesPerLine, lineBytes - b);
                        const uint8_t* row = m_images[static_cast<size_t>(s.picId)].rowData[static_cast<size_t>(t - s.y)].get();
                        // Combining with OR lets overlapping pictures merge: blank pixels erase
                        // nothing, the order in the list does not matter, and two-bit values 1 and
                        // 2 give 3.
                        for (int64_t k = 0; k < n; ++k)
                            line[static_cast<size_t>(b + k)] |= row[k];
                    }
                }
                const uint8_t* out = line.data();
                // Flipping the finished line, rather than each picture, lets X count from the left
                // edge during composition. Both the byte order and the pixels within each byte
                // must be reversed.
                if (!m_mirrorX) {
                    for (uint32_t i = 0; i < lineBytes; ++i)
                        mirrored[i] = ekpattern::MirrorPixels(line[lineBytes - 1 - i]);
                    out = mirrored.data();
                }
                // A refused line leaves the colour loop by break and the row loop through aborted,
                // so the print is still ended below.
                if (!ekpattern::FeedLine(out, lineBytes)) {
                    qDebug("print line: %d break", static_cast<int>(t));
                    aborted = true;
                    break;
                }
                ++count;
            }
        }
        process->EndPrintProcesss();
        process.reset();
        m_images.clear();
        m_imageIds.clear();
        qDebug("BytesPerLine = %d Width = %d  Height = %d Colors = %d count = %d", m_header.BytesPerLine,
               m_header.Width, m_header.Height, m_header.Colors, count);
        qDebug("==============================[ALIGN V3 TEST END]==============================");
        return;
    }
    // No print process was started, but the pictures are released here too, so they do not pile up
    // over repeated attempts.
    m_images.clear();
    m_imageIds.clear();
}
