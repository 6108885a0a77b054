// The RIP sender as other tests and people use it: the program itself, run
// with its command line. The PRN files it makes are read back with the
// console's own file reader; what it sends is read by a TCP peer of the test.
// Connecting from inside a network namespace needs root: that case is in
// RipSendNetnsTest.cpp.

#include "EkPrintPro.h"

#include "RipSendTestKit.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace ripsendtest;

// What it makes, the console's reader takes: the head tells the geometry
// asked for, the file holds the whole raster, every plane has ink, no pixel
// has ink in two planes, and the bits past the width stay clear.
TEST_F(RipSendTest, AMadePrnFileIsReadByTheConsolesFileReader)
{
    struct Case {
        const char* name;
        std::uint32_t width, height;
        std::uint16_t colors;
        unsigned bits;
        std::uint32_t xdpi, ydpi;
        std::uint32_t bytesPerLine;
    };
    const Case cases[] = {
        {"two bits, four colours", 200, 70, 4, 2, 720, 600, 50},
        {"one bit, odd width", 201, 100, 6, 1, 360, 300, 26},
        {"two bits, width not a multiple of four", 33, 33, 1, 2, 1440, 900, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = makePrn(std::string(c.name) + ".prn",
                                      {"--width", std::to_string(c.width), "--height", std::to_string(c.height),
                                       "--colors", std::to_string(c.colors), "--bits", std::to_string(c.bits),
                                       "--xdpi", std::to_string(c.xdpi), "--ydpi", std::to_string(c.ydpi)});
        EkMTPrintJobProperty job{};
        int jsonSize = -1;
        char json[kPrnJsonBufferSize] = {};
        FILE* file = EkPrintPro::InitFromFile(path.c_str(), &job, jsonSize, json);
        ASSERT_NE(file, nullptr) << "the console's reader refused the file";
        std::fclose(file);
        EXPECT_EQ(job.Signature, kPrnSignaturePlain);
        EXPECT_EQ(job.Width, c.width);
        EXPECT_EQ(job.Height, c.height);
        EXPECT_EQ(job.Colors, c.colors);
        EXPECT_EQ(job.Bits, c.bits - 1);
        EXPECT_EQ(job.XDPI, c.xdpi);
        EXPECT_EQ(job.YDPI, c.ydpi);
        EXPECT_EQ(job.BytesPerLine, c.bytesPerLine);

        const std::string bytes = readAll(path);
        ASSERT_EQ(bytes.size(), std::size_t(kPrnHeadSize) + std::size_t(c.height) * c.colors * c.bytesPerLine);
        std::vector<bool> inked(c.colors, false);
        std::size_t stray = 0, overlaps = 0;
        const unsigned perByte = 8 / c.bits;
        for (std::uint32_t y = 0; y < c.height; ++y) {
            for (std::uint32_t x = 0; x < c.bytesPerLine * perByte; ++x) {
                unsigned planes = 0;
                for (std::uint16_t p = 0; p < c.colors; ++p) {
                    const unsigned char byte =
                        bytes[kPrnHeadSize + (std::size_t(y) * c.colors + p) * c.bytesPerLine + x / perByte];
                    const unsigned value = (byte >> (8 - c.bits * (x % perByte + 1))) & ((1u << c.bits) - 1);
                    if (value == 0)
                        continue;
                    if (x >= c.width)
                        ++stray;
                    inked[p] = true;
                    ++planes;
                }
                overlaps += planes > 1;
            }
        }
        EXPECT_EQ(stray, 0u) << "ink past the width";
        EXPECT_EQ(overlaps, 0u) << "pixels inked in two planes";
        for (std::uint16_t p = 0; p < c.colors; ++p)
            EXPECT_TRUE(inked[p]) << "plane " << p << " has no ink";
    }
}

// The file goes over one connection exactly as it is, and the sender closes
// its side at the end, which is how the receiver knows the stream is over.
TEST_F(RipSendTest, SendsTheFileWholeAndEndsItsSide)
{
    const fs::path prn = makePrn("send.prn", {"--width", "1000", "--height", "300"});
    Listener listener;
    ASSERT_NE(listener.port, 0);
    auto status = std::async(std::launch::async, [&] {
        return ripsend({"--port", std::to_string(listener.port), "--wait", "20", prn.string()});
    });
    const int peer = listener.accept();
    ASSERT_GE(peer, 0) << "ripsend did not connect";
    const std::string got = receiveUntilEnd(peer);
    ::close(peer); // the receiver is done: ripsend's wait ends
    ASSERT_EQ(status.wait_for(kDeadline), std::future_status::ready);
    EXPECT_EQ(status.get(), 0);
    EXPECT_TRUE(got == readAll(prn)) << "received " << got.size() << " bytes";
}

TEST_F(RipSendTest, FailsWhenNothingListensOrTheReceiverHangsUpEarly)
{
    const fs::path prn = makePrn("big.prn", {"--width", "8000", "--height", "2000"});
    {
        SCOPED_TRACE("nothing listens");
        const Listener bound(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0), false);
        ASSERT_NE(bound.port, 0);
        EXPECT_EQ(ripsend({"--port", std::to_string(bound.port), "--connect-timeout", "0", prn.string()}), 1);
    }
    {
        SCOPED_TRACE("the receiver closes at once");
        Listener listener;
        ASSERT_NE(listener.port, 0);
        auto status = std::async(std::launch::async, [&] {
            return ripsend({"--port", std::to_string(listener.port), prn.string()});
        });
        const int peer = listener.accept();
        ASSERT_GE(peer, 0);
        ::close(peer); // unread data: the connection is reset
        ASSERT_EQ(status.wait_for(kDeadline), std::future_status::ready);
        EXPECT_EQ(status.get(), 1);
    }
}

