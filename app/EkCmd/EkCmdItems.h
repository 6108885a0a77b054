#pragma once

// The board command catalogue: one builder (…_FillSend) and one reply parser
// (…_AnalysisRecv) per command. Builders write a request frame into the
// caller's buffer and hand back its length; parsers judge a reply and hand
// out its values. All of them return bool and report a failure through the
// E_CMDStateCode out-parameter, which they leave untouched on success.
//
// Common builder arguments: state, frame buffer, buffer size, sequence
// number, header ID, 6-byte device address (01 02 03 04 05 06 from the
// command sender; a null address writes zeros).
// Common parser arguments: state, reply, received length. No parser reads a
// byte at or past the received length.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "EkCmdFrame.h"

struct JobParamBlock;

enum E_CmdIndex : std::uint16_t {
    CMD_READ_PARAM = 1,
    CMD_SAVE_PARAM = 2,
    CMD_MACHINE_INFO = 3,
    CMD_QUERY_STATE = 4,
    CMD_JOB_CREATE = 10,
    CMD_PRINT_START = 11,
    CMD_SWATH_CREATE = 12,
    CMD_PRINT_END = 13,
    CMD_PRINT_PAUSE = 14,
    CMD_PRINT_RESUME = 15,
    CMD_PRINT_CANCEL = 16,
    CMD_EP_SPIT = 17,
    CMD_CAR_MOVE = 18,
    CMD_Y_MOTOR = 19,
    CMD_SET_POSITION = 20,
    CMD_GET_POSITION = 21,
    CMD_CAP_MOVE = 22,
    CMD_PRESS_PUMP = 23,
    CMD_MANUAL_SPIT = 24,
    CMD_AUTO_CLEAN = 25,
    CMD_WIPE = 26,
    CMD_CAP = 27,
    CMD_DATA_BLOCK = 28,
    CMD_Z_MOTOR = 31,
    CMD_HEAD_TYPE = 40,
    CMD_VALUE_QUERY = 99,
    CMD_PARAM_RW = 100,
    CMD_SET_INKGROUP_COLORS = 105,
};

const char* toString(E_CmdIndex index);

// The parameter block that carries the UV-lamp configuration.
constexpr std::uint16_t E_ParaIndex_NewUVAdj = 200;

// Maintenance actions; the type picks command index, key and payload.
enum E_MaintainCmdType : int {
    E_Maintain_PressPumpStart = 0,
    E_Maintain_PressPumpPause = 1,
    E_Maintain_PressPumpContinue = 2,
    E_Maintain_PressPumpEnd = 3,
    E_Maintain_PressPumpQuery = 4,
    E_Maintain_ManualSpitStart = 5,
    E_Maintain_ManualSpitPause = 6,
    E_Maintain_ManualSpitContinue = 7,
    E_Maintain_ManualSpitEnd = 8,
    E_Maintain_ManualSpitQuery = 9,
    E_Maintain_AutoCleanStart = 10,
    E_Maintain_AutoCleanQuery = 11,
    E_Maintain_WipeStart = 12,
    E_Maintain_WipeQuery = 13,
    E_Maintain_CapStart = 14,
    E_Maintain_CapQuery = 15,
};

// UV-lamp configuration writes: 1-7 carry no value, 8 one value chosen by
// E_UvLampParamIndex, 9 all five.
enum E_UvLampWriteType : int {
    E_UvLampWrite_1 = 1,
    E_UvLampWrite_2 = 2,
    E_UvLampWrite_3 = 3,
    E_UvLampWrite_4 = 4,
    E_UvLampWrite_5 = 5,
    E_UvLampWrite_6 = 6,
    E_UvLampWrite_7 = 7,
    E_UvLampWrite_Value = 8,
    E_UvLampWrite_All = 9,
};

enum E_UvLampParamIndex : int {
    E_UvLampParam_None = 0,
    E_UvLampParam_1 = 1,
    E_UvLampParam_2 = 2,
    E_UvLampParam_3 = 3,
    E_UvLampParam_4 = 4,
    E_UvLampParam_5 = 5,
};

