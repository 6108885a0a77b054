// Job create, the multi-record read, print start (short form) and swath
// create: the commands of a print job whose replies carry more than one
// item.

#include "EkCmdItems.h"

#include "EkCmdItemsDetail.h"
#include "EkJobParams.h"

#include <algorithm>
#include <cstring>

using namespace ekcmd;
using plat::loadLe16;
using plat::loadLe32;

namespace {

// Writes item 2 of a transfer request: one u16 per key of the list.
bool putKeyItem(CmdFrameWriter& w, const CmdKeyList* keys)
{
    if (!w.beginItem(2))
        return false;
    for (std::uint32_t key : keys->keys)
        if (!w.put16(static_cast<std::uint16_t>(key)))
            return false;
    return w.endItem();
}

// Where the first reply item of a fragmented transfer keeps its values, and
// where the request's item 1 takes the continuation words.
struct TransferLayout {
    std::uint16_t cmdIndex;
    std::size_t itemSize; // bytes of the first reply item that are read
    std::size_t result, complete, first, second;
    std::size_t contWord1, contWord2;       // in the reply item
    std::size_t requestCont1, requestCont2; // in the request's item 1
};

constexpr TransferLayout kJobCreate = {CMD_JOB_CREATE, 21, 4, 8, 13, 17, 9, 11, 13, 15};
// One continuation word fills both halves of the request's field.
constexpr TransferLayout kReadParams = {CMD_READ_PARAM, 17, 4, 14, 6, 10, 15, 15, 5, 7};

bool transferReply(const TransferLayout& lay, E_CMDStateCode* state, JobParamBlock* block,
                   const std::uint8_t* reply, std::size_t len, std::uint8_t* reasm, std::size_t reasmSize,
                   int contFlag, bool* complete, std::uint8_t* requestItem, std::uint32_t* first,
                   std::uint32_t* second)
{
    if (contFlag == 0)
        ResetCmdReassembly(reasm, reasmSize);
    std::uint8_t count = 0;
    if (!checkReplyHead(state, reply, len, lay.cmdIndex, &count))
        return false;
    CmdReplyItem item;
    if (!ReadFirstReplyItem(reply, len, &item))
        return fail(state, E_CMDState_RecvLengthError);
    if (item.status != E_CMDItem_Answer)
        return failStatus(state, item.status);
    if (!within(len, item.offset, lay.itemSize))
        return fail(state, E_CMDState_RecvLengthError);
    const std::uint8_t* p = reply + item.offset;
    const bool done = p[lay.complete] != 0;
    if (complete)
        *complete = done;
    if (first)
        *first = loadLe32(p + lay.first);
    if (second)
        *second = loadLe32(p + lay.second);
    if (!done && requestItem) {
        plat::storeLe16(requestItem + lay.requestCont1, loadLe16(p + lay.contWord1));
        plat::storeLe16(requestItem + lay.requestCont2, loadLe16(p + lay.contWord2));
    }

    bool hadData = false;
    if (count >= 2) {
        CmdReplyItem data;
        if (!FindReplyItem(reply, len, 1, &data))
            return fail(state, E_CMDState_RecvLengthError);
        if (!StoreCmdFragments(state, reasm, reasmSize, reply + data.offset + CMD_ITEM_HEAD_SIZE,
                               data.length - CMD_ITEM_HEAD_SIZE, contFlag == 0))
            return false;
        hadData = true;
    }
    if (done && hadData && block) {
        const std::uint32_t stored = CmdReassemblyCount(reasm);
        if (stored <= reasmSize - CMD_REASM_HEAD_SIZE)
            UnpackJobParams(reasm + CMD_REASM_HEAD_SIZE, stored, block);
    }
    const std::uint16_t result = loadLe16(p + lay.result);
    if (result != E_StdCmdReply_Success) {
        MapDeviceResult(result, state);
        return false;
    }
    return true;
}

} // namespace

// ---- index 1: multi-record read --------------------------------------------

bool CMD_ReadParams_FillSend(E_CMDStateCode* state, const CmdKeyList* keys, std::uint8_t value,
                             std::uint8_t* frame, std::uint32_t bufSize, std::uint16_t sn, std::uint16_t headId,
                             const std::uint8_t* devAddr, std::uint32_t* frameLen)
{
    CmdFrameWriter w(frame, bufSize);
    w.header(CMD_READ_PARAM, keys ? 2 : 1, sn, headId, devAddr) && w.beginItem(1) && w.put8(value) && w.put32(0)
        && w.endItem() && (!keys || putKeyItem(w, keys));
    return w.finish(state, frameLen);
}

