#include "EkPluginCommands.h"

#include "EkCmdSender.h"

#include "panelhost/CommandProxy.h"

#include <string>

namespace {
const std::string kPluginLink = "plugin";
}

void RegisterPluginCommands()
{
    // Stale replies on the link are dropped before each request goes out,
    // not before its reply is read: the proxy sends and receives in two
    // calls, and a board that answers at once would have its reply dropped
    // between them, leaving the read to wait out the link's timeout.
    setSendCmdNoResend([](unsigned* err, unsigned board, char* data, int len) {
        const int boardOrder = static_cast<int>(board);
        if (!EkCmdSender::CleanRecvByName(kPluginLink, err, boardOrder))
            return false;
        return EkCmdSender::Send_CmdNoResendByName(kPluginLink, err, boardOrder, data, len);
    });
    setRecvCmdNoResend([](unsigned* err, unsigned board, char* buf, int* recvLen, int bufSize) {
        return EkCmdSender::Recv_CmdNoResendByName(kPluginLink, err, static_cast<int>(board), buf, recvLen, bufSize,
                                                   false);
    });
    setNetRequest([](int board, unsigned length, char* request, unsigned* replyLength, char* reply, int* result) {
        return EkCmdSender::GetInstance()->ReadWirtePara(board, length, request, replyLength, reply, result);
    });
}
