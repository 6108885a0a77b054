/*
 * Drives one link that is either a TCP socket or a link library reached through an importer, as
 * linkType says. A context starts unready; SetType through ioctl fills at most one of the slots
 * tcp, wpcp and raw and sets ready, the address codes supply the two ends, and openLink sets open.
 * writeLink and readLink refuse to run until both flags are set. closeLink clears open but keeps
 * the slot, so the link can be opened again without another SetType, and deleteContext ends the
 * context's life.
 */
#include "NetContext.h"

#include "NetworkApi.h"

#include "ethwire/DirectLinkSetup.h"
#include "ethwire/GvcpDiscovery.h"

#include <arpa/inet.h>

#include <climits>
#include <new>

namespace netfacade {
namespace {

bool isBoardType(int type)
{
    return type == E_NetLinkPacketCapture || type == E_NetLinkRawSocket;
}

// Null is possible even for a board type: when SetType fails to load the library or create the
// link, linkType already names the new type while its slot is empty. Callers therefore test the
// pointer after testing the type.
LinkImporter* importerOf(NetContext* ctx)
{
    if (ctx->linkType == E_NetLinkPacketCapture)
        return ctx->wpcp.get();
    if (ctx->linkType == E_NetLinkRawSocket)
        return ctx->raw.get();
    return nullptr;
}

// The importer when it has a loaded library and a link; null otherwise.
LinkImporter* linkOf(NetContext* ctx)
{
    LinkImporter* importer = importerOf(ctx);
    return importer != nullptr && importer->hasLink() ? importer : nullptr;
}

bool fail(int* err, int code)
{
    *err = code;
    return false;
}

// own must be the slot of ctx that belongs to type, since importerOf later finds the importer
// through linkType alone. Either failure empties the slot and leaves ready false, so openLink
// turns the context away.
template <class Importer>
bool setBoardType(NetContext* ctx, int* err, int type, std::unique_ptr<Importer>& own)
{
    ctx->linkType = type;
    // A filled slot has passed both load and createLink, because each failure below empties it, so
    // the importer is kept and the library is not loaded a second time.
    if (own) {
        ctx->ready = true;
        return false;
    }
    ctx->ready = false;
    own.reset(new Importer);
    if (!own->load()) {
        own.reset();
        return fail(err, E_NetErrLoadLibrary);
    }
    if (!own->createLink()) {
        own.reset();
        return fail(err, E_NetErrCreateLink);
    }
    ctx->ready = true;
    return true;
}

bool setType(NetContext* ctx, int* err, int type)
{
    // closeLink finds the link through linkType, so it has to run before the switch changes the
    // type or drops a slot. It also clears open, which keeps a new type from starting out as open.
    if (ctx->ready)
        closeLink(ctx, err);
    switch (type) {
    case E_NetLinkTcp:
        ctx->raw.reset();
        ctx->wpcp.reset();
        ctx->linkType = type;
        if (!ctx->tcp)
            ctx->tcp.reset(new TcpLink);
        ctx->ready = true;
        return true;
    case E_NetLinkPacketCapture:
        ctx->raw.reset();
        ctx->tcp.reset();
        return setBoardType(ctx, err, type, ctx->wpcp);
    case E_NetLinkRawSocket:
        ctx->wpcp.reset();
        ctx->tcp.reset();
        return setBoardType(ctx, err, type, ctx->raw);
    default:
        *err = E_NetErrNone;
        return false;
    }
}

std::string dottedText(std::uint32_t ip)
{
    char text[INET_ADDRSTRLEN] = {};
    in_addr address{};
    address.s_addr = ip;
    ::inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

} // namespace

NetContext* createContext()
{
    return new (std::nothrow) NetContext;
}

// A case must take its arguments in the order and with the promoted types the caller passed, as
// va_arg checks neither. Several arguments are read in separate statements because C++ does not
// fix the order of evaluation inside one call's argument list.
bool ioctl(NetContext* ctx, int* err, unsigned code, va_list args)
{
    if (ctx == nullptr)
        return fail(err, E_NetErrNotReady);
    const int type = ctx->linkType;

    switch (code) {
    case E_NetIOSetType:
        return setType(ctx, err, va_arg(args, int));

    case E_NetIOSearchPrinterList: {
        const unsigned minimumMs = va_arg(args, unsigned);
        EkPrinterRecord** out = va_arg(args, EkPrinterRecord**);
        if (!isBoardType(type))
            return fail(err, E_NetErrWrongLinkType);
        // A search needs the loaded library but not a created link, hence isLoaded here where
        // other codes ask linkOf. Without an importer the list is null and the result still true.
        LinkImporter* importer = importerOf(ctx);
        EkPrinterRecord* list = importer != nullptr && importer->isLoaded()
            ? importer->lwl().SearchPrinterList(0, minimumMs)
            : nullptr;
        // The caller takes over the list and returns it through E_NetIOReleasePrinterList. With
        // nowhere to put the pointer it is released at once, or nobody could free it.
        if (out != nullptr)
            *out = list;
        else if (list != nullptr)
            importer->lwl().ReleasePrinterList(list);
        return true;
    }
    case E_NetIOReleasePrinterList: {
        EkPrinterRecord* list = va_arg(args, EkPrinterRecord*);
        if (!isBoardType(type))
            return fail(err, E_NetErrWrongLinkType);
        // The list goes back through the importer it came from, so the release has to come before
        // a SetType that drops this importer.
        LinkImporter* importer = importerOf(ctx);
        if (importer != nullptr && importer->isLoaded())
            importer->lwl().ReleasePrinterList(list);
        return true;
    }
    case E_NetIOSearchPrinterGroup: {
        const unsigned minimumMs = va_arg(args, unsigned);
        EkPrinterGroup** out = va_arg(args, EkPrinterGroup**);
        if (!isBoardType(type))
            return fail(err, E_NetErrWrongLinkType);
        LinkImporter* importer = importerOf(ctx);
        EkPrinterGroup* list = importer != nullptr && importer->isLoaded()
            ? importer->lwl().SearchPrinterGroup(0, minimumMs)
            : nullptr;
        if (out != nullptr)
            *out = list;
        else if (list != nullptr)
            importer->lwl().ReleasePrinterGroup(list);
        return true;
    }
    case E_NetIOReleasePrinterGroup: {
        EkPrinterGroup* list = va_arg(args, EkPrinterGroup*);
        if (!isBoardType(type))
            return fail(err, E_NetErrWrongLinkType);
        LinkImporter* importer = importerOf(ctx);
        if (importer != nullptr && importer->isLoaded())
            importer->lwl().ReleasePrinterGroup(list);
        return true;
    }
    case E_NetIOSetAddress: {
        const char* adapter = va_arg(args, const char*);
        const std::uint64_t localMac = va_arg(args, std::uint64_t);
        const std::uint64_t boardMac = va_arg(args, std::uint64_t);
        const std::uint32_t localIp = va_arg(args, std::uint32_t);
        const std::uint32_t boardIp = va_arg(args, std::uint32_t);
        if (!isBoardType(type))
            return fail(err, E_NetErrWrongLinkType);
        // Without an importer the addresses are dropped and the result is still true, so they have
        // to be given after a SetType that succeeded.
        if (LinkImporter* importer = importerOf(ctx))
            importer->setAddress(adapter, localMac, boardMac, localIp, boardIp);
        return true;
    }
    case E_NetIOSetTcpAddress: {
        const char* local = va_arg(args, const char*);
        const char* remote = va_arg(args, const char*);
        const int remotePort = va_arg(args, int);
        if (type != E_NetLinkTcp)
            return fail(err, E_NetErrWrongLinkType);
        // Null becomes an empty string, since building a std::string from null is undefined. The
        // address is just stored: it counts from the next openLink and does not move an open
        // connection.
        ctx->localAddress = local != nullptr ? local : "";
        ctx->remoteAddress = remote != nullptr ? remote : "";
        ctx->localPort = 0;
        ctx->remotePort = static_cast<std::uint16_t>(remotePort);
        return true;
    }
    case E_NetIODirectLinkSetup: {
        const char* host = va_arg(args, const char*);
        const char* board = va_arg(args, const char*);
        const int port = va_arg(args, int);
        char* hostOut = va_arg(args, char*);
        char* boardOut = va_arg(args, char*);
        return ethwire::DirectLinkSetup(host, board, static_cast<std::uint16_t>(port), hostOut, boardOut);
    }
    case E_NetIOSetWriteMode:
        // Stored without a check and kept for later writes until changed; writeLink returns -1 for
        // a board write in a mode it does not know.
        ctx->writeMode = va_arg(args, int);
        return true;

    case E_NetIOSetTimeout: {
        const int ms = va_arg(args, int);
        // Board reads pass this value to the library. A TcpLink keeps its own wait and must exist
        // already to receive it, so on TCP this code has to follow SetType.
        ctx->readTimeoutMs = ms;
        if (type == E_NetLinkTcp) {
            if (!ctx->ready || !ctx->tcp)
                return fail(err, E_NetErrNotReady);
            // Widened before the multiplication: 3000000 ms gives 3000000000 us, which no longer
            // fits a 32-bit int.
            ctx->tcp->setReceiveWaitUs(static_cast<std::int64_t>(ms) * 1000);
        }
        return true;
    }
    case E_NetIOResetMTU: {
        const unsigned mtu = va_arg(args, unsigned);
        if (!isBoardType(type))
            return fail(err, E_NetErrWrongLinkType);
        if (LinkImporter* link = linkOf(ctx))
            link->lwl().ResetMTU(link->handle(), mtu);
        return true;
    }
    case E_NetIOSetSwathDataWaitTimeout: {
        const unsigned ms = va_arg(args, unsigned);
        if (type != E_NetLinkRawSocket)
            return true;
        // The library takes an int, so larger values stop at INT_MAX: 4294967295 becomes
        // 2147483647 where a plain cast would give -1.
        if (LinkImporter* link = linkOf(ctx))
            link->lwl().ResetSwathDataWaitTimeout(link->handle(), ms > unsigned(INT_MAX) ? INT_MAX : int(ms));
        return true;
    }
    case E_NetIOLimitSendSpeed: {
        const int enable = va_arg(args, int);
        const int maximum = va_arg(args, int);
        const int adaptive = va_arg(args, int);
        const int initial = va_arg(args, int);
        if (type != E_NetLinkRawSocket)
            return true;
        if (LinkImporter* link = linkOf(ctx))
            link->lwl().LimitSendSpeed(link->handle(), enable != 0, maximum, adaptive != 0, initial);
        return true;
    }
    case E_NetIOCleanRecvBuffer:
        if (!isBoardType(type))
            return fail(err, E_NetErrWrongLinkType);
        if (LinkImporter* link = linkOf(ctx))
            link->lwl().CleanRecvBuffer(link->handle());
        return true;

    case E_NetIODiscoverBoards: {
        EkPrinterRecord** out = va_arg(args, EkPrinterRecord**);
        // Discovery does not go through an importer, so it needs no SetType, and its list must be
        // freed by releaseRecordList, not by the ReleasePrinterList of a library.
        EkPrinterRecord* list = ethwire::DiscoverBoards();
        if (out != nullptr)
            *out = list;
        else
            ethwire::releaseRecordList(list);
        return true;
    }
    case E_NetIOReleaseBoards:
        ethwire::releaseRecordList(va_arg(args, EkPrinterRecord*));
        return true;

    case E_NetIOForceBoardIp: {
        const std::uint64_t boardMac = va_arg(args, std::uint64_t);
        const std::uint32_t newIp = va_arg(args, std::uint32_t);
        const std::uint32_t mask = va_arg(args, std::uint32_t);
        const bool forced = ethwire::ForceBoardIp(boardMac, newIp, mask);
        if (!forced)
            *err = E_NetErrForceBoardIp;
        return forced;
    }
    case E_NetIOSetTcpAddressNumeric: {
        const std::uint32_t localIp = va_arg(args, std::uint32_t);
        const std::uint32_t remoteIp = va_arg(args, std::uint32_t);
        const int localPort = va_arg(args, int);
        const int remotePort = va_arg(args, int);
        if (type != E_NetLinkTcp)
            return fail(err, E_NetErrWrongLinkType);
        ctx->localAddress = dottedText(localIp);
        ctx->remoteAddress = dottedText(remoteIp);
        ctx->localPort = static_cast<std::uint16_t>(localPort);
        ctx->remotePort = static_cast<std::uint16_t>(remotePort);
        return true;
    }
    case E_NetIOGetTcpHandle: {
        int* out = va_arg(args, int*);
        if (type != E_NetLinkTcp)
            return fail(err, E_NetErrWrongLinkType);
        if (out != nullptr)
            *out = ctx->tcp ? ctx->tcp->socket() : -1;
        return true;
    }
    case E_NetIOGetLastSocketError: {
        int* out = va_arg(args, int*);
        // The value is stored when a TCP read or write fails and is not cleared by a later
        // success, so it has meaning after E_NetErrSocket.
        if (out != nullptr)
            *out = ctx->lastSocketError;
        return true;
    }
    case E_NetIOOpenTcp:
        if (type != E_NetLinkRawSocket)
            return fail(err, E_NetErrWrongLinkType);
        if (LinkImporter* link = linkOf(ctx))
            return link->lwl().OpenTCP(link->handle());
        return false;

    case E_NetIOCancelData:
        if (!isBoardType(type))
            return fail(err, E_NetErrWrongLinkType);
        // The CancelData entry of the table may be null; cancelling then does nothing and still
        // succeeds, whereas DataLeftWhole returns false in that case because it has no answer to
        // give.
        if (LinkImporter* link = linkOf(ctx))
            if (link->lwl().CancelData != nullptr)
                link->lwl().CancelData(link->handle());
        return true;

    case E_NetIODataLeftWhole: {
        int* out = va_arg(args, int*);
        if (!isBoardType(type))
            return fail(err, E_NetErrWrongLinkType);
        LinkImporter* link = linkOf(ctx);
        if (link == nullptr || link->lwl().DataLeftWhole == nullptr)
            return false;
        if (out != nullptr)
            *out = link->lwl().DataLeftWhole(link->handle()) ? 1 : 0;
        return true;
    }

    case E_NetIOCloseTcp:
        if (type != E_NetLinkRawSocket)
            return fail(err, E_NetErrWrongLinkType);
        if (LinkImporter* link = linkOf(ctx))
            link->lwl().CloseTCP(link->handle());
        return true;

    default:
        return false;
    }
}

bool openLink(NetContext* ctx, int* err)
{
    if (ctx == nullptr || !ctx->ready)
        return fail(err, E_NetErrNotReady);
    bool opened = false;
    switch (ctx->linkType) {
    case E_NetLinkTcp:
        if (ctx->open && ctx->tcp)
            ctx->tcp->close();
        // For TCP, success means that the socket exists and a connect was at most started; an
        // unreachable remote shows up in a later write or read.
        opened = ctx->tcp && ctx->tcp->open(ctx->remoteAddress, ctx->remotePort);
        break;
    case E_NetLinkPacketCapture:
    case E_NetLinkRawSocket: {
        LinkImporter* importer = importerOf(ctx);
        if (ctx->open && importer != nullptr)
            importer->close();
        opened = importer != nullptr && importer->open();
        break;
    }
    default:
        return fail(err, E_NetErrNotReady);
    }
    ctx->open = opened;
    return opened ? true : fail(err, E_NetErrNotOpen);
}

// Returns length when the link took the data and -1 on failure; a swath command can also give 0. A
// -1 can come with err still E_NetErrNone, for example when SendData reports false, so err alone
// does not show a failure.
int writeLink(NetContext* ctx, int* err, const char* data, int length)
{
    if (ctx == nullptr || !ctx->ready) {
        *err = E_NetErrNotReady;
        return -1;
    }
    if (!ctx->open) {
        *err = E_NetErrNotOpen;
        return -1;
    }
    if (ctx->linkType == E_NetLinkTcp) {
        // writeMode plays no part on TCP. send succeeds only once the whole buffer is handed over,
        // so the result is length and not a partial count.
        if (ctx->tcp && ctx->tcp->socket() >= 0 && ctx->tcp->send(data, length) >= 0)
            return length;
        ctx->lastSocketError = ctx->tcp ? ctx->tcp->lastError() : 0;
        *err = E_NetErrSocket;
        return -1;
    }
    if (!isBoardType(ctx->linkType)) {
        *err = E_NetErrNotReady;
        return -1;
    }

    const int mode = ctx->writeMode;
    const bool swathCommand = mode == E_NetWriteSwathCmd || mode == E_NetWriteSwathCmdResend;
    LinkImporter* link = linkOf(ctx);
    if (link == nullptr) {
        if (swathCommand)
            *err = E_NetErrSendRefused;
        return -1;
    }
    // A negative length names no buffer; the data calls would read it as a
    // size of many exabytes.
    if (length < 0)
        return -1;
    const LwlTable& lwl = link->lwl();
    void* h = link->handle();
    switch (mode) {
    case E_NetWriteCmd:
    case E_NetWriteCmdResend:
        return lwl.SendCMD(h, data, length, mode == E_NetWriteCmdResend) ? length : -1;
    case E_NetWriteSwathCmd:
    case E_NetWriteSwathCmdResend:
        // The status carries more than success: 0 returns 0 with no code, -3 returns 0 with
        // E_NetErrSwathStatus1, and -2 returns -1 with E_NetErrSwathStatus3. A caller that gets 0
        // has to look at err to tell the first two apart.
        switch (lwl.SendSwathCMD(h, data, length, mode == E_NetWriteSwathCmdResend)) {
        case 1:
            return length;
        case 0:
            return 0;
        case -1:
            *err = E_NetErrSendRefused;
            return -1;
        case -2:
            *err = E_NetErrSwathStatus3;
            return -1;
        case -3:
            *err = E_NetErrSwathStatus1;
            return 0;
        default:
            return -1;
        }
    case E_NetWriteSwathData:
        return lwl.SendSwathData(h, data, static_cast<std::uint64_t>(length)) ? length : -1;
    case E_NetWriteData:
        return lwl.SendData(h, data, static_cast<std::uint64_t>(length)) ? length : -1;
    default:
        return -1;
    }
}

// On TCP a wait that runs out gives 0 with no error, and a negative count gives E_NetErrSocket. On
// a board link the library's result is passed on unchanged, with no code in err.
int readLink(NetContext* ctx, int* err, char* buffer, unsigned size)
{
    if (ctx == nullptr || !ctx->ready) {
        *err = E_NetErrNotReady;
        return -1;
    }
    if (!ctx->open) {
        *err = E_NetErrNotOpen;
        return -1;
    }
    if (ctx->linkType == E_NetLinkTcp) {
        const int n = ctx->tcp ? ctx->tcp->receive(buffer, size) : -1;
        if (n < 0) {
            ctx->lastSocketError = ctx->tcp ? ctx->tcp->lastError() : 0;
            *err = E_NetErrSocket;
        }
        return n;
    }
    if (!isBoardType(ctx->linkType)) {
        *err = E_NetErrNotReady;
        return -1;
    }
    LinkImporter* link = linkOf(ctx);
    if (link == nullptr)
        return 0;
    std::uint8_t flag = 0;
    const int capacity = size > unsigned(INT_MAX) ? INT_MAX : int(size);
    return link->lwl().Receive(link->handle(), buffer, capacity, &flag, ctx->readTimeoutMs);
}

bool closeLink(NetContext* ctx, int* err)
{
    *err = E_NetErrNone;
    if (ctx == nullptr || !ctx->ready)
        return fail(err, E_NetErrNotReady);
    switch (ctx->linkType) {
    case E_NetLinkTcp:
        // Cleared before the link is closed, so that a read or write starting on another thread
        // meanwhile is turned away with E_NetErrNotOpen.
        ctx->open = false;
        if (ctx->tcp)
            ctx->tcp->close();
        return true;
    case E_NetLinkPacketCapture:
    case E_NetLinkRawSocket:
        ctx->open = false;
        if (LinkImporter* importer = importerOf(ctx))
            importer->close();
        return true;
    default:
        return fail(err, E_NetErrNotReady);
    }
}

bool deleteContext(NetContext* ctx, int* err)
{
    // The close needs the link objects, so it comes before the slots are emptied. Its result is
    // ignored: a null or unready context leaves E_NetErrNotReady in err, yet the deletion returns
    // true.
    closeLink(ctx, err);
    if (ctx != nullptr) {
        ctx->raw.reset();
        ctx->wpcp.reset();
        ctx->tcp.reset();
        delete ctx;
    }
    return true;
}

} // namespace netfacade
