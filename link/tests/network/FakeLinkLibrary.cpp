// A link library for network's tests: it exports the Lwl* entry points,
// records every call in order, answers as the test sets it up, and hands out
// search lists whose release it checks. Built in three forms: the raw-socket
// library, the packet-capture library (without the raw-socket-only entry
// points) and a broken one that lacks LwlCleanRecvBuffer.

#include "ethwire/PrinterRecords.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

// C linkage keeps the names unmangled, so a loader can look them up as plain text, and default
// visibility keeps them exported even when the build hides symbols.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The address of a Link is the handle that callers pass around and withHandle compares; id just
// numbers the links in the order they were made, starting at 1.
struct Link {
    int id;
};

// Guards the globals below. The exported functions take it first and then call the helpers in this
// namespace, which must not lock it themselves: std::mutex is not recursive, so a second lock in
// the same thread would hang or worse.
std::mutex g_lock;
std::vector<std::string> g_calls;
// Backs the pointer that FakeLwl_Calls returns, so that text stays valid just until the next
// FakeLwl_Calls rebuilds it.
std::string g_joined;
std::map<std::string, long long> g_settings;
std::string g_reply;
Link* g_link = nullptr;
int g_linksMade = 0;
std::set<const void*> g_liveNodes;
// Heads of the printer lists and group lists handed out and not yet released. An empty search adds
// nothing here, so null has to be let through separately on release.
std::set<const void*> g_liveLists;
const void* g_lastList = nullptr;

// A key that was not set gives the fallback. The callers pass 1 for results and 0 for list sizes,
// so an untouched fake succeeds at its calls and finds no printers.
long long setting(const char* key, long long fallback)
{
    const auto it = g_settings.find(key);
    return it == g_settings.end() ? fallback : it->second;
}

void record(const std::string& call)
{
    g_calls.push_back(call);
}

// Every per-link call names the link it was given; one that is not ours
// shows up in the record.
std::string withHandle(const char* name, void* h, const std::string& args = "")
{
    std::string call = name;
    // The null test matters when no link exists: h and g_link are then both null and compare
    // equal, yet the call still has to be marked.
    if (h != g_link || h == nullptr)
        call += "[foreign handle]";
    if (!args.empty())
        call += "(" + args + ")";
    return call;
}

// Gives lower-case digits without prefix or leading zeros, so 0x0a00a8c0 becomes "a00a8c0";
// expected call texts have to be written the same way.
std::string hex(unsigned long long v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%llx", v);
    return text;
}

// Makes a record that differs by index: i = 1 gives the name "fake1" and boardIp 2. The search
// functions rely on next being null in a fresh record, since that is what ends their lists.
EkPrinterRecord* newRecord(int i)
{
    auto* r = new EkPrinterRecord();
    std::snprintf(r->adapterName, sizeof r->adapterName, "fake%d", i);
    r->boardIp = std::uint32_t(i + 1);
    g_liveNodes.insert(r);
    return r;
}

} // namespace

// ---- Test controls ---------------------------------------------------------

FAKE_EXPORT const char* FakeLwl_Kind()
{
#if defined(FAKE_PACKET_CAPTURE)
    return "framecap";
#elif defined(FAKE_WITHOUT_CLEAN_RECV)
    return "broken";
#else
    return "ethwire";
#endif
}

// Calls so far, each as "Name(args)", joined by ';'.
FAKE_EXPORT const char* FakeLwl_Calls()
{
    std::lock_guard<std::mutex> guard(g_lock);
    // The text is rebuilt from g_calls each time; it has to start empty because the loop decides
    // from that whether a ';' is needed.
    g_joined.clear();
    for (const auto& c : g_calls)
        g_joined += (g_joined.empty() ? "" : ";") + c;
    return g_joined.c_str();
}

FAKE_EXPORT void FakeLwl_ClearCalls()
{
    std::lock_guard<std::mutex> guard(g_lock);
    // Drops the record alone; settings, the reply, the link and the live lists stay as they were.
    g_calls.clear();
}

// Keys: create, open, cmd, swath, swathData, data, openTcp (results);
// listCount, groupCount (search sizes).
FAKE_EXPORT void FakeLwl_Set(const char* key, long long value)
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_settings[key] = value;
}

FAKE_EXPORT void FakeLwl_SetReply(const char* data, int length)
{
    std::lock_guard<std::mutex> guard(g_lock);
    // Copies by length, so a reply may contain zero bytes and the caller's buffer may go
    // afterwards.
    g_reply.assign(data, std::size_t(length));
}

FAKE_EXPORT int FakeLwl_LiveLists()
{
    std::lock_guard<std::mutex> guard(g_lock);
    return int(g_liveLists.size());
}

FAKE_EXPORT const void* FakeLwl_LastList()
{
    std::lock_guard<std::mutex> guard(g_lock);
    // The address is kept after the list is released, so it is good for comparing but must not be
    // followed then.
    return g_lastList;
}

FAKE_EXPORT int FakeLwl_LiveLinks()
{
    std::lock_guard<std::mutex> guard(g_lock);
    return g_link != nullptr ? 1 : 0;
}

