#pragma once

// The entry points of the network library and the codes they take and give.
// Callers load the library at run time and look the entry points up by name;
// the typedefs below are the types to cast them to. Every code is part of the
// interface: values never change.

#include "ethwire/PrinterRecords.h"

#ifdef __cplusplus
extern "C" {
#endif

// Opaque to callers: only the library looks inside.
struct NetContext;

enum E_NetLinkType {
    E_NetLinkTcp = 0,
    E_NetLinkPacketCapture = 1,
    E_NetLinkRawSocket = 2,
};

enum E_NetError {
    E_NetErrNone = 0,
    E_NetErrNotReady = 1,
    E_NetErrNotOpen = 2,
    E_NetErrCreateLink = 3,
    E_NetErrLoadLibrary = 4,
    E_NetErrSwathStatus3 = 5,
    E_NetErrWrongLinkType = 6,
    E_NetErrSwathStatus1 = 7,
    E_NetErrForceBoardIp = 8,
    E_NetErrSocket = 9,
    E_NetErrSendRefused = 10,
};

enum E_NetWriteMode {
    E_NetWriteCmd = 0,
    E_NetWriteSwathCmd = 1,
    E_NetWriteSwathData = 2,
    E_NetWriteData = 3,
    E_NetWriteCmdResend = 4,
    E_NetWriteSwathCmdResend = 5,
};

enum E_NetIOCode {
    E_NetIOSetType = 0,
    E_NetIOSearchPrinterList = 1,
    E_NetIOReleasePrinterList = 2,
    E_NetIOSearchPrinterGroup = 3,
    E_NetIOReleasePrinterGroup = 4,
    E_NetIOSetAddress = 5,
    E_NetIOSetTcpAddress = 6,
    E_NetIODirectLinkSetup = 7,
    E_NetIOSetWriteMode = 8,
    E_NetIOSetTimeout = 9,
    E_NetIOResetMTU = 10,
    E_NetIOSetSwathDataWaitTimeout = 12,
    E_NetIOLimitSendSpeed = 13,
    E_NetIOCleanRecvBuffer = 14,
    E_NetIODiscoverBoards = 15,
    E_NetIOReleaseBoards = 16,
    E_NetIOForceBoardIp = 17,
    E_NetIOSetTcpAddressNumeric = 18,
    E_NetIOGetTcpHandle = 19,
    E_NetIOGetLastSocketError = 20,
    E_NetIOOpenTcp = 21,
    E_NetIOCloseTcp = 22,
    E_NetIOCancelData = 23,
    E_NetIODataLeftWhole = 24,
};

// Arguments that follow `code` in Net_IOCtl, by code (u16 and bool values
// travel as int, as the C calling rules promote them):
//   SetType                 int link type
//   SearchPrinterList       unsigned min. search ms, EkPrinterRecord** out
//   ReleasePrinterList      EkPrinterRecord*
//   SearchPrinterGroup      unsigned min. search ms, EkPrinterGroup** out
//   ReleasePrinterGroup     EkPrinterGroup*
//   SetAddress              const char* adapter, uint64 local MAC, uint64 board MAC,
//                           uint32 local IPv4, uint32 board IPv4
//   SetTcpAddress           const char* local, const char* remote, int remote port
//   DirectLinkSetup         const char* host, const char* board, int port,
//                           char* host out, char* board out (16 chars or more)
//   SetWriteMode            int mode
//   SetTimeout              int ms
//   ResetMTU                unsigned MTU
//   SetSwathDataWaitTimeout unsigned ms
//   LimitSendSpeed          int enable, int maximum, int adaptive, int initial
//   CleanRecvBuffer         nothing
//   DiscoverBoards          EkPrinterRecord** out
//   ReleaseBoards           EkPrinterRecord*
//   ForceBoardIp            uint64 board MAC, uint32 new IPv4, uint32 mask
//   SetTcpAddressNumeric    uint32 local IPv4, uint32 remote IPv4, int local port, int remote port
//   GetTcpHandle            int* out (the socket descriptor)
//   GetLastSocketError      int* out
//   OpenTcp, CloseTcp       nothing
//   CancelData              nothing; may come from another thread while a
//                           write is in flight, which it ends (the data of
//                           the last command is no longer wanted)
//   DataLeftWhole           int* out: 1 when the last data write put its
//                           last byte on the wire (also one that then
//                           failed, ended by CancelData while it waited for
//                           the board's word), 0 when it stopped short;
//                           fails when the link's library cannot tell
// IPv4 values are in network byte order.

typedef struct NetContext* (*Net_Create_t)(void);
typedef bool (*Net_IOCtl_t)(struct NetContext* ctx, int* err, unsigned code, ...);
typedef bool (*Net_Open_t)(struct NetContext* ctx, int* err);
typedef int (*Net_Write_t)(struct NetContext* ctx, int* err, const char* data, int length);
typedef int (*Net_Read_t)(struct NetContext* ctx, int* err, char* buffer, unsigned size);
typedef bool (*Net_Close_t)(struct NetContext* ctx, int* err);
typedef bool (*Net_Delete_t)(struct NetContext* ctx, int* err);
typedef const char* (*Net_GetCompileTime_t)(void);
typedef void (*Net_SetDLLPath_t)(void);

#ifdef __cplusplus
}
#endif
