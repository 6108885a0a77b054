// The lab's table of shipped patterns, without the lab: it must not come out
// empty, or the lab would pass having printed nothing.

#include "ShippedPatterns.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using namespace shippedpatterns;

// The table is the shipped files': it must not come out empty because they
// could not be read.
TEST(ShippedPatternTable, ListsPatternsOfEveryResolution)
{
    const std::vector<ShippedPattern> patterns = ShippedPatterns();
    ASSERT_FALSE(patterns.empty());
    std::set<int> resolutions;
    for (const ShippedPattern& p : patterns)
        resolutions.insert(p.resolution);
    EXPECT_EQ(int(resolutions.size()), ReadShippedJson("para_dpi.json").array().size());
}

} // namespace