// ---- The link library ------------------------------------------------------

FAKE_EXPORT int LwlTestAdapter(const void*, int count)
{
    std::lock_guard<std::mutex> guard(g_lock);
    record("LwlTestAdapter(" + std::to_string(count) + ")");
    return 0;
}

FAKE_EXPORT EkPrinterRecord* LwlSearchPrinterList(std::uint16_t option, unsigned minimumMs)
{
    std::lock_guard<std::mutex> guard(g_lock);
    record("LwlSearchPrinterList(" + std::to_string(option) + "," + std::to_string(minimumMs) + ")");
    EkPrinterRecord* head = nullptr;
    // tail points at the slot the next record goes into: head at first, then the next field of the
    // newest record. This keeps the order and needs no special case for the first record.
    EkPrinterRecord** tail = &head;
    for (int i = 0; i < setting("listCount", 0); ++i) {
        *tail = newRecord(i);
        tail = &(*tail)->next;
    }
    if (head != nullptr)
        g_liveLists.insert(head);
    g_lastList = head;
    return head;
}

FAKE_EXPORT void LwlReleasePrinterList(EkPrinterRecord* list)
{
    std::lock_guard<std::mutex> guard(g_lock);
    // Erasing the head both checks and ends ownership. A pointer that is not a live head,
    // including one already released, is recorded as foreign and nothing is freed; null skips the
    // test and is recorded with a count of 0.
    if (list != nullptr && g_liveLists.erase(list) == 0) {
        record("LwlReleasePrinterList(foreign)");
        return;
    }
    int count = 0;
    while (list != nullptr) {
        // The successor must be read before the node is deleted.
        EkPrinterRecord* next = list->next;
        g_liveNodes.erase(list);
        delete list;
        list = next;
        ++count;
    }
    record("LwlReleasePrinterList(" + std::to_string(count) + ")");
}

FAKE_EXPORT EkPrinterGroup* LwlSearchPrinterGroup(std::uint16_t option, unsigned minimumMs)
{
    std::lock_guard<std::mutex> guard(g_lock);
    record("LwlSearchPrinterGroup(" + std::to_string(option) + "," + std::to_string(minimumMs) + ")");
    EkPrinterGroup* head = nullptr;
    EkPrinterGroup** tail = &head;
    for (int i = 0; i < setting("groupCount", 0); ++i) {
        // A group owns a chain of exactly one record here, so two groups mean two group nodes and
        // two records to free.
        auto* g = new EkPrinterGroup();
        g->kind = i;
        g->count = 1;
        g->records = newRecord(i);
        *tail = g;
        tail = &g->next;
    }
    if (head != nullptr)
        g_liveLists.insert(head);
    g_lastList = head;
    return head;
}

FAKE_EXPORT void LwlReleasePrinterGroup(EkPrinterGroup* list)
{
    std::lock_guard<std::mutex> guard(g_lock);
    if (list != nullptr && g_liveLists.erase(list) == 0) {
        record("LwlReleasePrinterGroup(foreign)");
        return;
    }
    // Counts groups, not the records inside them: releasing two groups is recorded as 2.
    int count = 0;
    while (list != nullptr) {
        EkPrinterGroup* next = list->next;
        for (EkPrinterRecord* r = list->records; r != nullptr;) {
            EkPrinterRecord* n = r->next;
            g_liveNodes.erase(r);
            delete r;
            r = n;
        }
        delete list;
        list = next;
        ++count;
    }
    record("LwlReleasePrinterGroup(" + std::to_string(count) + ")");
}

FAKE_EXPORT void* LwlCreate()
{
    std::lock_guard<std::mutex> guard(g_lock);
    record("LwlCreate");
    // The refusal comes after the call is recorded, so a test can see that the link was asked for.
    if (setting("create", 1) == 0)
        return nullptr;
    // There is room for one current link. A second create without a delete leaves its mark in the
    // record, and the earlier handle counts as foreign from then on.
    if (g_link != nullptr)
        record("LwlCreate[second link]");
    g_link = new Link{++g_linksMade};
    return g_link;
}

FAKE_EXPORT void LwlDelete(void* h)
{
    std::lock_guard<std::mutex> guard(g_lock);
    // Recording has to come before the delete, because withHandle compares h with g_link, which is
    // cleared below.
    record(withHandle("LwlDelete", h));
    if (h == g_link && h != nullptr) {
        delete g_link;
        g_link = nullptr;
    }
}

FAKE_EXPORT bool LwlOpen(void* h, const char* adapter, std::uint64_t localMac, std::uint64_t boardMac,
                         std::uint32_t localIp, std::uint32_t boardIp)
{
    std::lock_guard<std::mutex> guard(g_lock);
    // A null adapter is written as "(null)", since a std::string must not be built from a null
    // pointer.
    record(withHandle("LwlOpen", h,
                      std::string(adapter != nullptr ? adapter : "(null)") + "," + hex(localMac) + ","
                          + hex(boardMac) + "," + hex(localIp) + "," + hex(boardIp)));
    return setting("open", 1) != 0;
}

