/*
 * Prints a pattern described by a JSON file. DrawPattern hands the file to parseJson, which fills
 * the member lists of labels, dot lines and SVG drawings and then calls createDataJob. There
 * rasterise builds one 2-bit plane per colour in memory, and print feeds the planes line by line
 * to a print process. The members carry the data from step to step, so the steps depend on their
 * order, and one object must not run two prints at once.
 */
#include "EkPatternImpV2.h"

#include "EkCreatFont.h"
#include "EkPrintPro.h"

#include "CJsonObject.hpp"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QtGlobal>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// Walks positions start, start + space, ... for `count` steps, stopping as
// soon as they leave [0, limit) for good, so that a huge repeat count in a
// file costs no more than the plane is wide.
template <class Fn>
void WalkClipped(int64_t start, int64_t space, int64_t count, int64_t limit, Fn fn)
{
    for (int64_t k = 0; k < count; ++k) {
        const int64_t at = start + k * space;
        // A position still short of the range is skipped, not a reason to stop: start -4, space 3,
        // count 4 and limit 5 pass over -4 and -1, visit 2 and end at 5. A space of 0 would repeat
        // one position, so it is visited once.
        if ((space > 0 && at >= limit) || (space < 0 && at < 0) || (space == 0 && k > 0))
            break;
        if (at >= 0 && at < limit)
            fn(at);
    }
}

} // namespace

EkPatternImpV2::EkPatternImpV2()
{
    std::memset(&m_header, 0, sizeof m_header);
}

EkPatternImpV2::~EkPatternImpV2() = default;

bool EkPatternImpV2::DrawPattern(const QString& file, unsigned int patternType, unsigned char flatbed)
{
    // Set before parsing because the file may replace the number with a "PatternType" of its own.
    m_patternType = patternType;
    m_flatbed = flatbed;
    qDebug("==============================[ALIGN V2 TEST START]==============================");
    qDebug("PatternType: %d (%d) '%s'", patternType, flatbed, file.toUtf8().constData());
    // The path travels in the local 8-bit encoding, which the file stream opens; parseJson decodes
    // it the same way to find the folder.
    return parseJson(file.toLocal8Bit().toStdString());
}

