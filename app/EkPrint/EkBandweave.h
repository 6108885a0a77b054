#pragma once
// The pass/format library (Bandweave), bound at run time. The program never
// links it: the first call of Bandweave_Start, Bandweave_EndInputLine,
// Bandweave_Close or Bandweave_GetCompileTime loads "bin\Bandweave.120.x64.dll"
// (the platform loader finds the Linux file beside the program) and resolves
// all fourteen entry points by name, once per process under one guard. A
// file or an entry point that is missing is shown once in an "Error" box and
// the library is unloaded; the binding is not tried a second time.
//
// The two polling calls, Bandweave_TryGetAInputLineBuffer and
// Bandweave_TryGetASwath, skip the guard: they run only after a Start, on
// hot loops, and need no lock. The front functions are plain C++ functions,
// so they never meet the library's own C exports of the same names.
//
// After a failed binding: Start refuses, the polls hand out nothing (a swath
// poll answers with the end code, so a board thread stops instead of asking
// for ever), EndInputLine and Close do nothing, the compile time is "".

#include "BandweaveEntryPoints.h"
#include "EkBandweaveParams.h"

#include <cstdint>

// What Bandweave_TryGetASwath leaves in its end code when it has no swath.
// Only the job's end is told apart; any other value means "ask again".
enum E_PassEndCode : int32_t {
    E_PassEndCodeJobEnd = 3,
};

// Loads the library from `path` (a system name, "bin\\..." or absolute), or
// from the default file when `path` is null or empty, and resolves the entry
// points. Runs outside the once guard: every call loads afresh (a library
// bound before is released first). True when all fourteen were found.
bool LoadBandweaveLibrary(const char* path);
// LoadBandweaveLibrary(path) under the once guard: only the first call of the
// process (or of a guarded front function) loads anything.
void InitBandweaveLibrary(const char* path);
// True when the entry points are bound.
bool IsBandweaveLibraryBound();

bool Bandweave_Start(BandweaveInputParams* record, int64_t* out);
bool Bandweave_TryGetAInputLineBuffer(int64_t* a, uint8_t** buffer);
bool Bandweave_TryGetASwath(int64_t boardOrder, E_PassEndCode* endCode, uint8_t** data, int64_t* size, int32_t* dir,
                            int64_t* start, int64_t* stop, int64_t* stepDots, int64_t* nextStart, int64_t* nextStop,
                            int64_t* x);
void Bandweave_EndInputLine();
void Bandweave_Close();
const char* Bandweave_GetCompileTime();
