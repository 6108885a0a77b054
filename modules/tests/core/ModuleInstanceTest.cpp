// Instances through the factory: references, the pool, names, calls.

#include "ModuleCoreTest.h"

#include "EkModule/IEkModDict.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <regex>
#include <set>
#include <thread>

namespace {

using fx::FixturePath;

// Tests instances as a client gets them from the factory, using a pool fixture module and the
// dictionary module. SetUp puts both libraries in a module folder, initialises the factory with it
// and confirms both uids through their descriptors. The tests then create, query, call and release
// through m_factory and read the live count back from the descriptor. Loaded modules can outlast a
// single test, so the checks for counts of exactly 0 or 1 hold only if earlier tests released
// every reference they took.
class ModuleInstanceTest : public ModuleCoreTest {
protected:
    void SetUp() override
    {
        ModuleCoreTest::SetUp();
        const std::string dir = ModuleFolder("mods", {
            {FixturePath("fx_pool"), "EkModulePool.so"},
            {fx::DistLibrary("EkModuleDict"), "EkModuleDict.so"},
        });
        // Registered here, or by an earlier test of this process, whose
        // libraries then stay in use.
        m_factory.Init(dir.c_str(), "modtest", false);
        // The descriptor decides here, not the result of Init, because an earlier test may have
        // registered the module already.
        ASSERT_TRUE(Registered(m_factory, "fx.pool"));
        ASSERT_TRUE(Registered(m_factory, "core.dict"));
    }

    // Reads ref_count from a fresh descriptor; it counts instances that are out, so one instance
    // with two references counts as 1. The check is an EXPECT because gtest's ASSERT macros cannot
    // be used in a function that returns a value.
    std::int32_t LiveCount(const char* uid)
    {
        ModuleInfo info;
        EXPECT_TRUE(Info(m_factory, uid, info));
        return info.ref_count;
    }