// Everything is read and checked before the first plane is allocated, so a refused file prints
// nothing. True means that the description was accepted and handed to createDataJob, which reports
// no result of its own.
bool EkPatternImpV2::parseJson(const std::string& file)
{
    std::memset(&m_header, 0, sizeof m_header);
    m_planes.clear();
    m_texts.clear();
    m_dotGroups.clear();
    m_svgs.clear();
    m_stepDirs.clear();
    m_stepDots.clear();

    neb::CJsonObject doc;
    std::string text;
    // A file that does not open skips the parse and leaves the document empty; the missing
    // "Height" then refuses it.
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
    if (header.Get("PatternType", patternType)) {
        m_patternType = patternType;
        qDebug("PatternType = %d", patternType);
    }
    m_header.Bits = static_cast<uint16_t>(bits);
    // Only 2-bit pixels give planes; and the planes must be allocatable.
    if (bits != 1 && bits != 2) {
        // The test uses the 32-bit value, as the header field keeps 16 bits: 65537 would be stored
        // there as 1.
        qCritical("Bits ERRO");
        return false;
    }
    // The line size must be computed as in rasterise, or the check would cover another allocation.
    // Width 100 gives 6 * 4 + 4 = 28 bytes, room for 112 pixels; width 96 gives 28 as well, since
    // four bytes are added even to an exact multiple of 16.
    if (!ekpattern::PatternSizeFits((m_header.Width / 16) * 4 + 4, m_header.Height, m_header.Colors)) {
        qCritical("Height ERRO");
        return false;
    }

    neb::CJsonObject fonts;
    // Labels are optional, but an entry that lacks one of its five fields refuses the whole file.
    if (header.Get("Font", fonts)) {
        for (int i = 0; i < fonts.GetArraySize(); ++i) {
            neb::CJsonObject font;
            fonts.Get(i, font);
            PatternTextItem item;
            if (!font.Get("ColorId", item.colorId)) {
                qCritical("ColorId ERRO");
                return false;
            }
            if (!font.Get("XPos", item.xPos)) {
                qCritical("XPos ERRO");
                return false;
            }
            if (!font.Get("YPos", item.yPos)) {
                qCritical("YPos ERRO");
                return false;
            }
            if (!font.Get("FontText", item.text)) {
                qCritical("FontText ERRO");
                return false;
            }
            if (!font.Get("FontSize", item.fontSize)) {
                qCritical("FontSize ERRO");
                return false;
            }
            m_texts.push_back(item);
        }
    }
    qDebug("Font");

    neb::CJsonObject dateTime;
    if (header.Get("DateTime", dateTime)) {
        PatternTextItem item;
        if (!dateTime.Get("ColorId", item.colorId)) {
            qCritical("ColorId ERRO");
            return false;
        }
        if (!dateTime.Get("XPos", item.xPos)) {
            qCritical("XPos ERRO");
            return false;
        }
        if (!dateTime.Get("YPos", item.yPos)) {
            qCritical("YPos ERRO");
            return false;
        }
        // The time is taken while parsing. The item then joins the ordinary labels, last in the
        // list, so it covers a label it overlaps.
        item.text = ekpattern::NowText();
        if (!dateTime.Get("FontSize", item.fontSize)) {
            qCritical("FontSize ERRO");
            return false;
        }
        m_texts.push_back(item);
        qDebug("DateTime");
    }

    // A relative SVG name is resolved against the pattern file's folder, not the working folder;
    // an absolute one is kept.
    const QDir folder = QFileInfo(QString::fromLocal8Bit(file.c_str())).absoluteDir();
    // Each colour needs a group "c0", "c1" and so on, whose first element carries HeadNum and
    // ColorNum even when no dot line follows. ColorNum, not the group's number, selects the plane:
    // a group "c2" with ColorNum 0 draws on plane 0.
    for (uint32_t k = 0; k < m_header.Colors; ++k) {
        neb::CJsonObject group;
        doc.Get("c" + std::to_string(k), group);
        neb::CJsonObject first;
        group.Get(0, first);
        int32_t headNum = 0;
        int32_t colorNum = 0;
        if (!first.Get("HeadNum", headNum)) {
            qCritical("HeadNum ERRO");
            return false;
        }
        if (!first.Get("ColorNum", colorNum)) {
            qCritical("ColorNum ERRO");
            return false;
        }
        std::string svg;
        if (first.Get("SVG", svg))
            m_svgs.push_back({folder.absoluteFilePath(QString::fromUtf8(svg.c_str())).toUtf8().toStdString(), colorNum});

        std::vector<PatternDotLine> lines;
        for (int i = 1; i < group.GetArraySize(); ++i) {
            neb::CJsonObject element;
            group.Get(i, element);
            PatternDotLine line;
            line.headNum = headNum;
            line.colorNum = colorNum;
            // Pairs each key with its target and its log text; the first key that cannot be read,
            // in this order, refuses the file.
            const struct {
                const char* key;
                int32_t* value;
                const char* error;
            } fields[] = {{"X", &line.x, "X ERRO"},
                          {"Y", &line.y, "Y ERRO"},
                          {"lineLen", &line.lineLen, "lineLen ERRO"},
                          {"lineSpace", &line.lineSpace, "lineSpace ERRO"},
                          {"vRepeat", &line.vRepeat, "vRepeat ERRO"},
                          {"vSpace", &line.vSpace, "vSpace ERRO"},
                          {"dotType", &line.dotType, "dotType ERRO"}};
            for (const auto& f : fields) {
                if (!element.Get(f.key, *f.value)) {
                    qCritical("%s", f.error);
                    return false;
                }
            }
            lines.push_back(line);
        }
        m_dotGroups.push_back(std::move(lines));
    }

    qDebug("HeadNum");
    createDataJob();
    return true;
}

void EkPatternImpV2::createDataJob()
{
    // Must come first: besides the planes, it sets the line size and the signature in the header
    // that print passes on.
    rasterise();
    print();
}

