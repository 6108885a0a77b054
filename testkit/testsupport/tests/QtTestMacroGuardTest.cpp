// QtTest's checking macros in a GoogleTest program fail nothing: a check or
// a wait that failed is recorded where GoogleTest never looks, the case
// returns early and passes. This scan keeps them out of the tree; the waits
// of testsupport/WaitFor.h take their place.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

bool IsIdentifierChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

bool IsQtTestCheck(const std::string& name)
{
    if (name.rfind("QTRY_", 0) == 0 || name.rfind("QVERIFY", 0) == 0)
        return true;
    for (const char* exact : {"QCOMPARE", "QFAIL", "QSKIP", "QEXPECT_FAIL", "QTEST"}) {
        if (name == exact)
            return true;
    }
    return false;
}

// The first QtTest check called on a line (name followed by "("), or "".
// Text after "//" is a comment and does not count.
std::string QtTestCheckIn(const std::string& line)
{
    const std::string code = line.substr(0, line.find("//"));
    for (std::size_t i = 0; i < code.size(); ++i) {
        if (code[i] != 'Q' || (i > 0 && IsIdentifierChar(code[i - 1])))
            continue;
        std::size_t end = i;
        while (end < code.size() && IsIdentifierChar(code[end]))
            ++end;
        const std::string name = code.substr(i, end - i);
        std::size_t next = end;
        while (next < code.size() && (code[next] == ' ' || code[next] == '\t'))
            ++next;
        if (next < code.size() && code[next] == '(' && IsQtTestCheck(name))
            return name;
        i = end;
    }
    return "";
}

TEST(QtTestMacroGuard, FindsCallsOfQtTestChecksOnly)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"    QTRY_COMPARE_WITH_TIMEOUT(tabs->count(), 10, 30000);", "QTRY_COMPARE_WITH_TIMEOUT"},
        {"QTRY_VERIFY (ok);", "QTRY_VERIFY"},
        {"if (x) QVERIFY2(ok, \"why\");", "QVERIFY2"},
        {"\tQCOMPARE(a, b);", "QCOMPARE"},
        {"QVERIFY_THROWS_EXCEPTION(E, f());", "QVERIFY_THROWS_EXCEPTION"},
        {"    QSKIP(\"no root\");", "QSKIP"},
        {"QFAIL(\"x\");", "QFAIL"},
        {"QEXPECT_FAIL(\"\", \"later\", Continue);", "QEXPECT_FAIL"},
        {"QTEST(value, \"column\");", "QTEST"},
        {"a = 1; QCOMPARE(a, 1); // checked", "QCOMPARE"},
        {"// QCOMPARE(a, b) would pass silently here", ""},
        {"ASSERT_TRUE(QTest::qWaitFor([&] { return ok; }, 100));", ""},
        {"MY_QCOMPARE(a, b);", ""},
        {"XQVERIFY(a);", ""},
        {"QCOMPAREX(a, b);", ""},
        {"QTEST_MAIN(Foo)", ""},
        {"QVERIFY is QtTest's check", ""},
        {"QString text = QStringLiteral(\"QVERIFY\");", ""},
        {"", ""},
    };
    for (const auto& [line, found] : cases)
        EXPECT_EQ(QtTestCheckIn(line), found) << line;
}

bool IsSource(const fs::path& path)
{
    const std::string ext = path.extension().string();
    return ext == ".cpp" || ext == ".cc" || ext == ".cxx" || ext == ".h" || ext == ".hpp";
}

TEST(QtTestMacroGuard, NoSourceInTheTreeUsesThem)
{
    const fs::path root = VANTREL_SOURCE_DIR;
    ASSERT_TRUE(fs::is_directory(root / "testkit")) << root;
    std::size_t scanned = 0;
    bool sawWidgetTests = false;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, error); it != fs::recursive_directory_iterator();
         it.increment(error)) {
        ASSERT_FALSE(error) << error.message();
        const fs::path& path = it->path();
        if (it->is_directory()) {
            // Checkouts' metadata and build folders (wherever they were put)
            // hold no sources of ours.
            if (path.filename().string().rfind('.', 0) == 0 || fs::exists(path / "CMakeCache.txt"))
                it.disable_recursion_pending();
            continue;
        }
        // This file names them in its table of cases.
        if (!it->is_regular_file() || !IsSource(path) || path.filename() == "QtTestMacroGuardTest.cpp")
            continue;
        ++scanned;
        if (path.filename() == "ToastTest.cpp")
            sawWidgetTests = true;
        std::ifstream in(path);
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) {
            const std::string name = QtTestCheckIn(line);
            if (!name.empty()) {
                ADD_FAILURE_AT(path.string().c_str(), number)
                    << name << " reports to QtTest, which this GoogleTest program never reads: a failure "
                    << "passes silently. Wait with ASSERT_WAIT_FOR / ASSERT_WAIT_EQ (testsupport/WaitFor.h) "
                    << "or check with ASSERT_*/EXPECT_*.";
            }
        }
    }
    EXPECT_TRUE(sawWidgetTests) << "the scan did not reach app/tests";
    EXPECT_GT(scanned, 500u);
}

} // namespace
