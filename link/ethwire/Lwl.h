#pragma once

// The entry points of a link library, looked up by name: links to one board
// (a handle made by LwlCreate and freed only by LwlDelete) and printer
// searches whose lists go back to the release export of the library that
// made them. No exception leaves any of them.

#include "ethwire/PrinterRecords.h"

#include "platform/Export.h"

#include <cstdint>

using LwlHandle = void*;

EK_EXPORT_C LwlHandle LwlCreate();
EK_EXPORT_C void LwlDelete(LwlHandle h);
EK_EXPORT_C bool LwlOpen(LwlHandle h, const char* adapterName, std::uint64_t localMac, std::uint64_t boardMac,
                         std::uint32_t localIp, std::uint32_t boardIp);
EK_EXPORT_C void LwlClose(LwlHandle h);
EK_EXPORT_C bool LwlOpenTCP(LwlHandle h);
EK_EXPORT_C void LwlCloseTCP(LwlHandle h);
EK_EXPORT_C bool LwlSendCMD(LwlHandle h, const char* data, int length, bool resend);
// 1 acknowledged, 0 no acknowledgement (or not sent), -1 refused, -2 rejected,
// -3 busy.
EK_EXPORT_C int LwlSendSwathCMD(LwlHandle h, const char* data, int length, bool resend);
EK_EXPORT_C bool LwlSendSwathData(LwlHandle h, const char* data, std::uint64_t length);
EK_EXPORT_C bool LwlSendData(LwlHandle h, const char* data, std::uint64_t length);
// Ends a data send in progress on the link at once (it reports failure) and
// refuses data until the next command: the data is no longer wanted. May be
// called from any thread while another sends.
EK_EXPORT_C void LwlCancelData(LwlHandle h);
// True when the link's last data send put its last byte on the wire, also
// where it then reported failure (ended by LwlCancelData while it waited for
// the board's word that it has every byte); false when it stopped short.
EK_EXPORT_C bool LwlDataLeftWhole(LwlHandle h);
EK_EXPORT_C int LwlReceive(LwlHandle h, char* buffer, int size, std::uint8_t* flag, int timeoutMs);
EK_EXPORT_C void LwlCleanRecvBuffer(LwlHandle h);
EK_EXPORT_C void LwlResetMTU(LwlHandle h, unsigned mtu);
EK_EXPORT_C void LwlResetSwathDataWaitTimeout(LwlHandle h, int ms);
EK_EXPORT_C int LwlLimitSendSpeed(LwlHandle h, bool limitOn, int maximumMbit, bool adaptive, int initialMbit);
EK_EXPORT_C void LwlOpenSwathResend(LwlHandle h, int flag);
EK_EXPORT_C void LwlResetSendSpeed(LwlHandle h, int a, int b);
EK_EXPORT_C int LwlTestAdapter(const void* adapters, int count);
EK_EXPORT_C EkPrinterRecord* LwlSearchPrinterList(std::uint16_t option, unsigned minimumTimeMs);
EK_EXPORT_C void LwlReleasePrinterList(EkPrinterRecord* list);
EK_EXPORT_C EkPrinterGroup* LwlSearchPrinterGroup(std::uint16_t option, unsigned minimumTimeMs);
EK_EXPORT_C void LwlReleasePrinterGroup(EkPrinterGroup* list);
EK_EXPORT_C const char* GetCompileTime();

// The same entry points as the loader sees them.
using LwlCreateFn = LwlHandle (*)();
using LwlDeleteFn = void (*)(LwlHandle);
using LwlOpenFn = bool (*)(LwlHandle, const char*, std::uint64_t, std::uint64_t, std::uint32_t, std::uint32_t);
using LwlCloseFn = void (*)(LwlHandle);
using LwlOpenTCPFn = bool (*)(LwlHandle);
using LwlCloseTCPFn = void (*)(LwlHandle);
using LwlSendCMDFn = bool (*)(LwlHandle, const char*, int, bool);
using LwlSendSwathCMDFn = int (*)(LwlHandle, const char*, int, bool);
using LwlSendSwathDataFn = bool (*)(LwlHandle, const char*, std::uint64_t);
using LwlSendDataFn = bool (*)(LwlHandle, const char*, std::uint64_t);
using LwlCancelDataFn = void (*)(LwlHandle);
using LwlDataLeftWholeFn = bool (*)(LwlHandle);
using LwlReceiveFn = int (*)(LwlHandle, char*, int, std::uint8_t*, int);
using LwlCleanRecvBufferFn = void (*)(LwlHandle);
using LwlResetMTUFn = void (*)(LwlHandle, unsigned);
using LwlResetSwathDataWaitTimeoutFn = void (*)(LwlHandle, int);
using LwlLimitSendSpeedFn = int (*)(LwlHandle, bool, int, bool, int);
using LwlOpenSwathResendFn = void (*)(LwlHandle, int);
using LwlResetSendSpeedFn = void (*)(LwlHandle, int, int);
using LwlTestAdapterFn = int (*)(const void*, int);
using LwlSearchPrinterListFn = EkPrinterRecord* (*)(std::uint16_t, unsigned);
using LwlReleasePrinterListFn = void (*)(EkPrinterRecord*);
using LwlSearchPrinterGroupFn = EkPrinterGroup* (*)(std::uint16_t, unsigned);
using LwlReleasePrinterGroupFn = void (*)(EkPrinterGroup*);
using GetCompileTimeFn = const char* (*)();