bool CMD_ReadParams_AnalysisRecv(E_CMDStateCode* state, JobParamBlock* block, const std::uint8_t* reply,
                                 std::size_t len, std::uint8_t* reasm, std::size_t reasmSize, int contFlag,
                                 bool* complete, std::uint8_t* requestItem, std::uint32_t* first,
                                 std::uint32_t* second)
{
    return transferReply(kReadParams, state, block, reply, len, reasm, reasmSize, contFlag, complete, requestItem,
                         first, second);
}

// ---- index 10: job create --------------------------------------------------

bool CMD_JobCreate_FillSend(E_CMDStateCode* state, const CmdKeyList* keys, std::uint8_t* frame,
                            std::uint32_t bufSize, std::uint16_t sn, std::uint16_t headId,
                            const std::uint8_t* devAddr, std::uint32_t first, std::uint32_t second,
                            std::uint32_t* frameLen)
{
    CmdFrameWriter w(frame, bufSize);
    w.header(CMD_JOB_CREATE, keys ? 2 : 1, sn, headId, devAddr) && w.beginItem(1) && w.put32(first)
        && w.put32(second) && w.put8(0) && w.put32(0) && w.endItem() && (!keys || putKeyItem(w, keys));
    return w.finish(state, frameLen);
}

bool CMD_JobCreate_AnalysisRecv(E_CMDStateCode* state, JobParamBlock* block, const std::uint8_t* reply,
                                std::size_t len, std::uint8_t* reasm, std::size_t reasmSize, int contFlag,
                                bool* complete, std::uint8_t* requestItem, std::uint32_t* first,
                                std::uint32_t* second)
{
    return transferReply(kJobCreate, state, block, reply, len, reasm, reasmSize, contFlag, complete, requestItem,
                         first, second);
}

// ---- the job creation's transfer -------------------------------------------

namespace {

// The first reply item of a job-create answer: its complete flag, its first
// value, and where its data item's fragments lie (none when the reply has no
// data item).
// False for a reply that is no well-formed answer of index 10; the parser
// judges such a reply.
struct JobCreateAnswer {
    bool complete = false;
    std::uint32_t first = 0;
    const std::uint8_t* fragments = nullptr;
    std::size_t fragmentBytes = 0;
};

bool readJobCreateAnswer(const std::uint8_t* reply, std::size_t len, JobCreateAnswer* out)
{
    std::uint8_t count = 0;
    CmdReplyItem item;
    if (!checkReplyHead(nullptr, reply, len, kJobCreate.cmdIndex, &count) || !ReadFirstReplyItem(reply, len, &item)
        || item.status != E_CMDItem_Answer || !within(len, item.offset, kJobCreate.itemSize))
        return false;
    out->complete = reply[item.offset + kJobCreate.complete] != 0;
    out->first = loadLe32(reply + item.offset + kJobCreate.first);
    if (count >= 2) {
        CmdReplyItem data;
        if (!FindReplyItem(reply, len, 1, &data))
            return false;
        out->fragments = reply + data.offset + CMD_ITEM_HEAD_SIZE;
        out->fragmentBytes = data.length - CMD_ITEM_HEAD_SIZE;
    }
    return true;
}

} // namespace

JobCreateTransfer::JobCreateTransfer(JobParamBlock* block, JobAnswerNames names)
    : m_block(block), m_reassembly(kReassemblySize), m_names(std::move(names))
{
}

bool JobCreateTransfer::build(E_CMDStateCode* state, std::uint16_t sn, std::uint16_t headId,
                              const std::uint8_t* devAddr, std::uint32_t first, std::uint32_t second)
{
    m_place = Place{};
    m_continuation = 0;
    m_first = first;
    m_everyPartNamed = true;
    m_complete = false;
    m_attempt = 0;
    m_passedOver.clear();
    return CMD_JobCreate_FillSend(state, nullptr, m_request, CMD_FRAME_SIZE, sn, headId, devAddr, first, second,
                                  &m_length);
}

