#include "EkLog.h"

#include <atomic>
#include <codecvt>
#include <cstdlib>
#include <iostream>
#include <locale>
#include <mutex>
#include <stdexcept>

const char* const EkLogLevelNames[7] = {
    "LOG_TRACE", "LOG_DEBUG", "LOG_INFO ", "LOG_WARN ", "LOG_ERROR", "LOG_ALARM", "LOG_FATAL",
};

namespace {

const char kUnknownLevelName[] = "LOG_?????";

std::mutex g_instanceMutex;
// Read without the lock by every caller after the first; the lock only guards
// the making of the instance.
std::atomic<EkLog*> g_instance{nullptr};

// Set when the exit hook has destroyed the instance.
std::atomic<bool> g_exitDone{false};

void destroyInstance()
{
    // Cleared first so that a late caller makes a fresh instance rather than
    // writing into a deleted one.
    g_exitDone.store(true, std::memory_order_release);
    delete g_instance.exchange(nullptr, std::memory_order_acq_rel);
}

std::tm localNow()
{
    std::time_t now = std::time(nullptr);
    std::tm tmNow{};
    localtime_r(&now, &tmNow);
    return tmNow;
}

} // namespace

EkLog* EkLog::GetInstance()
{
    if (EkLog* ready = g_instance.load(std::memory_order_acquire))
        return ready;
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    EkLog* made = g_instance.load(std::memory_order_relaxed);
    if (!made) {
        made = new EkLog();
        static std::once_flag exitHook;
        std::call_once(exitHook, [] { std::atexit(destroyInstance); });
        g_instance.store(made, std::memory_order_release);
    }
    return made;
}

void EkLog::Finish()
{
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    if (g_instance.load(std::memory_order_acquire) != nullptr)
        destroyInstance();
}

std::string EkLog::FileNameFor(const std::tm& when)
{
    return "./EkLog/" + std::to_string(when.tm_year + 1900) + std::to_string(when.tm_mon + 1)
           + std::to_string(when.tm_mday) + std::to_string(when.tm_hour) + std::to_string(when.tm_min)
           + "_" + std::to_string(when.tm_sec) + ".log";
}

std::string EkLog::FormatLine(const std::tm& when, const std::string& message, int level)
{
    char stamp[64];
    std::size_t n = std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &when);
    stamp[n] = '\0';
    const char* name = (level >= 0 && level < 7) ? EkLogLevelNames[level] : kUnknownLevelName;
    std::string line;
    line.reserve(n + message.size() + 16);
    line += '[';
    line += stamp;
    line += ' ';
    line += name;
    line += "] ";
    line += message;
    line += '\n';
    return line;
}

EkLog::EkLog()
{
    // The folder is deliberately not created: without "./EkLog/" the lines go
    // to the console instead.
    // An instance made during exit, after the first one was destroyed, often
    // gets the same name within the same second: it appends, so the finished
    // log of this run is not emptied.
    const std::ios::openmode mode =
        g_exitDone.load(std::memory_order_acquire) ? std::ios::app : std::ios::trunc;
    m_file.open(FileNameFor(localNow()), std::ios::out | mode);
    Log("------------------ LOG SYSTEM START ------------------ ", 2);
}

EkLog::~EkLog()
{
    Log("------------------ LOG SYSTEM END ------------------ ", 2);
    m_file.close();
}

void EkLog::Log(std::string message, int level)
{
    const std::string line = FormatLine(localNow(), message, level);
    if (m_file.is_open()) {
        m_file << line;
        m_file.flush();
    } else {
        std::cout << line << std::endl;
    }
}

std::string WideToUtf8(const std::wstring& text)
{
    std::wstring joined;
    joined.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto unit = static_cast<unsigned long>(text[i]);
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size()) {
            const auto next = static_cast<unsigned long>(text[i + 1]);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                joined += static_cast<wchar_t>(0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
                ++i;
                continue;
            }
        }
        // The facet would write a lone surrogate as three bytes that no UTF-8
        // reader accepts; refuse it the way the facet refuses other values.
        if (unit >= 0xD800 && unit <= 0xDFFF)
            throw std::range_error("wstring_convert::to_bytes");
        joined += text[i];
    }
    std::wstring_convert<std::codecvt_utf8<wchar_t>> convert;
    return convert.to_bytes(joined);
}
