#include "AppStartup.h"
#include "EkParamAccess.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(ParseArguments, DebugFlagsBecomeLowerCaseTemporaryParameters)
{
    parseArguments({"Vantrel", "-Debug.No-Board", "-debug.", "-debug.network.log", "other", "-debugx"});
    EXPECT_EQ(GetTempParamInt("debug.flag.no-board"), 1);
    EXPECT_EQ(GetTempParamInt("debug.flag.network.log"), 1);
    EXPECT_FALSE(HasTempParam("debug.flag.No-Board"));
    EXPECT_FALSE(HasTempParam("debug.flag."));
    EXPECT_FALSE(HasTempParam("debug.flag.x"));
}

TEST(MergeStyleSheets, MainFirstUnderscoreLastOthersInListOrder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const struct { const char* name; const char* text; } files[] = {
        {"b.qss", "B;"}, {"_x.qss", "X;"}, {"main.qss", "M;"}, {"A.qss", "A;"}, {"_a.qss", "Y;"}};
    for (const auto& f : files) {
        QFile out(dir.filePath(f.name));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(f.text);
    }
    const QStringList names = styleSheetFiles(dir.path());
    EXPECT_EQ(names, QStringList({"_a.qss", "_x.qss", "A.qss", "b.qss", "main.qss"}));
    EXPECT_EQ(mergeStyleSheets(names, dir.path()), "M;A;B;Y;X;");
    // A name that cannot be opened is skipped; a folder without a slash works.
    EXPECT_EQ(mergeStyleSheets({"missing.qss", "b.qss"}, dir.path()), "B;");
    EXPECT_EQ(mergeStyleSheets(styleSheetFiles(dir.filePath("none")), dir.filePath("none")), "");
}

TEST(MainWindowSize, MaximisedOnlyWhenTheScreenCannotHoldTheWindow)
{
    const QSize window(1684, 950);
    const struct {
        QSize screen;
        bool maximised;
    } cases[] = {
        {{1920, 1080}, false}, {{1684, 950}, false}, {{1683, 1080}, true},
        {{1920, 949}, true},   {{1366, 768}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(needsMaximizedWindow(c.screen, window), c.maximised) << c.screen.width() << "x" << c.screen.height();
}

} // namespace