    // gtest builds a new fixture for each test, so the factory object is new each time even when
    // the module libraries are not.
    EkModuleFactoryImpl m_factory;
};

// The id of a name "<uid>_iid-<id>".
std::int64_t IdOf(const std::string& name)
{
    return std::stoll(name.substr(name.rfind('-') + 1));
}

TEST_F(ModuleInstanceTest, QueryAddsAReferenceAndTheLastReleasePoolsTheInstance)
{
    IEkModuleInterface* obj = m_factory.CreateInterface("fx.pool");
    ASSERT_NE(obj, nullptr);
    // Copied, so the lookup after the last release does not have to read the name through a pooled
    // instance.
    const std::string name = obj->Name();
    EXPECT_STREQ(obj->Uid(), "fx.pool");
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(fx\.pool_iid-[0-9]+)"))) << name;
    EXPECT_EQ(LiveCount("fx.pool"), 1);

    EXPECT_EQ(m_factory.QueryInterface(name.c_str()), obj);
    EXPECT_EQ(LiveCount("fx.pool"), 1) << "instances are counted, not references";

    // References run 1 after create, 2 after the query, 1 here, 2 after the next query, then 1 and
    // 0. ReleaseInterface returns true each time, whereas a module's own release export returns
    // true only for the last reference.
    EXPECT_TRUE(m_factory.ReleaseInterface(obj));
    EXPECT_EQ(m_factory.QueryInterface(name.c_str()), obj) << "one reference was still out";
    EXPECT_TRUE(m_factory.ReleaseInterface(obj));
    EXPECT_TRUE(m_factory.ReleaseInterface(obj));

    EXPECT_EQ(m_factory.QueryInterface(name.c_str()), nullptr);
    EXPECT_EQ(LiveCount("fx.pool"), 0);
}

TEST_F(ModuleInstanceTest, PooledDictionaryComesBackEmptyUnderANewName)
{
    IEkModuleInterface* obj = m_factory.CreateInterface("core.dict");
    auto* dict = dynamic_cast<IEkModDict*>(obj);
    ASSERT_NE(dict, nullptr);
    ASSERT_TRUE(IEkModDict::SetString(dict, "job", "align"));
    const std::string oldName = obj->Name();
    EXPECT_TRUE(m_factory.ReleaseInterface(obj));

    IEkModuleInterface* again = m_factory.CreateInterface("core.dict");
    ASSERT_EQ(again, obj) << "the pooled instance is handed out again";
    EXPECT_NE(std::string(again->Name()), oldName);
    EXPECT_GT(IdOf(again->Name()), IdOf(oldName));
    // again equals obj, so dict still points to the instance in use and shows whether its old
    // entry survived.
    EXPECT_FALSE(dict->Exists("job"));
    EXPECT_EQ(m_factory.QueryInterface(oldName.c_str()), nullptr);
    EXPECT_EQ(m_factory.QueryInterface(again->Name()), again);
    // Two releases: one for the create and one for the query that found the new name. The failed
    // query for the old name added nothing.
    EXPECT_TRUE(m_factory.ReleaseInterface(again));
    EXPECT_TRUE(m_factory.ReleaseInterface(again));
}

TEST_F(ModuleInstanceTest, PoolHandsOutTheLowestAddressFirst)
{
    std::vector<IEkModuleInterface*> objs;
    for (int i = 0; i < 4; ++i)
        objs.push_back(m_factory.CreateInterface("fx.pool"));
    for (auto it = objs.rbegin(); it != objs.rend(); ++it)
        ASSERT_TRUE(m_factory.ReleaseInterface(*it));
    // Instances left in the pool by earlier tests do not disturb this: if the lowest address goes
    // out first, the four taken lie below whatever stayed behind.
    IEkModuleInterface* lowest = *std::min_element(objs.begin(), objs.end());
    IEkModuleInterface* next = m_factory.CreateInterface("fx.pool");
    EXPECT_EQ(next, lowest);
    m_factory.ReleaseInterface(next);
}

TEST_F(ModuleInstanceTest, UnknownUidsNamesAndInstancesAreRefused)
{
    EXPECT_EQ(m_factory.CreateInterface("no.such.module"), nullptr);
    EXPECT_EQ(m_factory.CreateInterface(nullptr), nullptr);
    // The name is well formed, but real ids carry a time in their upper bits, so an id of 1
    // belongs to no instance.
    EXPECT_EQ(m_factory.QueryInterface("fx.pool_iid-1"), nullptr);
    EXPECT_EQ(m_factory.QueryInterface(nullptr), nullptr);
    EXPECT_FALSE(m_factory.ReleaseInterface(nullptr));
    char buf[16];
    std::size_t len = sizeof buf;
    EXPECT_FALSE(m_factory.GetModuleInfo("no.such.module", buf, &len));
    EXPECT_FALSE(m_factory.GetModuleInfo(nullptr, buf, &len));
}

TEST_F(ModuleInstanceTest, NamesStayUniqueWhenManyThreadsCreateAtOnce)
{
    constexpr int kThreads = 8;
    constexpr int kPerThread = 400;
    const auto before = std::chrono::system_clock::now();
    // Sized before the threads start; each thread appends only to its own inner vector, so no lock
    // is needed.
    std::vector<std::vector<IEkModuleInterface*>> made(kThreads);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Each thread counts itself in and waits for the other seven, so that the creates
            // overlap instead of running one thread after another.
            ++ready;
            while (ready.load() < kThreads)
                std::this_thread::yield();
            for (int i = 0; i < kPerThread; ++i)
                made[t].push_back(m_factory.CreateInterface(i % 2 ? "fx.pool" : "core.dict"));
        });
    }
    for (auto& th : threads)
        th.join();

    // A name includes the uid, so equal ids from the two libraries would not clash; the set finds
    // repeats within one library.
    std::set<std::string> names;
    std::set<std::int64_t> workerAndDatacenter[2];
    const std::regex format(R"((fx\.pool|core\.dict)_iid-[0-9]+)");
    const std::int64_t epoch = 1288834974657LL;
    const std::int64_t beforeMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(before.time_since_epoch()).count();
    const std::int64_t afterMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count();
    for (const auto& list : made) {
        for (IEkModuleInterface* obj : list) {
            ASSERT_NE(obj, nullptr);
            const std::string name = obj->Name();
            EXPECT_TRUE(std::regex_match(name, format)) << name;
            EXPECT_TRUE(names.insert(name).second) << "twice: " << name;
            const std::int64_t id = IdOf(name);
            // An id holds milliseconds from bit 22 up, the worker and datacenter ids in bits 12 to
            // 21 and a sequence number in the low 12. For example 20983815 is (5 << 22) + (3 <<
            // 12) + 7 and splits into 5, 3 and 7.
            const std::int64_t ms = (id >> 22) + epoch;
            // The clock is read at load and advanced by the steady clock, so
            // allow for a system clock that was set since.
            EXPECT_GE(ms, beforeMs - 60000);
            EXPECT_LE(ms, afterMs + 60000);
            EXPECT_LE(id & 0xFFF, 4095);
            workerAndDatacenter[name[0] == 'f' ? 0 : 1].insert((id >> 12) & 0x3FF);
        }
    }
    EXPECT_EQ(names.size(), static_cast<std::size_t>(kThreads * kPerThread));
    // One worker and datacenter id per library.
    EXPECT_EQ(workerAndDatacenter[0].size(), 1u);
    EXPECT_EQ(workerAndDatacenter[1].size(), 1u);

    // The joined threads must go first: the join loop below runs over the whole vector, and
    // joining a thread twice throws.
    threads.clear();
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (IEkModuleInterface* obj : made[t])
                m_factory.ReleaseInterface(obj);
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(LiveCount("fx.pool"), 0);
    EXPECT_EQ(LiveCount("core.dict"), 0);
}

