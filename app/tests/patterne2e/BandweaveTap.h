#pragma once
// A tap on the real pass/format library for the lab tests: a library that
// exports the fourteen Bandweave entry points, forwards every call to the
// library named at build time (BANDWEAVE_TAP_TARGET) and keeps what the
// last job was given, so that a test can run that library alone on exactly
// the same input afterwards.
//
// What it keeps of the last Start: the input record, the step table it
// points to and the soft templates, each copied; and every plane line the
// caller filled, taken when the caller asks for the next buffer or ends the
// input (the buffer is the library's, and it publishes a line's planes at
// that call). Tests bind it with LoadBandweaveLibrary or
// InitBandweaveLibrary and reach the controls through dlsym on the same
// handle (dlopen(path, RTLD_NOLOAD)).
#include <cstdint>

struct BandweaveInputParams;

#define BANDWEAVE_TAP_API __attribute__((visibility("default")))

extern "C" {
// Plane lines of the last job and the bytes of one (the record's
// prnBytesPerLine); -1 from CopyLine for an index out of range.
BANDWEAVE_TAP_API int BandweaveTap_LineCount();
BANDWEAVE_TAP_API int64_t BandweaveTap_CopyLine(int index, uint8_t* out, int64_t capacity);
// The last job's record as it was handed over (its pointers are the tap's
// copies); false before the first Start.
BANDWEAVE_TAP_API bool BandweaveTap_CopyRecord(BandweaveInputParams* out);
// Starts the library on a copy of the last job's record, step table and
// templates, as Bandweave_Start does; what the tap kept stays as it is
// while that job runs.
BANDWEAVE_TAP_API bool BandweaveTap_StartLastRecord();
}

#ifdef BANDWEAVE_LIBRARY
// The test side: the tap's controls, on the handle the binding opened (the
// test programs name the tap's file in BANDWEAVE_LIBRARY; the tap itself
// does not).
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstddef>
#include <vector>

struct TapControls {
    int (*lineCount)() = nullptr;
    int64_t (*copyLine)(int, uint8_t*, int64_t) = nullptr;
    bool (*copyRecord)(BandweaveInputParams*) = nullptr;
    bool (*startLastRecord)() = nullptr;

    bool bind()
    {
        void* handle = dlopen(BANDWEAVE_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
        if (handle == nullptr)
            return false;
        lineCount = reinterpret_cast<decltype(lineCount)>(dlsym(handle, "BandweaveTap_LineCount"));
        copyLine = reinterpret_cast<decltype(copyLine)>(dlsym(handle, "BandweaveTap_CopyLine"));
        copyRecord = reinterpret_cast<decltype(copyRecord)>(dlsym(handle, "BandweaveTap_CopyRecord"));
        startLastRecord = reinterpret_cast<decltype(startLastRecord)>(dlsym(handle, "BandweaveTap_StartLastRecord"));
        dlclose(handle);
        return lineCount && copyLine && copyRecord && startLastRecord;
    }

    // The lines of the last job, one after the other.
    std::vector<std::uint8_t> Raster(std::size_t lineBytes) const
    {
        std::vector<std::uint8_t> raster;
        const int n = lineCount();
        raster.reserve(std::size_t(n) * lineBytes);
        std::vector<std::uint8_t> line(lineBytes);
        for (int i = 0; i < n; ++i) {
            const int64_t size = copyLine(i, line.data(), int64_t(lineBytes));
            EXPECT_EQ(size, int64_t(lineBytes)) << "line " << i;
            raster.insert(raster.end(), line.begin(), line.end());
        }
        return raster;
    }
};
#endif
