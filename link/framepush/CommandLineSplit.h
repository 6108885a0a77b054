#pragma once

// Splits a command line into the words a POSIX shell would make of it, as
// long as no shell feature is involved. A line that needs the shell
// (operators, expansions, globs, comments, reserved words, commands that
// only exist inside the shell, an unfinished quote) is said to be so and
// left whole.

#include <string>
#include <vector>

namespace framepush {

struct SplitCommand {
    enum class Kind { Empty, Words, NeedsShell };
    Kind kind = Kind::Empty;
    std::vector<std::string> words;
};

SplitCommand splitCommandLine(const std::string& line);

// The text of a mapped view up to its terminating zero. False (and nothing
// taken) when the view holds no zero: the line may have been cut short.
bool terminatedText(const char* view, std::size_t size, std::string& text);

// Runs the line: as a program with its words when it splits, through
// /bin/sh otherwise. Waits for it; its result goes nowhere.
void runCommandLine(const std::string& line);

} // namespace framepush
