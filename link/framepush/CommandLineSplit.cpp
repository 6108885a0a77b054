/*
 * Splits a command line into words in one pass over its characters, and runs it either directly or
 * through the shell. splitCommandLine gives up with needsShell() as soon as it meets something it
 * does not handle itself, so a result of kind Words never holds a partial split. runCommandLine
 * picks the way to run from the kind of the result.
 */
#include "CommandLineSplit.h"

#include "platform/Process.h"

#include <algorithm>
#include <cstring>

namespace framepush {
namespace {

// A newline is not a blank here; unquoted, it counts as shell syntax.
bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Characters that mean something to the shell where they stand unquoted.
bool isShellSyntax(char c)
{
    // strchr also finds the terminating zero of its string, so a zero character has to be excluded
    // separately.
    return std::strchr("|&;<>()$`*?[]{}!\n\r", c) != nullptr && c != '\0';
}

// Words that the shell reads as grammar, and commands that exist only
// inside it, when they come first.
bool isShellOnlyCommand(const std::string& word)
{
    static const char* const names[] = {
        "if", "then", "else", "elif", "fi", "case", "esac", "for", "while", "until", "do", "done",
        "in", "function", "select", "time", "cd", ".", "source", "export", "unset", "set", "shift",
        "exit", "return", "break", "continue", "eval", "exec", "readonly", "local", "alias",
        "unalias", "trap", "umask", "ulimit", "wait", "read", "times", "type", "command", "hash",
        "getopts", "jobs", "fg", "bg", "builtin", "let", "declare", "typeset"};
    return std::any_of(std::begin(names), std::end(names), [&](const char* n) { return word == n; });
}

// Starts from a fresh result, so words collected before the giving up are not handed out.
SplitCommand needsShell()
{
    SplitCommand result;
    result.kind = SplitCommand::Kind::NeedsShell;
    return result;
}

} // namespace

SplitCommand splitCommandLine(const std::string& line)
{
    SplitCommand result;
    std::string word;
    bool inWord = false;
    bool wordQuoted = false;
    bool firstHasAssignment = false;

    // Refuses a first word that only the shell can run by returning with inWord still true, which
    // the callers check right after. For "cd /tmp" the blank after "cd" finds inWord set, and the
    // line goes to the shell.
    const auto endWord = [&] {
        if (!inWord)
            return;
        if (result.words.empty()) {
            if (firstHasAssignment || (!wordQuoted && isShellOnlyCommand(word)))
                return;
        }
        result.words.push_back(word);
        word.clear();
        inWord = false;
        wordQuoted = false;
    };

    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (isBlank(c)) {
            endWord();
            if (inWord)
                return needsShell();
            continue;
        }
        // These two matter only at the start of a word: "a#b" stays an ordinary word.
        if (!inWord && (c == '#' || c == '~'))
            return needsShell();
        if (c == '\'') {
            const std::size_t close = line.find('\'', i + 1);
            if (close == std::string::npos)
                return needsShell();
            // Everything between single quotes is literal. It joins the text around it, so a'b c'd
            // becomes the one word "ab cd", and '' alone still makes an empty word.
            word.append(line, i + 1, close - i - 1);
            inWord = true;
            wordQuoted = true;
            i = close;
            continue;
        }
        if (c == '"') {
            std::size_t j = i + 1;
            for (; j < line.size() && line[j] != '"'; ++j) {
                const char d = line[j];
                if (d == '$' || d == '`')
                    return needsShell();
                if (d == '\\' && j + 1 < line.size()) {
                    const char e = line[j + 1];
                    if (e == '\n')
                        return needsShell();
                    // Inside double quotes a backslash escapes only these four. Before any other
                    // character it is kept, so "a\b" stays three characters long.
                    if (e == '$' || e == '`' || e == '"' || e == '\\') {
                        word += e;
                        ++j;
                        continue;
                    }
                }
                word += d;
            }
            // The line ended before the closing quote.
            if (j >= line.size())
                return needsShell();
            inWord = true;
            wordQuoted = true;
            i = j;
            continue;
        }
        if (c == '\\') {
            if (i + 1 >= line.size() || line[i + 1] == '\n')
                return needsShell();
            word += line[++i];
            inWord = true;
            wordQuoted = true;
            continue;
        }
        // Quoted and escaped characters were consumed above, so only bare ones get here.
        if (isShellSyntax(c))
            return needsShell();
        // NAME=value first is an assignment to the shell, not a command.
        if (c == '=' && result.words.empty() && !wordQuoted && !word.empty())
            firstHasAssignment = true;
        word += c;
        inWord = true;
    }
    // The last word has no blank behind it and is ended here, with the same check for a refusal.
    endWord();
    if (inWord)
        return needsShell();
    // Empty means no words at all, as for a line of blanks; a line of just '' gives one empty word
    // and counts as Words.
    result.kind = result.words.empty() ? SplitCommand::Kind::Empty : SplitCommand::Kind::Words;
    return result;
}

bool terminatedText(const char* view, std::size_t size, std::string& text)
{
    // The search stays within size bytes, and the first zero ends the text; a zero at the very
    // start gives an empty text and true.
    const void* zero = std::memchr(view, '\0', size);
    if (zero == nullptr)
        return false;
    text.assign(view, static_cast<const char*>(zero));
    return true;
}

void runCommandLine(const std::string& line)
{
    const SplitCommand split = splitCommandLine(line);
    switch (split.kind) {
    case SplitCommand::Kind::Empty:
        return;
    case SplitCommand::Kind::Words:
        plat::runProgram(split.words);
        return;
    case SplitCommand::Kind::NeedsShell:
        // The shell gets the original line with its quotes, not the split words.
        plat::runProgram({"/bin/sh", "-c", line});
        return;
    }
}

} // namespace framepush