TEST_F(ModuleInstanceTest, IdsOfOneLibraryRiseInCreationOrder)
{
    std::vector<IEkModuleInterface*> objs;
    // Below any id, so the first one passes the check.
    std::int64_t last = -1;
    // Enough to spend several milliseconds' worth of sequence numbers.
    for (int i = 0; i < 10000; ++i) {
        IEkModuleInterface* obj = m_factory.CreateInterface("fx.pool");
        ASSERT_NE(obj, nullptr);
        const std::int64_t id = IdOf(obj->Name());
        // One millisecond has room for 4096 sequence numbers, so 10000 ids from one library need
        // at least three different milliseconds, and the order is checked across those changes as
        // well.
        ASSERT_GT(id, last);
        last = id;
        // Kept out until the loop ends, so no create gets back an instance made earlier in the
        // loop.
        objs.push_back(obj);
    }
    for (IEkModuleInterface* obj : objs)
        m_factory.ReleaseInterface(obj);
}

TEST_F(ModuleInstanceTest, CallRunsAMethodWithDictionariesOfAnotherLibrary)
{
    IEkModuleInterface* mod = m_factory.CreateInterface("fx.pool");
    // dynamic_cast turns null into null, so the asserts below catch a refused create as well as a
    // wrong type.
    auto* in = dynamic_cast<IEkModDict*>(m_factory.CreateInterface("core.dict"));
    auto* out = dynamic_cast<IEkModDict*>(m_factory.CreateInterface("core.dict"));
    ASSERT_NE(mod, nullptr);
    ASSERT_NE(in, nullptr);
    ASSERT_NE(out, nullptr);
    ASSERT_TRUE(IEkModDict::SetArray(in, "values", std::vector<std::int32_t>{1, 2, 3, -10}));

    // 1 + 2 + 3 - 10 is -4. The input is stored as 32-bit values and the result is read back as a
    // 64-bit array of one element.
    EXPECT_TRUE(mod->Call("sum", in, out));
    std::vector<std::int64_t> sum;
    EXPECT_TRUE(IEkModDict::GetArray(out, "sum", &sum));
    EXPECT_EQ(sum, std::vector<std::int64_t>{-4});
    EXPECT_TRUE(mod->Call("ping", nullptr, nullptr));
    EXPECT_FALSE(mod->Call("no such method", in, out));
    EXPECT_FALSE(mod->Call(nullptr, in, out));
    // The dictionary's own method table is empty.
    EXPECT_FALSE(in->Call("sum", in, out));

    // The casts give all three pointers one type, which the braced list needs to deduce its
    // element type.
    for (IEkModuleInterface* obj : {mod, static_cast<IEkModuleInterface*>(in), static_cast<IEkModuleInterface*>(out)})
        m_factory.ReleaseInterface(obj);
}

