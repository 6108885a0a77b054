#pragma once
// Parameter commands: one exchange serializes a request from a box's
// parameters, sends it through the installed EkParamNetSender and writes the
// reply into the same box's parameters quietly (editors refreshed, no
// listener told). An exchange runs on the caller's thread; sent from a worker,
// its reply reaches the bound editors on the GUI thread (EkParam.h).
//
// Two temporary parameters turn on debugging aids, read on every call:
// "debug.flag.network.log" records every exchange in "cmd.db" under
// GetDebugDbPath, and "debug.flag.network.replay" answers a failed exchange
// with the reply recorded there for the same pair of uids.
#include <memory>
#include <string>

class EkParamNetSender;

class EkParamSender {
public:
    EkParamSender() = delete;

    static bool SendCommand(const char* sendUid, const char* recvUid, int box);
    // Takes ownership; an empty pointer keeps the installed sender. The
    // previous sender is destroyed once no exchange uses it any more.
    static void SetNetSender(std::unique_ptr<EkParamNetSender> sender);
    // "db\debug\network\<printer MAC>\", relative to the working folder, the
    // MAC being the temporary parameter "tmp.printer.mac" (0 before a connect).
    static std::string GetDebugDbPath(bool create);
};
