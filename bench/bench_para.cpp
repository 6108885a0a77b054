// The board threads' reads of the print settings: a typed read of one member
// of "PrintPara" from the shipped print-parameter document, as the document
// holder does it now (in place, under the reader lock) against the earlier
// way (copy the section through text, then read the copy), in the same run.
//
//   bench_para [reads]
#include "CJsonObject.hpp"
#include "EkParaSetter.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

template <typename F>
double NanosecondsPerRead(int reads, F read)
{
    long long sum = 0;
    const auto start = Clock::now();
    for (int i = 0; i < reads; ++i)
        sum += read();
    const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    if (sum == 42)  // keeps the reads from being optimised away
        std::printf(" ");
    return ns / reads;
}

} // namespace

int main(int argc, char** argv)
{
    const int reads = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
    std::ifstream in(VANTREL_PARA_JSON, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();

    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("bench-para-" + std::to_string(::getpid()));
    fs::create_directories(folder / "json");
    std::ofstream(folder / "json/para.json", std::ios::binary) << text.str();
    fs::current_path(folder);
    EkParaSetter* setter = EkParaSetter::GetInstance();
    if (!setter->Load("json/para.json")) {
        std::fprintf(stderr, "cannot load %s\n", VANTREL_PARA_JSON);
        return 2;
    }

    const neb::CJsonObject doc(text.str());
    const double copied = NanosecondsPerRead(reads, [&] {
        neb::CJsonObject section;
        int32_t value = -1;
        if (doc.Get("PrintPara", section))
            section.Get("printSpeed", value);
        return value;
    });
    const double inPlace = NanosecondsPerRead(reads, [&] { return setter->GetPrintSpeed(); });

    std::printf("document: %zu bytes, %d reads of PrintPara.printSpeed\n", text.str().size(), reads);
    std::printf("copy of the section per read: %10.1f ns\n", copied);
    std::printf("in place under the lock:      %10.1f ns\n", inPlace);
    std::printf("ratio (copy / in place):      %10.1f\n", copied / inPlace);
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(folder);
    return 0;
}
