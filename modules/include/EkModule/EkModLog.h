#pragma once

// The module log: one process-wide logger shared by the module core and
// every module library, set up by the module logging library (EkModuleLog).
// Module code writes through the EKMOD_LOG macros, which test the level
// first and never throw; while the logger is not set up (or after it was
// shut down) nothing is written.

#include "platform/Export.h"

#include <fmt/format.h>

#include <cstddef>
#include <string>

namespace ekmodlog {

// Levels by numeric value; the fatal ones are FATAL and above.
enum Level : int {
    DEBUG = 100,
    INFO = 300,
    WARNING = 500,
    FATAL = 1000,
    CONTRACT = 2000,
    FATAL_SIGNAL = 2001,
    FATAL_EXCEPTION = 2002,
};

} // namespace ekmodlog

// Exports of EkModuleLog.
// Sets the logger up on the first call in the process: the folder "log" in
// the current directory, a log file named from the prefix "module" and `id`
// ("Vantrel" for a null or empty id), a coloured console echo when `console`
// is true. Later calls change nothing. Always 0: when the log cannot be set
// up (no "log" folder can be made, say), the reason goes to standard error
// once, logging stays off for the process, and the modules run without it.
EK_EXPORT_C int InitLogger(const char* id, bool console);
// Flushes and drops the sinks and the worker; logging stays off afterwards.
EK_EXPORT_C void shutDownLogger();
// True when a message of this level would be written now.
EK_EXPORT_C bool EkLogEnabled(int level);
// Hands one message to the logger's worker (no-op while logging is off).
EK_EXPORT_C void EkLogWrite(int level, const char* file, int line, const char* function, const char* text,
                            std::size_t length);

extern "C" {
typedef int (*EkInitLoggerFn)(const char* id, bool console);
typedef void (*EkShutDownLoggerFn)();
}

// `function` names the writer in the log line; the rest is a fmt format
// string with its arguments.
#define EKMOD_LOG(level, function, ...)                                                                     \
    do {                                                                                                    \
        if (::EkLogEnabled(level)) {                                                                        \
            try {                                                                                           \
                const std::string ekmodLogText_ = ::fmt::format(__VA_ARGS__);                               \
                ::EkLogWrite(level, __FILE__, __LINE__, function, ekmodLogText_.data(), ekmodLogText_.size()); \
            } catch (...) {                                                                                 \
            }                                                                                               \
        }                                                                                                   \
    } while (0)

#define EKMOD_DEBUG(...) EKMOD_LOG(::ekmodlog::DEBUG, __func__, __VA_ARGS__)
#define EKMOD_INFO(...) EKMOD_LOG(::ekmodlog::INFO, __func__, __VA_ARGS__)
#define EKMOD_WARNING(...) EKMOD_LOG(::ekmodlog::WARNING, __func__, __VA_ARGS__)
#define EKMOD_FATAL(...) EKMOD_LOG(::ekmodlog::FATAL, __func__, __VA_ARGS__)