bool JobCreateTransfer::carriesNextBytes(bool complete, const std::uint8_t* fragments, std::size_t bytes,
                                         Place* place) const
{
    Place at = m_place;
    const std::uint8_t* p = fragments;
    std::size_t rest = bytes;
    while (rest > 0) {
        // A fragment that runs past its item is left to the parser, which
        // refuses it.
        if (rest < CMD_FRAGMENT_HEAD_SIZE)
            return true;
        const std::uint16_t key = loadLe16(p);
        const std::uint16_t offset = loadLe16(p + 2);
        const std::uint16_t n = loadLe16(p + 4);
        const std::uint16_t total = loadLe16(p + 6);
        if (rest - CMD_FRAGMENT_HEAD_SIZE < n)
            return true;
        if (std::size_t(offset) + n > total)
            return false;
        if (at.open) {
            // Only the very next bytes of the record being put together.
            if (key != at.key || offset != at.stored)
                return false;
            at.stored = std::uint16_t(at.stored + n);
        } else {
            // A record begins, and not one this transfer holds already.
            if (offset != 0 || std::find(at.keys.begin(), at.keys.end(), key) != at.keys.end())
                return false;
            at.keys.push_back(key);
            at.key = key;
            at.stored = n;
            at.total = total;
        }
        at.open = at.stored < at.total;
        p += CMD_FRAGMENT_HEAD_SIZE + n;
        rest -= CMD_FRAGMENT_HEAD_SIZE + n;
    }
    // The last part leaves every record whole.
    if (complete && at.open)
        return false;
    *place = std::move(at);
    return true;
}

void JobCreateTransfer::asked() { ++m_attempt; }

bool JobCreateTransfer::answeredAgain(std::uint32_t session, const std::uint8_t* fragments, std::size_t bytes)
{
    const std::vector<std::uint8_t> part(fragments, fragments + bytes);
    for (const PassedOver& p : m_passedOver)
        if (p.session == session && p.fragments == part && p.attempt < m_attempt)
            return true;
    m_passedOver.push_back({session, m_attempt, part});
    return false;
}

JobCreateTransfer::Take JobCreateTransfer::take(E_CMDStateCode* state, const std::uint8_t* reply, std::size_t len)
{
    JobCreateAnswer answer;
    Place next = m_place;
    const bool read = readJobCreateAnswer(reply, len, &answer);
    // What this reply would show of the board, kept only once the reply is
    // taken: a reply passed over shows nothing, or one stray reply would end
    // the protection against the late parts that follow it.
    bool named = m_names.named;
    if (read && m_names.named && answer.first != m_first) {
        const auto& earlier = m_names.earlier;
        const bool earlierSession = std::find(earlier.begin(), earlier.end(), answer.first) != earlier.end();
        // The very answer passed over before, once more to the request sent
        // again: the board answers this transfer with a session it keeps
        // from a job before, and names its answers no more.
        if (earlierSession && !answeredAgain(answer.first, answer.fragments, answer.fragmentBytes))
            return Take::Earlier;
        // Or a number never sent: the board no longer names its answers.
        named = false;
    }
    if (read && !carriesNextBytes(answer.complete, answer.fragments, answer.fragmentBytes, &next))
        return Take::Earlier;
    // A rejected reply may already have moved the request on to the next
    // part and stored its fragments; the attempt after it must ask for the
    // same part into the same records, or the part is lost or stored twice.
    std::uint8_t savedItem[CMD_FRAME_SIZE - CMD_HEADER_SIZE];
    std::memcpy(savedItem, m_request + CMD_HEADER_SIZE, m_length - CMD_HEADER_SIZE);
    const std::vector<std::uint8_t> savedReassembly = m_reassembly;
    bool complete = false;
    // The records are decoded here once the transfer is whole, not by the
    // parser, which decodes only with a last reply that carries data.
    if (!CMD_JobCreate_AnalysisRecv(state, nullptr, reply, len, m_reassembly.data(), m_reassembly.size(),
                                    m_continuation, &complete, m_request + CMD_HEADER_SIZE, nullptr, nullptr)) {
        std::memcpy(m_request + CMD_HEADER_SIZE, savedItem, m_length - CMD_HEADER_SIZE);
        m_reassembly = savedReassembly;
        return Take::Rejected;
    }
    m_place = std::move(next);
    m_names.named = named;
    m_passedOver.clear();
    ++m_continuation;
    if (!read || answer.first != m_first)
        m_everyPartNamed = false;
    if (complete) {
        m_complete = true;
        const std::uint32_t stored = CmdReassemblyCount(m_reassembly.data());
        if (m_block && stored > 0 && stored <= m_reassembly.size() - CMD_REASM_HEAD_SIZE)
            UnpackJobParams(m_reassembly.data() + CMD_REASM_HEAD_SIZE, stored, m_block);
        return Take::Complete;
    }
    // The request now carries the board's continuation words: sending it
    // again asks for the next part.
    return Take::More;
}

