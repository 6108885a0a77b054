// The library's boundary: the record callers fill in, the names the built
// library exports, and one job through the entry points looked up by name.
#include "PassTestJob.h"
#include "swathkit/swathkit.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <regex>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// Callers fill this record in their own binaries, so its layout is part of the interface: two
// 8-byte fields, then 256 steps of 8 bytes, 2064 bytes in all. A moved or resized field would make
// the library read wrong values without any error.
TEST(PassExports, StepTableLayout)
{
    static_assert(std::is_standard_layout<PassStepTable>::value, "a plain record");
    EXPECT_EQ(offsetof(PassStepTable, cycles), 0u);
    EXPECT_EQ(offsetof(PassStepTable, count), 8u);
    EXPECT_EQ(offsetof(PassStepTable, steps), 16u);
    EXPECT_EQ(sizeof(PassStepTable::steps), 256 * 8u);
    EXPECT_EQ(sizeof(PassStepTable), 16 + 256 * 8u);
    EXPECT_EQ(alignof(PassStepTable), 8u);
}

// The checks happen while compiling: a changed signature stops the build, and the body has nothing
// left to do at run time. They matter because a symbol looked up by name carries no type.
TEST(PassExports, CallbackAndEntryPointTypes)
{
    static_assert(std::is_same<PassCallback, int (*)(int64_t, int64_t, void*, void**, int64_t, int64_t)>::value,
                  "callback(pass, slice, sliceOutput, lines, firstLine, lineCount)");
    static_assert(std::is_same<decltype(&Pass_Open),
                               bool (*)(PassHandle*, int32_t*, int64_t, int64_t, int64_t, int64_t, int64_t, int64_t,
                                        int64_t, PassCallback, const PassStepTable*, bool, bool)>::value,
                  "Pass_Open's arguments");
    static_assert(std::is_same<decltype(&Pass_TryGetAInputLineBuffer), bool (*)(PassHandle*, int32_t*, void**)>::value,
                  "");
    static_assert(std::is_same<decltype(&Pass_TryGetAOutputPassBuffer), bool (*)(PassHandle*, int32_t*, void**)>::value,
                  "");
    static_assert(std::is_same<decltype(&Pass_EndInput), int (*)(PassHandle*)>::value, "");
    static_assert(std::is_same<decltype(&GetCompileTime), const char* (*)()>::value, "");
    SUCCEED();
}

