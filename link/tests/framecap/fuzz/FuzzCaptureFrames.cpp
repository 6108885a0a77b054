// The capture link sees every frame on the adapter: link frames of boards,
// search answers, and (in the board simulator) the host's frames and search
// requests. Any frame must parse without a read past its end; a frame that
// parses must rebuild, through the builder of the same frame, to what it
// said.
//
// Input: one Ethernet frame.
#include "framecap/CaptureFrames.h"
#include "platform/ByteOrder.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace framecap;

namespace {

// Aborting makes a broken rule a crash the fuzzer records with its input, and unlike assert() it
// stays active when NDEBUG is defined.
void check(bool condition)
{
    if (!condition)
        std::abort();
}

// Compares the headers byte for byte, so a field added to the struct is covered without a change
// here.
bool sameHeader(const ethwire::LinkwellTransportHeader& a, const ethwire::LinkwellTransportHeader& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Parses the input as a frame from a board, rebuilds it from the parsed values and parses the
// result again. The rebuilt frame is then read by the host-frame parser as well, which ties both
// parsers to the same layout.
void boardFrame(const std::uint8_t* frame, std::size_t length)
{
    // Addressed to whoever the frame names, so that the checks behind the
    // destination are reached.
    const std::uint64_t hostMac = length >= kMacSize ? plat::loadMac(frame) : 0;
    BoardFrame parsed;
    const FrameError error = parseBoardFrame(frame, length, hostMac, parsed);
    // The text is not used; the call runs the conversion for whatever error the input produced.
    toString(error);
    if (error != FrameError::None)
        return;
    // The payload must lie inside the input. The subtraction relies on a parsed frame being at
    // least kPayloadAt bytes long, as an unsigned difference would otherwise wrap to a huge limit.
    check(parsed.payload == frame + kPayloadAt && parsed.payloadLength <= length - kPayloadAt);

    // The frame travels from board to host, so its source fields fill the board's addresses and
    // its destination fields the host's.
    LinkFrameAddresses a;
    a.hostMac = hostMac;
    a.boardMac = parsed.sourceMac;
    a.hostIp = plat::loadNetIpv4(frame + kIpv4DestinationAt);
    a.boardIp = plat::loadNetIpv4(frame + kIpv4SourceAt);
    // Only the transport header and the parsed payload are copied. Bytes that follow the payload
    // in the input are dropped, so the rebuilt frame can be shorter than the original.
    const std::size_t transport = ethwire::kTransportHeaderSize + parsed.payloadLength;
    std::vector<std::uint8_t> rebuilt(kTransportAt + transport);
    check(buildBoardFrame(rebuilt.data(), rebuilt.size(), a, frame + kTransportAt, transport, frame[kIpv4FlagsAt])
          == rebuilt.size());
    BoardFrame again;
    check(parseBoardFrame(rebuilt.data(), rebuilt.size(), hostMac, again) == FrameError::None);
    // Payloads are compared by content because the two pointers refer to different buffers.
    check(sameHeader(again.header, parsed.header) && again.sourceMac == parsed.sourceMac
          && again.payloadLength == parsed.payloadLength
          && std::memcmp(again.payload, parsed.payload, parsed.payloadLength) == 0);

    // The board side reads the rebuilt frame as a host frame carrying the same datagram.
    HostFrame host;
    check(parseHostFrame(rebuilt.data(), rebuilt.size(), host));
    check(host.datagramLength == ethwire::kIpv4HeaderSize + transport);
    ethwire::LinkDatagram datagram;
    check(ethwire::parseLinkDatagram(host.datagram, host.datagramLength, a.boardIp, datagram)
          == ethwire::DatagramError::None);
    check(datagram.payloadLength == parsed.payloadLength);
}

// Parses the input as a frame from the host, then its datagram as a link datagram. Being a host
// frame does not make the content a link datagram, so an error from the second parser is a normal
// outcome and ends the checks.
void hostFrame(const std::uint8_t* frame, std::size_t length)
{
    HostFrame host;
    if (!parseHostFrame(frame, length, host))
        return;
    check(host.datagram == frame + kIpv4Offset && host.datagramLength <= length - kIpv4Offset);
    ethwire::LinkDatagram datagram;
    // The frame's own source address is passed as the expected one, so a mismatch of addresses
    // does not hide the checks that come after it.
    const ethwire::DatagramError error =
        ethwire::parseLinkDatagram(host.datagram, host.datagramLength, host.sourceIp, datagram);
    // The sum may be smaller than the datagram but never larger, which would mean a payload
    // reaching past its end.
    if (error == ethwire::DatagramError::None)
        check(datagram.payloadLength + ethwire::kDatagramOverhead <= host.datagramLength);
}

// Tries the input as a search answer and, independently of that result, as a search request.
// Whichever parses goes through its builder and parser again and must come back with the same
// values.
void searchFrames(const std::uint8_t* frame, std::size_t length)
{
    SearchAnswer answer;
    const SearchAnswerError answerError = parseSearchAnswer(frame, length, answer);
    toString(answerError);
    if (answerError == SearchAnswerError::None) {
        // The result is dropped: the call is there to run the conversion on any answer the parser
        // lets through.
        captureResultOf(answer, "capture0", 1000, 0x0000020000000001ull);
        // An answer is rebuilt in two layers: the parsed board information becomes a reply, and
        // the reply is wrapped in a frame addressed to the requester. That is why the answer's
        // localIp goes in as the request's hostIp and must return as localIp.
        std::uint8_t reply[ethwire::kBoardInfoReplySize];
        check(ethwire::buildBoardInfoReply(reply, sizeof reply, answer.info) == sizeof reply);
        SearchRequest request;
        request.sourceMac = 0x0000020000000001ull;
        request.hostIp = answer.localIp;
        std::uint8_t rebuilt[kSearchAnswerSize];
        check(buildSearchAnswer(rebuilt, sizeof rebuilt, answer.boardMac, answer.boardIp, request, reply,
                                sizeof reply)
              == kSearchAnswerSize);
        SearchAnswer again;
        check(parseSearchAnswer(rebuilt, sizeof rebuilt, again) == SearchAnswerError::None);
        check(again.boardMac == answer.boardMac && again.boardIp == answer.boardIp && again.localIp == answer.localIp
              && again.info.probeValue == answer.info.probeValue && again.info.groupKey == answer.info.groupKey
              && again.info.grouped == answer.info.grouped && again.info.groupKind == answer.info.groupKind
              && std::memcmp(again.info.bytesA, answer.info.bytesA, 4) == 0
              && std::memcmp(again.info.bytesB, answer.info.bytesB, 4) == 0);
    }

    SearchRequest request;
    const SearchRequestError requestError = parseSearchRequest(frame, length, request);
    toString(requestError);
    // A request is fully described by its source MAC, host address and clock stamp for this
    // purpose: those three go into the builder and must come out of the second parse unchanged.
    if (requestError == SearchRequestError::None) {
        std::uint8_t rebuilt[kSearchRequestSize];
        check(buildSearchRequest(rebuilt, sizeof rebuilt, request.sourceMac, request.hostIp, request.clockStamp)
              == kSearchRequestSize);
        SearchRequest again;
        check(parseSearchRequest(rebuilt, sizeof rebuilt, again) == SearchRequestError::None);
        check(again.sourceMac == request.sourceMac && again.hostIp == request.hostIp
              && again.clockStamp == request.clockStamp);
    }
}

} // namespace

// The three checks get the same bytes and each returns early on input that is not its kind, so one
// corpus serves them all.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    boardFrame(data, size);
    hostFrame(data, size);
    searchFrames(data, size);
    return 0;
}