FAKE_EXPORT void LwlClose(void* h)
{
    std::lock_guard<std::mutex> guard(g_lock);
    record(withHandle("LwlClose", h));
}

FAKE_EXPORT bool LwlSendCMD(void* h, const char* data, int length, bool resend)
{
    std::lock_guard<std::mutex> guard(g_lock);
    // The text is taken by length and need not end in a zero. The bool prints as 0 or 1, so
    // "hello" without resend is recorded as "LwlSendCMD(hello,0)".
    record(withHandle("LwlSendCMD", h, std::string(data, std::size_t(length)) + "," + std::to_string(resend)));
    return setting("cmd", 1) != 0;
}

FAKE_EXPORT int LwlSendSwathCMD(void* h, const char* data, int length, bool resend)
{
    std::lock_guard<std::mutex> guard(g_lock);
    record(withHandle("LwlSendSwathCMD", h,
                      std::string(data, std::size_t(length)) + "," + std::to_string(resend)));
    // Handed back as set rather than reduced to yes or no, so tests can supply negative statuses
    // and unexpected values.
    return int(setting("swath", 1));
}

FAKE_EXPORT bool LwlSendSwathData(void* h, const char* data, std::uint64_t length)
{
    std::lock_guard<std::mutex> guard(g_lock);
    record(withHandle("LwlSendSwathData", h, std::string(data, std::size_t(length))));
    return setting("swathData", 1) != 0;
}

FAKE_EXPORT bool LwlSendData(void* h, const char* data, std::uint64_t length)
{
    std::lock_guard<std::mutex> guard(g_lock);
    record(withHandle("LwlSendData", h, std::string(data, std::size_t(length))));
    return setting("data", 1) != 0;
}

FAKE_EXPORT void LwlCancelData(void* h)
{
    std::lock_guard<std::mutex> guard(g_lock);
    record(withHandle("LwlCancelData", h));
}

FAKE_EXPORT bool LwlDataLeftWhole(void* h)
{
    std::lock_guard<std::mutex> guard(g_lock);
    record(withHandle("LwlDataLeftWhole", h));
    return setting("dataLeftWhole", 1) != 0;
}

FAKE_EXPORT int LwlReceive(void* h, char* buffer, int size, std::uint8_t* flag, int timeoutMs)
{
    std::lock_guard<std::mutex> guard(g_lock);
    record(withHandle("LwlReceive", h, std::to_string(size) + "," + std::to_string(timeoutMs)));
    if (flag != nullptr)
        *flag = 0;
    // Copies what fits and leaves g_reply in place, so the next receive starts at its beginning
    // again: an 11-byte reply gives 11 bytes to a buffer of 1472 and 4 to a buffer of 4.
    const int n = std::min(size, int(g_reply.size()));
    std::memcpy(buffer, g_reply.data(), std::size_t(n));
    return n;
}

#ifndef FAKE_WITHOUT_CLEAN_RECV
// The broken form leaves out just this function; it still loads, but a lookup of this name fails.
FAKE_EXPORT void LwlCleanRecvBuffer(void* h)
{
    std::lock_guard<std::mutex> guard(g_lock);
    record(withHandle("LwlCleanRecvBuffer", h));
}
#endif

FAKE_EXPORT void LwlResetMTU(void* h, unsigned mtu)
{
    std::lock_guard<std::mutex> guard(g_lock);
    record(withHandle("LwlResetMTU", h, std::to_string(mtu)));
}

// The int is left out of the record, so a test cannot check its value here.
FAKE_EXPORT void LwlOpenSwathResend(void* h, int)
{
    std::lock_guard<std::mutex> guard(g_lock);
    record(withHandle("LwlOpenSwathResend", h));
}

FAKE_EXPORT void LwlResetSendSpeed(void* h, int, int)
{
    std::lock_guard<std::mutex> guard(g_lock);
    record(withHandle("LwlResetSendSpeed", h));
}

#ifndef FAKE_PACKET_CAPTURE
// From here to the end are the four entry points the packet-capture form does not export.
FAKE_EXPORT bool LwlOpenTCP(void* h)
{
    std::lock_guard<std::mutex> guard(g_lock);
    record(withHandle("LwlOpenTCP", h));
    return setting("openTcp", 1) != 0;
}

FAKE_EXPORT void LwlCloseTCP(void* h)
{
    std::lock_guard<std::mutex> guard(g_lock);
    record(withHandle("LwlCloseTCP", h));
}

FAKE_EXPORT void LwlResetSwathDataWaitTimeout(void* h, int ms)
{
    std::lock_guard<std::mutex> guard(g_lock);
    record(withHandle("LwlResetSwathDataWaitTimeout", h, std::to_string(ms)));
}

// Both bools are recorded as 0 or 1, whatever non-zero number the request started from.
FAKE_EXPORT int LwlLimitSendSpeed(void* h, bool on, int maximum, bool adaptive, int initial)
{
    std::lock_guard<std::mutex> guard(g_lock);
    record(withHandle("LwlLimitSendSpeed", h,
                      std::to_string(on) + "," + std::to_string(maximum) + "," + std::to_string(adaptive) + ","
                          + std::to_string(initial)));
    return 0;
}
#endif
