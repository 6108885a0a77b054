#pragma once

// Search results handed across library boundaries: the link library that
// searched allocates the nodes, network passes them on unchanged, and the
// caller gives them back to the release export of the same library. The
// layouts are shared by three deliverables and must not change.

#include <cstddef>
#include <cstdint>

struct EkPrinterRecord {
    EkPrinterRecord* next;
    char adapterName[260];
    int linkSpeed;              // Mbit/s; -1 unreadable; 0 outside the packet-capture search
    std::uint32_t boardIp;      // network byte order
    std::uint32_t localIp;      // network byte order
    std::uint64_t boardMac;     // wire bytes in the low six bytes, first byte lowest
    std::uint64_t localMac;
    std::uint32_t probeValue;
    std::uint8_t answered;
    std::uint8_t probeBytesA[4];
    std::uint8_t probeBytesB[4];
};

struct EkPrinterGroup {
    EkPrinterGroup* next;
    int kind;
    std::uint64_t key;
    int count;
    EkPrinterRecord* records;
};

static_assert(offsetof(EkPrinterRecord, next) == 0, "record layout");
static_assert(offsetof(EkPrinterRecord, adapterName) == 8, "record layout");
static_assert(offsetof(EkPrinterRecord, linkSpeed) == 268, "record layout");
static_assert(offsetof(EkPrinterRecord, boardIp) == 272, "record layout");
static_assert(offsetof(EkPrinterRecord, localIp) == 276, "record layout");
static_assert(offsetof(EkPrinterRecord, boardMac) == 280, "record layout");
static_assert(offsetof(EkPrinterRecord, localMac) == 288, "record layout");
static_assert(offsetof(EkPrinterRecord, probeValue) == 296, "record layout");
static_assert(offsetof(EkPrinterRecord, answered) == 300, "record layout");
static_assert(offsetof(EkPrinterRecord, probeBytesA) == 301, "record layout");
static_assert(offsetof(EkPrinterRecord, probeBytesB) == 305, "record layout");
static_assert(sizeof(EkPrinterRecord) == 312, "record layout");
static_assert(offsetof(EkPrinterGroup, next) == 0, "group layout");
static_assert(offsetof(EkPrinterGroup, kind) == 8, "group layout");
static_assert(offsetof(EkPrinterGroup, key) == 16, "group layout");
static_assert(offsetof(EkPrinterGroup, count) == 24, "group layout");
static_assert(offsetof(EkPrinterGroup, records) == 32, "group layout");
static_assert(sizeof(EkPrinterGroup) == 40, "group layout");

namespace ethwire {

// A record with every field zero.
EkPrinterRecord zeroRecord();

// Builds a list in order, one separately allocated copy per append. An
// allocation failure ends the list: append returns false and the list built
// so far stays valid. The builder frees whatever it still holds.
class RecordListBuilder {
public:
    RecordListBuilder() = default;
    RecordListBuilder(const RecordListBuilder&) = delete;
    RecordListBuilder& operator=(const RecordListBuilder&) = delete;
    ~RecordListBuilder();

    bool append(const EkPrinterRecord& record);
    int count() const { return m_count; }
    // Hands the list over; null when empty.
    EkPrinterRecord* take();

private:
    EkPrinterRecord* m_head = nullptr;
    EkPrinterRecord* m_tail = nullptr;
    int m_count = 0;
};

// Groups by (kind, key) in order of first appearance; each group holds copies
// of its records in order. No group is made for nothing: an empty builder
// hands over null.
class GroupListBuilder {
public:
    GroupListBuilder() = default;
    GroupListBuilder(const GroupListBuilder&) = delete;
    GroupListBuilder& operator=(const GroupListBuilder&) = delete;
    ~GroupListBuilder();

    bool add(int kind, std::uint64_t key, const EkPrinterRecord& record);
    EkPrinterGroup* take();

private:
    EkPrinterGroup* m_head = nullptr;
    EkPrinterGroup* m_tail = nullptr;
};

// Frees every node; null does nothing.
void releaseRecordList(EkPrinterRecord* list);
// Frees every group's records, then the group; null does nothing.
void releaseGroupList(EkPrinterGroup* list);

} // namespace ethwire
