// The full print-start frame: the job record's values, the print engine's
// speed and Y resolution, and optionally the key-10 item.

#include "EkCmdItems.h"

#include "EkCmdItemsDetail.h"
#include "EkPrint/EkPrintPro.h"

#include <QtGlobal>

#include <cstring>

// Builds one print-start frame in the caller's buffer. The text and the byte block are first
// copied into zeroed fields of fixed size; then the writer appends the header, item 1 with job
// values, item 2 with v23, item 3 with what the print engine reports and, when extraItem is set,
// item 10, which repeats v23. The appends are chained with &&, so their order here is their order
// in the frame, and the first one that fails skips the rest of its chain.
bool CMD_PrintStart_FillSend(E_CMDStateCode* state, std::uint8_t* frame, std::uint32_t bufSize,
                             std::uint16_t sn, std::uint16_t headId, const std::uint8_t* devAddr,
                             std::uint32_t v1, std::uint8_t v2, std::uint32_t v3, std::uint16_t v4,
                             std::uint16_t v5, std::uint16_t v6, std::uint32_t v7, std::uint32_t v8,
                             std::uint32_t v9, std::uint32_t v10, const char* text, std::uint32_t v12,
                             std::uint32_t v13, std::uint32_t v14, std::uint16_t v15, std::uint16_t v16,
                             std::uint16_t v17, std::uint16_t v18, std::uint32_t v19, std::uint32_t v20,
                             std::uint32_t v21, const std::uint8_t* block22, std::uint32_t v23, bool extraItem,
                             std::uint32_t /*v25: not sent*/, std::uint32_t v26, std::uint32_t v27,
                             std::uint32_t v28, std::uint32_t v29, std::uint32_t v30, std::uint8_t v31,
                             std::uint32_t* frameLen, std::uint8_t v32, std::uint8_t v33, std::uint8_t v34)
{
    // The text field holds at most 127 bytes and always its terminating zero.
    std::uint8_t textField[CMD_PRINTSTART_TEXT_SIZE] = {};
    if (text)
        std::strncpy(reinterpret_cast<char*>(textField), text, CMD_PRINTSTART_TEXT_SIZE - 1);
    // Nine bytes longer than what block22 supplies: the tail stays zero and is sent too, because
    // sizeof block is what gets written. Without it v32, v33 and v34 would sit nine bytes earlier
    // in item 1.
    std::uint8_t block[CMD_PRINTSTART_BLOCK_SIZE + 9] = {};
    // A null block22 sends zeros; otherwise it must have CMD_PRINTSTART_BLOCK_SIZE readable bytes.
    if (block22)
        std::memcpy(block, block22, CMD_PRINTSTART_BLOCK_SIZE);

    CmdFrameWriter w(frame, bufSize);
    // The item count stays 3 when the key-10 item follows: the boards find
    // it by walking the frame's length.
    const bool items123 =
        w.header(CMD_PRINT_START, 3, sn, headId, devAddr) && w.beginItem(1) && w.put32(v1) && w.put8(v2)
        && w.put32(v3) && w.put16(v4) && w.put16(v5) && w.put16(v6) && w.put32(v7) && w.put32(v8) && w.put32(v9)
        && w.put32(v10) && w.putBytes(textField, sizeof textField) && w.put32(v12) && w.put32(v13)
        && w.put32(v14) && w.put16(v15) && w.put16(v16) && w.put16(v17) && w.put16(v18) && w.put32(v19)
        && w.put32(v20) && w.put32(v21) && w.putBytes(block, sizeof block) && w.put8(v32) && w.put8(v33)
        && w.put8(v34) && w.endItem() && w.beginItem(2) && w.put32(v23) && w.endItem() && w.beginItem(3);
    // Item 3 is already begun here and still lacks its values. The engine is not asked when an
    // earlier append failed.
    if (items123) {
        const std::uint16_t reserved = EkPrintPro::GetPrintStartReserved();
        const auto speed = static_cast<std::uint16_t>(EkPrintPro::GetPrintSpeed());
        const std::uint16_t yDpi = EkPrintPro::GetPrnYDPI();
        qDebug("GetPrnYDPI:%d", yDpi);
        w.put16(reserved) && w.put16(speed) && w.put16(yDpi) && w.endItem();
        if (extraItem)
            (void)(w.beginItem(10) && w.put32(v23) && w.put32(v26) && w.put32(v27) && w.put32(v28) && w.put32(v29)
                   && w.put32(v30) && w.put8(v31) && w.endItem());
    }
    return w.finish(state, frameLen);
}