// Runs nm on the file and returns the sorted names. The list is empty when the pipe cannot be
// opened or nm prints nothing, which then fails the comparison with the expected names.
std::vector<std::string> definedDynamicSymbols(const char* file)
{
    std::vector<std::string> names;
    const std::string command = std::string("nm -D --defined-only --format=posix '") + file + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe)
        return names;
    char line[512];
    while (std::fgets(line, sizeof line, pipe.get())) {
        std::string name(line);
        // The posix format puts the name first, so "Pass_Open T 1a40 5c" is cut to "Pass_Open".
        name = name.substr(0, name.find(' '));
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(PassExports, LibraryExportsExactlyThePassEntryPoints)
{
    // Kept in sorted order, because whole lists are compared: an extra export fails the test just
    // as a missing one does.
    const std::vector<std::string> expected = {
        "GetCompileTime", "Pass_Close", "Pass_Create", "Pass_Delete", "Pass_EndInput", "Pass_Open",
        "Pass_TryGetAInputLineBuffer", "Pass_TryGetAOutputPassBuffer",
    };
    EXPECT_EQ(definedDynamicSymbols(SWATHKIT_LIBRARY_FILE), expected);
    const std::string file = SWATHKIT_LIBRARY_FILE;
    EXPECT_NE(file.find("/bin/swathkit.120.x64.so"), std::string::npos) << file;
}

// The library is loaded into programs that may not run Qt at all.
TEST(PassExports, LibraryNeedsNoQt)
{
    const std::string command = std::string("objdump -p '") + SWATHKIT_LIBRARY_FILE + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    ASSERT_TRUE(pipe);
    std::vector<std::string> needed;
    char line[512];
    while (std::fgets(line, sizeof line, pipe.get())) {
        const std::string text(line);
        // NEEDED entries name the libraries this one links to directly; what those load in turn is
        // not listed.
        if (text.find("NEEDED") != std::string::npos)
            needed.push_back(text);
    }
    // Without this, a failed objdump would leave the loop below nothing to check and the test
    // would pass.
    ASSERT_FALSE(needed.empty());
    for (const auto& n : needed)
        EXPECT_EQ(n.find("Qt"), std::string::npos) << n;
}

// The cast is unchecked, so F has to be the declared type; the callers take it from the header
// with decltype. An unknown name gives null.
template <typename F>
F entry(void* library, const char* name)
{
    return reinterpret_cast<F>(dlsym(library, name));
}

TEST(PassExports, LoadedLibraryRunsAJob)
{
    // RTLD_NOW makes an unresolved function fail here rather than in the middle of the job. The
    // library is unloaded when this pointer leaves scope.
    std::unique_ptr<void, int (*)(void*)> library(dlopen(SWATHKIT_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL), dlclose);
    ASSERT_TRUE(library) << dlerror();
    const auto create = entry<decltype(&Pass_Create)>(library.get(), "Pass_Create");
    const auto open = entry<decltype(&Pass_Open)>(library.get(), "Pass_Open");
    const auto getInput = entry<decltype(&Pass_TryGetAInputLineBuffer)>(library.get(), "Pass_TryGetAInputLineBuffer");
    const auto endInput = entry<decltype(&Pass_EndInput)>(library.get(), "Pass_EndInput");
    const auto getOutput =
        entry<decltype(&Pass_TryGetAOutputPassBuffer)>(library.get(), "Pass_TryGetAOutputPassBuffer");
    const auto destroy = entry<decltype(&Pass_Delete)>(library.get(), "Pass_Delete");
    const auto compileTime = entry<decltype(&GetCompileTime)>(library.get(), "GetCompileTime");
    ASSERT_TRUE(create && open && getInput && endInput && getOutput && destroy && compileTime);

    // One line, one pass of one slice: the pass holds what the callback wrote.
    PassHandle* h = create();
    ASSERT_NE(h, nullptr);
    int32_t code = -1;
    ASSERT_TRUE(open(h, &code, 64, 64, 1, 1, 1, 1, 1, passtest::recordingCallback, nullptr, false, false));
    int32_t status = 0;
    void* line = nullptr;
    ASSERT_TRUE(getInput(h, &status, &line));
    passtest::fillLine(line, 64, 0);
    // The line is still held by the caller at this point; ending the input is what publishes it.
    EXPECT_NE(endInput(h), 0);

    std::vector<int64_t> stamps;
    // A "not ready" answer just leads to another try. Collecting every pass until the output ends
    // means a surplus one would show up in `stamps`.
    bool ended = passtest::eventually([&] {
        void* pass = nullptr;
        if (getOutput(h, &status, &pass))
            stamps.push_back(static_cast<const int64_t*>(pass)[3]);
        return status == kPassStatusEnded;
    });
    EXPECT_TRUE(ended);
    EXPECT_EQ(stamps, (std::vector<int64_t>{1})); // one pass with one line
    // Has to come before the library is unloaded: this stops the workers, which run the library's
    // code.
    destroy(h);

    // One static buffer, written on every call.
    const char* first = compileTime();
    // Compares the two addresses, not the texts.
    EXPECT_EQ(compileTime(), first);
    // The compiler's date and time: "Mmm dd yyyy hh:mm:ss".
    EXPECT_TRUE(std::regex_match(first, std::regex(R"([A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2})")))
        << first;
}

// Delete and Close only have to return. For Open, `code` starts at -1, so reading 1 afterwards
// proves that the error was written even without a handle.
TEST(PassExports, NullHandleIsIgnoredOrRefused)
{
    Pass_Delete(nullptr);
    Pass_Close(nullptr, false);
    int32_t code = -1;
    EXPECT_FALSE(Pass_Open(nullptr, &code, 64, 64, 1, 1, 1, 1, 1, nullptr, nullptr, false, false));
    EXPECT_EQ(code, 1);
}

} // namespace
