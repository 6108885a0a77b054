#pragma once

// The job parameter block: what a board hands the console when a print job
// is created (raw blocks and small typed tables, as keyed records), the
// decoder that fills it, the encoder that turns it back into records and the
// save frame that sends those records in fragments.
//
// Record: u16 key, u16 fragment offset (0 when complete), u16 data length,
// u16 total data length, then the data.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "EkCmdFrame.h"

constexpr int JOB_RAW_SLOT_COUNT = 36;
constexpr std::size_t JOB_RAW_SLOT_SIZE = 65536;
constexpr std::size_t JOB_RECORD_HEAD_SIZE = 8;
constexpr std::uint16_t JOB_TYPED_KEY_FIRST = 1001;
constexpr std::uint16_t JOB_TYPED_KEY_LAST = 1015;

// Table dimensions of the typed keys.
constexpr int JOB_T1009_D1 = 16, JOB_T1009_D2 = 64, JOB_T1009_D3 = 255;
constexpr int JOB_T1010_D1 = 255;
constexpr int JOB_T1012_D1 = 255, JOB_T1012_D2 = 64, JOB_T1012_D3 = 2;
constexpr int JOB_T1013_D1 = 255, JOB_T1013_D2 = 128, JOB_T1013_D3 = 64, JOB_T1013_D4 = 2;
constexpr int JOB_T1014_D1 = 64, JOB_T1014_D2 = 16;

struct JobRawSlot {
    std::uint8_t data[JOB_RAW_SLOT_SIZE];
    std::uint16_t length;
};

struct JobParam1001 {
    std::uint16_t v0;
    std::uint8_t dim1013; // second dimension of keys 1013 and 1014
    std::uint8_t v2;
    std::uint8_t v3;
    std::uint16_t v4;
    std::uint16_t v5;
};

// One per board. About 15 MB: allocate it on the heap. Zero until the first
// decode; a decode overwrites only the keys it carries.
struct JobParamBlock {
    // One slot per raw key (1-24, 26-37) in key order; key 15 shares key 6's.
    JobRawSlot raw[JOB_RAW_SLOT_COUNT];
    JobParam1001 p1001;
    std::uint16_t p1002;       // first dimension of keys 1010 to 1014
    std::uint8_t p1003[2];
    std::uint8_t p1004[2];     // [1]: first dimension of key 1009
    std::uint8_t p1005[2];     // [1]: third dimension of key 1009
    std::uint8_t p1006;        // a dimension of keys 1012 and 1013
    std::uint8_t p1007;        // second dimension of key 1009
    std::uint32_t p1008;
    std::uint32_t t1009[JOB_T1009_D1][JOB_T1009_D2][JOB_T1009_D3];
    std::uint32_t t1010[JOB_T1010_D1];
    std::uint32_t t1011[JOB_T1010_D1];
    std::uint16_t t1012[JOB_T1012_D1][JOB_T1012_D2][JOB_T1012_D3];
    std::uint16_t t1013[JOB_T1013_D1][JOB_T1013_D2][JOB_T1013_D3][JOB_T1013_D4];
    std::uint16_t t1014[JOB_T1014_D1][JOB_T1014_D2][2];
    std::uint8_t p1015[5];
};

// Slot of a raw key, -1 for keys without one.
int JobRawSlotIndex(std::uint16_t key);

// Caller-owned state of one save transfer. Offsets are 32-bit because the
// encoded records of several raw slots pass 64 KiB.
struct JobParamPackState {
    std::uint32_t count = 0;  // encoded bytes
    std::uint32_t start = 0;  // head of the record being sent
    std::uint32_t cursor = 0; // next unsent byte
    std::vector<std::uint8_t> records;
};

// Decodes `count` bytes of records into the block. Records that do not lie
// whole within `count`, and typed rows outside the table dimensions, are
// passed over. Always true.
bool UnpackJobParams(const std::uint8_t* records, std::uint32_t count, JobParamBlock* block);

// Encodes one record per key of the list (in list order) into `out`
// (replacing its content) and sets state->count. Keys without a place in the
// block give an empty record. Typed tables are bounded by their dimensions,
// and a record's data by the 16-bit length field. Always true.
bool PackJobParams(std::vector<std::uint8_t>* out, JobParamPackState* state, const JobParamBlock& block,
                   const CmdKeyList* keys);

// One frame of a parameter-block save (index 2). On the first call of a
// transfer (contFlag 0) the key list is encoded into pack->records. Sets
// *complete once the last record has been put into a frame.
bool CMD_SaveParams_FillSend(E_CMDStateCode* state, const CmdKeyList* keys, const JobParamBlock* block,
                             std::uint8_t* frame, std::uint32_t bufSize, JobParamPackState* pack, int contFlag,
                             std::uint16_t sn, std::uint16_t headId, const std::uint8_t* devAddr, bool* complete,
                             std::uint32_t* frameLen);
