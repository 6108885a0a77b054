/*
 * Builds the two line formatters of the log and translates between the module's level numbers and
 * spdlog's. A record is stored with an spdlog level, so the name printed in a line is found by
 * mapping that level back to a module level first. Both formatters come from one helper that adds
 * the level name as a custom pattern flag.
 */
#include "LogFormat.h"

#include "EkModule/EkModLog.h"

#include <spdlog/pattern_formatter.h>

#include <cstring>

namespace ekmodlog {

const char* const kLogHeader = "\t\tLOG format: [YYYY/MM/DD hh:mm:ss uuu* LEVEL THREAD_ID FILE->FUNCTION:LINE] message\n"
                               "\t\t(uuu*: microseconds fractions of the seconds value)\n\n";

namespace {

// %* in a pattern: the module level's own name.
class LevelNameFlag : public spdlog::custom_flag_formatter {
public:
    void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override
    {
        const char* name = LevelName(msg.level);
        dest.append(name, name + std::strlen(name));
    }
    // spdlog clones custom flags together with the formatter that holds them, so each copy needs
    // its own flag object.
    std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<LevelNameFlag>(); }
};

std::unique_ptr<spdlog::formatter> MakeFormatter(const char* pattern, const char* eol)
{
    auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::local, eol);
    // The flag is registered before set_pattern, which compiles the pattern with the flags known
    // by then.
    formatter->add_flag<LevelNameFlag>('*').set_pattern(pattern);
    return formatter;
}

} // namespace

std::unique_ptr<spdlog::formatter> FullDetailsFormatter()
{
    return MakeFormatter("%Y/%m/%d %H:%M:%S %f %* %t %s->%!:%#\t%v", "\n");
}

std::unique_ptr<spdlog::formatter> DefaultDetailsFormatter()
{
    return MakeFormatter("%Y/%m/%d %H:%M:%S %f %* %s->%!:%#\t%v", "");
}

spdlog::level::level_enum ToSpdLevel(int level)
{
    // Tested from the top down, so a number between two levels takes the lower one. Everything
    // from FATAL upwards becomes critical and comes back from FromSpdLevel as plain FATAL.
    if (level >= FATAL)
        return spdlog::level::critical;
    if (level >= WARNING)
        return spdlog::level::warn;
    if (level >= INFO)
        return spdlog::level::info;
    return spdlog::level::debug;
}

int FromSpdLevel(spdlog::level::level_enum level)
{
    switch (level) {
    case spdlog::level::trace:
    case spdlog::level::debug:
        return DEBUG;
    case spdlog::level::warn:
        return WARNING;
    case spdlog::level::err:
    case spdlog::level::critical:
        return FATAL;
    default:
        return INFO;
    }
}

const char* LevelName(spdlog::level::level_enum level)
{
    switch (FromSpdLevel(level)) {
    case DEBUG:
        return "DEBUG";
    case WARNING:
        return "WARNING";
    case FATAL:
        return "FATAL";
    default:
        return "INFO";
    }
}

} // namespace ekmodlog