JobAnswerNames JobCreateTransfer::namesAfter() const
{
    JobAnswerNames after = m_names;
    // A session number of 0 would be named by a board that puts 0 there.
    if (m_complete && m_first != 0 && m_everyPartNamed)
        after.named = true;
    if (m_first != 0) {
        after.earlier.push_back(m_first);
        if (after.earlier.size() > kEarlierSessions)
            after.earlier.erase(after.earlier.begin());
    }
    return after;
}

// ---- index 11: print start -------------------------------------------------

namespace {

struct Key2Outputs {
    std::uint16_t* w4;
    std::uint8_t* b6;
    std::uint8_t* b7;
    std::uint8_t* b8;
    std::uint8_t* block1;
    std::uint8_t* block2;
};

// The items behind the first one of a print-start or swath-create reply:
// key 2 carries values, key 10 a result of its own, other keys are passed
// over. Values of key 2 are handed out as they are met.
bool judgeFurtherItems(E_CMDStateCode* state, const std::uint8_t* reply, std::size_t len, std::uint8_t count,
                       const Key2Outputs& out)
{
    for (unsigned i = 1; i < count; ++i) {
        CmdReplyItem item;
        if (!FindReplyItem(reply, len, i, &item))
            return fail(state, E_CMDState_RecvLengthError);
        const std::uint8_t* p = reply + item.offset;
        if (item.key == 2) {
            if (item.status != E_CMDItem_Answer)
                return failStatus(state, item.status);
            if (!within(len, item.offset, 43))
                return fail(state, E_CMDState_RecvLengthError);
            if (out.w4)
                *out.w4 = loadLe16(p + 4);
            if (out.b6)
                *out.b6 = p[6];
            if (out.b7)
                *out.b7 = p[7];
            if (out.b8)
                *out.b8 = p[8];
            if (out.block1)
                std::memcpy(out.block1, p + 9, CMD_REPLY_BLOCK17_SIZE);
            if (out.block2)
                std::memcpy(out.block2, p + 26, CMD_REPLY_BLOCK17_SIZE);
        } else if (item.key == 10) {
            if (item.status != E_CMDItem_Answer)
                return failStatus(state, item.status);
            if (!within(len, item.offset, 6))
                return fail(state, E_CMDState_RecvLengthError);
            const std::uint16_t result = loadLe16(p + 4);
            if (result != E_StdCmdReply_Success) {
                MapDeviceResult(result, state);
                return false;
            }
        }
    }
    return true;
}

} // namespace

bool CMD_PrintStart_AnalysisRecv(E_CMDStateCode* state, const std::uint8_t* reply, std::size_t len,
                                 std::uint16_t* w4, std::uint8_t* b6, std::uint8_t* b7, std::uint8_t* b8,
                                 std::uint8_t* block1, std::uint8_t* block2)
{
    if (len < CMD_HEADER_SIZE)
        return fail(state, E_CMDState_PacketError);
    if (!CheckCmdReply(state, reply, len, CMD_PRINT_START, -1, nullptr))
        return false;
    return judgeFurtherItems(state, reply, len, reply[5], {w4, b6, b7, b8, block1, block2});
}

bool CMD_PrintStartShort_FillSend(E_CMDStateCode* state, std::uint8_t* frame, std::uint32_t bufSize,
                                  std::uint16_t sn, std::uint16_t headId, const std::uint8_t* devAddr,
                                  std::uint32_t* frameLen)
{
    CmdFrameWriter w(frame, bufSize);
    w.header(CMD_PRINT_START, 1, sn, headId, devAddr) && w.beginItem(4) && w.endItem();
    return w.finish(state, frameLen);
}

