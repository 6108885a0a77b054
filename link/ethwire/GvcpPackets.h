#pragma once

// Builders and parsers of the GVCP messages the link libraries exchange with
// the boards. Builders write into the caller's buffer and return the size
// (0 when it does not fit); parsers check the length before every read.

#include "ethwire/GvcpVocabulary.h"
#include "ethwire/PrinterRecords.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ethwire {

enum class GvcpError : std::uint8_t {
    None,
    Truncated,         // shorter than the fields that are read
    NotGvcp,           // a command without the GVCP key
    LengthBeyondData,  // a command declares more payload than arrived
    WrongCommand,      // a command of another kind than asked for
    WrongAckCode,
    WrongAckId,
    BadStatus,
    WrongMaker,
    WrongSender,
};
const char* toString(GvcpError e);

// A request id from a random value: 1..32767.
std::uint16_t gvcpRequestId(std::uint32_t randomValue);
// The id after `id` in a run of requests that count on from a random start
// (the printer search numbers its forcing requests and second pass so): 16
// bits wrapping past 65535, with 0 skipped since GVCP has no request id 0.
std::uint16_t nextGvcpRequestId(std::uint16_t id);

// ---- Host → board -----------------------------------------------------------

std::size_t buildDiscoveryCmd(std::uint8_t* buf, std::size_t capacity, std::uint16_t requestId);

constexpr std::uint8_t kForceIpDefaultMaskBytes[4] = {255, 255, 255, 0};
std::uint32_t forceIpDefaultMask(); // 255.255.255.0 in network byte order

// Addresses in network byte order; the MAC in the link's u64 form.
std::size_t buildForceIpCmd(std::uint8_t* buf, std::size_t capacity, std::uint16_t requestId,
                            std::uint64_t boardMac, std::uint32_t newIp, std::uint32_t subnetMask,
                            std::uint32_t gateway = 0);

// ---- Board → host -----------------------------------------------------------

struct GvcpDiscoveryAnswer {
    std::uint64_t boardMac = 0;
    std::uint32_t boardIp = 0; // network byte order
};

// Accepts an answer to discovery request `requestId` whose manufacturer-name
// field, read as zero-terminated text, equals `makerName` (the caller passes
// gvcpMakerName() unless it has its own). The status and length fields of the
// answer are not examined.
GvcpError parseDiscoveryAck(const std::uint8_t* data, std::size_t length, std::uint16_t requestId,
                            std::string_view makerName, GvcpDiscoveryAnswer& out);

// Accepts the confirmation of forcing request `requestId`, sent from the new
// address (both in network byte order).
GvcpError parseForceIpAck(const std::uint8_t* data, std::size_t length, std::uint16_t requestId,
                          std::uint32_t senderIp, std::uint32_t newIp);

// The record a discovery answer gives: board and adapter addresses, the
// adapter's address again in probe bytes B, every other field zero.
EkPrinterRecord discoveryRecord(const GvcpDiscoveryAnswer& answer, std::uint32_t localIp,
                                std::uint64_t localMac);

// ---- The board's side (board simulator, tests) -------------------------------

struct GvcpCommandView {
    std::uint8_t flags = 0;
    GvcpCommand command = GvcpCommand::DiscoveryCmd;
    std::uint16_t payloadLength = 0;
    std::uint16_t requestId = 0;
    // Address forcing only.
    std::uint64_t boardMac = 0;
    std::uint32_t newIp = 0;
    std::uint32_t subnetMask = 0;
    std::uint32_t gateway = 0;
};

// Parses a command as a board receives it: key, declared length within what
// arrived, and the fields of the two commands used here.
GvcpError parseGvcpCommand(const std::uint8_t* data, std::size_t length, GvcpCommandView& out);

struct GvcpDeviceInfo {
    std::uint64_t mac = 0;
    std::uint32_t ip = 0;
    std::uint32_t subnetMask = 0;
    std::uint32_t gateway = 0;
    std::string maker;
};

// A full 256-byte discovery answer; the maker name is cut to 31 bytes.
std::size_t buildDiscoveryAck(std::uint8_t* buf, std::size_t capacity, std::uint16_t ackId,
                              const GvcpDeviceInfo& device, std::uint16_t status = kGvcpStatusSuccess);

std::size_t buildForceIpAck(std::uint8_t* buf, std::size_t capacity, std::uint16_t ackId,
                            std::uint16_t status = kGvcpStatusSuccess);

// One line for trace logs.
std::string dumpGvcp(const std::uint8_t* data, std::size_t length);

} // namespace ethwire
