#pragma once
// A thin TCP socket wrapper for the RIP receiver: a listening socket on a
// port, the accepted clients, one receive or one whole send at a time.
//
// An XTcp is a value: copying it copies the socket number, and destroying it
// leaves the socket open. CloseSocket closes it; whoever owns the socket
// calls it once.
#include <cstdint>
#include <string>

class XTcp {
public:
    static constexpr int kInvalidSocket = -1;
    static constexpr int kListenBacklog = 10;
    // A client that sends nothing for this long is taken to be gone: one
    // silent peer must not hold the receiver, and every RIP queued behind
    // it, for ever. A RIP that rasterises as it sends pauses for seconds,
    // not for a minute.
    static constexpr int kRecvTimeoutMs = 60000;
    // What Recv returns when the client sent nothing within the timeout.
    static constexpr int kRecvTimedOut = -2;
    // The receive timeout that Accept gives its clients from now on; tests
    // shorten it.
    static void SetRecvTimeoutMs(int ms);
    static int RecvTimeoutMs();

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
    // One receive call: the bytes received, 0 when the peer has finished,
    // kRecvTimedOut (logged) when it sent nothing within the receive
    // timeout, below 0 on any other failure.
    int Recv(char* buf, int size);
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
};
