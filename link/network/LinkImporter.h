#pragma once

// Binding of network to one link library (ethwire or framecap): the loaded
// library, the link it made with LwlCreate, the entry points it exports and
// the address the next open uses.

#include "ethwire/Lwl.h"
#include "platform/Library.h"

#include <cstdint>

namespace netfacade {

// The Lwl* entry points as network calls them. Entries a library kind is
// not bound to stay null.
struct LwlTable {
    LwlTestAdapterFn TestAdapter = nullptr;
    LwlSearchPrinterListFn SearchPrinterList = nullptr;
    LwlReleasePrinterListFn ReleasePrinterList = nullptr;
    LwlSearchPrinterGroupFn SearchPrinterGroup = nullptr;
    LwlReleasePrinterGroupFn ReleasePrinterGroup = nullptr;
    LwlCreateFn Create = nullptr;
    LwlDeleteFn Delete = nullptr;
    LwlOpenFn Open = nullptr;
    LwlCloseFn Close = nullptr;
    LwlOpenTCPFn OpenTCP = nullptr;
    LwlCloseTCPFn CloseTCP = nullptr;
    LwlSendCMDFn SendCMD = nullptr;
    LwlSendSwathCMDFn SendSwathCMD = nullptr;
    LwlOpenSwathResendFn OpenSwathResend = nullptr;
    LwlResetSendSpeedFn ResetSendSpeed = nullptr;
    LwlLimitSendSpeedFn LimitSendSpeed = nullptr;
    LwlResetMTUFn ResetMTU = nullptr;
    LwlResetSwathDataWaitTimeoutFn ResetSwathDataWaitTimeout = nullptr;
    LwlSendSwathDataFn SendSwathData = nullptr;
    LwlSendDataFn SendData = nullptr;
    // Optional: a library without it has no data send to end.
    LwlCancelDataFn CancelData = nullptr;
    // Optional: a library without it cannot tell whether a data send that
    // failed put its last byte out.
    LwlDataLeftWholeFn DataLeftWhole = nullptr;
    LwlReceiveFn Receive = nullptr;
    LwlCleanRecvBufferFn CleanRecvBuffer = nullptr;
};

struct OpenAddress {
    std::uint64_t localMac = 0;
    std::uint64_t boardMac = 0;
    std::uint32_t localIp = 0;
    std::uint32_t boardIp = 0;
    char adapterName[260] = {};
};

class LinkImporter {
public:
    // Closes and deletes the link, then unloads the library.
    virtual ~LinkImporter();
    LinkImporter(const LinkImporter&) = delete;
    LinkImporter& operator=(const LinkImporter&) = delete;

    // Loads the library from network's folder and binds every entry point
    // of this kind; once (a loaded importer answers true at once). A failure
    // is shown in a message box and leaves nothing loaded.
    bool load();
    // LwlCreate; false when the library is not loaded or gave no link.
    bool createLink();

    bool isLoaded() const { return m_library.isLoaded(); }
    bool hasLink() const { return isLoaded() && m_handle != nullptr; }
    void* handle() const { return m_handle; }
    const LwlTable& lwl() const { return m_lwl; }
    const char* fileName() const { return m_fileName; }

    // Keeps the address for the next open and asks for a real one.
    void setAddress(const char* adapterName, std::uint64_t localMac, std::uint64_t boardMac,
                    std::uint32_t localIp, std::uint32_t boardIp);
    const OpenAddress& address() const { return m_address; }
    bool needsOpen() const { return m_needsOpen; }

    bool open();
    // LwlClose when there is a link; the next open opens again.
    void close();

protected:
    enum class Kind { RawSocket, PacketCapture };
    explicit LinkImporter(Kind kind);

private:
    bool bindEntries();
    void unload();

    Kind m_kind;
    const char* m_fileName;
    plat::Library m_library;
    void* m_handle = nullptr;
    LwlTable m_lwl;
    OpenAddress m_address;
    bool m_needsOpen = true;
};

// ethwire, the raw-socket link.
class RawImporter : public LinkImporter {
public:
    RawImporter() : LinkImporter(Kind::RawSocket) {}
};

// framecap, the packet-capture link. Its load looks for the capture driver
// first.
class WpcpImporter : public LinkImporter {
public:
    WpcpImporter() : LinkImporter(Kind::PacketCapture) {}
};

} // namespace netfacade
