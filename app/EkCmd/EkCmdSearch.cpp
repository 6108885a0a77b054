// Board search and connect: find the boards that answer, open three links
// to each, learn each board's order from its machine information, and keep
// the table of found printers in "c://ekconfig//pl.bin".
#include "EkCmdSender.h"

#include "EkCmdLinks.h"
#include "EkNetworkLibrary.h"
#include "platform/ByteOrder.h"
#include "platform/DrivePath.h"
#include "platform/FileSave.h"

#include <QtGlobal>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

using namespace ekcmd;

namespace {

// Drops the links of earlier searches, asks the network library for a list of printer records and
// works through it. Each record that has a table slot gets its addresses copied there and three
// links opened; the machine information is then asked for over the default link, and only a board
// that answers is filed in the link map, under the order it reports itself. The same exchange
// serves queries on a link that already exists, while the device information query runs its own
// steps on the para link of board 0.
constexpr int kTableEntries = 16;
constexpr std::size_t kEntrySize = 296;
// The name has the bytes up to 260; a longer adapterName in the record would run into the printer
// address.
constexpr std::size_t kEntryAdapter = 0;
constexpr std::size_t kEntryPrinterIp = 260;
constexpr std::size_t kEntryLocalIp = 264;
// The addresses end at byte 267; bytes 268 to 271 are not written, and both 8-byte MAC fields
// start on a multiple of 8.
constexpr std::size_t kEntryFirstMac = 272;
constexpr std::size_t kEntrySecondMac = 280;
constexpr std::size_t kEntryAmount = 288;
constexpr std::size_t kEntryOrder = 292;
constexpr unsigned kMinimumSearchMs = 300;
const char* const kTableFile = "c://ekconfig//pl.bin";

// The image of the table file for the whole run: entries a search does not
// reach keep what an earlier search wrote.
std::uint8_t s_printerTable[kTableEntries * kEntrySize];

// No range check: i must be 0 to 15, which the search loop ensures. Entry(2) starts at byte 592.
std::uint8_t* Entry(int i)
{
    return s_printerTable + kEntrySize * static_cast<std::size_t>(i);
}

// Fills the address part of an entry only. Amount and order follow once the board has answered, so
// for a silent board those two fields keep their previous values.
void CopyRecord(int i, const EkPrinterRecord& record)
{
    std::uint8_t* entry = Entry(i);
    std::memcpy(entry + kEntryAdapter, record.adapterName, sizeof record.adapterName);
    // The addresses are already in network byte order: their bytes go as
    // they lie in memory.
    std::memcpy(entry + kEntryPrinterIp, &record.boardIp, 4);
    std::memcpy(entry + kEntryLocalIp, &record.localIp, 4);
    plat::storeLe(entry + kEntryFirstMac, 8, record.boardMac);
    plat::storeLe(entry + kEntrySecondMac, 8, record.localMac);
}

// The whole file is replaced, so a crash or a full disk mid-write leaves the
// previous table rather than a cut one. Other programs of the machine read
// it and the operator never sees it: a failure goes to the log only.
void WriteTable()
{
    std::string error;
    if (!plat::replaceFile(plat::mapDrivePath(kTableFile), s_printerTable, sizeof s_printerTable, &error))
        qWarning("### the printer table '%s' cannot be written: %s", kTableFile, error.c_str());
}

// A set iterates in sorted order, so the links are opened as default, para, plugin; the order in
// the braces has no effect.
const std::set<std::string>& LinkNamesInOrder()
{
    static const std::set<std::string> names{kLinkDefault, kLinkPara, kLinkPlugin};
    return names;
}

// For links that were never mapped, hence board -1 and no logging. Letting the pointers go would
// not be enough: CreateLink also put each link into the handle index, which keeps it open until
// DestroyLink takes it out.
void DropLinks(const BoardLinks& links)
{
    for (const auto& entry : links)
        DestroyLink(entry.second, -1, entry.first, false);
}

// The network library's search link: closed and deleted whichever way the
// search ends.
class SearchLink {
public:
    SearchLink() : m_handle(Net_Create()) {}
    ~SearchLink()
    {
        if (m_handle == nullptr)
            return;
        E_NetError err = E_NetErrNone;
        Net_Close(m_handle, &err);
        Net_Delete(m_handle, &err);
    }
    // A copy would close and delete the same handle a second time.
    SearchLink(const SearchLink&) = delete;
    SearchLink& operator=(const SearchLink&) = delete;
    void* handle() const { return m_handle; }

private:
    void* m_handle;
};

// The record list, handed back to the library that made it.
class RecordList {
public:
    // The list is released through the search link, so it must be destroyed before that link is.
    // Declaring it after the SearchLink ensures this.
    explicit RecordList(void* searchLink) : m_link(searchLink) {}
    ~RecordList()
    {
        E_NetError err = E_NetErrNone;
        Net_IOCtl(m_link, &err, E_NetIOReleasePrinterList, m_list);
    }
    RecordList(const RecordList&) = delete;
    RecordList& operator=(const RecordList&) = delete;
    EkPrinterRecord** out() { return &m_list; }
    EkPrinterRecord* head() const { return m_list; }

private:
    void* m_link;
    EkPrinterRecord* m_list = nullptr;
};

bool MachineInfoExchange(const LinkPtr& link, MachineInfo& info)
{
    E_CMDStateCode state = E_CMDState_NoError;
    std::uint8_t request[CMD_FRAME_SIZE];
    std::uint32_t length = 0;
    const bool built = CMD_MachineInfo_FillSend(&state, request, CMD_FRAME_SIZE, GetNextCmdSn(0),
                                                EkCmdSender::GetHeaderId(), kDeviceAddress, &length);
    std::uint8_t reply[CMD_FRAME_SIZE];
    int got = 0;
    E_NetError err = E_NetErrNone;
    // Replied implies that got is above zero, so the cast to an unsigned size below cannot wrap.
    if (ExchangeOnLink(link, built, request, length, reply, &got, &err) != Exchange::Replied)
        return false;
    return CMD_MachineInfo_AnalysisRecv(&state, reply, static_cast<std::size_t>(got), info.firstAddress,
                                        &info.groupBoardAmount, &info.boardOrder, &info.ipAddress, info.macAddress,
                                        &info.boardId, &info.headCount, &info.headType, &info.machineType,
                                        &info.reservedExpansion);
}

// Opens the three links to one record's board. False when the library
// refused a step; the links made so far are in `links` for the caller to drop.
bool OpenBoardLinks(const EkPrinterRecord& record, BoardLinks& links)
{
    const int netType = EkCmdSender::GetNetType();
    for (const std::string& name : LinkNamesInOrder()) {
        LinkPtr link = CreateLink();
        if (!link) {
            qWarning("Net_IOCtl E_NetIOSetType error %d", int(E_NetErrNotReady));
            return false;
        }
        // Stored before the first step that can fail, so the caller's DropLinks also reaches a
        // link that is only half set up.
        links[name] = link;
        LinkSession session(link);
        E_NetError err = E_NetErrNone;
        if (!Net_IOCtl(session.handle(), &err, E_NetIOSetType, netType)) {
            qWarning("Net_IOCtl E_NetIOSetType error %d", int(err));
            return false;
        }
        if (!Net_IOCtl(session.handle(), &err, E_NetIOSetAddress, record.adapterName, record.localMac,
                       record.boardMac, record.localIp, record.boardIp)) {
            qDebug("Net_IOCtl E_NetIOSetAddress error %d", int(err));
            return false;
        }
        if (!Net_Open(session.handle(), &err)) {
            qDebug("Net_Open error %d", int(err));
            return false;
        }
        // The result is not looked at: a refused timeout does not fail the board.
        session.setTimeout(kReadTimeoutMs, &err);
    }
    return true;
}

} // namespace

