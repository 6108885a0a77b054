/*
 * Checks the conversion between hex text and bytes in both directions, for std::vector and
 * QByteArray alike. A table of texts runs through both decoders, which must agree, and the encoder
 * is compared with fixed strings, null and empty input included. The last test joins the two:
 * encoded text decodes to the same bytes and encodes to itself again.
 */
#include "EkHexText.h"

#include <gtest/gtest.h>

namespace {

struct ParseCase {
    const char* text;
    std::vector<uint8_t> bytes;
};

class HexParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(HexParse, TextGivesBytes)
{
    const ParseCase& c = GetParam();
    EXPECT_EQ(HexToBytes(c.text), c.bytes) << '"' << c.text << '"';
    const QByteArray array = HexToByteArray(c.text);
    // QByteArray holds char; converting to uint8_t brings 0xFF back from -1 where char is signed.
    EXPECT_EQ(std::vector<uint8_t>(array.begin(), array.end()), c.bytes) << '"' << c.text << '"';
}

INSTANTIATE_TEST_SUITE_P(Cases, HexParse, ::testing::Values(
    ParseCase{"0a 1b ff", {0x0A, 0x1B, 0xFF}},
    ParseCase{"0A1BFF", {0x0A, 0x1B, 0xFF}},
    ParseCase{"1 23 4", {0x12, 0x34}},         // spaces go before pairing
    ParseCase{"zz", {0x00}},                   // no leading digit: 0
    ParseCase{"7g", {0x07}},                   // second char no digit: first digit alone
    ParseCase{"", {}},
    ParseCase{"   ", {}},
    ParseCase{"abc", {0xAB, 0x0C}},            // odd tail is a pair of its own
    ParseCase{"-1", {0x00}},                   // no sign handling: a sign is no digit
    ParseCase{"\t1", {0x00}},                  // only the pair's two characters are read
    ParseCase{"0x10", {0x00, 0x10}}));

TEST(HexText, BytesGiveLowerCaseSpacedText)
{
    const std::vector<uint8_t> bytes{0x0A, 0x1B, 0xFF, 0x00};
    EXPECT_EQ(BytesToHex(bytes), "0a 1b ff 00");
    EXPECT_EQ(BytesToHex(bytes.data(), bytes.size()), "0a 1b ff 00");
    // The length is passed because the data ends in a zero byte, which a length taken from the
    // string would drop.
    EXPECT_EQ(ByteArrayToHex(QByteArray("\x0a\x1b\xff\x00", 4)), "0a 1b ff 00");
    EXPECT_EQ(BytesToHex(std::vector<uint8_t>{}), "");
    EXPECT_EQ(ByteArrayToHex(QByteArray()), "");
    EXPECT_EQ(BytesToHex(nullptr, 0), "");
}

TEST(HexText, RoundTripNormalisesText)
{
    for (const char* text : {"0A 1B FF", "0a1bff", "  01 2 3ab", "DeadBeef"}) {
        const std::string once = BytesToHex(HexToBytes(text));
        // The first pass may change spacing and case, as 0a1bff becomes 0a 1b ff; from then on the
        // text must stay as it is.
        EXPECT_EQ(BytesToHex(HexToBytes(once)), once) << text;
        for (char c : once)
            EXPECT_TRUE(c == ' ' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << once;
    }
    std::vector<uint8_t> all(256);
    for (int i = 0; i < 256; ++i)
        all[i] = static_cast<uint8_t>(i);
    EXPECT_EQ(HexToBytes(BytesToHex(all)), all);
}

} // namespace