bool CMD_PrintStartShort_AnalysisRecv(E_CMDStateCode*, const std::uint8_t*, std::size_t) { return true; }

// ---- index 12: swath create ------------------------------------------------

bool CMD_SwathCreate_FillSend(E_CMDStateCode* state, std::uint8_t* frame, std::uint32_t bufSize,
                              std::uint16_t sn, std::uint16_t headId, const std::uint8_t* devAddr,
                              std::uint32_t v1, std::uint32_t v2, std::uint64_t v3, std::uint64_t v4,
                              std::uint64_t v5, std::uint16_t v6, std::uint32_t v7, std::uint32_t v8,
                              std::uint32_t v9, std::uint32_t v10, std::uint8_t v11, std::uint8_t v12,
                              std::uint8_t v13, std::uint32_t v14, std::uint32_t v15, std::uint32_t v16,
                              std::uint16_t v17, std::uint32_t v18, std::uint16_t v19, std::uint32_t v20,
                              std::uint32_t v21, std::uint8_t extraFlag, std::uint32_t extraValue,
                              std::uint16_t v22, const CmdSwathExtraBlock& key3, std::uint32_t* frameLen)
{
    auto put64 = [](CmdFrameWriter& w, std::uint64_t v) {
        return w.put32(static_cast<std::uint32_t>(v)) && w.put32(static_cast<std::uint32_t>(v >> 32));
    };
    CmdFrameWriter w(frame, bufSize);
    (void)(w.header(CMD_SWATH_CREATE, extraFlag ? 3 : 2, sn, headId, devAddr) && w.beginItem(1) && w.put32(v1)
           && w.put32(v2) && put64(w, v3) && put64(w, v4) && put64(w, v5) && w.put16(v6) && w.put32(v7)
           && w.put32(v8) && w.put32(v9) && w.put32(v10) && w.put8(v11) && w.put8(v12) && w.put8(v13)
           && w.put32(v14) && w.put32(v15) && w.put32(v16) && w.put16(v17) && w.put32(v18) && w.put16(v19)
           && w.put32(v20) && w.put32(v21) && w.put32(v22) && w.endItem()
           && (!extraFlag || (w.beginItem(10) && w.put32(extraValue) && w.endItem())) && w.beginItem(3)
           && w.put16(key3.passXDPI) && w.put16(key3.XDPI) && w.put8(key3.dir) && w.put8(key3.bidiOff)
           && w.put32(key3.startpos) && w.put32(key3.stoppos) && w.put32(key3.nextStartPos)
           && w.put32(key3.widthMM) && w.put8(key3.flag) && w.put32(key3.startPosAdj) && w.endItem());
    return w.finish(state, frameLen);
}

bool CMD_SwathCreate_AnalysisRecv(E_CMDStateCode* state, const std::uint8_t* reply, std::size_t len,
                                  std::uint8_t* b6, std::uint32_t* v7, std::uint16_t* w4, std::uint8_t* k2b6,
                                  std::uint8_t* k2b7, std::uint8_t* k2b8, std::uint8_t* block1,
                                  std::uint8_t* block2)
{
    std::uint8_t count = 0;
    if (!checkReplyHead(state, reply, len, CMD_SWATH_CREATE, &count))
        return false;
    CmdReplyItem item;
    if (!ReadFirstReplyItem(reply, len, &item))
        return fail(state, E_CMDState_RecvLengthError);
    if (item.status != E_CMDItem_Answer)
        return failStatus(state, item.status);
    if (!within(len, item.offset, 11))
        return fail(state, E_CMDState_RecvLengthError);
    const std::uint8_t* p = reply + item.offset;
    if (b6)
        *b6 = p[6];
    if (v7)
        *v7 = loadLe32(p + 7);
    if (!judgeFurtherItems(state, reply, len, count, {w4, k2b6, k2b7, k2b8, block1, block2}))
        return false;
    const std::uint16_t result = loadLe16(p + 4);
    if (result != E_StdCmdReply_Success) {
        MapDeviceResult(result, state);
        return false;
    }
    return true;
}

bool CMD_SwathCreateResult_AnalysisRecv(E_CMDStateCode* state, const std::uint8_t* reply, std::size_t len)
{
    return CheckCmdReply(state, reply, len, CMD_SWATH_CREATE, -1, nullptr);
}