// True only when at least one board is mapped and their number equals the amount reported by the
// last board that answered. With two boards that each report 2, both answering gives true; if one
// stays silent the count is 1 and the result false. The release at the start leaves the shut-all
// flag raised, and nothing here clears it.
bool EkCmdSender::SearchMultiPrinter()
{
    ReleaseAllAdapt();
    int amount = 0;
    {
        SearchLink search;
        E_NetError err = E_NetErrNone;
        if (search.handle() != nullptr && Net_IOCtl(search.handle(), &err, E_NetIOSetType, GetNetType())) {
            RecordList list(search.handle());
            // The result is not checked because the list head tells enough: it starts as null, and
            // with no records the loop does not run.
            Net_IOCtl(search.handle(), &err, E_NetIOSearchPrinterList, kMinimumSearchMs, list.out());
            qDebug("=============================%d", static_cast<int>(reinterpret_cast<std::intptr_t>(list.head())));

            int i = 0;
            // The index counts records, not answers, so a silent board still uses up its table
            // slot.
            for (const EkPrinterRecord* record = list.head(); record != nullptr; record = record->next, ++i) {
                if (i >= kTableEntries) {
                    // The table holds 16 printers; further ones stay unconnected.
                    qWarning("Printer record %d beyond the table of %d, not connected", i, kTableEntries);
                    continue;
                }
                CopyRecord(i, *record);
                BoardLinks links;
                // A refused step ends the whole search, unlike a silent board: the table file is
                // not written, but boards mapped before this one stay mapped.
                if (!OpenBoardLinks(*record, links)) {
                    DropLinks(links);
                    return false;
                }
                const std::uint8_t* ip = reinterpret_cast<const std::uint8_t*>(&record->boardIp);
                char ipText[64];
                std::snprintf(ipText, sizeof ipText, "%u.%u.%u.%u", ip[0], ip[1], ip[2], ip[3]);
                qDebug(" printerIP = %s", ipText);

                MachineInfo info;
                std::memset(&info, 0, sizeof info);
                if (!MachineInfoExchange(links[kLinkDefault], info)) {
                    DropLinks(links);
                    continue;
                }
                // Two boards reporting the same order share one map slot: the later one replaces
                // the earlier, whose links are destroyed, and the board count grows by one only.
                MapBoard(info.boardOrder, std::move(links));
                amount = info.groupBoardAmount;
                plat::storeLe32(Entry(i) + kEntryAmount, static_cast<std::uint32_t>(amount));
                plat::storeLe32(Entry(i) + kEntryOrder, info.boardOrder);
                qDebug("Group System Board Amount =  %d", amount);
                qDebug("Current Board Order =  %d", int(info.boardOrder));
                // The ID is two characters, high byte first: 0x4142 prints as AB.
                qDebug("Currend Board ID =  %c%c", char(info.boardId >> 8), char(info.boardId & 0xFF));
            }
            WriteTable();
        }
    }
    const unsigned count = GetBoardCount();
    qDebug("Searched Total Board Number = %d", int(count));
    return count != 0 && static_cast<int>(count) == amount;
}

