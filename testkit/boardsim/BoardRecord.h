#pragma once

// What the simulated board took in and what it made of it, kept so that a
// test can check every byte a host sent. Snapshots are plain copies.
//
// Data bytes are kept only for the newest transfers (BoardConfig says how
// many and how much): a board that takes print after print would otherwise
// hold every swath it ever received. An older transfer keeps its length and
// a digest of its bytes.

#include "ethwire/GvcpPackets.h"
#include "ethwire/LinkPackets.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testkit {

// A digest of data bytes that outlives the bytes: equal bytes give equal
// digests, and a changed, missing or extra byte changes it almost surely.
std::uint64_t simDigest(const std::uint8_t* data, std::size_t size);

// A command (type 0xA1) or swath command (0xE1), put together from its
// fragments. The transport does not carry a message's true length, so
// `bytes` ends with the padding of the last fragment (at least 18 bytes, an
// even count) exactly as it arrived.
struct SimMessage {
    bool swath = false;
    bool capture = false;     // came in whole Ethernet frames (the packet-capture link)
    std::uint32_t hostIp = 0; // network byte order
    std::uint8_t port = 0;
    std::uint8_t connectionId = 0;
    std::uint8_t sequence = 0;
    std::uint16_t commandId = 0;
    std::uint8_t fragmentCount = 0;
    std::vector<std::uint8_t> bytes;
};

// One data transfer on datagrams (type 0xA2), placed by its word offsets.
// With a known expected length the bytes are cut to it at completion;
// otherwise they run to the end of the furthest fragment, padding included.
struct SimDataTransfer {
    bool capture = false;
    std::uint32_t hostIp = 0;
    std::uint8_t port = 0;
    std::uint8_t connectionId = 0;
    std::uint8_t sequence = 0;
    std::uint64_t expectedLength = 0; // 0: the device model did not say
    std::vector<std::uint8_t> bytes;  // empty once released
    // The bytes' count and simDigest, set when the transfer completes or its
    // bytes are released, whichever comes first.
    std::uint64_t length = 0;
    std::uint64_t digest = 0;
    bool released = false;            // the bytes were let go; length and digest stay
    std::uint32_t fragments = 0;      // data fragments taken, repeats included
    std::uint32_t resendRequests = 0; // resend requests the board sent
    std::uint32_t pastDataAsks = 0;   // of them past the data (SimFaults::askPastData*)
    bool complete = false;            // every expected byte is here
};

// Bytes that arrived on one connection of the TCP side channel.
struct SimTcpStream {
    std::uint8_t port = 0;      // the link port (the TCP port is 0xD900 | port)
    std::uint32_t hostIp = 0;
    std::vector<std::uint8_t> bytes;
    std::uint64_t length = 0;   // bytes.size(), also in a summary (BoardSim::summary)
    bool closed = false;        // the host closed its end
};

// An acknowledgement the host sent (0xA6, 0xB5 or 0xB6), header as it arrived.
struct SimHostAck {
    std::uint32_t hostIp = 0;
    ethwire::LinkwellTransportHeader header;
};

struct SimGvcpRequest {
    ethwire::GvcpCommandView command;
    std::uint32_t sourceIp = 0;
    std::uint16_t sourcePort = 0;
    bool answered = false;
};

struct SimConnection {
    std::uint32_t hostIp = 0;
    std::uint8_t port = 0;
    std::uint8_t connectionId = 0;
    bool capture = false;      // opened with packet-capture frames
    std::uint64_t hostMac = 0; // where its answers go (capture only)
};

// A printer search request of the packet-capture search (an ARP request with
// the search trailer), as it arrived.
struct SimSearchRequest {
    std::uint64_t sourceMac = 0;
    std::uint32_t hostIp = 0;     // sender and target address of the request
    std::uint16_t clockStamp = 0;
    std::uint32_t arrivalTick = 0; // the platform tick when it arrived
    bool answered = false;
};

struct SimCounters {
    std::uint64_t datagramsIn = 0;     // link datagrams addressed to the board
    std::uint64_t droppedIn = 0;       // taken away by the drop knobs
    std::uint64_t droppedOut = 0;
    std::uint64_t ignoredSilent = 0;   // arrived while the board was silent
    std::uint64_t datagramsOut = 0;    // link datagrams sent
    // Answers held back by a delay knob (SimFaults, BoardModel::replyDelayMs)
    // that have left since; a test waits on it for a late reply to be out.
    std::uint64_t delayedOut = 0;
    std::uint64_t sendFailures = 0;
    std::uint64_t opens = 0;           // open requests answered
    std::uint64_t closes = 0;          // close requests answered
    std::uint64_t unknownConnection = 0; // packets of no open connection (e.g. after a restart)
    std::uint64_t incompleteMessages = 0; // messages abandoned for a missing fragment
    std::uint64_t resendRequests = 0;
    std::uint64_t completions = 0;
    std::uint64_t gvcpAnswers = 0;
    std::uint64_t testRequests = 0;    // connection-test requests taken on the TCP test service
    std::uint64_t testAnswers = 0;
    std::uint64_t framesIn = 0;        // packet-capture link frames addressed to the board
    std::uint64_t framesOut = 0;       // frames the board built itself (capture link, search answers)
    std::uint64_t searchAnswers = 0;
};

struct SimRecord {
    std::vector<SimMessage> messages; // commands and swath commands in arrival order
    std::vector<SimDataTransfer> transfers;
    std::vector<SimTcpStream> tcpStreams;
    std::vector<SimHostAck> acks;
    std::vector<SimGvcpRequest> gvcp;
    std::vector<SimSearchRequest> searchRequests;
    std::vector<SimConnection> connections; // open now
    // Input the board refused as malformed: a fault of the host or the test.
    std::vector<std::string> violations;
    SimCounters counters;
    std::uint32_t ip = 0;   // the board's current address (network byte order)
    std::uint32_t mask = 0;
    std::uint64_t mac = 0;
    unsigned restarts = 0;
};

} // namespace testkit
