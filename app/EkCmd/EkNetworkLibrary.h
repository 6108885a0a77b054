#pragma once
// The network library, bound at run time. The program never links it: the
// first call of Net_Create, Net_Delete or Net_GetCompileTime loads
// "bin\network.120.x64.dll" (the platform loader finds the Linux file beside
// the program) and resolves its eight entry points by name, once per
// process. A file or an entry point that is missing is shown once in an
// "Error" box and the library is unloaded again; the binding is not tried a
// second time.
//
// The front functions below carry the entry points' names and arguments and
// are plain C++ functions, so they never meet the library's own C exports.
// After a failed binding they fail the way a broken link does: an empty
// handle, false or -1, and E_NetErrLoadLibrary in the error word.

#include "network/NetworkApi.h" // E_NetError, E_NetIOCode, E_NetWriteMode, EkPrinterRecord

// Loads the library from `path`, or from the default file when `path` is
// null or empty, and resolves the entry points. Runs outside the once guard:
// every call loads afresh (a library bound before is released first).
void LoadNetworkLibrary(const wchar_t* path);
// LoadNetworkLibrary(path) under the once guard: only the first call of the
// process (or the first front function) loads anything.
void InitNetworkLibrary(const wchar_t* path);
// True when the entry points are bound.
bool IsNetworkLibraryBound();

void* Net_Create();
bool Net_Delete(void* link, E_NetError* err);
const char* Net_GetCompileTime();
// The arguments after `code` are those of the library's request codes
// (NetworkApi.h lists them per code); they are handed on one by one, since a
// variable argument list cannot be passed through to a variadic entry.
bool Net_IOCtl(void* link, E_NetError* err, unsigned code, ...);
bool Net_Open(void* link, E_NetError* err);
int Net_Write(void* link, E_NetError* err, const char* data, unsigned len);
int Net_Read(void* link, E_NetError* err, char* buffer, unsigned size);
bool Net_Close(void* link, E_NetError* err);
// The read timeout last set on the link through Net_IOCtl, -1 when none was.
int Net_ReadTimeoutOf(void* link);
