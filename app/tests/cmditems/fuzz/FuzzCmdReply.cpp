// Board replies arrive from the network: every parser must judge any bytes
// without reading past them, and the reassembly of fragmented records must
// keep every record inside its buffer, whatever the fragments claim.
#include "EkCmdItems.h"
#include "EkJobParams.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Gives the same bytes to each parser in turn and ignores the verdicts. A parser fails here by
// touching memory it must not, or by accepting a reply and reporting a length beyond its buffer.
// `r` is null exactly when `n` is 0.
void parseAll(const std::uint8_t* r, std::size_t n)
{
    E_CMDStateCode s = E_CMDState_NoError;
    std::uint16_t w[6];
    std::uint8_t b[8];
    std::uint32_t d[9];
    std::uint8_t blk1[17], blk2[17], m1[6], m2[6];
    static std::uint8_t data[CMD_FRAME_SIZE];
    std::uint32_t dataLen = 0;

    CMD_UvLamp_ReadConfig_AnalysisRecv(&s, r, n, &w[0], &w[1], &w[2], &w[3], &w[4]);
    CMD_UvLamp_WriteConfig_AnalysisRecv(&s, r, n);
    CMD_SaveParams_AnalysisRecv(&s, r, n);
    CMD_MachineInfo_AnalysisRecv(&s, r, n, m1, &w[0], &w[1], &d[0], m2, &w[2], &b[0], &b[1], &b[2], &d[1]);
    // The length is judged only after the parser returned true, hence the order of the conditions;
    // the abort is what the fuzzer records as a crash.
    if (CMD_DeviceInfo_AnalysisRecv(&s, r, n, data, &dataLen) && dataLen > CMD_FRAME_SIZE)
        std::abort();
    CMD_PrinterState_AnalysisRecv(&s, r, n, &w[0], &w[1], &d[0], &d[1], &d[2], &d[3]);
    CMD_FlatbedReady_AnalysisRecv(&s, r, n, &b[0], &b[1]);
    CMD_PrintStart_AnalysisRecv(&s, r, n, &w[0], &b[0], &b[1], &b[2], blk1, blk2);
    CMD_PrintStartShort_AnalysisRecv(&s, r, n);
    CMD_SwathCreate_AnalysisRecv(&s, r, n, &b[0], &d[0], &w[0], &b[1], &b[2], &b[3], blk1, blk2);
    CMD_SwathCreateResult_AnalysisRecv(&s, r, n);
    for (int type = -1; type <= 4; ++type)
        CMD_PrintCtrl_AnalysisRecv(type, &s, r, n);
    CMD_EpSpit_AnalysisRecv(&s, r, n);
    // The type is the caller's argument and not part of the reply, so a fixed range is tried with
    // the same bytes, a negative one included.
    for (int type = -1; type <= 16; ++type) {
        CMD_Maintain_AnalysisRecv(&s, type, r, n);
        CMD_CarMove_AnalysisRecv(&s, type, r, n);
        CMD_YMotor_AnalysisRecv(&s, type, r, n);
        CMD_SetPosition_AnalysisRecv(&s, type, r, n);
        CMD_CapMove_AnalysisRecv(&s, type, r, n);
        CMD_ZMotor_AnalysisRecv(&s, type, r, n);
    }
    if (CMD_DataBlock_AnalysisRecv(&s, r, n, &w[0], data, &dataLen) && dataLen > CMD_FRAME_SIZE)
        std::abort();
    for (int type = 0; type <= 1; ++type) {
        std::uint8_t head[16];
        // `cap` carries the room in and the count out, so each round sets it anew.
        int cap = sizeof head;
        if (CMD_HeadTypeReadSave_AnalysisRecv(&s, r, n, type, &cap, head) && (cap < 0 || cap > 16))
            std::abort();
    }
    CMD_ValueQuery_AnalysisRecv(&s, r, n, &d[0]);
    if (CMD_ParamRW_AnalysisRecv(&s, r, n, data, &dataLen) && dataLen > CMD_FRAME_SIZE)
        std::abort();
    CMD_InkGroup_SaveColors_AnalysisRecv(&s, r, n);
    std::vector<std::uint8_t> raw;
    // The two expected values are read from the reply itself, bytes 2 and 3 low byte first, so
    // they agree with its bytes; shorter replies get 0.
    CMD_RawData_AnalysisRecv(&s, r, n, r && n > 3 ? static_cast<std::uint16_t>(r[2] | r[3] << 8) : 0,
                             n > 5 ? r[5] : 0, &raw);
    CMD_GetPosition_AnalysisRecv(&s, r, n, &d[0], &d[1], &d[2], &d[3], &d[4], &d[5], &d[6], &d[7], &d[8]);
}

// The input split in two replies of one transfer, stored in a small buffer
// with guard bytes behind it.
void reassemble(const std::uint8_t* p, std::size_t n)
{
    constexpr std::size_t kSize = 200, kGuard = 64;
    std::vector<std::uint8_t> buf(kSize + kGuard, 0xA5);
    ResetCmdReassembly(buf.data(), kSize);
    // The first byte picks the split, from 0 to n, so either part may be empty: n = 10 and p[0] =
    // 25 give 25 % 11 = 3, parts of 3 and 7 bytes.
    const std::size_t half = n ? p[0] % (n + 1) : 0;
    E_CMDStateCode s = E_CMDState_NoError;
    if (StoreCmdFragments(&s, buf.data(), kSize, p, half, true))
        StoreCmdFragments(&s, buf.data(), kSize, p + half, n - half, false);
    // Only `kSize` was given as the size, so a changed byte from 200 on is a write past the end.
    for (std::size_t i = kSize; i < buf.size(); ++i)
        if (buf[i] != 0xA5)
            std::abort();
    if (CmdReassemblyCount(buf.data()) > kSize - CMD_REASM_HEAD_SIZE)
        std::abort();
    std::vector<CmdStoredRecord> records;
    if (!ReadCmdStoredRecords(buf.data(), kSize, &records))
        std::abort(); // what was stored can always be walked
    for (const CmdStoredRecord& r : records)
        if (r.stored > r.total || r.data + r.stored > buf.data() + kSize)
            std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // An exact heap copy, so that a read past the reply is caught.
    std::unique_ptr<std::uint8_t[]> r(new std::uint8_t[size ? size : 1]);
    if (size)
        std::memcpy(r.get(), data, size);
    // Empty input reaches the parsers as a null pointer, but the reassembly as a valid pointer
    // with length 0.
    parseAll(size ? r.get() : nullptr, size);
    reassemble(r.get(), size);
    return 0;
}
