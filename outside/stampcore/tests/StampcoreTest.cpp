/*
 * Exercises the checksum, the container encoder and decoder, and the read cursor through their
 * public interface. Most container tests build a valid block with a shared helper, then alter,
 * shorten or extend a copy and expect decoding to refuse it. Several compare the error text as
 * well, which pins down the check that fired and therefore the order of checks in decode;
 * rewording a message or moving a check can break them.
 */
#include "stampcore.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

std::vector<char> encodeWave(const std::vector<char>& payload, std::uint32_t* crc = nullptr)
{
    FileEncoder encoder;
    encoder.setSuffix("WAVE", 4);
    encoder.setFileContextCRCType(PVN_CRC32);
    auto out = encoder.encode(payload.data(), payload.size());
    if (crc)
        *crc = encoder.getCrc();
    return out;
}

// The factor 131 is odd, so the bytes run through all 256 values before repeating (7, 138, 13,
// ...), and a shifted or dropped byte in the payload would show up.
std::vector<char> patterned(std::size_t n)
{
    std::vector<char> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<char>((i * 131u + 7u) & 0xFFu);
    return v;
}

TEST(StdLibCalCrc32, IsTheIeeeCrc32)
{
    EXPECT_EQ(StdLib_CalCrc32("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(StdLib_CalCrc32("", 0), 0u);
    EXPECT_EQ(StdLib_CalCrc32("a", 1), 0xE8B7BE43u);
}

TEST(FileContainer, RoundTripsEmptyOneByteAndLargePayloads)
{
    // Size 0 takes the path that skips the payload copy, and 300000 needs more than two bytes of
    // the length field.
    for (std::size_t n : {std::size_t(0), std::size_t(1), std::size_t(300000)}) {
        SCOPED_TRACE(n);
        const auto payload = patterned(n);
        std::uint32_t encodedCrc = 0;
        const auto container = encodeWave(payload, &encodedCrc);
        ASSERT_EQ(container.size(), 16 + 4 + n);

        FileDecode decoder(container.data(), container.size());
        // Starts non-empty to show that decode replaces the old content instead of appending, also
        // when the payload is empty.
        std::vector<char> out{'x'};
        ASSERT_TRUE(decoder.decode(out, "WAVE", 4)) << decoder.getLastError();
        EXPECT_EQ(out, payload);
        EXPECT_EQ(decoder.getCrc(), encodedCrc);
        EXPECT_TRUE(decoder.getLastError().empty());
    }
}

TEST(FileContainer, StoredCrcCoversEverythingBeforeIt)
{
    const auto container = encodeWave({'a', 'b', 'c'});
    std::uint32_t stored = 0;
    // The stored CRC is little-endian, so copying its bytes straight into an integer gives its
    // value on a little-endian host; memcpy also avoids an unaligned read.
    std::memcpy(&stored, container.data() + container.size() - 4, 4);
    EXPECT_EQ(stored, StdLib_CalCrc32(container.data(), container.size() - 4));
}

TEST(FileContainer, EverySingleBitFlipIsRefused)
{
    // Nine payload bytes make a container of 16 + 4 + 9 = 29 bytes, so the loops try 232 flips,
    // including those in the stored CRC itself.
    const auto container = encodeWave({'W', 'F', 'L', 'E', 3, 0, 100, 0, 0});
    std::set<std::string> reasons;
    for (std::size_t byte = 0; byte < container.size(); ++byte) {
        for (int bit = 0; bit < 8; ++bit) {
            auto damaged = container;
            damaged[byte] = static_cast<char>(damaged[byte] ^ (1 << bit));
            FileDecode decoder(damaged.data(), damaged.size());
            // The marker byte must survive, which shows that a refused decode leaves the caller's
            // buffer alone.
            std::vector<char> out{'k'};
            EXPECT_FALSE(decoder.decode(out, "WAVE", 4)) << "byte " << byte << " bit " << bit;
            EXPECT_EQ(out, std::vector<char>{'k'});
            EXPECT_EQ(decoder.getCrc(), 0u);
            EXPECT_FALSE(decoder.getLastError().empty());
            // Messages that quote the bad value count separately: the eight flips of the version
            // byte alone add eight entries.
            reasons.insert(decoder.getLastError());
        }
    }
    // Magic, version, CRC type, suffix length, reserved byte, length and
    // checksum each have their own reason.
    EXPECT_GE(reasons.size(), 7u);
}

TEST(FileContainer, EveryTruncationAndTrailingByteIsRefused)
{
    const auto container = encodeWave({1, 2, 3, 4, 5});
    // The container has 25 bytes. Length 0 fails as no bytes, 1 to 11 as shorter than the header,
    // and 12 to 24 as truncated against the declared length.
    for (std::size_t n = 0; n < container.size(); ++n) {
        FileDecode decoder(container.data(), n);
        std::vector<char> out;
        EXPECT_FALSE(decoder.decode(out, "WAVE", 4)) << n;
        EXPECT_FALSE(decoder.getLastError().empty());
    }
    auto longer = container;
    longer.push_back(0);
    FileDecode decoder(longer.data(), longer.size());
    std::vector<char> out;
    EXPECT_FALSE(decoder.decode(out, "WAVE", 4));
    EXPECT_NE(decoder.getLastError().find("after its end"), std::string::npos);
}

TEST(FileContainer, RefusesOtherSuffixesAndNonContainers)
{
    const auto container = encodeWave({1, 2, 3});
    // The container itself is intact here, so decoding gets through the CRC check and fails only
    // on the suffix: once on a differing last byte, twice on length.
    struct Case {
        const char* name;
        const char* suffix;
        int len;
    } cases[] = {{"other suffix", "WAVF", 4}, {"prefix of suffix", "WAV", 3}, {"longer suffix", "WAVES", 5}};
    for (const auto& c : cases) {
        FileDecode decoder(container.data(), container.size());
        std::vector<char> out;
        EXPECT_FALSE(decoder.decode(out, c.suffix, c.len)) << c.name;
        EXPECT_EQ(decoder.getLastError(), "container suffix is not the one wanted") << c.name;
    }

    // Longer than 12 bytes, so it passes the header size check and is refused by the magic.
    const std::string text = "V0ZMRQMAZA==  not a container at all";
    FileDecode plain(text.data(), text.size());
    std::vector<char> out;
    EXPECT_FALSE(plain.decode(out, "WAVE", 4));
    EXPECT_EQ(plain.getLastError(), "not a container: the magic is not STMP");

    FileDecode none(nullptr, 0);
    EXPECT_FALSE(none.decode(out, "WAVE", 4));
    EXPECT_EQ(none.getLastError(), "no container bytes");
}

TEST(FileContainer, HugeDeclaredLengthIsRefusedWithoutReading)
{
    auto container = encodeWave({1});
    // Declares a payload of 4294967295 bytes in a container of 21. The length comparison must
    // refuse it before the CRC loop would run over that range.
    container[8] = container[9] = container[10] = container[11] = static_cast<char>(0xFF);
    FileDecode decoder(container.data(), container.size());
    std::vector<char> out;
    EXPECT_FALSE(decoder.decode(out, "WAVE", 4));
    // Finding the text at position 0 is a starts-with test; the byte counts that follow in the
    // message are left open.
    EXPECT_EQ(decoder.getLastError().rfind("container truncated", 0), 0u) << decoder.getLastError();
}

TEST(FileContainer, EncoderRefusesUnusableSettings)
{
    FileEncoder noSuffix;
    EXPECT_TRUE(noSuffix.encode("a", 1).empty());

    FileEncoder longSuffix;
    // One byte over the limit. The setter stores it without complaint and encode does the
    // refusing.
    longSuffix.setSuffix("ABCDEFGHIJKLMNOPQ", 17);
    EXPECT_TRUE(longSuffix.encode("a", 1).empty());

    FileEncoder badType;
    badType.setSuffix("WAVE", 4);
    badType.setFileContextCRCType(static_cast<PVNTYPE>(1));
    EXPECT_TRUE(badType.encode("a", 1).empty());
    EXPECT_EQ(badType.getCrc(), 0u);
}

TEST(OutputStream, PopsWithinItsBytesOnly)
{
    const char bytes[] = {10, 20, 30};
    OutputStream stream(bytes, 3);
    EXPECT_FALSE(stream.invalid());
    char buf[4] = {0, 0, 0, 0};
    ASSERT_TRUE(stream.popRawData(buf, 2));
    EXPECT_EQ(buf[0], 10);
    EXPECT_EQ(buf[1], 20);
    EXPECT_EQ(stream.pos, 2);
    // One byte is left, so asking for two fails as a whole and the position stays at 2; the later
    // one-byte read still gets 30.
    EXPECT_FALSE(stream.popRawData(buf, 2));
    EXPECT_EQ(stream.pos, 2);
    EXPECT_FALSE(stream.popRawData(buf, -1));
    ASSERT_TRUE(stream.popRawData(buf, 1));
    EXPECT_EQ(buf[0], 30);
    // A zero-length read succeeds even with the cursor at the end.
    EXPECT_TRUE(stream.popRawData(buf, 0));

    OutputStream notFound(nullptr, 0);
    EXPECT_TRUE(notFound.invalid());
    EXPECT_FALSE(notFound.popRawData(buf, 1));
    EXPECT_TRUE(OutputStream(bytes, -5).size == 0);
}

} // namespace
