#include "EkNetworkLibrary.h"

#include "EkStartupTables.h"
#include "platform/Library.h"
#include "platform/MessageBox.h"

#include <QCoreApplication>
#include <QString>

#include <optional>

#include <cstdarg>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace {

const char* const kDefaultFile = "bin\\network.120.x64.dll";

// The module handle and the entry points. Written only by
// LoadNetworkLibrary (under the once guard in the program) and read
// afterwards without a lock.
struct NetworkBinding {
    plat::Library library;
    Net_Create_t create = nullptr;
    Net_IOCtl_t ioctl = nullptr;
    Net_Open_t open = nullptr;
    Net_Write_t write = nullptr;
    Net_Read_t read = nullptr;
    Net_Close_t close = nullptr;
    Net_Delete_t destroy = nullptr;
    Net_GetCompileTime_t compileTime = nullptr;
    std::once_flag once;

    // The read timeout last given to each link: the library keeps no way to
    // ask. Here, in the binding's start-up row, because the command
    // sender's row (released first) deletes the links it still holds at the
    // program's end, and each delete forgets its link's entry.
    std::mutex timeoutsLock;
    std::map<void*, int> timeouts;

    void clearEntries()
    {
        create = nullptr;
        ioctl = nullptr;
        open = nullptr;
        write = nullptr;
        read = nullptr;
        close = nullptr;
        destroy = nullptr;
        compileTime = nullptr;
    }
};

// Released after every other start-up object but the pass/format library's,
// so every link is closed and deleted before the library goes.
EK_STARTUP_ROW(NetworkLibrary) NetworkBinding s_net;

std::string toUtf8(const wchar_t* text)
{
    std::string out;
    for (; text != nullptr && *text != 0; ++text) {
        const auto c = static_cast<std::uint32_t>(*text);
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | ((c >> 18) & 0x07));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Binds the library; returns the loader's text when it failed.
std::optional<std::string> BindNetworkLibrary(const wchar_t* path);

// The console's words first, then the loader's own (which file or which
// name was missing).
void tellBindingFailure(const std::string& loaderText)
{
    plat::showMessageBox(QCoreApplication::translate("EkNetworkLibrary", "错误").toStdString(),
                         QCoreApplication::translate("EkNetworkLibrary", "无法加载网络库：\n%1")
                             .arg(QString::fromStdString(loaderText))
                             .toStdString(),
                         plat::MessageIcon::Warning);
}

// The binding runs under the once guard, its error box after it: a box holds
// its caller for as long as it stays open, and any other thread reaching a
// Net_ function meanwhile (a panel's timer, a board thread) would wait on the
// guard for as long.
void bindOnce(const wchar_t* path)
{
    std::optional<std::string> failure;
    std::call_once(s_net.once, [path, &failure] { failure = BindNetworkLibrary(path); });
    if (failure)
        tellBindingFailure(*failure);
}

void ensureBound()
{
    bindOnce(nullptr);
}

// The library's error word is an int; callers hand in an E_NetError.
class ErrorWord {
public:
    explicit ErrorWord(E_NetError* err) : m_err(err) {}
    ~ErrorWord()
    {
        if (m_err != nullptr)
            *m_err = static_cast<E_NetError>(m_value);
    }
    ErrorWord(const ErrorWord&) = delete;
    ErrorWord& operator=(const ErrorWord&) = delete;
    int* get() { return &m_value; }
    void set(int value) { m_value = value; }

private:
    E_NetError* m_err;
    int m_value = E_NetErrNone;
};

NetContext* context(void* link)
{
    return static_cast<NetContext*>(link);
}

} // namespace

namespace {

std::optional<std::string> BindNetworkLibrary(const wchar_t* path)
{
    const std::string file = (path == nullptr || *path == 0) ? std::string(kDefaultFile) : toUtf8(path);
    s_net.clearEntries();
    if (s_net.library.load(file)) {
        plat::Library& lib = s_net.library;
        // Every name is looked up before any is judged.
        s_net.create = lib.function<Net_Create_t>("Net_Create");
        s_net.ioctl = lib.function<Net_IOCtl_t>("Net_IOCtl");
        s_net.open = lib.function<Net_Open_t>("Net_Open");
        s_net.write = lib.function<Net_Write_t>("Net_Write");
        s_net.read = lib.function<Net_Read_t>("Net_Read");
        s_net.close = lib.function<Net_Close_t>("Net_Close");
        s_net.destroy = lib.function<Net_Delete_t>("Net_Delete");
        s_net.compileTime = lib.function<Net_GetCompileTime_t>("Net_GetCompileTime");
        if (s_net.create && s_net.ioctl && s_net.open && s_net.write && s_net.read && s_net.close
            && s_net.destroy && s_net.compileTime)
            return std::nullopt;
    }
    // The loader's text says which file or which name was missing.
    std::string text = s_net.library.errorText();
    s_net.clearEntries();
    s_net.library.unload();
    return text;
}

} // namespace

void LoadNetworkLibrary(const wchar_t* path)
{
    if (const std::optional<std::string> failure = BindNetworkLibrary(path))
        tellBindingFailure(*failure);
}

void InitNetworkLibrary(const wchar_t* path)
{
    bindOnce(path);
}

bool IsNetworkLibraryBound()
{
    return s_net.create != nullptr;
}

void* Net_Create()
{
    ensureBound();
    return s_net.create != nullptr ? s_net.create() : nullptr;
}

int Net_ReadTimeoutOf(void* link)
{
    std::lock_guard<std::mutex> lock(s_net.timeoutsLock);
    const auto found = s_net.timeouts.find(link);
    return found != s_net.timeouts.end() ? found->second : -1;
}

