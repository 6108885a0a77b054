#pragma once

// Line layouts of the module log: the log file carries the full details
// (thread id included), the console the shorter default ones.

#include <spdlog/common.h>

#include <memory>
#include <string>

namespace spdlog {
class formatter;
}

namespace ekmodlog {

// The text at the top of every log file.
extern const char* const kLogHeader;

// "YYYY/MM/DD hh:mm:ss uuuuuu LEVEL THREAD_ID FILE->FUNCTION:LINE" ahead of the message.
std::unique_ptr<spdlog::formatter> FullDetailsFormatter();
// The same without the thread id, and without a line end (the console sink
// closes the line itself after its colour reset).
std::unique_ptr<spdlog::formatter> DefaultDetailsFormatter();

// The module levels on spdlog's levels, and back.
spdlog::level::level_enum ToSpdLevel(int level);
int FromSpdLevel(spdlog::level::level_enum level);
// "DEBUG", "INFO", "WARNING", "FATAL".
const char* LevelName(spdlog::level::level_enum level);

} // namespace ekmodlog
