#pragma once
// A pattern print's surroundings: the print process's test folder, print
// modes and parameters (board check off, the recording pass/format library
// bound), a print configuration that lists pattern files, and a pinned label
// font.
#include "PrintProcessEnv.h"

#include "EkCreatFont.h"

#include <QFont>
#include <QFontInfo>
#include <QGuiApplication>

#include <string>
#include <vector>

namespace patterntest {

using namespace printprocess;

// The labels are drawn with the application font: pin one every machine has.
inline void PinLabelFont()
{
    QFont font(QStringLiteral("DejaVu Sans"));
    QGuiApplication::setFont(font);
    ASSERT_EQ(QFontInfo(QGuiApplication::font()).family().toStdString(), "DejaVu Sans")
        << "fonts-dejavu-core must be installed";
}

// The configuration's one mode entry lists these pattern numbers and files.
inline void WritePatternList(const std::vector<std::pair<int, std::string>>& patterns)
{
    std::string list;
    for (const auto& p : patterns) {
        std::string path;
        for (char c : p.second)
            path += c == '\\' ? std::string("\\\\") : std::string(1, c);
        if (!list.empty())
            list += ",";
        list += "{\"PatternNum\": " + std::to_string(p.first) + ", \"PatternType\": \"t\", \"PatternPath\": \"" +
                path + "\"}";
    }
    std::string doc = kParaDocument;
    const std::string empty = "}], []]]";
    doc.replace(doc.find(empty), empty.size(), "}], [" + list + "]]]");
    testsupport::WriteFile("json/para.json", doc);
    ASSERT_TRUE(EkParaSetter::GetInstance()->Load());
}

// The recorded input lines, each as a byte vector.
inline std::vector<std::vector<uint8_t>> RecordedLines(int lineBytes)
{
    std::vector<std::vector<uint8_t>> lines;
    const int count = Fake().inputLineCount();
    for (int i = 0; i < count; ++i) {
        std::vector<uint8_t> line(static_cast<size_t>(lineBytes));
        const int64_t size = Fake().copyInputLine(i, line.data(), lineBytes);
        line.resize(size < 0 ? 0 : static_cast<size_t>(std::min<int64_t>(size, lineBytes)));
        lines.push_back(line);
    }
    return lines;
}

// A label as the generators render it.
struct Label {
    std::vector<uint8_t> bytes;
    int rowBytes = 0;
    int rows = 0;
};

inline Label Render(const std::string& text, uint16_t size, bool rotate)
{
    Label label;
    char* bitmap = nullptr;
    EkCreatFont::RenderText(text, 0, 0, size, true, &bitmap, &label.rowBytes, &label.rows, rotate);
    if (bitmap != nullptr) {
        label.bytes.assign(bitmap, bitmap + static_cast<size_t>(label.rowBytes) * static_cast<size_t>(label.rows));
        delete[] bitmap;
    }
    return label;
}

} // namespace patterntest