bool Net_Delete(void* link, E_NetError* err)
{
    ensureBound();
    {
        std::lock_guard<std::mutex> lock(s_net.timeoutsLock);
        s_net.timeouts.erase(link);
    }
    ErrorWord e(err);
    if (s_net.destroy == nullptr) {
        e.set(E_NetErrLoadLibrary);
        return false;
    }
    return s_net.destroy(context(link), e.get());
}

const char* Net_GetCompileTime()
{
    ensureBound();
    return s_net.compileTime != nullptr ? s_net.compileTime() : "";
}

bool Net_IOCtl(void* link, E_NetError* err, unsigned code, ...)
{
    ErrorWord e(err);
    if (s_net.ioctl == nullptr) {
        e.set(E_NetErrLoadLibrary);
        return false;
    }
    NetContext* ctx = context(link);
    int* w = e.get();
    va_list args;
    va_start(args, code);
    bool result = false;
    switch (code) {
    case E_NetIOSetType:
    case E_NetIOSetWriteMode:
    case E_NetIOSetTimeout: {
        const int value = va_arg(args, int);
        result = s_net.ioctl(ctx, w, code, value);
        if (code == E_NetIOSetTimeout && result) {
            std::lock_guard<std::mutex> lock(s_net.timeoutsLock);
            s_net.timeouts[link] = value;
        }
        break;
    }
    case E_NetIOSearchPrinterList:
    case E_NetIOSearchPrinterGroup: {
        const unsigned minimumMs = va_arg(args, unsigned);
        void* out = va_arg(args, void*);
        result = s_net.ioctl(ctx, w, code, minimumMs, out);
        break;
    }
    case E_NetIOReleasePrinterList:
    case E_NetIOReleasePrinterGroup:
    case E_NetIODiscoverBoards:
    case E_NetIOReleaseBoards:
    case E_NetIOGetTcpHandle:
    case E_NetIOGetLastSocketError:
    case E_NetIODataLeftWhole: {
        void* p = va_arg(args, void*);
        result = s_net.ioctl(ctx, w, code, p);
        break;
    }
    case E_NetIOSetAddress: {
        const char* adapter = va_arg(args, const char*);
        const std::uint64_t localMac = va_arg(args, std::uint64_t);
        const std::uint64_t boardMac = va_arg(args, std::uint64_t);
        const std::uint32_t localIp = va_arg(args, std::uint32_t);
        const std::uint32_t boardIp = va_arg(args, std::uint32_t);
        result = s_net.ioctl(ctx, w, code, adapter, localMac, boardMac, localIp, boardIp);
        break;
    }
    case E_NetIOSetTcpAddress: {
        const char* local = va_arg(args, const char*);
        const char* remote = va_arg(args, const char*);
        const int port = va_arg(args, int);
        result = s_net.ioctl(ctx, w, code, local, remote, port);
        break;
    }
    case E_NetIODirectLinkSetup: {
        const char* host = va_arg(args, const char*);
        const char* board = va_arg(args, const char*);
        const int port = va_arg(args, int);
        char* hostOut = va_arg(args, char*);
        char* boardOut = va_arg(args, char*);
        result = s_net.ioctl(ctx, w, code, host, board, port, hostOut, boardOut);
        break;
    }
    case E_NetIOResetMTU:
    case E_NetIOSetSwathDataWaitTimeout: {
        const unsigned value = va_arg(args, unsigned);
        result = s_net.ioctl(ctx, w, code, value);
        break;
    }
    case E_NetIOLimitSendSpeed: {
        const int enable = va_arg(args, int);
        const int maximum = va_arg(args, int);
        const int adaptive = va_arg(args, int);
        const int initial = va_arg(args, int);
        result = s_net.ioctl(ctx, w, code, enable, maximum, adaptive, initial);
        break;
    }
    case E_NetIOForceBoardIp: {
        const std::uint64_t mac = va_arg(args, std::uint64_t);
        const std::uint32_t ip = va_arg(args, std::uint32_t);
        const std::uint32_t mask = va_arg(args, std::uint32_t);
        result = s_net.ioctl(ctx, w, code, mac, ip, mask);
        break;
    }
    case E_NetIOSetTcpAddressNumeric: {
        const std::uint32_t localIp = va_arg(args, std::uint32_t);
        const std::uint32_t remoteIp = va_arg(args, std::uint32_t);
        const int localPort = va_arg(args, int);
        const int remotePort = va_arg(args, int);
        result = s_net.ioctl(ctx, w, code, localIp, remoteIp, localPort, remotePort);
        break;
    }
    default:
        // No arguments (CleanRecvBuffer, OpenTcp, CloseTcp), or a code the
        // library refuses by itself.
        result = s_net.ioctl(ctx, w, code);
        break;
    }
    va_end(args);
    return result;
}

bool Net_Open(void* link, E_NetError* err)
{
    ErrorWord e(err);
    if (s_net.open == nullptr) {
        e.set(E_NetErrLoadLibrary);
        return false;
    }
    return s_net.open(context(link), e.get());
}

int Net_Write(void* link, E_NetError* err, const char* data, unsigned len)
{
    ErrorWord e(err);
    if (s_net.write == nullptr) {
        e.set(E_NetErrLoadLibrary);
        return -1;
    }
    return s_net.write(context(link), e.get(), data, static_cast<int>(len));
}

int Net_Read(void* link, E_NetError* err, char* buffer, unsigned size)
{
    ErrorWord e(err);
    if (s_net.read == nullptr) {
        e.set(E_NetErrLoadLibrary);
        return -1;
    }
    return s_net.read(context(link), e.get(), buffer, size);
}

bool Net_Close(void* link, E_NetError* err)
{
    ErrorWord e(err);
    if (s_net.close == nullptr) {
        e.set(E_NetErrLoadLibrary);
        return false;
    }
    return s_net.close(context(link), e.get());
}
