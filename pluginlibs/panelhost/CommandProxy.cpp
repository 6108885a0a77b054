/*
 * Passes command frames from plug-ins to the send and receive functions held in the globals below,
 * which the setters fill. Both proxy calls follow one path: check that the pair is registered,
 * send, then receive into the caller's buffer. The no-resend call also logs both directions; the
 * resend call is silent.
 */
#include "panelhost/CommandProxy.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QDebug>

#include <utility>

SendCmdFunc sendCmdNoResend;
RecvCmdFunc recvCmdNoResend;
SendCmdFunc sendCmdResend;
RecvCmdFunc recvCmdResend;
SendCmdFunc sendSwathCmdNoResend;
RecvCmdFunc recvSwathCmdNoResend;
SendCmdFunc sendSwathCmdResend;
RecvCmdFunc recvSwathCmdResend;
SendCmdFunc sendSwathData;
RecvCmdFunc recvSwathData;
NetRequestFunc readWriteData;

namespace {
NetRequestFunc g_netRequest;

// fromRawData does not copy, so data must stay valid until toHex has built its own text; the bytes
// 0x01 0xff give "01 ff". A null pointer or a length of zero or less gives an empty text.
QByteArray hexText(const char* data, int len)
{
    if (data == nullptr || len <= 0)
        return QByteArray();
    return QByteArray::fromRawData(data, len).toHex(' ');
}

// The default category is the one a plain qInfo() writes to, so this matches the lines it guards.
bool infoEnabled()
{
    return QLoggingCategory::defaultCategory()->isInfoEnabled();
}
} // namespace

void setSendCmdNoResend(SendCmdFunc func) { sendCmdNoResend = std::move(func); }
void setRecvCmdNoResend(RecvCmdFunc func) { recvCmdNoResend = std::move(func); }
void setSendCmdResend(SendCmdFunc func) { sendCmdResend = std::move(func); }
void setRecvCmdResend(RecvCmdFunc func) { recvCmdResend = std::move(func); }
void setSendSwathCmdNoResend(SendCmdFunc func) { sendSwathCmdNoResend = std::move(func); }
void setRecvSwathCmdNoResend(RecvCmdFunc func) { recvSwathCmdNoResend = std::move(func); }
void setSendSwathCmdResend(SendCmdFunc func) { sendSwathCmdResend = std::move(func); }
void setRecvSwathCmdResend(RecvCmdFunc func) { recvSwathCmdResend = std::move(func); }
void setSendSwathData(SendCmdFunc func) { sendSwathData = std::move(func); }
void setRecvSwathData(RecvCmdFunc func) { recvSwathData = std::move(func); }
void setReadWriteData(NetRequestFunc func) { readWriteData = std::move(func); }
void setNetRequest(NetRequestFunc func) { g_netRequest = std::move(func); }

// Neither err nor recvLen is reset on entry: err has a meaning only after false, and recvLen keeps
// the caller's value when nothing was sent.
bool proxyCMDNetNoRetransfer(char* data, int len, char* buf, int bufSize, int& recvLen, unsigned int& err, int board)
{
    // Both halves are checked before sending, so no frame goes out whose reply could not be
    // fetched.
    if (!sendCmdNoResend || !recvCmdNoResend) {
        err = E_ProxyError_NoBinding;
        qDebug() << "proxyCMDNetNoRetransfer no binding";
        return false;
    }
    // The hex dump is built before Qt looks at the level, so it is only
    // built when the line will be written.
    if (infoEnabled())
        qInfo().noquote() << "network send ====>" << len << hexText(data, len);
    // A negative board is not rejected: -1 reaches the functions as 4294967295.
    const unsigned int boardNo = static_cast<unsigned int>(board);
    if (!sendCmdNoResend(&err, boardNo, data, len)) {
        qWarning().noquote() << "sendCmdNoResend false" << len << "error code" << err;
        return false;
    }
    if (!recvCmdNoResend(&err, boardNo, buf, &recvLen, bufSize)) {
        qWarning().noquote() << "recvCmdNoResend false" << recvLen << "error code" << err;
        return false;
    }
    // The receive function reports the count; never dump past the buffer.
    const int shown = recvLen < 0 ? 0 : (recvLen > bufSize ? bufSize : recvLen);
    if (infoEnabled())
        qInfo().noquote() << "network recv <====" << recvLen << hexText(buf, shown);
    if (recvLen == 0)
        qWarning() << "network recv is emtry";
    return true;
}

// recvLen is handed back as the receive function set it, without a check against bufSize.
bool proxyCMDNetRetransfer(char* data, int len, char* buf, int bufSize, int& recvLen, unsigned int& err, int board)
{
    if (!sendCmdResend || !recvCmdResend) {
        err = E_ProxyError_NoBinding;
        return false;
    }
    const unsigned int boardNo = static_cast<unsigned int>(board);
    if (!sendCmdResend(&err, boardNo, data, len))
        return false;
    return recvCmdResend(&err, boardNo, buf, &recvLen, bufSize);
}
