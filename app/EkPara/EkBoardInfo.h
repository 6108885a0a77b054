#pragma once
// The two information tables that board 0 hands out after a connect: the
// version records of the boards' firmware and FPGA, and the parameter
// information. Both are kept process-wide and shown by the device details
// dialog; each holds what the last successful read stored, zero before.
#include <cstddef>
#include <cstdint>

constexpr int kBoardInfoMaxRecords = 8;

// Kinds of version record; other kinds are not shown.
enum E_VersionKind : uint8_t {
    E_Version_MainBoardFirmware = 0,
    E_Version_MainBoardFpga = 1,
    E_Version_CarriageFirmware = 2,
    E_Version_CarriageFpga = 3,
};

// Kind of parameter-information record holding the parameter-table version.
constexpr uint8_t kParaInfoTableVersion = 0;

// The records keep the reply's layout, so their fields are packed: copy a
// field (or take it by value) rather than binding a reference to it.
#pragma pack(push, 1)
// 22 bytes in the reply.
struct VersionRecord {
    uint16_t version;
    uint8_t suffix1;
    uint8_t suffix2;  // signed for firmware records
    uint8_t kind;     // E_VersionKind
    uint8_t unused[17];
};

struct VersionInfo {
    VersionRecord records[kBoardInfoMaxRecords];
    uint16_t m_nums; // valid records
};

// 30 bytes in the reply.
struct ParaInfoRecord {
    uint32_t value;
    uint8_t kind;
    uint8_t unused[25];
};

struct ParaInfo {
    ParaInfoRecord records[kBoardInfoMaxRecords];
    uint16_t m_nums; // valid records
};
#pragma pack(pop)
static_assert(sizeof(VersionRecord) == 22, "a version record is 22 bytes in the reply");
static_assert(sizeof(ParaInfoRecord) == 30, "a parameter-information record is 30 bytes in the reply");

// The process-wide tables.
extern VersionInfo g_versionInfo;
extern ParaInfo g_paraInfo;

// Device-information query numbers of the two tables.
constexpr unsigned kDInfoQueryVersion = 3;
constexpr unsigned kDInfoQueryParaInfo = 4;

// Ask board 0 for the table; false when the pointer is null or the query
// fails, the table then unchanged.
bool ReadVersionInfo(VersionInfo* info);
bool ReadParaInfo(ParaInfo* info);

// The reply parsers behind the readers: a u16 record count, then the
// records; at most kBoardInfoMaxRecords are taken. Bytes that the count
// promises past the end of the reply read as zero. False, the table
// unchanged, only for a null table.
bool ParseVersionInfo(const unsigned char* reply, std::size_t length, VersionInfo* info);
bool ParseParaInfo(const unsigned char* reply, std::size_t length, ParaInfo* info);
