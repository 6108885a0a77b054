#pragma once

// The console echo of the module log: each message on one line of standard
// output, coloured by its level. Runs on the log worker's thread.

#include <spdlog/sinks/base_sink.h>

#include <mutex>

namespace ekmodlog {

class ColorCoutSink : public spdlog::sinks::base_sink<std::mutex> {
public:
    ColorCoutSink();

    // ANSI colour number for a module level: 33 WARNING, 32 DEBUG, 31 the
    // fatal levels, 97 everything else.
    static int GetColor(int level);

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override;
    void flush_() override;

private:
    // Writes "ESC[<colour>m", the text, "ESC[m" and a line end, and flushes.
    void ReceiveLogMessage(int level, const spdlog::memory_buf_t& text);
};

} // namespace ekmodlog
