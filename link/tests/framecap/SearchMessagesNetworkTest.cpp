// The search exports serialise searches on the library's search lock. A box
// the search has for the operator waits for a click; shown under that lock it
// would stall every other search of the process until somebody clicks OK. The
// message sink below holds the box open as a modal box holds its caller, and
// meanwhile another thread must get the lock. The searches run in a private
// lab: the packet-capture search sends on the lab adapter only.

#include "framecap/PcapSearch.h"

#include "netns/NetnsLab.h"
#include "platform/MessageBox.h"
#include "testsupport/LinkTestKit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Long enough for a starved machine; a lock held by a box is held until the
// box goes, which here is far later.
constexpr auto kLockDeadline = 5s;

using linktest::HeldBoxes;

// Sets the UI language for the life of the object.
class UiLanguage {
public:
    explicit UiLanguage(const char* language)
    {
        if (const char* previous = std::getenv("LANGUAGE"))
            m_previous = previous;
        ::setenv("LANGUAGE", language, 1);
    }
    ~UiLanguage()
    {
        if (m_previous)
            ::setenv("LANGUAGE", m_previous->c_str(), 1);
        else
            ::unsetenv("LANGUAGE");
    }

private:
    std::optional<std::string> m_previous;
};

// How many entries a list has, then releases it.
int takeRecordList(EkPrinterRecord* list)
{
    int n = 0;
    for (EkPrinterRecord* r = list; r != nullptr; r = r->next)
        ++n;
    ethwire::releaseRecordList(list);
    return n;
}

int takeGroupList(EkPrinterGroup* list)
{
    int n = 0;
    for (EkPrinterGroup* g = list; g != nullptr; g = g->next)
        ++n;
    ethwire::releaseGroupList(list);
    return n;
}

TEST(FramecapSearchMessages, TheThreadBoxComesOnceTheSearchLockIsReleased)
{
    const std::string why = testkit::netnsUnavailableReason();
    if (!why.empty())
        GTEST_SKIP() << "packet capture and network namespaces need root: " << why;
    testkit::BoardLanPlan plan;
    plan.hostAdapters = {testkit::AdapterPlan{"196.12.0.130/24"}};
    plan.boards = {};
    const testkit::BoardLan lan = testkit::makeBoardLan(plan);
    ASSERT_TRUE(lan.lab && lan.lab->ok()) << (lan.lab ? lan.lab->error() : "no lab");
    testkit::NetnsScope hostScope(lan.hostNs);
    ASSERT_TRUE(hostScope.ok());

    const ethwire::ThreadStarter refuse = [](std::thread&, ethwire::ThreadBody) { return false; };
    const struct {
        const char* name;
        bool groups;
        const char* language;
        const char* box;
    } cases[] = {
        {"record list", false, "en_US", "Error: Open thread failed"},
        {"group list, mainland Chinese", true, "zh_CN", "错误: 线程开启失败"},
        // Only the mainland UI has the Chinese text of this box.
        {"group list, Taiwan Chinese", true, "zh_TW", "Error: Open thread failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const UiLanguage language(c.language);
        HeldBoxes boxes([](const std::string&) { return true; });
        auto searching = std::async(std::launch::async, [&] {
            return c.groups ? takeGroupList(framecap::searchGroupList(0, 0, refuse))
                            : takeRecordList(framecap::searchRecordList(0, 0, refuse));
        });
        ASSERT_TRUE(boxes.waitUntilHeld()) << "no box came";

        // Another search of the process starts meanwhile.
        auto locking = std::async(std::launch::async,
                                  [] { std::lock_guard<std::mutex> guard(ethwire::PrinterSearch::LibraryLock()); });
        EXPECT_EQ(locking.wait_for(kLockDeadline), std::future_status::ready)
            << "the search lock is held while the box waits for the operator";
        // The search does not return before the operator closed the box.
        EXPECT_EQ(searching.wait_for(0s), std::future_status::timeout);

        boxes.release();
        EXPECT_EQ(searching.get(), 0) << "nothing in the lab answers";
        EXPECT_EQ(boxes.shown(), std::vector<std::string>{c.box});
    }
}

} // namespace
