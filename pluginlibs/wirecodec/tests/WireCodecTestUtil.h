#pragma once

// A board behind panelhost's command proxy, inside the test process: the
// proxy's send and receive functions are registered to keep every frame
// sent and to answer it from a script (a payload echoed under the request's
// tag, command and key, or raw bytes) or from the simulator's board model.
// Frames are written byte by byte here, apart from wirecodec's own code.

#include "panelhost/CommandProxy.h"
#include "wirecodec/CmdCore.h"

#include "boardsim/PrinterBoardModel.h"

#include "stampcore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <optional>
#include <vector>

namespace wctest {

using Bytes = std::vector<std::uint8_t>;

inline Bytes le(std::uint64_t v, int width)
{
    Bytes b;
    for (int i = 0; i < width; ++i)
        b.push_back(std::uint8_t(v >> (8 * i)));
    return b;
}

inline Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline Bytes fill(std::size_t n, std::uint8_t seed)
{
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = std::uint8_t(seed + i * 3);
    return b;
}

// Waveform bytes in the container a board takes for a download.
inline Bytes waveContainer(const Bytes& wave)
{
    FileEncoder encoder;
    encoder.setSuffix("WAVE", 4);
    encoder.setFileContextCRCType(PVN_CRC32);
    const std::vector<char> c = encoder.encode(wave.data(), wave.size());
    return Bytes(c.begin(), c.end());
}

inline std::uint64_t rd(const Bytes& b, std::size_t at, int width)
{
    std::uint64_t v = 0;
    for (int i = width - 1; i >= 0; --i)
        v = (v << 8) | b.at(at + std::size_t(i));
    return v;
}

// The header values the tests set, as a panel plug-in sets its own.
constexpr std::uint8_t kHeaderId[2] = {0x21, 0x43};
constexpr std::uint8_t kDevice[6] = {1, 2, 3, 4, 5, 6};

// The request frame wirecodec must build for (command, key, payload).
inline Bytes request(std::uint16_t cmd, std::uint16_t key, const Bytes& payload)
{
    return cat({le(0xFFAB, 2), le(cmd, 2), {20, 1}, le(24 + payload.size(), 2), le(0, 2),
                Bytes(kHeaderId, kHeaderId + 2), Bytes(kDevice, kDevice + 6), {0, 0}, le(key, 2),
                le(4 + payload.size(), 2), payload});
}

// A board's reply to `req`: its header echoed, one item with status 10b.
inline Bytes replyTo(const Bytes& req, const Bytes& payload)
{
    Bytes r(req.begin(), req.begin() + 20);
    r[5] = 1;
    const Bytes len = le(24 + payload.size(), 2);
    r[6] = len[0];
    r[7] = len[1];
    return cat({r, Bytes(req.begin() + 20, req.begin() + 22), le((4 + payload.size()) | 0x8000, 2), payload});
}

inline void setTestHeaderValues()
{
    wirecodec::setTag(0xFFAB);
    char id[2] = {char(kHeaderId[0]), char(kHeaderId[1])};
    char dev[6];
    std::memcpy(dev, kDevice, 6);
    wirecodec::setHeaderID(id);
    wirecodec::setHeaderDeviceID(dev);
}

struct Scripted {
    Bytes payload;             // echoed under the request's tag, command and key
    std::optional<Bytes> raw;  // sent as it is instead
};

class FakeBoard {
public:
    FakeBoard()
    {
        setSendCmdNoResend([this](unsigned int* err, unsigned int board, char* data, int len) {
            sent.emplace_back(reinterpret_cast<std::uint8_t*>(data), reinterpret_cast<std::uint8_t*>(data) + len);
            boards.push_back(board);
            if (failSend) {
                *err = 77;
                return false;
            }
            return true;
        });
        setRecvCmdNoResend([this](unsigned int* err, unsigned int, char* buf, int* recvLen, int bufSize) {
            Bytes reply;
            if (model != nullptr) {
                reply = model->handleFrame(sent.back());
            } else if (!script.empty()) {
                const Scripted s = script.front();
                script.pop_front();
                reply = s.raw ? *s.raw : replyTo(sent.back(), s.payload);
            }
            if (reply.empty()) {
                *err = 88;
                *recvLen = 0;
                return false;
            }
            const int n = std::min<int>(int(reply.size()), bufSize);
            std::memcpy(buf, reply.data(), std::size_t(n));
            *recvLen = n;
            return true;
        });
    }
    ~FakeBoard()
    {
        setSendCmdNoResend({});
        setRecvCmdNoResend({});
    }

    void answer(const Bytes& payload) { script.push_back(Scripted{payload, std::nullopt}); }
    void answerRaw(const Bytes& raw) { script.push_back(Scripted{{}, raw}); }

    std::vector<Bytes> sent;
    std::vector<unsigned> boards;
    std::deque<Scripted> script;
    testkit::PrinterBoardModel* model = nullptr;
    bool failSend = false;
};

} // namespace wctest