constexpr std::size_t CMD_MACHINE_BLOCK_SIZE = 6;
constexpr std::size_t CMD_REPLY_BLOCK17_SIZE = 17;
constexpr std::size_t CMD_PRINTSTART_TEXT_SIZE = 128;
constexpr std::size_t CMD_PRINTSTART_BLOCK_SIZE = 40;
constexpr std::size_t CMD_SPIT_BLOCK_SIZE = 16;
constexpr std::size_t CMD_MAINTAIN_MASK_SIZE = 16;
constexpr std::size_t CMD_MAINTAIN_BLOCK_SIZE = 8;

// The key-3 item of swath create, fields in wire order.
struct CmdSwathExtraBlock {
    std::uint16_t passXDPI = 0;
    std::uint16_t XDPI = 0;
    std::uint8_t dir = 0;
    std::uint8_t bidiOff = 0;
    std::uint32_t startpos = 0;
    std::uint32_t stoppos = 0;
    std::uint32_t nextStartPos = 0;
    std::uint32_t widthMM = 0;
    std::uint8_t flag = 0;
    std::uint32_t startPosAdj = 0;
};

// ---- index 1: UV-lamp configuration read, multi-record read ---------------
bool CMD_UvLamp_ReadConfig_FillSend(E_CMDStateCode* state, std::uint8_t* frame, std::uint32_t bufSize,
                                    std::uint16_t sn, std::uint16_t headId, const std::uint8_t* devAddr,
                                    std::uint32_t* frameLen);
bool CMD_UvLamp_ReadConfig_AnalysisRecv(E_CMDStateCode* state, const std::uint8_t* reply, std::size_t len,
                                        std::uint16_t* v1, std::uint16_t* v2, std::uint16_t* v3,
                                        std::uint16_t* v4, std::uint16_t* v5);

bool CMD_ReadParams_FillSend(E_CMDStateCode* state, const CmdKeyList* keys, std::uint8_t value,
                             std::uint8_t* frame, std::uint32_t bufSize, std::uint16_t sn, std::uint16_t headId,
                             const std::uint8_t* devAddr, std::uint32_t* frameLen);
// `requestItem` is item 1 of the request frame (frame + 20): the reply's
// continuation word is copied into it while the transfer is not complete.
// `contFlag` 0 marks the first exchange of a transfer and zeroes the
// reassembly buffer. When complete, the stored records are decoded into
// `block`.
bool CMD_ReadParams_AnalysisRecv(E_CMDStateCode* state, JobParamBlock* block, const std::uint8_t* reply,
                                 std::size_t len, std::uint8_t* reasm, std::size_t reasmSize, int contFlag,
                                 bool* complete, std::uint8_t* requestItem, std::uint32_t* first,
                                 std::uint32_t* second);

// ---- index 2: UV-lamp configuration write, parameter-block save -----------
bool CMD_UvLamp_WriteConfig_FillSend(E_CMDStateCode* state, std::uint8_t* frame, std::uint32_t bufSize,
                                     std::uint16_t sn, std::uint16_t headId, const std::uint8_t* devAddr,
                                     E_UvLampWriteType type, E_UvLampParamIndex index, std::uint16_t v1,
                                     std::uint16_t v2, std::uint16_t v3, std::uint16_t v4, std::uint16_t v5,
                                     std::uint32_t* frameLen);
bool CMD_UvLamp_WriteConfig_AnalysisRecv(E_CMDStateCode* state, const std::uint8_t* reply, std::size_t len);
// CMD_SaveParams_FillSend lives in EkJobParams.h.
bool CMD_SaveParams_AnalysisRecv(E_CMDStateCode* state, const std::uint8_t* reply, std::size_t len);

// ---- index 3: machine information, selector query -------------------------
bool CMD_MachineInfo_FillSend(E_CMDStateCode* state, std::uint8_t* frame, std::uint32_t bufSize,
                              std::uint16_t sn, std::uint16_t headId, const std::uint8_t* devAddr,
                              std::uint32_t* frameLen);
// block1/block2 receive CMD_MACHINE_BLOCK_SIZE bytes each.
bool CMD_MachineInfo_AnalysisRecv(E_CMDStateCode* state, const std::uint8_t* reply, std::size_t len,
                                  std::uint8_t* block1, std::uint16_t* v10, std::uint16_t* v12,
                                  std::uint32_t* v14, std::uint8_t* block2, std::uint16_t* v24,
                                  std::uint8_t* v26, std::uint8_t* v28, std::uint8_t* v31, std::uint32_t* v32);

