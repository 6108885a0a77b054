#pragma once

// The command proxy: plug-ins own no link to the boards. They hand complete
// command frames to the proxy, which passes them to the send and receive
// functions the main program registered at start-up and brings the reply
// back. The proxy passes bytes, a board number and an error word; it knows
// nothing of frames or links.
//
// The holders are plain globals without a lock: the main program fills them
// on the GUI thread before any plug-in command is sent and only reads them
// afterwards.
#include "panelhost/PanelHostGlobal.h"

#include <functional>

// Sends len bytes of data to the board; on failure sets *err.
using SendCmdFunc = std::function<bool(unsigned int* err, unsigned int board, char* data, int len)>;
// Receives at most bufSize bytes into buf and sets *recvLen; on failure sets *err.
using RecvCmdFunc = std::function<bool(unsigned int* err, unsigned int board, char* buf, int* recvLen, int bufSize)>;
// The main program's parameter read/write command: (board order, request
// length, request, reply length out, reply, result code out).
using NetRequestFunc = std::function<bool(int board, unsigned int length, char* request, unsigned int* replyLength,
                                          char* reply, int* result)>;

// Error words the proxy sets itself; every other value comes from the
// registered functions (the main program's network error codes).
enum E_ProxyError : unsigned int {
    E_ProxyError_NoBinding = 10, // no send/receive pair registered
};

PANELHOST_EXPORT extern SendCmdFunc sendCmdNoResend;
PANELHOST_EXPORT extern RecvCmdFunc recvCmdNoResend;
PANELHOST_EXPORT extern SendCmdFunc sendCmdResend;
PANELHOST_EXPORT extern RecvCmdFunc recvCmdResend;
PANELHOST_EXPORT extern SendCmdFunc sendSwathCmdNoResend;
PANELHOST_EXPORT extern RecvCmdFunc recvSwathCmdNoResend;
PANELHOST_EXPORT extern SendCmdFunc sendSwathCmdResend;
PANELHOST_EXPORT extern RecvCmdFunc recvSwathCmdResend;
PANELHOST_EXPORT extern SendCmdFunc sendSwathData;
PANELHOST_EXPORT extern RecvCmdFunc recvSwathData;
PANELHOST_EXPORT extern NetRequestFunc readWriteData;

// Each replaces its holder's function; an empty function empties the holder.
PANELHOST_EXPORT void setSendCmdNoResend(SendCmdFunc func);
PANELHOST_EXPORT void setRecvCmdNoResend(RecvCmdFunc func);
PANELHOST_EXPORT void setSendCmdResend(SendCmdFunc func);
PANELHOST_EXPORT void setRecvCmdResend(RecvCmdFunc func);
PANELHOST_EXPORT void setSendSwathCmdNoResend(SendCmdFunc func);
PANELHOST_EXPORT void setRecvSwathCmdNoResend(RecvCmdFunc func);
PANELHOST_EXPORT void setSendSwathCmdResend(SendCmdFunc func);
PANELHOST_EXPORT void setRecvSwathCmdResend(RecvCmdFunc func);
PANELHOST_EXPORT void setSendSwathData(SendCmdFunc func);
PANELHOST_EXPORT void setRecvSwathData(RecvCmdFunc func);
PANELHOST_EXPORT void setReadWriteData(NetRequestFunc func);
// The parameter read/write function of the main program; only kept.
PANELHOST_EXPORT void setNetRequest(NetRequestFunc func);

// Sends one frame to the board and receives its reply through the no-resend
// pair. False with err = E_ProxyError_NoBinding when the pair is not
// registered, false with the function's error word when sending or receiving
// fails (no receive after a failed send). An empty reply is true with
// recvLen = 0: judging the reply is the caller's business.
PANELHOST_EXPORT bool proxyCMDNetNoRetransfer(char* data, int len, char* buf, int bufSize, int& recvLen,
                                              unsigned int& err, int board);
// The same over the resend pair, without log lines.
PANELHOST_EXPORT bool proxyCMDNetRetransfer(char* data, int len, char* buf, int bufSize, int& recvLen,
                                            unsigned int& err, int board);
