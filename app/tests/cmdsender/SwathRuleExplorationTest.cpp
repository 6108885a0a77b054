// The swath answers' rule over every small fault script: see SwathRuleLab.h.
#include "SwathRuleLab.h"

namespace {

void report(const std::vector<Finding>& findings, const char* what)
{
    for (std::size_t i = 0; i < findings.size() && i < 200; ++i)
        ADD_FAILURE() << what << ": " << findings[i].why << "\n  " << findings[i].context << "\n  script: "
                      << findings[i].script << "\n  wire: " << findings[i].wire;
    if (findings.size() > 200)
        ADD_FAILURE() << findings.size() - 200 << " more " << what;
}

TEST_F(SwathRuleExploration, EveryScriptOfUpToThreeFaultsKeepsBothRules)
{
    // Knobs for a run by hand: a shallower depth, fewer board kinds.
    const int depth = qEnvironmentVariableIsSet("VANTREL_EXPLORE_DEPTH")
                          ? qEnvironmentVariableIntValue("VANTREL_EXPLORE_DEPTH")
                          : 3;
    const int contexts = qEnvironmentVariableIsSet("VANTREL_EXPLORE_CONTEXTS")
                             ? qEnvironmentVariableIntValue("VANTREL_EXPLORE_CONTEXTS")
                             : 1 << 30;
    // One index of wires over every board kind: the console cannot tell
    // which board it meets but by what it reads.
    Exploration e(*m_explorer, depth);
    int n = 0;
    for (const Context& context : everyContext())
        if (n++ < contexts)
            e.explore(context, std::min(depth, eventsTried(context)));
    const std::vector<Finding> misreports = e.unexplained();
    const std::vector<Finding>& costs = e.costs();
    const std::vector<std::string> allowed = e.allowed();
    std::printf("%ld scenarios run, %zu misreports allowed by a cheaper explanation\n", e.runs(), allowed.size());
    for (const std::string& line : allowed)
        std::printf("allowed: %s\n", line.c_str());
    const std::vector<std::string> open = e.ties();
    std::printf("%zu misreports open: a scenario keeping every swath reads the same wire with as many events\n",
                open.size());
    for (const std::string& line : open)
        std::printf("open: %s\n", line.c_str());
    report(misreports, "misreport");
    report(costs, "cost");
}

} // namespace