// The order of the three layers matters. Labels are copied over whole bytes and would wipe out
// dots already there, while dot lines and drawings are ORed in and keep what lies below.
void EkPatternImpV2::rasterise()
{
    qDebug("1");
    if (m_header.Bits == 1 || m_header.Bits == 2)
        m_header.BytesPerLine = (m_header.Width / 16) * 4 + 4;
    m_header.Signature = kPrnSignatureFyft;
    const uint32_t lineBytes = m_header.BytesPerLine;
    const uint32_t height = m_header.Height;
    // Counts pixels, four to a byte: 28 bytes give 112. It includes the padding, so a dot line is
    // clipped at the end of the stored line, not at Width.
    const int64_t lineBits = static_cast<int64_t>(lineBytes) * 4;

    m_planes.assign(m_header.Colors, std::vector<uint8_t>(static_cast<size_t>(lineBytes) * height, 0));
    qDebug("2");

    // Labels replace what their bytes held; a label is cut at the plane's
    // edges, and one of a colour the pattern does not have is dropped.
    for (const PatternTextItem& item : m_texts) {
        char* bitmap = nullptr;
        int rowBytes = 0;
        int rows = 0;
        EkCreatFont::RenderText(item.text, m_header.XDPI, m_header.YDPI, static_cast<uint16_t>(item.fontSize), true,
                                &bitmap, &rowBytes, &rows, true);
        // Takes over the new[] buffer before the checks, so a label that is skipped is freed too.
        std::unique_ptr<char[]> owned(bitmap);
        if (bitmap == nullptr || item.colorId >= m_planes.size())
            continue;
        // A label starts on a whole byte: xPos 10 gives byte 2, which is pixel 8.
        const uint64_t startByte = item.xPos / 4;
        if (startByte >= lineBytes)
            continue;
        // Cuts the label at the right edge: 20 bytes from byte 15 of a 28-byte line leave 13 to
        // copy.
        const size_t n = std::min<uint64_t>(static_cast<uint64_t>(rowBytes), lineBytes - startByte);
        for (int r = 0; r < rows; ++r) {
            // Added in 64 bits, so a huge yPos cannot wrap round to a row at the top.
            const uint64_t row = static_cast<uint64_t>(item.yPos) + static_cast<uint64_t>(r);
            if (row >= height)
                break;
            std::memcpy(m_planes[item.colorId].data() + row * lineBytes + startByte,
                        bitmap + static_cast<size_t>(r) * static_cast<size_t>(rowBytes), n);
        }
    }
    qDebug("3");

    for (const auto& group : m_dotGroups) {
        for (const PatternDotLine& line : group) {
            if (line.colorNum < 0 || line.colorNum >= static_cast<int32_t>(m_planes.size()))
                continue;
            const uint8_t value = ekpattern::DotValue(line.dotType);
            std::vector<uint8_t>& plane = m_planes[static_cast<size_t>(line.colorNum)];
            // The outer walk picks the rows, the inner one the columns. Y 10, vSpace 4, vRepeat 3
            // with X 5, lineSpace 3, lineLen 2 sets pixels 5 and 8 in rows 10, 14 and 18.
            WalkClipped(line.y, line.vSpace, line.vRepeat, height, [&](int64_t row) {
                uint8_t* bytes = plane.data() + static_cast<size_t>(row) * lineBytes;
                WalkClipped(line.x, line.lineSpace, line.lineLen, lineBits,
                            [&](int64_t column) { ekpattern::OrPixel(bytes, lineBytes, column, value); });
            });
        }
    }
    qDebug("4");

    // Every SVG column lands on every second pattern column.
    for (const PatternSvgItem& svg : m_svgs) {
        if (svg.colorId < 0 || svg.colorId >= static_cast<int32_t>(m_planes.size()))
            continue;
        QSvgRenderer renderer(QString::fromUtf8(svg.path.c_str()));
        // A drawing that cannot be loaded, or has no size, is left out and the rest of the pattern
        // still prints.
        if (!renderer.isValid())
            continue;
        QImage image(renderer.defaultSize(), QImage::Format_ARGB32);
        if (image.isNull())
            continue;
        // A new QImage holds undefined pixels, and each non-zero one would become a dot below.
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            renderer.render(&painter);
        }
        std::vector<uint8_t>& plane = m_planes[static_cast<size_t>(svg.colorId)];
        const int rows = static_cast<int>(std::min<int64_t>(image.height(), height));
        const int columns = static_cast<int>(std::min<int64_t>(image.width(), m_header.Width));
        for (int r = 0; r < rows; ++r) {
            const QRgb* pixels = reinterpret_cast<const QRgb*>(image.constScanLine(r));
            uint8_t* bytes = plane.data() + static_cast<size_t>(r) * lineBytes;
            for (int c = 0; c < columns; ++c) {
                // Smoothed edge pixels count in full as large dots. Column 60 lands on pixel 120;
                // where the line holds 112 pixels, OrPixel drops it.
                if (pixels[c] != 0)
                    ekpattern::OrPixel(bytes, lineBytes, 2 * static_cast<int64_t>(c), 3);
            }
        }
    }
    qDebug("4-1");
}

void EkPatternImpV2::print()
{
    std::unique_ptr<EkPrintPro> process =
        ekpattern::StartPatternPrint(m_header, m_stepDirs, m_stepDots, m_patternType, m_flatbed);
    // Without a process there is no one to take lines, so nothing is fed and nothing needs ending.
    if (!process)
        return;
    uint32_t count = 0;
    const uint32_t lineBytes = m_header.BytesPerLine;
    bool aborted = false;
    // Lines go out row by row with the colours in turn: row 0 of colour 0, row 0 of colour 1, then
    // row 1. FeedLine is told neither row nor colour, so this order must be kept.
    for (uint32_t row = 0; row < m_header.Height && !aborted; ++row) {
        for (uint16_t color = 0; color < m_header.Colors; ++color) {
            if (!ekpattern::FeedLine(m_planes[color].data() + static_cast<size_t>(row) * lineBytes, lineBytes)) {
                qDebug("print line: %d break", static_cast<int>(row));
                // The break leaves just the colour loop; the flag ends the row loop.
                aborted = true;
                break;
            }
            ++count;
        }
    }
    // Reached after an abort as well, since FeedLine leaves it to its caller to end the process.
    // The count logged below is the number of lines fed: 1000 rows in 4 colours give 4000, an
    // aborted print fewer.
    process->EndPrintProcesss();
    process.reset();
    qDebug("Width = %d  Height = %d Colors = %d count = %d", m_header.Width, m_header.Height, m_header.Colors, count);
    qDebug("==============================[ALIGN V2 TEST END]==============================");
}