bool CMD_DeviceInfo_FillSend(E_CMDStateCode* state, std::uint8_t* frame, std::uint32_t bufSize,
                             std::uint16_t sn, std::uint16_t headId, const std::uint8_t* devAddr,
                             std::uint32_t selector, std::uint32_t* frameLen);
// `data` receives up to CMD_FRAME_SIZE bytes.
bool CMD_DeviceInfo_AnalysisRecv(E_CMDStateCode* state, const std::uint8_t* reply, std::size_t len,
                                 std::uint8_t* data, std::uint32_t* dataLen);

// ---- index 4: printer state, flatbed ready --------------------------------
bool CMD_PrinterState_FillSend(E_CMDStateCode* state, std::uint8_t* frame, std::uint32_t bufSize,
                               std::uint16_t sn, std::uint16_t headId, const std::uint8_t* devAddr,
                               std::uint8_t value, std::uint32_t* frameLen);
bool CMD_PrinterState_AnalysisRecv(E_CMDStateCode* state, const std::uint8_t* reply, std::size_t len,
                                   std::uint16_t* v1, std::uint16_t* v2, std::uint32_t* v3, std::uint32_t* v4,
                                   std::uint32_t* v5, std::uint32_t* v6);
bool CMD_FlatbedReady_FillSend(E_CMDStateCode* state, std::uint8_t* frame, std::uint32_t bufSize,
                               std::uint16_t sn, std::uint16_t headId, const std::uint8_t* devAddr,
                               std::uint8_t value, std::uint32_t* frameLen);
bool CMD_FlatbedReady_AnalysisRecv(E_CMDStateCode* state, const std::uint8_t* reply, std::size_t len,
                                   std::uint8_t* first, std::uint8_t* second);

// ---- index 10: job create -------------------------------------------------
bool CMD_JobCreate_FillSend(E_CMDStateCode* state, const CmdKeyList* keys, std::uint8_t* frame,
                            std::uint32_t bufSize, std::uint16_t sn, std::uint16_t headId,
                            const std::uint8_t* devAddr, std::uint32_t first, std::uint32_t second,
                            std::uint32_t* frameLen);
bool CMD_JobCreate_AnalysisRecv(E_CMDStateCode* state, JobParamBlock* block, const std::uint8_t* reply,
                                std::size_t len, std::uint8_t* reasm, std::size_t reasmSize, int contFlag,
                                bool* complete, std::uint8_t* requestItem, std::uint32_t* first,
                                std::uint32_t* second);

// One job creation's transfer of the board's records: the request, asked
// again part by part, and the records put together from the replies.
//
// A reply is known as the answer to the part asked for by its fragments,
// each named by its record key and its offset within the record: a part
// carries the very next bytes of the record being put together, or, when no
// record is open, begins a record that the transfer does not hold yet. A
// reply whose fragments hold bytes already stored answers an earlier attempt
// (an answer that came after its attempt gave up, or came twice), and a
// reply that begins elsewhere belongs to another transfer (a job creation
// before this one, answered late): either is passed over unjudged. Taken as
// the next part it would fail the transfer, or complete it with records
// that are not the board's. The continuation words are only handed back to
// the board: a board may hand on the same words for every part.
//
// The transfer completes only when every record it holds is whole; the
// records are then decoded into the block. A key that the board does not
// send keeps the block's value of before, as the block's decoder does.
//
// What fragments cannot tell: a late part of another transfer that carries
// the very next bytes this transfer waits for (the same record key, at the
// offset where the record being put together stands), or one that begins a
// record this transfer does not hold yet while this transfer stands between
// two records. Taken, the first splices another job's bytes into a record;
// the second completes the job with records missing, or fails it. Their
// first value tells them, from a board that answers with the request's
// first value (the job's session number) at reply offset 13; from a board
// that does not name its answers these two remain indistinguishable from
// the part asked for and are taken.
//
// What a link's board has shown of that is kept with the link
// (JobAnswerNames): once it answered a whole transfer with the session
// number in every part, a reply naming the session of a job creation before
// on the link answers that one and is passed over. The board no longer
// names its answers (any more) when a reply that is taken names a number
// the console never sent, or when the request sent again gets the same
// answer naming an earlier session that was passed over at an earlier
// attempt (a board that keeps the session of a job before and renews it
// only when idle): from then on, as for any board that never did, the
// fragments alone decide. A reply that is passed over changes nothing of
// what the board has shown.
//
// What the sessions cannot tell either: two late copies of one answer of a
// job creation before, arriving at two attempts of this one (the board sent
// it twice, or the link brought it twice), look like the same old answer
// given to the request sent again, that is like a board that keeps the
// session of a job before: from then on the board is not taken to name its
// answers, and the fragments alone decide. And a job creation that failed
// (given up, or ended by Stop) shows nothing of whether the board names its
// answers: unless a creation before it was answered whole with its session,
// its late parts meet the next creation as the answers of a board that does
// not name its answers, and the fragments alone decide.
struct JobAnswerNames {
    bool named = false;                 // the board names its answers
    std::vector<std::uint32_t> earlier; // sessions of the job creations before, newest last
};

