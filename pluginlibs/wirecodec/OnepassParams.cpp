/*
 * Sends small fixed requests to board 0 and unpacks the replies, for two command sets that share
 * command 34 but differ in their payloads. In OnepassParams a reply starts with a result word, and
 * a call succeeds only when that is 0 and the expected values fit; nothing is kept between calls.
 * PrintCounter checks a result word only when setting, takes its reads from the first byte on, and
 * remembers the parameters last read.
 */
#include "wirecodec/OnepassParams.h"

#include "wirecodec/CmdRequest.h"

#include <QtDebug>

namespace wirecodec {

namespace {

constexpr int kBoard = 0;

// True means only that a matching reply came; the callers judge its content.
bool send(std::uint16_t cmd, std::uint16_t key, const WriteBuffer& payload, detail::Reply& reply)
{
    if (detail::request(cmd, key, payload, kBoard, reply))
        return true;
    qDebug() << "proxyRequestNetStreamNoResend error";
    return false;
}

// Reads the result code, then each output in turn (each stored as soon as
// it is read); true when everything was read and the result is 0.
template <class... Out>
bool readResultThen(detail::Reply& reply, Out&... out)
{
    RawStream in = reply.stream();
    std::uint16_t result = 0;
    if (!in.pop(result))
        return false;
    // The fold stops at the first output that does not fit; with no outputs it is true, which lets
    // resultOnly use it for a bare result code. The result is judged last, so a reply of the words
    // 1 and 5 stores 5 and still returns false. pop takes its width from the output's type, so
    // changing a parameter's type changes the layout read.
    const bool all = (in.pop(out) && ...);
    return all && result == 0;
}

bool resultOnly(std::uint16_t cmd, std::uint16_t key, const WriteBuffer& payload)
{
    detail::Reply reply;
    return send(cmd, key, payload, reply) && readResultThen(reply);
}

} // namespace

bool OnepassParams::setEncodeeDpiMode(std::uint16_t a, std::uint16_t b, std::uint16_t c)
{
    WriteBuffer p;
    p.writeU16(a);
    p.writeU16(b);
    p.writeU16(c);
    return resultOnly(34, 1, p);
}

bool OnepassParams::readTriggerMode(std::uint16_t& mode)
{
    detail::Reply reply;
    return send(34, 2, WriteBuffer(), reply) && readResultThen(reply, mode);
}

bool OnepassParams::setDevicePhysics(std::uint16_t a, std::uint16_t b)
{
    WriteBuffer p;
    p.writeU16(a);
    p.writeU16(b);
    return resultOnly(34, 3, p);
}

bool OnepassParams::readEncodeeDpiMode(std::uint16_t& a, std::uint16_t& b, std::uint16_t& c)
{
    detail::Reply reply;
    return send(34, 4, WriteBuffer(), reply) && readResultThen(reply, a, b, c);
}

bool OnepassParams::readDevicePhysics(std::uint16_t& a, std::uint16_t& b)
{
    detail::Reply reply;
    return send(34, 5, WriteBuffer(), reply) && readResultThen(reply, a, b);
}

bool OnepassParams::startMotor(std::uint16_t value)
{
    WriteBuffer p;
    p.writeU16(value);
    return resultOnly(34, 6, p);
}

bool OnepassParams::stopMoter()
{
    return resultOnly(34, 7, WriteBuffer());
}

bool OnepassParams::setTriggerDistance(unsigned distance)
{
    WriteBuffer p;
    p.writeU32(distance);
    return resultOnly(34, 8, p);
}

bool OnepassParams::getTriggerDistance(unsigned& distance)
{
    detail::Reply reply;
    return send(34, 9, WriteBuffer(), reply) && readResultThen(reply, distance);
}

bool OnepassParams::readCurrentCount(unsigned& a, unsigned& b, std::uint16_t& c)
{
    detail::Reply reply;
    // The argument order is the wire order, b before a; a full reply has 2 + 4 + 4 + 2 = 12 bytes.
    return send(4, 2, WriteBuffer(), reply) && readResultThen(reply, b, a, c);
}

bool OnepassParams::readCurrentSpeedAndDisplace(std::uint16_t& speed, std::uint64_t& displacement)
{
    detail::Reply reply;
    if (!send(4, 3, WriteBuffer(), reply))
        return false;
    RawStream in = reply.stream();
    std::uint16_t result = 0;
    std::uint32_t high = 0;
    std::uint32_t low = 0;
    if (!in.pop(result) || !in.pop(speed))
        return false;
    if (!in.pop(high) || !in.pop(low))
        return false;
    // The high word comes first on the wire, so a single 8-byte little-endian pop would swap the
    // halves. Widening before the shift keeps the high bits: high 1 and low 2 give 4294967298.
    displacement = (std::uint64_t(high) << 32) | low;
    return result == 0;
}

bool OnepassParams::setOnePassNumber(std::uint16_t a, unsigned b, unsigned c, unsigned d)
{
    WriteBuffer p;
    p.writeU16(a);
    p.writeU32(b);
    p.writeU32(c);
    p.writeU32(d);
    return resultOnly(11, 21, p);
}

// ---- PrintCounter -----------------------------------------------------------

bool PrintCounter::setParams(PrintMode mode, unsigned count, unsigned distance)
{
    WriteBuffer p;
    p.writeU16(std::uint16_t(mode));
    // Distance goes out before count, the reverse of the parameter order. The values held in the
    // object are not updated here.
    p.writeU32(distance);
    p.writeU32(count);
    detail::Reply reply;
    if (!send(34, 1, p, reply))
        return false;
    // The board answers with a result code; a refused setting is no success.
    RawStream in = reply.stream();
    std::uint16_t result = 0;
    return in.pop(result) && result == 0;
}

bool PrintCounter::readParams(PrintMode& mode, unsigned& distance, unsigned& count)
{
    detail::Reply reply;
    if (!send(34, 2, WriteBuffer(), reply))
        return false;
    RawStream in = reply.stream();
    std::uint16_t m = 0;
    // Locals, so that a reply shorter than 2 + 4 + 4 = 10 bytes changes neither the arguments nor
    // the object.
    std::uint32_t d = 0;
    std::uint32_t c = 0;
    if (!in.pop(m) || !in.pop(d) || !in.pop(c))
        return false;
    mode = PrintMode(m);
    distance = d;
    count = c;
    m_mode = mode;
    m_count = int(c);
    m_distance = int(d);
    return true;
}

bool PrintCounter::readCurrentCount(unsigned& a, unsigned& b)
{
    detail::Reply reply;
    if (!send(34, 3, WriteBuffer(), reply))
        return false;
    RawStream in = reply.stream();
    // A reply with room for only one number sets b and still returns false.
    return in.pop(b) && in.pop(a);
}

} // namespace wirecodec