TEST_F(ModuleInstanceTest, ModuleInfoTextFitsOrIsRefused)
{
    char buf[2048];
    std::size_t len = sizeof buf;
    // len goes in as the room in buf and comes back as the length of the text, which is why the
    // string is built from both.
    ASSERT_TRUE(m_factory.GetModuleInfo("core.dict", buf, &len));
    const std::string text(buf, len);
    const auto json = nlohmann::ordered_json::parse(text);
    std::vector<std::string> keys;
    for (const auto& item : json.items())
        keys.push_back(item.key());
    // Seven members: "file", which the module's own export lists, is not among them.
    EXPECT_EQ(keys, (std::vector<std::string>{"build", "interface_id", "interface_version", "ref_count", "title", "uid",
                                              "version"}));
    EXPECT_EQ(json["title"], "变量字典");
    EXPECT_NE(text.find("变量字典"), std::string::npos) << "written as UTF-8, not escaped";

    // Exactly the room needed: taken, no terminator written.
    std::vector<char> exact(text.size() + 1, '#');
    // No instance is created or released between the calls, so ref_count and with it the length of
    // the text stay the same.
    len = text.size();
    ASSERT_TRUE(m_factory.GetModuleInfo("core.dict", exact.data(), &len));
    EXPECT_EQ(len, text.size());
    EXPECT_EQ(std::string(exact.data(), len), text);
    EXPECT_EQ(exact.back(), '#');

    // One byte less: refused, nothing touched.
    std::vector<char> small(text.size(), '#');
    len = text.size() - 1;
    // The factory refuses a text that does not fit, while the module's own export cuts it.
    EXPECT_FALSE(m_factory.GetModuleInfo("core.dict", small.data(), &len));
    EXPECT_EQ(len, text.size() - 1);
    EXPECT_EQ(std::count(small.begin(), small.end(), '#'), static_cast<std::ptrdiff_t>(small.size()));
}

TEST_F(ModuleInstanceTest, ModuleInfoByIndexFollowsUidOrder)
{
    std::vector<std::string> uids;
    for (std::size_t i = 0;; ++i) {
        char buf[2048];
        // Set again in each round, because a successful call leaves the length of the text here
        // and the next call would take that as the room.
        std::size_t len = sizeof buf;
        if (!m_factory.GetModuleInfoAt(i, buf, &len))
            break;
        ModuleInfo info;
        ASSERT_TRUE(ekmod::ModuleInfoFromText(std::string(buf, len), info));
        uids.push_back(info.uid);
    }
    EXPECT_TRUE(std::is_sorted(uids.begin(), uids.end()));
    // Equal uids would stand side by side in a sorted list, so finding no equal neighbours shows
    // that each uid is listed once.
    EXPECT_EQ(std::adjacent_find(uids.begin(), uids.end()), uids.end());
    // Earlier tests may have registered other modules, so the test looks for these two instead of
    // comparing the whole list.
    EXPECT_NE(std::find(uids.begin(), uids.end(), "core.dict"), uids.end());
    EXPECT_NE(std::find(uids.begin(), uids.end(), "fx.pool"), uids.end());
}

} // namespace