class JobCreateTransfer {
public:
    // The reassembly room of one transfer.
    static constexpr std::size_t kReassemblySize = 32768;

    enum class Take {
        Earlier,  // not this part's answer: dropped, wait for this part's
        More,     // the part is stored; the request now asks for the next one
        Complete, // the records are whole and decoded into the block
        Rejected, // the state says why; the request asks for the same part again
    };

    // The job creations before whose sessions are kept.
    static constexpr std::size_t kEarlierSessions = 8;

    // `block` receives the records when the transfer completes; `names`:
    // what the link's board has shown so far.
    explicit JobCreateTransfer(JobParamBlock* block, JobAnswerNames names = {});

    bool build(E_CMDStateCode* state, std::uint16_t sn, std::uint16_t headId, const std::uint8_t* devAddr,
               std::uint32_t first, std::uint32_t second);
    const std::uint8_t* request() const { return m_request; }
    std::uint32_t length() const { return m_length; }
    // Parts stored so far.
    int parts() const { return m_continuation; }

    // The request goes out (again): each write of it is one attempt.
    void asked();

    // Judges one reply to the request as it stands (after a successful
    // build).
    Take take(E_CMDStateCode* state, const std::uint8_t* reply, std::size_t len);

    // What the link's board has shown once this transfer ends, however it
    // ends: to be kept with the link for the next one.
    JobAnswerNames namesAfter() const;

private:
    // Where the records stand: the keys begun, and the record being put
    // together (open while bytes of it are still to come).
    struct Place {
        std::vector<std::uint16_t> keys;
        bool open = false;
        std::uint16_t key = 0;
        std::uint16_t stored = 0;
        std::uint16_t total = 0;
    };

    // True when an answer's fragments go on from where the records stand,
    // with `place` where they would stand after it; `complete`: the
    // answer's complete flag.
    bool carriesNextBytes(bool complete, const std::uint8_t* fragments, std::size_t bytes, Place* place) const;

    // An answer naming an earlier session, passed over while this part is
    // asked for.
    struct PassedOver {
        std::uint32_t session;
        int attempt;
        std::vector<std::uint8_t> fragments;
    };
    // True when the same answer (session and fragments) was passed over at
    // an earlier attempt of this part; else it is noted.
    bool answeredAgain(std::uint32_t session, const std::uint8_t* fragments, std::size_t bytes);

    JobParamBlock* m_block;
    std::uint8_t m_request[CMD_FRAME_SIZE] = {};
    std::uint32_t m_length = 0;
    std::vector<std::uint8_t> m_reassembly;
    Place m_place;
    int m_continuation = 0;
    JobAnswerNames m_names;
    std::uint32_t m_first = 0;
    bool m_everyPartNamed = true;
    bool m_complete = false;
    int m_attempt = 0;
    std::vector<PassedOver> m_passedOver; // of the part asked for now
};

