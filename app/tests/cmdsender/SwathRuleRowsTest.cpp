// The swath answers' rule under the scripts that once lost a swath, each
// run alone: see SwathRuleLab.h.
#include "SwathRuleLab.h"

namespace {

// Scripts met on stand-in boards in real time, each of which once ended a
// job reported printed without a swath the board lacked.
TEST_F(SwathRuleExploration, ScriptsThatOnceLostASwathLoseNone)
{
    // The name serves only the failure messages. What a run does is settled by the context and the
    // script, so a new row must say in its name what sets it apart.
    struct Row {
        const char* name;
        Context context;
        Script script;
    };
    const auto late = [](const char* target) { return Event{0, Fault::Late, target, 1}; };
    const auto lost = [](const char* target, int n = 1) { return Event{0, Fault::CopyLost, target, n}; };
    // The first three rows share this script so that they differ only in their context: the second
    // changes the word from Zero to One, the third the job from First to Later.
    const Script twoLateThenLost = {late("swath 1 answer"), late("swath 2 answer"), lost("swath 3 copy")};
    // The first six rows number commands as swaths and script their faults. The last three number
    // them at leaving and have an empty script, which also puts them under the print end limit
    // below.
    const std::vector<Row> rows = {
        {"number put back, word 0: swaths 1 and 2 late, swath 3's copy lost",
         Context{BoardKind{Numbering::Own, CommandNumbering::AsSwaths, Word::Zero}, Job::First}, twoLateThenLost},
        {"number put back, word 1: swaths 1 and 2 late, swath 3's copy lost",
         Context{BoardKind{Numbering::Own, CommandNumbering::AsSwaths, Word::One}, Job::First}, twoLateThenLost},
        {"number put back, word 0, a later job: swaths 1 and 2 late, swath 3's copy lost",
         Context{BoardKind{Numbering::Own, CommandNumbering::AsSwaths, Word::Zero}, Job::Later}, twoLateThenLost},
        {"number put back, word 0: print start under another number, swath 1 late, swath 2's copy lost",
         Context{BoardKind{Numbering::Own, CommandNumbering::AsSwaths, Word::Zero}, Job::First},
         {Event{0, Fault::OtherNumber, "command 11 answer", 1}, late("swath 1 answer"), lost("swath 2 copy")}},
        {"number put back, word 0: job create under another number, swath 1 late, swath 2's copy lost",
         Context{BoardKind{Numbering::Own, CommandNumbering::AsSwaths, Word::Zero}, Job::First},
         {Event{0, Fault::OtherNumber, "command 10 answer", 1}, late("swath 1 answer"), lost("swath 2 copy")}},
        {"number put back, word 0: swath 1 late, swath 2's copy lost, an answer twice, swath 3's copy lost",
         Context{BoardKind{Numbering::Own, CommandNumbering::AsSwaths, Word::Zero}, Job::First},
         {late("swath 1 answer"), lost("swath 2 copy"), Event{0, Fault::Twice, "swath 1 answer", 2},
          lost("swath 3 copy")}},
        {"print-control answers numbered as they leave, the heartbeat asking every 300 ms",
         Context{BoardKind{Numbering::Own, CommandNumbering::AtLeave, Word::Counter}, Job::First, true}, {}},
        {"the same in a later job", Context{BoardKind{Numbering::Own, CommandNumbering::AtLeave, Word::Counter},
                                            Job::Later, true},
         {}},
        {"the same without the heartbeat",
         Context{BoardKind{Numbering::Own, CommandNumbering::AtLeave, Word::Counter}, Job::First, false}, {}},
    };
    // The checks are EXPECT, not ASSERT, so a failing row does not keep the later ones from
    // running.
    for (const Row& row : rows) {
        const RunResult r = m_explorer->run(row.context, row.script);
        // Only the two together fail: printed reported and a swath lacking. A job that lacks a
        // swath but is not reported printed passes here.
        EXPECT_FALSE(r.reportedPrinted && !r.holdsEvery)
            << row.name << ": reported printed, the board lacks a swath\n  " << describe(row.context)
            << "\n  script: " << describe(row.script, r) << "\n  wire: " << r.wire;
        // Without this check, a run that gave the board up and so never reported printed would
        // satisfy the one above.
        EXPECT_FALSE(r.givenUp) << row.name << ": a board that answers was given up\n  wire: " << r.wire;
        // With no scripted fault, the print end may go out once and be repeated once: 2 copies
        // pass, 3 fail.
        if (row.script.empty())
            EXPECT_LE(r.printEndCopies, 2) << row.name << ": the print end went out more than once more\n  wire: "
                                           << r.wire;
    }
}

} // namespace
