#pragma once

// The print process's test surroundings (PrintProcessParams.h) with the
// scriptable pass/format library bound in place of the real one.

#include "PrintProcessParams.h"

#include "EkBandweave.h"
#include "EkBandweaveParams.h"

#include "FakeBandweave.h"

#include <dlfcn.h>

namespace printprocess {

// The fake's controls, found in the instance the binding loaded.
struct FakeControls {
    decltype(&FakeBandweave_Reset) reset = nullptr;
    decltype(&FakeBandweave_SetStartResult) setStartResult = nullptr;
    decltype(&FakeBandweave_SetColumnBytes) setColumnBytes = nullptr;
    decltype(&FakeBandweave_SetPendingCode) setPendingCode = nullptr;
    decltype(&FakeBandweave_EndBoard) endBoard = nullptr;
    decltype(&FakeBandweave_QueueSwath) queueSwath = nullptr;
    decltype(&FakeBandweave_StartCount) startCount = nullptr;
    decltype(&FakeBandweave_EndCount) endCount = nullptr;
    decltype(&FakeBandweave_CloseCount) closeCount = nullptr;
    decltype(&FakeBandweave_TakenCount) takenCount = nullptr;
    decltype(&FakeBandweave_PollCount) pollCount = nullptr;
    decltype(&FakeBandweave_CopyRecord) copyRecord = nullptr;
    decltype(&FakeBandweave_SetLineBytes) setLineBytes = nullptr;
    decltype(&FakeBandweave_InputLineCount) inputLineCount = nullptr;
    decltype(&FakeBandweave_CopyInputLine) copyInputLine = nullptr;

    bool bind(void* handle)
    {
        auto get = [handle](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(handle, name));
            return fn != nullptr;
        };
        return get(reset, "FakeBandweave_Reset") && get(setStartResult, "FakeBandweave_SetStartResult")
               && get(setColumnBytes, "FakeBandweave_SetColumnBytes")
               && get(setPendingCode, "FakeBandweave_SetPendingCode") && get(endBoard, "FakeBandweave_EndBoard")
               && get(queueSwath, "FakeBandweave_QueueSwath") && get(startCount, "FakeBandweave_StartCount")
               && get(endCount, "FakeBandweave_EndCount") && get(closeCount, "FakeBandweave_CloseCount")
               && get(takenCount, "FakeBandweave_TakenCount") && get(pollCount, "FakeBandweave_PollCount")
               && get(copyRecord, "FakeBandweave_CopyRecord") && get(setLineBytes, "FakeBandweave_SetLineBytes")
               && get(inputLineCount, "FakeBandweave_InputLineCount")
               && get(copyInputLine, "FakeBandweave_CopyInputLine");
    }
};

// Binds the fake once for the test program and hands out its controls.
inline FakeControls& Fake()
{
    static FakeControls controls;
    static bool bound = [] {
        // Under the binding's once guard, so no later call loads the real one.
        InitBandweaveLibrary(FAKE_BANDWEAVE_LIBRARY);
        if (!IsBandweaveLibraryBound())
            return false;
        void* handle = dlopen(FAKE_BANDWEAVE_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
        return handle != nullptr && controls.bind(handle);
    }();
    EXPECT_TRUE(bound) << "the fake pass/format library " << FAKE_BANDWEAVE_LIBRARY;
    return controls;
}

class PrintProcessEnv : public PrintParamsEnv {
public:
    void SetUp(bool noBoard)
    {
        PrintParamsEnv::SetUp(noBoard);
        if (::testing::Test::HasFatalFailure())
            return;
        FakeControls& fake = Fake();
        ASSERT_NE(fake.reset, nullptr);
        fake.reset();
        // The shipped mode's four heads of head type 0: 1440 bytes a column.
        fake.setColumnBytes(4 * 360);
    }
};

} // namespace printprocess
