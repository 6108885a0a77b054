#include "EkPluginCommands.h"

#include "EkCmdSender.h"

#include "panelhost/CommandProxy.h"

#include <string>

namespace {
const std::string kPluginLink = "plugin";
}

void RegisterPluginCommands()
{
    setSendCmdNoResend([](unsigned* err, unsigned board, char* data, int len) {
        return EkCmdSender::Send_CmdNoResendByName(kPluginLink, err, static_cast<int>(board), data, len);
    });
    // Stale replies on the link are dropped before each read.
    setRecvCmdNoResend([](unsigned* err, unsigned board, char* buf, int* recvLen, int bufSize) {
        return EkCmdSender::Recv_CmdNoResendByName(kPluginLink, err, static_cast<int>(board), buf, recvLen, bufSize,
                                                   true);
    });
    setNetRequest([](int board, unsigned length, char* request, unsigned* replyLength, char* reply, int* result) {
        return EkCmdSender::GetInstance()->ReadWirtePara(board, length, request, replyLength, reply, result);
    });
}
