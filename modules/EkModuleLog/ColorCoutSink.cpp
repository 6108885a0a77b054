/*
 * Turns each log record into one coloured console line: the formatter lays out the text, the
 * record's level picks the colour, and the finished line is written and flushed.
 */
#include "ColorCoutSink.h"

#include "EkModule/EkModLog.h"
#include "LogFormat.h"

#include <cstdio>
#include <string>

namespace ekmodlog {

ColorCoutSink::ColorCoutSink()
{
    set_formatter_(DefaultDetailsFormatter());
}

int ColorCoutSink::GetColor(int level)
{
    if (level == WARNING)
        return 33;
    if (level == DEBUG)
        return 32;
    if (level == FATAL || level == CONTRACT || level == FATAL_SIGNAL || level == FATAL_EXCEPTION)
        return 31;
    return 97;
}

void ColorCoutSink::sink_it_(const spdlog::details::log_msg& msg)
{
    spdlog::memory_buf_t text;
    formatter_->format(msg, text);
    ReceiveLogMessage(FromSpdLevel(msg.level), text);
}

void ColorCoutSink::ReceiveLogMessage(int level, const spdlog::memory_buf_t& text)
{
    // Colour, text and reset are joined first so that a single fwrite carries the whole line; a
    // WARNING starts with ESC[33m.
    std::string line = "\x1b[" + std::to_string(GetColor(level)) + "m";
    line.append(text.data(), text.size());
    line += "\x1b[m\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

void ColorCoutSink::flush_()
{
    std::fflush(stdout);
}

} // namespace ekmodlog
