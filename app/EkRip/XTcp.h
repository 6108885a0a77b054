#pragma once
// A thin TCP socket wrapper for the RIP receiver: a listening socket on a
// port, the accepted clients, one receive or one whole send at a time.
//
// An XTcp is a value: copying it copies the socket number, and destroying it
// leaves the socket open. CloseSocket closes it; whoever owns the socket
// calls it once.
#include <cstdint>
#include <functional>
#include <string>

class XTcp {
public:
    static constexpr int kInvalidSocket = -1;
    static constexpr int kListenBacklog = 10;
    // How long the receiver waits on a client that sends nothing. A RIP
    // that rasterises as it sends may pause between bands for minutes, so a
    // silent client is cut only after kIdleLimitMs, as a printer's raw port
    // does; while another client waits to be served behind it, one silent
    // client must not hold that one back, so it is cut after
    // kSilentWhileOthersWaitMs.
    static constexpr int kIdleLimitMs = 5 * 60 * 1000;
    static constexpr int kSilentWhileOthersWaitMs = 60 * 1000;
    // What Recv returns when the client was cut for its silence.
    static constexpr int kRecvCut = -2;
    // The limits every Recv keeps from now on; tests shorten them.
    static void SetSilenceLimits(int whileOthersWaitMs, int idleMs);
    static void ResetSilenceLimits();

    XTcp() = default;
    virtual ~XTcp() = default;
    XTcp(const XTcp&) = default;
    XTcp& operator=(const XTcp&) = default;

    // A new stream socket, kept in sock; kInvalidSocket ("create socket
    // failed!") when none can be made.
    int CreateSocket();
    // Listens on `port` on every local address (creating the socket when
    // there is none), with a backlog of kListenBacklog. Port 0 lets the
    // system choose; LocalPort tells which.
    bool Bind(uint16_t port);
    // Waits for the next client. The result's sock is kInvalidSocket when
    // the wait failed, also when the listening socket was shut down.
    XTcp Accept();
    // One receive: waits until the client sends something and returns the
    // bytes received; 0 when the peer has finished, kRecvCut (logged as a
    // cut) when it stayed silent past a limit above, kRecvStopped when
    // `stop`, asked every kStopCheckMs while it waits, said so, below 0 on
    // any other failure.
    int Recv(char* buf, int size, const std::function<bool()>& stop = {});
    static constexpr int kRecvStopped = -3;
    static constexpr int kStopCheckMs = 100;
    // Sends until all `size` bytes are out or a send fails; the bytes sent.
    int Send(const char* data, int size);
    void CloseSocket();
    // Ends every pending and later receive and accept on the socket without
    // closing it, so another thread may wake a thread blocked on it.
    void Shutdown();
    // True when a receive would not wait: data, the peer's end or an error
    // is there.
    bool HasPendingData() const;
    // The local port the socket is bound to; 0 when it is not bound.
    uint16_t LocalPort() const;

    int sock = kInvalidSocket;
    uint16_t port = 0;
    std::string ip;
    // For an accepted client: the listening socket it came from, where
    // another client waiting to be accepted shows. Not owned.
    int listenSock = kInvalidSocket;
};