// ---- index 11: print start ------------------------------------------------
// `text` may be null; `block22` holds CMD_PRINTSTART_BLOCK_SIZE bytes (null:
// zeros). `extraItem` (value 24) adds the key-10 item; value 25 is not sent.
bool CMD_PrintStart_FillSend(E_CMDStateCode* state, std::uint8_t* frame, std::uint32_t bufSize,
                             std::uint16_t sn, std::uint16_t headId, const std::uint8_t* devAddr,
                             std::uint32_t v1, std::uint8_t v2, std::uint32_t v3, std::uint16_t v4,
                             std::uint16_t v5, std::uint16_t v6, std::uint32_t v7, std::uint32_t v8,
                             std::uint32_t v9, std::uint32_t v10, const char* text, std::uint32_t v12,
                             std::uint32_t v13, std::uint32_t v14, std::uint16_t v15, std::uint16_t v16,
                             std::uint16_t v17, std::uint16_t v18, std::uint32_t v19, std::uint32_t v20,
                             std::uint32_t v21, const std::uint8_t* block22, std::uint32_t v23, bool extraItem,
                             std::uint32_t v25, std::uint32_t v26, std::uint32_t v27, std::uint32_t v28,
                             std::uint32_t v29, std::uint32_t v30, std::uint8_t v31, std::uint32_t* frameLen,
                             std::uint8_t v32, std::uint8_t v33, std::uint8_t v34);
// block1/block2 receive CMD_REPLY_BLOCK17_SIZE bytes each.
bool CMD_PrintStart_AnalysisRecv(E_CMDStateCode* state, const std::uint8_t* reply, std::size_t len,
                                 std::uint16_t* w4, std::uint8_t* b6, std::uint8_t* b7, std::uint8_t* b8,
                                 std::uint8_t* block1, std::uint8_t* block2);
bool CMD_PrintStartShort_FillSend(E_CMDStateCode* state, std::uint8_t* frame, std::uint32_t bufSize,
                                  std::uint16_t sn, std::uint16_t headId, const std::uint8_t* devAddr,
                                  std::uint32_t* frameLen);
// Accepts any reply.
bool CMD_PrintStartShort_AnalysisRecv(E_CMDStateCode* state, const std::uint8_t* reply, std::size_t len);

// ---- index 12: swath create -----------------------------------------------
bool CMD_SwathCreate_FillSend(E_CMDStateCode* state, std::uint8_t* frame, std::uint32_t bufSize,
                              std::uint16_t sn, std::uint16_t headId, const std::uint8_t* devAddr,
                              std::uint32_t v1, std::uint32_t v2, std::uint64_t v3, std::uint64_t v4,
                              std::uint64_t v5, std::uint16_t v6, std::uint32_t v7, std::uint32_t v8,
                              std::uint32_t v9, std::uint32_t v10, std::uint8_t v11, std::uint8_t v12,
                              std::uint8_t v13, std::uint32_t v14, std::uint32_t v15, std::uint32_t v16,
                              std::uint16_t v17, std::uint32_t v18, std::uint16_t v19, std::uint32_t v20,
                              std::uint32_t v21, std::uint8_t extraFlag, std::uint32_t extraValue,
                              std::uint16_t v22, const CmdSwathExtraBlock& key3, std::uint32_t* frameLen);
// The first two outputs are written before the later checks.
bool CMD_SwathCreate_AnalysisRecv(E_CMDStateCode* state, const std::uint8_t* reply, std::size_t len,
                                  std::uint8_t* b6, std::uint32_t* v7, std::uint16_t* w4, std::uint8_t* k2b6,
                                  std::uint8_t* k2b7, std::uint8_t* k2b8, std::uint8_t* block1,
                                  std::uint8_t* block2);
bool CMD_SwathCreateResult_AnalysisRecv(E_CMDStateCode* state, const std::uint8_t* reply, std::size_t len);

// ---- indexes 13 to 16: print end, cancel, pause, resume -------------------
// type 0 end, 1 cancel, 2 pause, 3 resume.
bool CMD_PrintCtrl_FillSend(int type, E_CMDStateCode* state, std::uint8_t* frame, std::uint32_t bufSize,
                            std::uint16_t sn, std::uint16_t headId, const std::uint8_t* devAddr,
                            std::uint32_t v1, std::uint8_t v2, std::uint32_t v3, std::uint32_t* frameLen);
bool CMD_PrintCtrl_AnalysisRecv(int type, E_CMDStateCode* state, const std::uint8_t* reply, std::size_t len);

// ---- index 17: spit parameters --------------------------------------------
bool CMD_EpSpit_FillSend(E_CMDStateCode* state, std::uint8_t* frame, std::uint32_t bufSize, std::uint16_t sn,
                         std::uint16_t headId, const std::uint8_t* devAddr, std::uint32_t v1, std::uint32_t v2,
                         std::uint32_t v3, std::uint32_t v4, std::uint32_t v5, std::uint16_t v6,
                         std::uint16_t v7, std::uint16_t v8, std::uint16_t v9, std::uint16_t v10,
                         std::uint16_t v11, const std::uint8_t* block16, std::uint32_t* frameLen);
