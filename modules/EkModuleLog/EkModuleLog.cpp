// Set-up and shut-down of the module log, and the two entry points through
// which module code writes to it.

#include "EkModule/EkModLog.h"

#include "ColorCoutSink.h"
#include "LogFormat.h"

#include <spdlog/async.h>
#include <spdlog/async_logger.h>
#include <spdlog/details/thread_pool.h>
#include <spdlog/sinks/basic_file_sink.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Results of the set-up. InitLogger answers 0 for each: a module system
// that cannot log still runs (its callers end their own set-up on any other
// answer, and the set-up is not tried again in the process), and the reason
// is said once on standard error.
constexpr int kSetUpDone = 0;
constexpr int kNoLogFolder = 1;
constexpr int kSetUpFailed = 2;

struct LogState {
    // Writers take it shared; set-up and shut-down take it alone.
    std::shared_mutex lock;
    std::shared_ptr<spdlog::details::thread_pool> worker;
    std::shared_ptr<spdlog::sinks::basic_file_sink_mt> fileSink;
    std::shared_ptr<ekmodlog::ColorCoutSink> consoleSink;
    std::shared_ptr<spdlog::async_logger> logger;

    std::once_flag initOnce;
    int initResult = kSetUpFailed; // what the one set-up came to

    ~LogState()
    {
        // Console sink, file sink, then the worker, whose end drains its queue.
        logger.reset();
        consoleSink.reset();
        fileSink.reset();
        worker.reset();
    }
};

LogState& State()
{
    static LogState state;
    return state;
}

std::string FileStamp()
{
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

// Every failure ends here with a code, never with an exception: a set-up
// that threw out of the once-only call would leave other callers waiting.
int SetUp(const char* id, bool console)
{
    LogState& s = State();
    std::error_code ec;
    const fs::path folder = fs::absolute("log", ec);
    if (ec) {
        std::fprintf(stderr, "EkModuleLog: the log folder cannot be found: %s; the modules run without a log\n",
                     ec.message().c_str());
        return kNoLogFolder;
    }
    if (!fs::is_directory(folder, ec)) {
        fs::create_directories(folder, ec);
        std::error_code isDirError;
        if (ec || !fs::is_directory(folder, isDirError)) {
            std::fprintf(stderr, "EkModuleLog: cannot make the log folder '%s': %s; the modules run without a log\n",
                         folder.c_str(), ec ? ec.message().c_str() : "not a folder");
            return kNoLogFolder;
        }
    }

    try {
        const std::string loggerId = (id != nullptr && id[0] != '\0') ? id : "Vantrel";
        const fs::path file = folder / ("module." + loggerId + "." + FileStamp() + ".log");
        {
            std::ofstream header(file, std::ios::binary | std::ios::app);
            header << ekmodlog::kLogHeader;
            if (!header) {
                std::fprintf(stderr, "EkModuleLog: cannot write the log file '%s'; the modules run without a log\n",
                             file.c_str());
                return kSetUpFailed;
            }
        }
        auto fileSink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(file.string(), false);
        fileSink->set_formatter(ekmodlog::FullDetailsFormatter());
        std::vector<spdlog::sink_ptr> sinks{fileSink};
        std::shared_ptr<ekmodlog::ColorCoutSink> consoleSink;
        if (console) {
            consoleSink = std::make_shared<ekmodlog::ColorCoutSink>();
            sinks.push_back(consoleSink);
        }
        auto worker = std::make_shared<spdlog::details::thread_pool>(8192, 1);
        auto logger = std::make_shared<spdlog::async_logger>("module", sinks.begin(), sinks.end(), worker,
                                                             spdlog::async_overflow_policy::block);
        logger->set_level(spdlog::level::trace);
        logger->flush_on(spdlog::level::trace);

        std::unique_lock<std::shared_mutex> guard(s.lock);
        s.worker = std::move(worker);
        s.fileSink = std::move(fileSink);
        s.consoleSink = std::move(consoleSink);
        s.logger = std::move(logger);
        return kSetUpDone;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "EkModuleLog: the log cannot be set up: %s; the modules run without a log\n", e.what());
        return kSetUpFailed;
    } catch (...) {
        std::fprintf(stderr, "EkModuleLog: the log cannot be set up; the modules run without a log\n");
        return kSetUpFailed;
    }
}

} // namespace

EK_EXPORT_C int InitLogger(const char* id, bool console)
{
    LogState& s = State();
    try {
        std::call_once(s.initOnce, [&] { s.initResult = SetUp(id, console); });
    } catch (...) {
    }
    // Logging stays off after a failed set-up; the caller goes on without it.
    return kSetUpDone;
}

EK_EXPORT_C void shutDownLogger()
{
    try {
        LogState& s = State();
        std::shared_ptr<spdlog::async_logger> logger;
        std::shared_ptr<spdlog::details::thread_pool> worker;
        {
            std::unique_lock<std::shared_mutex> guard(s.lock);
            logger = std::move(s.logger);
            s.fileSink.reset();
            s.consoleSink.reset();
            worker = std::move(s.worker);
        }
        if (logger)
            logger->flush();
        logger.reset();
        // The worker's end writes what is still queued and joins its thread.
        worker.reset();
    } catch (...) {
    }
}

EK_EXPORT_C bool EkLogEnabled(int level)
{
    try {
        LogState& s = State();
        std::shared_lock<std::shared_mutex> guard(s.lock);
        return s.logger != nullptr;
    } catch (...) {
        return false;
    }
}

EK_EXPORT_C void EkLogWrite(int level, const char* file, int line, const char* function, const char* text,
                            std::size_t length)
{
    try {
        LogState& s = State();
        std::shared_lock<std::shared_mutex> guard(s.lock);
        if (!s.logger)
            return;
        s.logger->log(spdlog::source_loc{file != nullptr ? file : "", line, function != nullptr ? function : ""},
                      ekmodlog::ToSpdLevel(level), spdlog::string_view_t(text != nullptr ? text : "", text ? length : 0));
    } catch (...) {
    }
}
