// Pattern labels: the 2-bit plane layout, the vertical stretch, the turn by
// 180 degrees, and the exact pixels of a letter in the pinned font.

#include "PatternTestEnv.h"

#include <QFontMetrics>

namespace {

using namespace patterntest;

class TextRender : public ::testing::Test {
protected:
    void SetUp() override { PinLabelFont(); }
};

// Pixel x of a row as its 2-bit value.
int PixelAt(const Label& label, int row, int x)
{
    return (label.bytes[static_cast<size_t>(row * label.rowBytes + x / 4)] >> (6 - 2 * (x % 4))) & 3;
}

std::string Picture(const Label& label)
{
    std::string out;
    for (int r = 0; r < label.rows; ++r) {
        for (int x = 0; x < label.rowBytes * 4; ++x)
            out += PixelAt(label, r, x) ? '#' : '.';
        out += '\n';
    }
    return out;
}

TEST_F(TextRender, LetterInThePinnedFontGivesTheseExactPixels)
{
    const Label label = Render("L", 12, false);
    // DejaVu Sans Bold at 12 pixels: a bounding rectangle of 7 × 15 pixels
    // (two bytes a row, the eighth pixel empty), stretched to 25 rows; the
    // stem and the foot lie on whole pixels, so nothing is half covered.
    const char* const expected =
        "........\n"
        "........\n"
        "........\n"
        "........\n"
        "........\n"
        "###.....\n"
        "###.....\n"
        "###.....\n"
        "###.....\n"
        "###.....\n"
        "###.....\n"
        "###.....\n"
        "###.....\n"
        "###.....\n"
        "###.....\n"
        "###.....\n"
        "###.....\n"
        "#######.\n"
        "#######.\n"
        "#######.\n"
        "........\n"
        "........\n"
        "........\n"
        "........\n"
        "........\n";
    EXPECT_EQ(Picture(label), expected);
    for (uint8_t byte : label.bytes) {
        for (int shift = 0; shift < 8; shift += 2)
            EXPECT_TRUE(((byte >> shift) & 3) == 0 || ((byte >> shift) & 3) == 3);
    }
}

TEST_F(TextRender, SizeFollowsTheBoundingRectangleStretchedTo600Over360)
{
    for (const char* text : {"A", "Wg", "喷头状态", "2026-12-13 23:59:59"}) {
        QFont font = QGuiApplication::font();
        font.setPixelSize(20);
        font.setWeight(QFont::Bold);
        const QRect bounds = QFontMetrics(font).boundingRect(QString::fromUtf8(text));
        const Label label = Render(text, 20, false);
        EXPECT_EQ(label.rows, static_cast<int>(static_cast<unsigned>(bounds.height()) * 600u / 360u)) << text;
        EXPECT_EQ(label.rowBytes, (bounds.width() + 3) / 4) << text;
        // Pixels past the image width in the last byte stay empty.
        const int width = bounds.width();
        for (int r = 0; r < label.rows && width % 4 != 0; ++r) {
            for (int x = width; x < label.rowBytes * 4; ++x)
                EXPECT_EQ(PixelAt(label, r, x), 0) << text << " row " << r << " pixel " << x;
        }
        bool inked = false;
        for (uint8_t b : label.bytes)
            inked = inked || b != 0;
        EXPECT_TRUE(inked) << text;
    }
}

TEST_F(TextRender, TurnedLabelIsTheSameImageRotatedBy180Degrees)
{
    const Label upright = Render("F7", 16, false);
    const Label turned = Render("F7", 16, true);
    ASSERT_EQ(turned.rows, upright.rows);
    ASSERT_EQ(turned.rowBytes, upright.rowBytes);
    QFont font = QGuiApplication::font();
    font.setPixelSize(16);
    font.setWeight(QFont::Bold);
    const int width = QFontMetrics(font).boundingRect(QStringLiteral("F7")).width();
    for (int r = 0; r < upright.rows; ++r) {
        for (int x = 0; x < width; ++x)
            ASSERT_EQ(PixelAt(turned, r, x), PixelAt(upright, upright.rows - 1 - r, width - 1 - x))
                << "row " << r << " pixel " << x;
    }
}

TEST_F(TextRender, EmptyTextLeavesTheOutputsAlone)
{
    char* bitmap = reinterpret_cast<char*>(0x1);
    int rowBytes = -7;
    int rows = -9;
    EkCreatFont::RenderText("", 720, 600, 20, true, &bitmap, &rowBytes, &rows, true);
    EXPECT_EQ(bitmap, reinterpret_cast<char*>(0x1));
    EXPECT_EQ(rowBytes, -7);
    EXPECT_EQ(rows, -9);
    // A pixel size of 0 draws nothing either.
    EkCreatFont::RenderText("A", 720, 600, 0, true, &bitmap, &rowBytes, &rows, false);
    EXPECT_EQ(bitmap, reinterpret_cast<char*>(0x1));
}

} // namespace
