/*
 * Turns the link's enum values into short names. Each function switches over one enum and returns
 * a string literal, so the result is never null, stays valid for the whole run and must not be
 * freed. They share no state and may be called from several threads at once.
 */
#include "ethwire/LinkVocabulary.h"

namespace ethwire {

const char* toString(HostPacketType t)
{
    // Without a default case, a compiler that checks enum switches can point out an enumerator
    // that has no name here.
    switch (t) {
    case HostPacketType::Handshake: return "Handshake";
    case HostPacketType::Command: return "Command";
    case HostPacketType::SwathCommand: return "SwathCommand";
    case HostPacketType::Data: return "Data";
    case HostPacketType::ResendAck: return "ResendAck";
    case HostPacketType::Notice41Ack: return "Notice41Ack";
    case HostPacketType::Notice44Ack: return "Notice44Ack";
    }
    // Reached by a number cast to the type that matches no enumerator.
    return "HostPacketType?";
}

const char* toString(HandshakeRequest r)
{
    switch (r) {
    case HandshakeRequest::Open: return "Open";
    case HandshakeRequest::Close: return "Close";
    }
    return "HandshakeRequest?";
}

const char* toString(BoardPacketKind k)
{
    switch (k) {
    case BoardPacketKind::OpenAnswer: return "OpenAnswer";
    case BoardPacketKind::CloseAnswer: return "CloseAnswer";
    case BoardPacketKind::SwathAck: return "SwathAck";
    case BoardPacketKind::MessageFragment: return "MessageFragment";
    case BoardPacketKind::ResendRequest: return "ResendRequest";
    case BoardPacketKind::Notice41: return "Notice41";
    case BoardPacketKind::Notice44: return "Notice44";
    }
    return "BoardPacketKind?";
}

const char* toString(SwathAckStatus s)
{
    // Covers 0 to 3, all that kSwathStatusMask lets through.
    switch (s) {
    case SwathAckStatus::Accepted: return "Accepted";
    case SwathAckStatus::Busy: return "Busy";
    case SwathAckStatus::Refused: return "Refused";
    case SwathAckStatus::Rejected: return "Rejected";
    }
    return "SwathAckStatus?";
}

const char* toString(LinkFlavour f)
{
    switch (f) {
    case LinkFlavour::RawSocket: return "RawSocket";
    case LinkFlavour::Capture: return "Capture";
    }
    return "LinkFlavour?";
}

} // namespace ethwire
