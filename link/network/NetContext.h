#pragma once

// One link of the network facade and the operations behind the Net_*
// entry points. Every operation writes its E_NetError through `err` (set to
// 0 first) and throws nothing.

#include "LinkImporter.h"
#include "TcpLink.h"

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <memory>
#include <string>

struct NetContext {
    bool ready = false;
    // Net_Close may come from another thread than a read or write in
    // flight (it ends such a wait of the link library).
    std::atomic<bool> open{false};
    int linkType = 0;
    int writeMode = 0;
    std::unique_ptr<netfacade::TcpLink> tcp;
    std::unique_ptr<netfacade::WpcpImporter> wpcp;
    std::unique_ptr<netfacade::RawImporter> raw;
    int readTimeoutMs = 1000;
    std::string localAddress = "196.12.0.188";
    // Nothing connects to an empty address.
    std::string remoteAddress;
    std::uint16_t localPort = 0;
    std::uint16_t remotePort = 0;
    int lastSocketError = 0;
};

namespace netfacade {

NetContext* createContext();
bool ioctl(NetContext* ctx, int* err, unsigned code, va_list args);
bool openLink(NetContext* ctx, int* err);
int writeLink(NetContext* ctx, int* err, const char* data, int length);
int readLink(NetContext* ctx, int* err, char* buffer, unsigned size);
bool closeLink(NetContext* ctx, int* err);
bool deleteContext(NetContext* ctx, int* err);

} // namespace netfacade
