/*
 * Checks how a command line is either split into words or left to a shell, and how a line is taken
 * from a buffer that may lack its terminating zero. The splitting cases form a table: each row
 * gives a line, the kind expected and, for lines split directly, the words. One parameterised test
 * runs every row through splitCommandLine. A separate test covers terminatedText, including that a
 * refusal leaves the caller's string alone.
 */
#include "CommandLineSplit.h"

#include <gtest/gtest.h>

namespace {

using framepush::SplitCommand;
using Kind = SplitCommand::Kind;
using Words = std::vector<std::string>;

// One row of the table. The words count only when kind is Words; rows of the other kinds leave
// them empty.
struct SplitCase {
    const char* line;
    Kind kind;
    Words words;
};

// GoogleTest finds this overload by argument-dependent lookup when it prints a parameter, so it
// must stay in the namespace of SplitCase. Newlines and tabs are written as escapes to keep a
// printed case on one line.
void PrintTo(const SplitCase& c, std::ostream* os)
{
    *os << '"';
    for (const char* p = c.line; *p != '\0'; ++p) {
        if (*p == '\n')
            *os << "\\n";
        else if (*p == '\t')
            *os << "\\t";
        else
            *os << *p;
    }
    *os << '"';
}

class CommandLineSplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(CommandLineSplitTest, SplitsLikeTheShellOrLeavesTheLineToIt)
{
    const SplitCase& c = GetParam();
    const SplitCommand split = framepush::splitCommandLine(c.line);
    EXPECT_EQ(split.kind, c.kind);
    // For the other kinds the test makes no claim about what split.words holds.
    if (c.kind == Kind::Words) {
        EXPECT_EQ(split.words, c.words);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, CommandLineSplitTest,
    ::testing::Values(
        SplitCase{"touch a b", Kind::Words, {"touch", "a", "b"}},
        SplitCase{"  ip\tlink  set dev eth0 mtu 1500 ", Kind::Words, {"ip", "link", "set", "dev", "eth0", "mtu", "1500"}},
        SplitCase{"netsh \"Local Area\" mtu=1500", Kind::Words, {"netsh", "Local Area", "mtu=1500"}},
        SplitCase{"echo 'a | b; $c' x\\ y", Kind::Words, {"echo", "a | b; $c", "x y"}},
        SplitCase{"echo \"q\\\"uote\\\\ \\n\"", Kind::Words, {"echo", "q\"uote\\ \\n"}},
        SplitCase{"pre'fix'\"ed\"", Kind::Words, {"prefixed"}},
        SplitCase{"'cd' /tmp", Kind::Words, {"cd", "/tmp"}},
        SplitCase{"a#b c~", Kind::Words, {"a#b", "c~"}},
        SplitCase{"", Kind::Empty, {}},
        SplitCase{" \t ", Kind::Empty, {}},
        SplitCase{"a | b", Kind::NeedsShell, {}},
        SplitCase{"a > out", Kind::NeedsShell, {}},
        SplitCase{"a && b", Kind::NeedsShell, {}},
        SplitCase{"a; b", Kind::NeedsShell, {}},
        SplitCase{"a\nb", Kind::NeedsShell, {}},
        SplitCase{"echo $HOME", Kind::NeedsShell, {}},
        SplitCase{"echo \"$HOME\"", Kind::NeedsShell, {}},
        SplitCase{"echo `id`", Kind::NeedsShell, {}},
        SplitCase{"ls *.txt", Kind::NeedsShell, {}},
        SplitCase{"ls file?", Kind::NeedsShell, {}},
        SplitCase{"cd /tmp", Kind::NeedsShell, {}},
        SplitCase{"exit 3", Kind::NeedsShell, {}},
        SplitCase{"if true", Kind::NeedsShell, {}},
        SplitCase{"LANG=C sort", Kind::NeedsShell, {}},
        SplitCase{"# comment", Kind::NeedsShell, {}},
        SplitCase{"ls ~/bin", Kind::NeedsShell, {}},
        SplitCase{"echo 'open", Kind::NeedsShell, {}},
        SplitCase{"echo \"open", Kind::NeedsShell, {}},
        SplitCase{"echo trailing\\", Kind::NeedsShell, {}}));

TEST(TerminatedTextTest, TakesTheTextUpToTheZeroAndNothingWithoutOne)
{
    // The array has no implicit terminator, and its zero sits at index 2. The whole view therefore
    // yields "ab", while a view of 2 bytes ends just before the zero and must be refused.
    const char view[] = {'a', 'b', '\0', 'c', 'd'};
    std::string text = "old";
    EXPECT_TRUE(framepush::terminatedText(view, sizeof view, text));
    EXPECT_EQ(text, "ab");

    text = "old";
    EXPECT_FALSE(framepush::terminatedText(view, 2, text));
    EXPECT_EQ(text, "old");
}

} // namespace