TEST_F(RipSendTest, RefusesCommandLinesItCannotCarryOut)
{
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--make-prn", m_dir / "x.prn", "--width", "10"},
        {"--make-prn", m_dir / "x.prn", "--width", "10", "--height", "10", "--bits", "3"},
        {"--make-prn", m_dir / "x.prn", "--width", "0", "--height", "10"},
        {"--port", "70000", "file.prn"},
        {"--host", "not-an-address", "file.prn"},
        {"a.prn", "b.prn"},
    };
    for (const auto& args : cases) {
        std::string line;
        for (const auto& a : args)
            line += a + " ";
        SCOPED_TRACE(line);
        EXPECT_EQ(ripsend(args), 2);
    }
    EXPECT_FALSE(fs::exists(m_dir / "x.prn"));
    EXPECT_EQ(ripsend({m_dir / "missing.prn"}), 1);
}

namespace {

EkPrintJobBaseProperty readLayout(int jsonSize, const char* json)
{
    EXPECT_TRUE(EkPrintPro::UpdateBaseJobPro(jsonSize, json));
    EkPrintJobBaseProperty layout;
    EkPrintPro::GetJobBaseProperty(layout);
    return layout;
}

} // namespace

// Offsets and copies asked when making a file land in its head's JSON text,
// which the console's reader hands out and its job property takes in.
TEST_F(RipSendTest, AMadeFileCarriesItsOffsetsAndCopiesInTheJsonHead)
{
    const fs::path path = makePrn("layout.prn", {"--width", "200", "--height", "70", "--x-offset", "12.5",
                                                 "--y-offset", "-3", "--copies", "3", "--one-job", "--gap", "10"});
    EkMTPrintJobProperty job{};
    int jsonSize = -1;
    char json[kPrnJsonBufferSize] = {};
    FILE* file = EkPrintPro::InitFromFile(path.c_str(), &job, jsonSize, json);
    ASSERT_NE(file, nullptr) << "the console's reader refused the file";
    const long rasterStart = std::ftell(file);
    std::fclose(file);
    EXPECT_EQ(job.Signature, kPrnSignatureJson);
    EXPECT_EQ(job.Width, 200u);
    EXPECT_EQ(job.BytesPerLine, 50u);
    ASSERT_GT(jsonSize, 0);
    // The raster follows the text: 70 rows of 4 lines of 50 bytes.
    EXPECT_EQ(rasterStart, kPrnJsonHeadSize + jsonSize);
    EXPECT_EQ(fs::file_size(path), std::uintmax_t(rasterStart) + 70u * 4u * 50u);

    const EkPrintJobBaseProperty layout = readLayout(jsonSize, json);
    EXPECT_EQ(layout.Repeat, 1);
    EXPECT_EQ(layout.HorizontalCount, 1);
    EXPECT_EQ(layout.VerticalCount, 3);
    EXPECT_DOUBLE_EQ(layout.VerticalSpacingMM, 10.0);
    EXPECT_DOUBLE_EQ(layout.XOffset, 12.5);
    EXPECT_DOUBLE_EQ(layout.YOffset, -3.0);
}

// Sending a plain file with a layout replaces its head by a JSON head with
// the same geometry; the raster goes out unchanged behind it.
TEST_F(RipSendTest, SendingWithALayoutGivesTheStreamAJsonHead)
{
    const fs::path prn = makePrn("plain.prn", {"--width", "1000", "--height", "30"});
    Listener listener;
    ASSERT_NE(listener.port, 0);
    auto status = std::async(std::launch::async, [&] {
        return ripsend({"--port", std::to_string(listener.port), "--wait", "20", "--x-offset", "4.5", "--copies",
                        "2", prn.string()});
    });
    const int peer = listener.accept();
    ASSERT_GE(peer, 0) << "ripsend did not connect";
    const std::string got = receiveUntilEnd(peer);
    ::close(peer);
    ASSERT_EQ(status.wait_for(kDeadline), std::future_status::ready);
    EXPECT_EQ(status.get(), 0);

    ASSERT_GE(got.size(), std::size_t(kPrnJsonHeadSize));
    EkPrintPro process;
    int jsonSize = -1;
    char json[kPrnJsonBufferSize] = {};
    ASSERT_TRUE(process.InitPattern(got.data(), jsonSize, json));
    ASSERT_GT(jsonSize, 0);
    const EkPrintJobBaseProperty layout = readLayout(jsonSize, json);
    EXPECT_EQ(layout.Repeat, 0);
    EXPECT_EQ(layout.VerticalCount, 2);
    EXPECT_DOUBLE_EQ(layout.XOffset, 4.5);
    EXPECT_DOUBLE_EQ(layout.YOffset, 0.0);

    const std::string file = readAll(prn);
    // The first 48 bytes keep the geometry apart from the signature.
    EXPECT_EQ(got.substr(4, kPrnHeadSize - 4), file.substr(4, kPrnHeadSize - 4));
    EXPECT_TRUE(got.substr(std::size_t(kPrnJsonHeadSize + jsonSize)) == file.substr(kPrnHeadSize))
        << "the raster behind the new head differs";
}

TEST_F(RipSendTest, ALayoutThatMakesNoSenseIsAUsageError)
{
    const fs::path prn = makePrn("usage.prn", {"--width", "10", "--height", "10"});
    const std::vector<std::vector<std::string>> bad = {
        {"--gap", "5", prn.string()},          // a gap belongs to the copies of one job
        {"--copies", "0", prn.string()},       // no copies
        {"--x-offset", "1,5", prn.string()},   // not a number
        {"--y-offset", "20000", prn.string()}, // past the console's offset limit
    };
    for (const auto& args : bad) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        EXPECT_EQ(ripsend(args), 2);
    }
}
