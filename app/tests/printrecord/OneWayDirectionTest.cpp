// One-way printing: every pass of the step table goes the direction the
// first one goes, whichever way the print-parameter document's own
// direction points, and whichever speed's alignment value applies.
#include "RecordFixture.h"

#include <algorithm>

namespace recordtest {
namespace {

struct OneWayCase {
    const char* name;
    int printDir;    // the parameter "print.dir": 0 or 2 print one way
    int documentDir; // the document's "printDir", read only for two-way printing
    int startDir;    // 0 from "print.dir" 0, 1 from "print.dir" 2
};

const OneWayCase kOneWayCases[] = {
    {"print.dir 0, document direction 0", 0, 0, 0},
    {"print.dir 0, document direction 1", 0, 1, 0},
    {"print.dir 2, document direction 0", 2, 0, 1},
    {"print.dir 2, document direction 1", 2, 1, 1},
};

class OneWayPrinting : public RecordTest {};

TEST_F(OneWayPrinting, EveryPassTakesTheFirstPassDirection)
{
    for (const OneWayCase& c : kOneWayCases) {
        SCOPED_TRACE(c.name);
        DefineParam("print.dir", c.printDir);
        QJsonObject printPara = para["PrintPara"].toObject();
        printPara["printDir"] = c.documentDir;
        para["PrintPara"] = printPara;

        const Filled f = Fill();
        ASSERT_TRUE(f.ok);
        EXPECT_EQ(f.r().bidiPrint, 0);
        EXPECT_EQ(f.r().startDir, static_cast<uint32_t>(c.startDir));
        ASSERT_NE(f.r().stepTable, nullptr) << "the document asks for the small-step table";
        const BandweaveStepTable& t = *f.r().stepTable;
        const int32_t* const end = t.stepDir + kBandweavePeriodPasses;
        const auto other = std::find_if(t.stepDir, end, [&](int32_t d) { return d != c.startDir; });
        EXPECT_EQ(other, end) << "pass " << (other - t.stepDir) << " goes direction " << *other;
    }
}

} // namespace
} // namespace recordtest
