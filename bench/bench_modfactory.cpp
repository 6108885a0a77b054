// Module instances created and released through the module core's factory,
// from 1 to 8 threads, as a share of the 4096 instance ids per millisecond
// that instance naming allows. Loads EkModuleCore from the program folder and
// registers the dictionary module there; every name handed out is checked
// for uniqueness. Not a test: prints its figures. No targets: exit status 0,
// 1 a name handed out twice or a create that failed, 2 cannot run.
//
//   bench_modfactory [seconds per run, default 1]

#include "EkModule/EkModuleFactoryInterface.h"
#include "platform/Library.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr double kIdsPerSecond = 4096.0 * 1000.0;

std::int64_t IdOf(const char* name)
{
    const std::string n = name;
    return std::stoll(n.substr(n.rfind('-') + 1));
}

} // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::max(0.1, std::atof(argv[1])) : 1.0;

    // The module log goes to "log" under the working folder: keep it out of
    // the caller's folder.
    char work[] = "/tmp/bench_modfactory-XXXXXX";
    if (::mkdtemp(work) == nullptr || ::chdir(work) != 0) {
        std::fprintf(stderr, "no working folder\n");
        return 2;
    }

    plat::Library core(std::string(VANTREL_DIST_DIR) + "/EkModuleCore.so");
    if (!core.isLoaded()) {
        std::fprintf(stderr, "EkModuleCore: %s\n", core.errorText().c_str());
        return 2;
    }
    auto factoryFn = core.function<EkModFactoryFn>("Factory");
    EkModuleFactoryInterface* factory = factoryFn ? factoryFn() : nullptr;
    if (factory == nullptr || !factory->Init(VANTREL_DIST_DIR, "bench", false)) {
        std::fprintf(stderr, "the module core did not start\n");
        return 2;
    }

    std::printf("create + release of \"core.dict\" through the factory, %.1f s per run\n", seconds);
    std::printf("threads  pairs/s      share of 4096 ids/ms  names\n");
    bool allUnique = true;
    for (int threads = 1; threads <= 8; ++threads) {
        std::vector<std::vector<std::int64_t>> ids(threads);
        std::atomic<bool> failed{false};
        std::atomic<int> ready{0};
        const auto start = std::chrono::steady_clock::now();
        const auto end = start + std::chrono::duration<double>(seconds);
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([&, t] {
                ++ready;
                while (ready.load() < threads)
                    std::this_thread::yield();
                auto& mine = ids[t];
                mine.reserve(1 << 20);
                while (std::chrono::steady_clock::now() < end) {
                    for (int i = 0; i < 64; ++i) {
                        IEkModuleInterface* obj = factory->CreateInterface("core.dict");
                        if (obj == nullptr) {
                            failed = true;
                            return;
                        }
                        mine.push_back(IdOf(obj->Name()));
                        factory->ReleaseInterface(obj);
                    }
                }
            });
        }
        for (auto& w : workers)
            w.join();
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::vector<std::int64_t> all;
        for (auto& v : ids)
            all.insert(all.end(), v.begin(), v.end());
        std::sort(all.begin(), all.end());
        const bool unique = std::adjacent_find(all.begin(), all.end()) == all.end();
        allUnique = allUnique && unique && !failed;
        const double rate = static_cast<double>(all.size()) / elapsed;
        std::printf("%7d  %11.0f  %20.3f  %s\n", threads, rate, rate / kIdsPerSecond,
                    failed ? "create failed" : unique ? "unique" : "DUPLICATES");
    }
    factory->Fini();
    std::error_code ec;
    std::filesystem::remove_all(work, ec);
    return allUnique ? 0 : 1;
}
