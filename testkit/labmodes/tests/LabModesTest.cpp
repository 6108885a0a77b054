// The lab's print modes: a mode's heads shared out over N boards, and the
// shipped modes made into modes of two boards with nothing else changed.

#include "LabModes.h"

#include "testsupport/WorkFolder.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

QJsonObject modeOf(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}

// Anything that is not an array goes through toInt, so a missing member reads as "0". The case
// without a head order expects just that text.
QByteArray compact(const QJsonValue& value)
{
    return value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                           : QByteArray::number(value.toInt());
}

// Uses EXPECT_TRUE because the ASSERT macros return without a value and cannot stand in a function
// that returns one. A file that does not open gives an empty object, and the caller's comparisons
// carry on with it.
QJsonObject readMode(const QString& path)
{
    QFile in(path);
    EXPECT_TRUE(in.open(QIODevice::ReadOnly)) << path.toStdString();
    return QJsonDocument::fromJson(in.readAll()).object();
}

} // namespace

TEST(LabModes, HeadsAreSharedOutOverTheBoardsInTheirOrder)
{
    // One row of the table: a mode, a board count and what must come out. For the refused outcomes
    // the expected heads and order repeat the input, which proves that shareHeads left the mode
    // untouched.
    struct Case {
        const char* name;
        const char* mode;
        int boards;
        labmodes::Outcome outcome;
        const char* heads; // expected "boardHeads"
        const char* order; // expected "boardHeadOrder"
    };
    using labmodes::Outcome;
    const Case cases[] = {
        {"four heads on two boards", R"({"boardCount":1,"boardHeads":[4],"boardHeadOrder":[[0,1,2,3]]})", 2,
         Outcome::Changed, "[2,2]", "[[0,1],[2,3]]"},
        {"three heads on two boards: the first takes one more",
         R"({"boardCount":1,"boardHeads":[3],"boardHeadOrder":[[0,1,2]]})", 2, Outcome::Changed, "[2,1]",
         "[[0,1],[2]]"},
        {"the mode's own head order is kept", R"({"boardCount":1,"boardHeads":[4],"boardHeadOrder":[[3,2,1,0]]})",
         4, Outcome::Changed, "[1,1,1,1]", "[[3],[2],[1],[0]]"},
        {"two boards back to one", R"({"boardCount":2,"boardHeads":[2,2],"boardHeadOrder":[[0,1],[2,3]]})", 1,
         Outcome::Changed, "[4]", "[[0,1,2,3]]"},
        {"already a mode of two boards", R"({"boardCount":2,"boardHeads":[1,1],"boardHeadOrder":[[0],[1]]})", 2,
         Outcome::Unchanged, "[1,1]", "[[0],[1]]"},
        {"one head cannot serve two boards", R"({"boardCount":1,"boardHeads":[1],"boardHeadOrder":[[0]]})", 2,
         Outcome::TooFewHeads, "[1]", "[[0]]"},
        {"no head order", R"({"boardCount":1,"boardHeads":[1]})", 2, Outcome::NotAMode, "[1]", "0"},
        {"a head order that is not a table", R"({"boardCount":1,"boardHeads":[2],"boardHeadOrder":[0,1]})", 2,
         Outcome::NotAMode, "[2]", "[0,1]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject mode = modeOf(c.mode);
        // An empty object here means that the JSON text of the case itself did not parse, so the
        // checks below would say nothing about shareHeads.
        ASSERT_FALSE(mode.isEmpty());
        EXPECT_EQ(labmodes::shareHeads(mode, c.boards), c.outcome);
        EXPECT_EQ(compact(mode.value("boardHeads")), QByteArray(c.heads));
        EXPECT_EQ(compact(mode.value("boardHeadOrder")), QByteArray(c.order));
        // The count is checked only where the mode ends up fitting the boards. A refused mode
        // keeps its old count, such as 1 when two boards were asked for.
        if (c.outcome == Outcome::Changed || c.outcome == Outcome::Unchanged) {
            EXPECT_EQ(mode.value("boardCount").toInt(), c.boards);
        }
    }
}

// The shipped modes as the lab finds them in a program folder: every mode
// of two heads or more becomes a mode of two boards, the modes of one head
// are kept and named, and no other member of any mode changes. A second run
// changes nothing.
TEST(LabModes, TheShippedModesBecomeModesOfTwoBoards)
{
    const QString shipped = QString(VANTREL_SOURCE_DIR) + "/app/distfiles/json/printmode";
    testsupport::TempFolder work("labmodes");
    ASSERT_FALSE(work.path().empty());
    const std::filesystem::path copy = std::filesystem::path(work.path()) / "printmode";
    // Works on a copy, because shareHeadsInFolder rewrites files in place and the shipped ones are
    // needed afterwards as the "before" side.
    std::filesystem::copy(shipped.toStdString(), copy, std::filesystem::copy_options::recursive);
    const QString folder = QString::fromStdString(copy.string());

    const labmodes::FolderResult first = labmodes::shareHeadsInFolder(folder, 2);
    EXPECT_TRUE(first.failed.isEmpty()) << first.failed.join("; ").toStdString();
    // Guards against a folder without modes, where the remaining checks on the first run could
    // pass with nothing done.
    EXPECT_GT(first.changed, 0);
    // cmyk_h1 and cmyk_h2 drive one head at every resolution.
    EXPECT_EQ(first.kept.size(), 2 * QDir(shipped).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
    // The size check above allows two kept files for each resolution folder; this loop makes sure
    // that they are the single-head modes and not others that were refused by mistake.
    for (const QString& kept : first.kept)
        EXPECT_TRUE(kept.contains("cmyk_h1.json") || kept.contains("cmyk_h2.json")) << kept.toStdString();

    int compared = 0;
    for (const QString& resolution : QDir(shipped).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        for (const QString& file : QDir(shipped + "/" + resolution).entryList({"*.json"}, QDir::Files)) {
            SCOPED_TRACE((resolution + "/" + file).toStdString());
            QJsonObject before = readMode(shipped + "/" + resolution + "/" + file);
            QJsonObject after = readMode(folder + "/" + resolution + "/" + file);
            // The mode's own headCount is the independent measure: the board counts written by the
            // code must add up to it. A mode of three heads, for example, must end with boardCount
            // 2 and boardHeads summing to 3.
            const int heads = before.value("headCount").toInt();
            EXPECT_EQ(after.value("boardCount").toInt(), heads >= 2 ? 2 : 1);
            int shared = 0;
            for (const QJsonValue n : after.value("boardHeads").toArray())
                shared += n.toInt();
            EXPECT_EQ(shared, heads);
            // These three members are the only ones shareHeads may write. With them taken out of
            // both sides, the objects must be equal, so a change to any other member fails the
            // comparison.
            for (const char* key : {"boardCount", "boardHeads", "boardHeadOrder"}) {
                before.remove(key);
                after.remove(key);
            }
            EXPECT_EQ(before, after);
            ++compared;
        }
    }
    // Without this, a wrong path or an empty listing would let the loop pass without comparing a
    // single file.
    EXPECT_GT(compared, 0);

    const labmodes::FolderResult second = labmodes::shareHeadsInFolder(folder, 2);
    EXPECT_EQ(second.changed, 0);
    // Each file the first run rewrote must now count as unchanged. The equality also means that no
    // shipped mode was already laid out for two boards, since such a file would be counted here
    // but not in first.changed.
    EXPECT_EQ(second.unchanged, first.changed);
}