bool CMD_EpSpit_AnalysisRecv(E_CMDStateCode* state, const std::uint8_t* reply, std::size_t len);

// ---- indexes 23 to 27: maintenance ----------------------------------------
// Masks are CMD_MAINTAIN_MASK_SIZE bytes, the block CMD_MAINTAIN_BLOCK_SIZE;
// a null one is sent as zeros.
bool CMD_Maintain_FillSend(E_CMDStateCode* state, std::uint8_t* frame, std::uint32_t bufSize, std::uint16_t sn,
                           std::uint16_t headId, const std::uint8_t* devAddr, int type, const std::uint8_t* mask1,
                           const std::uint8_t* mask2, const std::uint8_t* mask3, const std::uint8_t* block8,
                           std::uint16_t value, std::uint32_t* frameLen);
bool CMD_Maintain_AnalysisRecv(E_CMDStateCode* state, int type, const std::uint8_t* reply, std::size_t len);

// ---- index 28: data block -------------------------------------------------
bool CMD_DataBlock_FillSend(E_CMDStateCode* state, std::uint8_t* frame, std::uint32_t bufSize, std::uint16_t sn,
                            std::uint16_t headId, const std::uint8_t* devAddr, std::uint8_t queryFlag,
                            std::uint16_t value, std::uint32_t* frameLen);
// `data` receives up to CMD_FRAME_SIZE bytes.
bool CMD_DataBlock_AnalysisRecv(E_CMDStateCode* state, const std::uint8_t* reply, std::size_t len,
                                std::uint16_t* value, std::uint8_t* data, std::uint32_t* dataLen);

// ---- index 40: head/nozzle type -------------------------------------------
// type 0 reads, 1 saves the low 16 bits of `count` bytes of `data`.
bool CMD_HeadTypeReadSave_FillSend(E_CMDStateCode* state, std::uint8_t* frame, std::uint32_t bufSize,
                                   std::uint16_t sn, std::uint16_t headId, const std::uint8_t* devAddr, int type,
                                   int& count, const std::uint8_t* data, std::uint32_t* frameLen);
// `dataLen` holds the capacity of `data` on entry and the count read on
// success; a reply announcing more than fits, or more than arrived, fails
// with E_CMDState_RecvLengthError.
bool CMD_HeadTypeReadSave_AnalysisRecv(E_CMDStateCode* state, const std::uint8_t* reply, std::size_t len,
                                       int type, int* dataLen, std::uint8_t* data);

// ---- index 99: value query ------------------------------------------------
bool CMD_ValueQuery_FillSend(E_CMDStateCode* state, std::uint8_t* frame, std::uint32_t bufSize, std::uint16_t sn,
                             std::uint16_t headId, const std::uint8_t* devAddr, std::uint32_t value,
                             std::uint32_t* frameLen);
bool CMD_ValueQuery_AnalysisRecv(E_CMDStateCode* state, const std::uint8_t* reply, std::size_t len,
                                 std::uint32_t* value);

// ---- index 100: parameter read/write --------------------------------------
bool CMD_ParamRW_FillSend(E_CMDStateCode* state, std::uint8_t* frame, std::uint32_t bufSize, std::uint16_t sn,
                          std::uint16_t headId, const std::uint8_t* devAddr, const std::uint8_t* payload,
                          std::uint32_t payloadLen, std::uint32_t* frameLen);
// `data` receives up to CMD_FRAME_SIZE bytes.
bool CMD_ParamRW_AnalysisRecv(E_CMDStateCode* state, const std::uint8_t* reply, std::size_t len,
                              std::uint8_t* data, std::uint32_t* dataLen);

// ---- index 105: ink-group colours -----------------------------------------
// One string per ink group; each 4-byte string holds four colour codes.
bool CMD_InkGroup_SaveColors_FillSend(E_CMDStateCode* state, std::uint8_t* frame, std::uint32_t bufSize,
                                      std::uint16_t sn, std::uint16_t headId, const std::uint8_t* devAddr,
                                      const std::vector<std::string>& groups, std::uint32_t* frameLen);
