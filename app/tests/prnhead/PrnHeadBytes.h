#pragma once
// Builds PRN heads of every kind byte by byte, at the offsets the readers
// take them from, so a test states what a head holds rather than how.
#include "EkPrintJobProperty.h"
#include "EkPrintPro.h"

#include <QVariant>

#include "EkParamAccess.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace prnhead {

inline void PutLe32(std::string& bytes, std::size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

inline void PutLe16(std::string& bytes, std::size_t at, uint16_t value)
{
    bytes[at] = static_cast<char>(value & 0xff);
    bytes[at + 1] = static_cast<char>(value >> 8);
}

// The plain 48 bytes of a header.
inline std::string PlainHead(const EkMTPrintJobProperty& job)
{
    std::string bytes(kPrnHeadSize, '\0');
    PutLe32(bytes, 0, job.Signature);
    PutLe32(bytes, 4, job.XDPI);
    PutLe32(bytes, 8, job.YDPI);
    PutLe32(bytes, 12, job.BytesPerLine);
    PutLe32(bytes, 16, job.Height);
    PutLe32(bytes, 20, job.Width);
    PutLe32(bytes, 24, job.PaperWidth);
    PutLe16(bytes, 28, job.Colors);
    PutLe16(bytes, 30, job.Bits);
    PutLe32(bytes, 32, job.Pass);
    PutLe32(bytes, 36, job.VsdMode);
    PutLe32(bytes, 40, job.Reserved[0]);
    PutLe32(bytes, 44, job.Reserved[1]);
    return bytes;
}

// What a converter head states, in its own terms.
struct RipHead {
    const char* signature; // "BYHX" or "QWPZ"
    uint32_t width, height;
    uint16_t colors, bitsPerPixel;
    uint32_t xdpi, ydpi, paperWidth, bytesPerLine, passes;
    uint8_t vsd;
    uint32_t word56, word60; // "BYHX" only
    uint8_t byte77, byte78;  // "QWPZ" only
};

inline std::string ConverterHead(const RipHead& h)
{
    const bool qwpz = std::strcmp(h.signature, "QWPZ") == 0;
    // Filler in the places no reader takes, so a reader that took one shows.
    std::string bytes(qwpz ? kPrnQwpzHeadSize : kPrnByhxHeadSize, '\x5a');
    bytes.replace(0, 4, h.signature, 4);
    PutLe32(bytes, 8, h.width);
    PutLe32(bytes, 12, h.height);
    PutLe16(bytes, 16, h.colors);
    PutLe16(bytes, 20, h.bitsPerPixel);
    PutLe32(bytes, 24, h.xdpi);
    PutLe32(bytes, 28, h.ydpi);
    PutLe32(bytes, 32, h.paperWidth);
    PutLe32(bytes, 36, h.bytesPerLine);
    PutLe32(bytes, 44, h.passes);
    bytes[53] = static_cast<char>(h.vsd);
    if (qwpz) {
        bytes[77] = static_cast<char>(h.byte77);
        bytes[78] = static_cast<char>(h.byte78);
    } else {
        PutLe32(bytes, 56, h.word56);
        PutLe32(bytes, 60, h.word60);
    }
    return bytes;
}

// The JSON kind: the plain 48 bytes, a length word and the text. `declared`
// lets a test state a length the text does not have.
inline std::string JsonHead(EkMTPrintJobProperty job, const std::string& text, int64_t declared = -1)
{
    job.Signature = kPrnSignatureJson;
    std::string bytes = PlainHead(job);
    bytes.resize(kPrnJsonHeadSize);
    PutLe32(bytes, kPrnHeadSize, static_cast<uint32_t>(declared < 0 ? text.size() : declared));
    return bytes + text;
}

inline EkMTPrintJobProperty Job(uint32_t signature, uint32_t xdpi, uint32_t ydpi, uint32_t bytesPerLine,
                                uint32_t height, uint32_t width, uint16_t colors)
{
    EkMTPrintJobProperty job;
    std::memset(&job, 0, sizeof job);
    job.Signature = signature;
    job.XDPI = xdpi;
    job.YDPI = ydpi;
    job.BytesPerLine = bytesPerLine;
    job.Height = height;
    job.Width = width;
    job.Colors = colors;
    job.Bits = 1;
    job.PaperWidth = 7;
    job.Pass = 4;
    job.VsdMode = 3;
    job.Reserved[0] = 0x11223344;
    job.Reserved[1] = 0x55667788;
    return job;
}

// Sets "tmp.board.id" for a scope, back to 0 after it.
class BoardId {
public:
    explicit BoardId(int id) { SetTempParamValue("tmp.board.id", QVariant(id)); }
    ~BoardId() { SetTempParamValue("tmp.board.id", QVariant(0)); }
    BoardId(const BoardId&) = delete;
    BoardId& operator=(const BoardId&) = delete;
};

} // namespace prnhead
