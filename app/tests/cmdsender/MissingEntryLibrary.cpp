// A stand-in network library that lacks exactly one entry point,
// Net_GetCompileTime; the other seven are here and do nothing.
#include "platform/Export.h"

EK_EXPORT_C void* Net_Create() { return nullptr; }
EK_EXPORT_C bool Net_IOCtl(void*, int*, unsigned, ...) { return false; }
EK_EXPORT_C bool Net_Open(void*, int*) { return false; }
EK_EXPORT_C int Net_Write(void*, int*, const char*, int) { return -1; }
EK_EXPORT_C int Net_Read(void*, int*, char*, unsigned) { return -1; }
EK_EXPORT_C bool Net_Close(void*, int*) { return false; }
EK_EXPORT_C bool Net_Delete(void*, int*) { return true; }