bool CMD_InkGroup_SaveColors_AnalysisRecv(E_CMDStateCode* state, const std::uint8_t* reply, std::size_t len);

// ---- raw frames -----------------------------------------------------------
bool CMD_RawData_FillSend(E_CMDStateCode* state, std::uint8_t* frame, std::uint32_t bufSize,
                          std::uint16_t cmdIndex, std::uint8_t itemCount, std::uint16_t sn, std::uint16_t headId,
                          const std::uint8_t* devAddr, const std::uint8_t* bytes, std::uint16_t byteCount,
                          std::uint8_t flag, std::uint32_t* frameLen);
// A reply longer than the header replaces `bytes` with what follows the
// header; a bare header leaves it as it was.
bool CMD_RawData_AnalysisRecv(E_CMDStateCode* state, const std::uint8_t* reply, std::size_t len,
                              std::uint16_t expectedIndex, std::uint8_t expectedItemCount,
                              std::vector<std::uint8_t>* bytes);

// ---- motion and position: indexes 18 to 22 and 31 -------------------------
bool CMD_CarMove_FillSend(E_CMDStateCode* state, std::uint8_t* frame, std::uint32_t bufSize, std::uint16_t sn,
                          std::uint16_t headId, const std::uint8_t* devAddr, int type, std::uint16_t value,
                          std::uint32_t position, std::uint32_t* frameLen);
bool CMD_CarMove_AnalysisRecv(E_CMDStateCode* state, int type, const std::uint8_t* reply, std::size_t len);

// `selector` goes into the header's flag byte.
bool CMD_YMotor_FillSend(E_CMDStateCode* state, std::uint8_t* frame, std::uint32_t bufSize, std::uint16_t sn,
                         std::uint16_t headId, const std::uint8_t* devAddr, int type, std::uint16_t value,
                         std::uint32_t position, std::uint8_t selector, std::uint32_t* frameLen);
bool CMD_YMotor_AnalysisRecv(E_CMDStateCode* state, int type, const std::uint8_t* reply, std::size_t len);

// `flag` goes into the header's flag byte.
bool CMD_SetPosition_FillSend(E_CMDStateCode* state, std::uint8_t* frame, std::uint32_t bufSize,
                              std::uint16_t sn, std::uint16_t headId, const std::uint8_t* devAddr, int type,
                              std::uint32_t value, std::uint8_t flag, std::uint32_t* frameLen);
bool CMD_SetPosition_AnalysisRecv(E_CMDStateCode* state, int type, const std::uint8_t* reply, std::size_t len);

bool CMD_GetPosition_FillSend(E_CMDStateCode* state, std::uint8_t* frame, std::uint32_t bufSize,
                              std::uint16_t sn, std::uint16_t headId, const std::uint8_t* devAddr,
                              std::uint32_t* frameLen);
// Outputs in order: the reply's values at item offsets 4, 8, 28, 12, 16,
// 32, 20, 24, 36.
bool CMD_GetPosition_AnalysisRecv(E_CMDStateCode* state, const std::uint8_t* reply, std::size_t len,
                                  std::uint32_t* p1, std::uint32_t* p2, std::uint32_t* p3, std::uint32_t* p4,
                                  std::uint32_t* p5, std::uint32_t* p6, std::uint32_t* p7, std::uint32_t* p8,
                                  std::uint32_t* p9);

bool CMD_CapMove_FillSend(E_CMDStateCode* state, std::uint8_t* frame, std::uint32_t bufSize, std::uint16_t sn,
                          std::uint16_t headId, const std::uint8_t* devAddr, int type, std::uint16_t value,
                          std::uint32_t position, std::uint32_t* frameLen);
bool CMD_CapMove_AnalysisRecv(E_CMDStateCode* state, int type, const std::uint8_t* reply, std::size_t len);

bool CMD_ZMotor_FillSend(E_CMDStateCode* state, std::uint8_t* frame, std::uint32_t bufSize, std::uint16_t sn,
                         std::uint16_t headId, const std::uint8_t* devAddr, int type, std::uint16_t value,
                         std::uint32_t position, std::uint32_t* frameLen);
bool CMD_ZMotor_AnalysisRecv(E_CMDStateCode* state, int type, const std::uint8_t* reply, std::size_t len);