// A handle that is no longer in the index gives false without any exchange. The shared pointer
// keeps the link object alive until the exchange is over.
bool EkCmdSender::QueryMachineInfo(MachineInfo& info, void*& link)
{
    LinkPtr found = LinkOfHandle(link);
    return found && MachineInfoExchange(found, info);
}

bool EkCmdSender::CMD_Machine_DInfo_Connect(int boardOrder, unsigned selector, unsigned reserved, char* request,
                                            unsigned* dataLength, char* data)
{
    // The selector becomes a single bit: 1 gives 0x1 and 32 gives 0x80000000. Outside this range
    // the shift below would be undefined.
    if (selector < 1 || selector > 32)
        return false;
    E_CMDStateCode state = E_CMDState_NoError;
    std::uint8_t frame[CMD_FRAME_SIZE];
    std::uint32_t length = 0;
    const bool built = CMD_DeviceInfo_FillSend(&state, frame, CMD_FRAME_SIZE, GetNextCmdSn(0), GetHeaderId(),
                                               kDeviceAddress, 1u << (selector - 1), &length);
    // Held until the function returns, so no other thread's exchange can come between this request
    // and its reply.
    LinkSession session(FindLinkObject(0, kLinkPara));
    if (!session.valid())
        return false;
    E_NetError err = E_NetErrNone;
    // Dropped before the write, so that a reply left over from an earlier command is not read as
    // the answer to this one.
    session.cleanRecv(&err);
    if (!built)
        return false;
    std::uint8_t reply[CMD_FRAME_SIZE];
    std::memset(reply, 0, sizeof reply);
    if (!session.setWriteMode(E_NetWriteCmd, &err) || session.write(&err, frame, length) != int(length))
        return false;
    if (!session.setWriteMode(E_NetWriteCmd, &err))
        return false;
    const int got = session.read(&err, reply, CMD_FRAME_SIZE);
    qDebug("recvSize:%d", got);
    if (got <= 0)
        return false;
    // A local count, so the caller's dataLength changes only when the reply was accepted.
    std::uint32_t n = 0;
    const bool ok = CMD_DeviceInfo_AnalysisRecv(&state, reply, static_cast<std::size_t>(got),
                                                reinterpret_cast<std::uint8_t*>(data), &n);
    if (ok && dataLength != nullptr)
        *dataLength = n;
    return ok;
}
