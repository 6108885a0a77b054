/*
 * Saves real files in a temporary folder through plat::replaceFile and plat::FileReplacement, and
 * checks that a save either puts the new bytes in place or leaves the old state as it was. The
 * tests read the result back with readAll and look for leftovers of a save with hasTemporaryFile.
 * Failure is provoked by a missing folder, a folder in the file's place, a file size limit and a
 * SIGKILL to a forked writer.
 */
#include "platform/FileSave.h"

#include "testsupport/FileSizeLimit.h"
#include "testsupport/WorkFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool hasTemporaryFile(const fs::path& folder)
{
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (entry.path().filename().string().rfind(".settings.json.", 0) == 0)
            return true;
    }
    return false;
}

TEST(ReplaceFile, WritesNewFileAndReplacesOldOneKeepingItsMode)
{
    testsupport::TempFolder work;
    const fs::path file = fs::path(work.path()) / "settings.json";
    std::string error;
    ASSERT_TRUE(plat::replaceFile(file.string(), std::string("first"), &error)) << error;
    EXPECT_EQ(readAll(file), "first");

    // Under a usual mask of 022 a new file would get 0644, so 0600 after the second save shows
    // that the old file's mode was carried over.
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    ASSERT_TRUE(plat::replaceFile(file.string(), std::string("second, longer"), &error)) << error;
    EXPECT_EQ(readAll(file), "second, longer");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(hasTemporaryFile(work.path()));
}

TEST(ReplaceFile, ANewFileTakesTheCreationMask)
{
    testsupport::TempFolder work;
    // The mask belongs to the whole process, so it is put back before an assertion can leave the
    // test. 0666 with the bits of 027 cleared is 0640.
    const mode_t previous = ::umask(027);
    const bool ok = plat::replaceFile(work / "new.ini", std::string("x"));
    ::umask(previous);
    ASSERT_TRUE(ok);
    struct stat st {};
    ASSERT_EQ(::stat((work / "new.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(ReplaceFile, FailureLeavesTheOldStateAndSaysWhy)
{
    testsupport::TempFolder work;
    std::string error;
    EXPECT_FALSE(plat::replaceFile(work / "no-such-folder/a.ini", std::string("x"), &error));
    EXPECT_NE(error.find("no-such-folder"), std::string::npos) << error;

    // A folder where the file should be stays a folder with its contents.
    fs::create_directories(work / "settings.json/inside");
    EXPECT_FALSE(plat::replaceFile(work / "settings.json", std::string("x"), &error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(fs::is_directory(work / "settings.json/inside"));
    EXPECT_FALSE(hasTemporaryFile(work.path()));
}

// A disk that fills part-way through the bytes: the write that meets it
// fails, and so does everything after it, whether the bytes came in one
// piece (replaceFile) or in several (a FileReplacement whose second write is
// refused). The old file stays whole and no temporary file is left.
TEST(ReplaceFile, ADiskThatFillsPartWayLeavesTheOldFileWhole)
{
    const std::string old = "the old settings, whole";
    // Together 240 bytes against a limit of 100: the first piece ends at 40 and fits, the second
    // would end at 240 and meets the limit on the way.
    const std::string first(40, 'a');
    const std::string second(200, 'b');
    const struct {
        const char* what;
        bool full;
        bool inPieces;
    } cases[] = {
        {"one piece, room for it", false, false},
        {"one piece, the disk full after 100 bytes", true, false},
        {"two pieces, room for both", false, true},
        {"two pieces, the disk full within the second", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempFolder work;
        const fs::path file = fs::path(work.path()) / "settings.json";
        ASSERT_TRUE(plat::replaceFile(file.string(), old));
        bool ok = false;
        bool firstTaken = false;
        std::string error;
        {
            // The limit object lives for this block alone and is gone before the file is read back
            // and the next case saves its old file.
            std::optional<testsupport::FileSizeLimit> limit;
            if (c.full) {
                limit.emplace(100);
                ASSERT_TRUE(limit->set());
            }
            if (c.inPieces) {
                plat::FileReplacement replacement(file.string());
                firstTaken = replacement.write(first.data(), first.size());
                const bool secondTaken = replacement.write(second.data(), second.size());
                EXPECT_EQ(secondTaken, !c.full);
                // Called even after a refused write, since commit is what reports the failure:
                // both ok and error come from it.
                ok = replacement.commit(&error);
            } else {
                ok = plat::replaceFile(file.string(), first + second, &error);
            }
        }
        if (c.inPieces) {
            EXPECT_TRUE(firstTaken) << "the first piece fits";
        }
        EXPECT_EQ(ok, !c.full) << error;
        EXPECT_EQ(readAll(file), c.full ? old : first + second);
        EXPECT_EQ(error.empty(), !c.full) << error;
        EXPECT_FALSE(hasTemporaryFile(work.path()));
    }
}

// A writer killed while its temporary file exists (that is, in the middle
// of a save) leaves the old file or the new one whole.
TEST(ReplaceFile, AKilledWriterLeavesOldOrNewFileWhole)
{
    testsupport::TempFolder work;
    const fs::path file = fs::path(work.path()) / "settings.json";
    // Large enough that a save takes a while, small enough that a loaded
    // machine still finishes the rounds well within the test's time.
    const std::size_t size = 2u << 20;
    const std::string a(size, 'a');
    const std::string b(size, 'b');
    ASSERT_TRUE(plat::replaceFile(file.string(), a));

    int killedMidSave = 0;
    // Twelve rounds at most, to get three kills that followed the sighting of a temporary file;
    // other rounds do not count.
    for (int round = 0; round < 12 && killedMidSave < 3; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child saves for ever and ends by the kill alone, so it never runs on into the
            // parent's checks.
            for (;;) {
                plat::replaceFile(file.string(), b);
                plat::replaceFile(file.string(), a);
            }
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        bool seen = false;
        // Looking without a sleep keeps the gap between the sighting and the kill short. A save
        // may still finish in that gap, which is why either content is accepted below.
        while (!seen && std::chrono::steady_clock::now() < deadline)
            seen = hasTemporaryFile(work.path());
        ::kill(child, SIGKILL);
        // kill just sends the signal; waiting for the child makes sure that it writes no more when
        // the file is read.
        int status = 0;
        ::waitpid(child, &status, 0);
        killedMidSave += seen ? 1 : 0;

        const std::string now = readAll(file);
        // Both contents have the same length but differ in each byte, so a mixture equals neither.
        ASSERT_TRUE(now == a || now == b) << "round " << round << ": " << now.size() << " bytes";
        // A killed writer cannot clear up after itself. Its temporary file, if left, would be seen
        // at once in the next round, and the kill would come before a save had begun.
        for (const auto& entry : fs::directory_iterator(work.path())) {
            if (entry.path() != file)
                fs::remove(entry.path());
        }
    }
    EXPECT_GT(killedMidSave, 0);
}

} // namespace
