// network as the command sender uses it: loaded by name from a folder of its
// own, with fake link libraries beside it under the real libraries' names.
// The fakes record every call, so each request is checked on the way to the
// link library and back.

#include "NetworkTestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using nettest::NetApi;
using nettest::OutputCapture;

namespace {

// These are compared with the whole captured standard output, line end included, so extra output
// fails the test as well.
constexpr const char* kLoadedLine = "成功加载所有函数\n";
constexpr const char* kNotLoadedLine = "未成功加载所有函数\n";

// The controls of one fake link library, loaded from the very file network
// loads, so both see the same library.
struct FakeLink {
    // Holding the library here as well lets a test read the record after network has let go of its
    // own hold, for example after a context is deleted.
    plat::Library lib;
    const char* (*Calls)() = nullptr;
    void (*ClearCalls)() = nullptr;
    void (*Set)(const char*, long long) = nullptr;
    void (*SetReply)(const char*, int) = nullptr;
    int (*LiveLists)() = nullptr;
    const void* (*LastList)() = nullptr;
    int (*LiveLinks)() = nullptr;

    bool load(const fs::path& file)
    {
        if (!lib.load(file.string()))
            return false;
        Calls = lib.function<decltype(Calls)>("FakeLwl_Calls");
        ClearCalls = lib.function<decltype(ClearCalls)>("FakeLwl_ClearCalls");
        Set = lib.function<decltype(Set)>("FakeLwl_Set");
        SetReply = lib.function<decltype(SetReply)>("FakeLwl_SetReply");
        LiveLists = lib.function<decltype(LiveLists)>("FakeLwl_LiveLists");
        LastList = lib.function<decltype(LastList)>("FakeLwl_LastList");
        LiveLinks = lib.function<decltype(LiveLinks)>("FakeLwl_LiveLinks");
        // One missing control fails the load, so after a successful load the pointers can be
        // called without checking them.
        return Calls && ClearCalls && Set && SetReply && LiveLists && LastList && LiveLinks;
    }

    // Splits the joined record back into single calls. An empty record gives an empty vector. A
    // ';' inside an argument would split that call in two, so test data must do without it.
    std::vector<std::string> calls() const
    {
        std::vector<std::string> out;
        std::stringstream text(Calls());
        for (std::string call; std::getline(text, call, ';');)
            out.push_back(call);
        return out;
    }
};

using Calls = std::vector<std::string>;

// Gives a test its own folder with a copy of network and the fakes placed next to it. The usual
// order is install, loadNetwork, then a context whose link type makes network load the fake.
// Contexts made through create are deleted in TearDown, while network is still loaded.
class NetworkFacadeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_bin = m_temp.path() / "bin";
        fs::create_directories(m_bin);
        // Network looks for link libraries in its own folder, so working on a copy lets a test
        // decide exactly which ones it can find.
        fs::copy_file(NETWORK_LIBRARY, m_bin / "network.120.x64.so");
    }

    void TearDown() override
    {
        // The result and error are not checked: a context that never became ready reports
        // E_NetErrNotReady here although its deletion succeeds.
        for (NetContext* ctx : m_contexts) {
            int err = -1;
            m_net.Delete(ctx, &err);
        }
        m_contexts.clear();
    }

    // Puts fixture library `form` into network's folder as `file`; its
    // controls come with it.
    FakeLink& install(const std::string& form, const std::string& file)
    {
        // copy_file throws when the target exists, so a test can install one library per file
        // name.
        fs::copy_file(fs::path(NETWORK_FIXTURE_DIR) / ("fake_" + form + ".so"), m_bin / file);
        // The unique_ptr keeps a FakeLink at a fixed address while the vector grows, so the
        // reference from a first install survives a second one.
        m_fakes.push_back(std::make_unique<FakeLink>());
        // EXPECT is used because the ASSERT macros return without a value and do not compile in a
        // function that returns one.
        EXPECT_TRUE(m_fakes.back()->load(m_bin / file)) << m_fakes.back()->lib.errorText();
        return *m_fakes.back();
    }
    FakeLink& installEthwire() { return install("ethwire", "ethwire.120.x64.so"); }
    FakeLink& installFramecap() { return install("framecap", "framecap.100.x64.so"); }

    void loadNetwork(const fs::path& folder = {})
    {
        const fs::path file = (folder.empty() ? m_bin : folder) / "network.120.x64.so";
        // load returns an error text, empty on success. A failed ASSERT leaves this helper but not
        // the test that called it.
        ASSERT_EQ(m_net.load(file.string()), "");
    }

    NetContext* create()
    {
        NetContext* ctx = m_net.Create();
        EXPECT_NE(ctx, nullptr);
        // Registers the context for TearDown. A test that deletes one itself has to take it out of
        // the list, which destroy does.
        m_contexts.push_back(ctx);
        return ctx;
    }

    // Deletes the context now and unregisters it, so that TearDown does not delete it a second
    // time. It must have come from create: erasing the end iterator of a failed search is
    // undefined.
    void destroy(NetContext* ctx)
    {
        int err = -1;
        EXPECT_TRUE(m_net.Delete(ctx, &err));
        m_contexts.erase(std::find(m_contexts.begin(), m_contexts.end(), ctx));
    }

    // A context of `type` whose library loaded and made its link.
    NetContext* readyContext(int type)
    {
        NetContext* ctx = create();
        int err = -1;
        EXPECT_TRUE(m_net.IOCtl(ctx, &err, E_NetIOSetType, type));
        EXPECT_EQ(err, E_NetErrNone);
        return ctx;
    }

    // A raw-socket context opened on the address below.
    NetContext* openRawContext()
    {
        NetContext* ctx = readyContext(E_NetLinkRawSocket);
        int err = -1;
        // The values must agree with kOpenCall, which is how the fake writes them back when the
        // link opens.
        EXPECT_TRUE(m_net.IOCtl(ctx, &err, E_NetIOSetAddress, "eth7", std::uint64_t(0x665544332211),
                                std::uint64_t(0xffeeddccbbaa), std::uint32_t(0x6400a8c0), std::uint32_t(0x0a00a8c0)));
        EXPECT_TRUE(m_net.Open(ctx, &err));
        EXPECT_EQ(err, E_NetErrNone);
        return ctx;
    }

    // The last number was passed as 0x0a00a8c0 and has lost its leading zero in the fake's hex.
    static constexpr const char* kOpenCall = "LwlOpen(eth7,665544332211,ffeeddccbbaa,6400a8c0,a00a8c0)";

    // Members are destroyed in reverse order: m_net goes before the fakes, and the temporary
    // folder goes last, once the libraries in it are no longer held by this fixture.
    nettest::TempFolder m_temp{"network-test"};
    fs::path m_bin;
    std::vector<std::unique_ptr<FakeLink>> m_fakes;
    NetApi m_net;
    std::vector<NetContext*> m_contexts;
};

TEST_F(NetworkFacadeTest, FreshContextRefusesLinkCallsWithNotReady)
{
    loadNetwork();
    NetContext* ctx = create();
    char buffer[16];
    // err is set to -1 before a call so that a call which leaves it unwritten shows up instead of
    // passing on an older value.
    int err = -1;
    EXPECT_FALSE(m_net.Open(ctx, &err));
    EXPECT_EQ(err, E_NetErrNotReady);
    err = -1;
    EXPECT_EQ(m_net.Write(ctx, &err, "x", 1), -1);
    EXPECT_EQ(err, E_NetErrNotReady);
    err = -1;
    EXPECT_EQ(m_net.Read(ctx, &err, buffer, sizeof buffer), -1);
    EXPECT_EQ(err, E_NetErrNotReady);
    err = -1;
    EXPECT_FALSE(m_net.Close(ctx, &err));
    EXPECT_EQ(err, E_NetErrNotReady);

    // A null context or error slot is refused, not followed.
    err = -1;
    EXPECT_FALSE(m_net.IOCtl(nullptr, &err, E_NetIOSetWriteMode, 1));
    EXPECT_EQ(err, E_NetErrNotReady);
    EXPECT_FALSE(m_net.Open(ctx, nullptr));

    // Delete passes the close's error on and still succeeds.
    err = -1;
    EXPECT_TRUE(m_net.Delete(ctx, &err));
    EXPECT_EQ(err, E_NetErrNotReady);
    // Delete was called directly above, so the list is emptied by hand to keep TearDown from
    // deleting the context again.
    m_contexts.clear();
}

// Follows one link from load to delete and checks the exact calls at each stage, with the record
// cleared in between so that a stage shows its own calls alone.
TEST_F(NetworkFacadeTest, RawLinkOpensWithTheStoredAddressAndIsClosedAndDeletedOnce)
{
    FakeLink& fake = installEthwire();
    loadNetwork();
    NetContext* ctx = create();
    int err = -1;
    {
        // The capture covers the type request alone and has to be stopped before its text is read.
        OutputCapture console(m_temp.path());
        EXPECT_TRUE(m_net.IOCtl(ctx, &err, E_NetIOSetType, int(E_NetLinkRawSocket)));
        console.stop();
        EXPECT_EQ(console.out(), kLoadedLine);
        EXPECT_EQ(console.err(), "");
    }
    EXPECT_EQ(fake.calls(), Calls({"LwlCreate"}));

    fake.ClearCalls();
    EXPECT_TRUE(m_net.IOCtl(ctx, &err, E_NetIOSetAddress, "eth7", std::uint64_t(0x665544332211),
                            std::uint64_t(0xffeeddccbbaa), std::uint32_t(0x6400a8c0), std::uint32_t(0x0a00a8c0)));
    // Setting the address stores it in the context; the library first sees it in LwlOpen.
    EXPECT_TRUE(fake.calls().empty());
    EXPECT_TRUE(m_net.Open(ctx, &err));
    EXPECT_EQ(err, E_NetErrNone);
    // Open sends an LwlClose ahead of LwlOpen even though this link was not open yet. That one
    // close explains the counts in the steps that follow.
    EXPECT_EQ(fake.calls(), Calls({"LwlClose", kOpenCall}));

    // Opening an open link closes it first, then opens again.
    fake.ClearCalls();
    EXPECT_TRUE(m_net.Open(ctx, &err));
    EXPECT_EQ(fake.calls(), Calls({"LwlClose", "LwlClose", kOpenCall}));

    // A closed link reopens with the address it kept.
    fake.ClearCalls();
    EXPECT_TRUE(m_net.Close(ctx, &err));
    EXPECT_EQ(m_net.Write(ctx, &err, "x", 1), -1);
    EXPECT_EQ(err, E_NetErrNotOpen);
    EXPECT_TRUE(m_net.Open(ctx, &err));
    // The first LwlClose comes from Close, the second from Open. The refused write between them
    // leaves no call.
    EXPECT_EQ(fake.calls(), Calls({"LwlClose", "LwlClose", kOpenCall}));

    fake.ClearCalls();
    destroy(ctx);
    // LwlDelete has to come last, since the handle is gone after it. The fake is still loaded
    // through its FakeLink, so its record can be read here.
    EXPECT_EQ(fake.calls(), Calls({"LwlClose", "LwlClose", "LwlDelete"}));
    EXPECT_EQ(fake.LiveLinks(), 0);
}

TEST_F(NetworkFacadeTest, FailedOpenClosesTheLinkAgainAndReportsNotOpen)
{
    FakeLink& fake = installEthwire();
    loadNetwork();
    NetContext* ctx = readyContext(E_NetLinkRawSocket);
    // Set after the context is ready, so the library loads and creates its link normally and the
    // open alone fails.
    fake.Set("open", 0);
    fake.ClearCalls();
    int err = -1;
    EXPECT_FALSE(m_net.Open(ctx, &err));
    EXPECT_EQ(err, E_NetErrNotOpen);
    // No address was set, hence the empty name and the zeros. The LwlClose at the end is the
    // clean-up after the failed open.
    EXPECT_EQ(fake.calls(), Calls({"LwlClose", "LwlOpen(,0,0,0,0)", "LwlClose"}));
    EXPECT_EQ(m_net.Write(ctx, &err, "x", 1), -1);
    EXPECT_EQ(err, E_NetErrNotOpen);

    // The same context opens once the library lets it; the link type need not be set again after a
    // failed open.
    fake.Set("open", 1);
    EXPECT_TRUE(m_net.Open(ctx, &err));
    EXPECT_EQ(err, E_NetErrNone);
}

TEST_F(NetworkFacadeTest, AddressAdapterNameIsBoundedAndPaddedWithZeros)
{
    FakeLink& fake = installEthwire();
    loadNetwork();
    NetContext* ctx = readyContext(E_NetLinkRawSocket);
    const std::string longName(400, 'n');
    int err = -1;
    EXPECT_TRUE(m_net.IOCtl(ctx, &err, E_NetIOSetAddress, longName.c_str(), std::uint64_t(1), std::uint64_t(2),
                            std::uint32_t(3), std::uint32_t(4)));
    fake.ClearCalls();
    EXPECT_TRUE(m_net.Open(ctx, &err));
    // Of the 400 characters, 259 reach the library. Entry 0 of the record is the LwlClose that
    // Open sends first, and at() throws if the open is missing.
    EXPECT_EQ(fake.calls().at(1), "LwlOpen(" + std::string(259, 'n') + ",1,2,3,4)");
}

// One row of the table below: a write mode and the library's answer, with what Write must return,
// which error it must set and which call must arrive.
struct WriteCase {
    int mode;
    const char* resultKey; // the fake's result for the call, or null
    long long libraryResult;
    int expectedResult;    // in units of the data length when kLength
    int expectedError;
    const char* expectedCall; // null: the library is not called
};
// Stands for "the whole length was sent" in expectedResult. It cannot be mistaken for the other
// expected results, 0 and -1, and the test turns it into 5, the length of "hello".
constexpr int kLength = 1000;

// GoogleTest finds this through the namespace of WriteCase and uses it in failure messages in
// place of a dump of the bytes.
void PrintTo(const WriteCase& c, std::ostream* os)
{
    *os << "mode " << c.mode << " library " << (c.resultKey ? c.resultKey : "-") << "=" << c.libraryResult;
}

// Test names must be unique and may not hold a minus sign, so mode -1 becomes 99 and a negative
// answer is spelled out: mode 1 with swath = -3 gives "Mode1_swathMinus3", and a row without a key
// gives just "Mode6".
std::string caseName(const ::testing::TestParamInfo<WriteCase>& info)
{
    const WriteCase& c = info.param;
    std::string name = "Mode" + std::to_string(c.mode < 0 ? 99 : c.mode);
    if (c.resultKey != nullptr)
        name += std::string("_") + c.resultKey + (c.libraryResult < 0 ? "Minus" : "") + std::to_string(std::llabs(c.libraryResult));
    return name;
}

// A class of its own, because the parameter would otherwise be demanded of the plain TEST_F tests
// too.
class NetworkWriteModeTest : public NetworkFacadeTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(NetworkWriteModeTest, WriteModeChoosesTheSendAndMapsItsResult)
{
    const WriteCase& c = GetParam();
    FakeLink& fake = installEthwire();
    loadNetwork();
    NetContext* ctx = openRawContext();
    if (c.resultKey != nullptr)
        fake.Set(c.resultKey, c.libraryResult);
    int err = -1;
    ASSERT_TRUE(m_net.IOCtl(ctx, &err, E_NetIOSetWriteMode, c.mode));
    // Drops the create, close and open calls made by the set-up, so the comparison below sees the
    // write alone.
    fake.ClearCalls();
    err = -1;
    const int result = m_net.Write(ctx, &err, "hello", 5);
    EXPECT_EQ(result, c.expectedResult == kLength ? 5 : c.expectedResult);
    EXPECT_EQ(err, c.expectedError);
    if (c.expectedCall != nullptr)
        EXPECT_EQ(fake.calls(), Calls({c.expectedCall}));
    else
        EXPECT_TRUE(fake.calls().empty());
}

// Modes 0 to 3 choose the four sends; 4 and 5 repeat 0 and 1 with resend on. The bool sends give
// the full length or -1, without an error code. The swath command's answers are finer: 1 gives the
// length, 0 gives 0, -1 and -2 give -1 with an error each, -3 gives 0 with an error, and an
// unexpected 7 gives -1 without one. Unknown modes give -1 and call nothing.
INSTANTIATE_TEST_SUITE_P(
    AllModes, NetworkWriteModeTest,
    ::testing::Values(WriteCase{0, "cmd", 1, kLength, 0, "LwlSendCMD(hello,0)"},
                      WriteCase{0, "cmd", 0, -1, 0, "LwlSendCMD(hello,0)"},
                      WriteCase{4, "cmd", 1, kLength, 0, "LwlSendCMD(hello,1)"},
                      WriteCase{1, "swath", 1, kLength, 0, "LwlSendSwathCMD(hello,0)"},
                      WriteCase{1, "swath", 0, 0, 0, "LwlSendSwathCMD(hello,0)"},
                      WriteCase{1, "swath", -1, -1, E_NetErrSendRefused, "LwlSendSwathCMD(hello,0)"},
                      WriteCase{1, "swath", -2, -1, E_NetErrSwathStatus3, "LwlSendSwathCMD(hello,0)"},
                      WriteCase{1, "swath", -3, 0, E_NetErrSwathStatus1, "LwlSendSwathCMD(hello,0)"},
                      WriteCase{1, "swath", 7, -1, 0, "LwlSendSwathCMD(hello,0)"},
                      WriteCase{5, "swath", 1, kLength, 0, "LwlSendSwathCMD(hello,1)"},
                      WriteCase{5, "swath", -3, 0, E_NetErrSwathStatus1, "LwlSendSwathCMD(hello,1)"},
                      WriteCase{2, "swathData", 1, kLength, 0, "LwlSendSwathData(hello)"},
                      WriteCase{2, "swathData", 0, -1, 0, "LwlSendSwathData(hello)"},
                      WriteCase{3, "data", 1, kLength, 0, "LwlSendData(hello)"},
                      WriteCase{3, "data", 0, -1, 0, "LwlSendData(hello)"},
                      WriteCase{6, nullptr, 0, -1, 0, nullptr},
                      WriteCase{-1, nullptr, 0, -1, 0, nullptr}),
    caseName);

TEST_F(NetworkFacadeTest, NegativeLengthNeverReachesTheLinkLibrary)
{
    FakeLink& fake = installEthwire();
    loadNetwork();
    NetContext* ctx = openRawContext();
    // These four modes reach the four different send functions. A length of -5 cast to an unsigned
    // size would be enormous, so it has to be stopped before the library is called.
    for (const int mode : {0, 1, 2, 3}) {
        SCOPED_TRACE(mode);
        int err = -1;
        ASSERT_TRUE(m_net.IOCtl(ctx, &err, E_NetIOSetWriteMode, mode));
        fake.ClearCalls();
        EXPECT_EQ(m_net.Write(ctx, &err, "hello", -5), -1);
        EXPECT_TRUE(fake.calls().empty());
    }
}

TEST_F(NetworkFacadeTest, ReadTakesOneMessageWithTheReadTimeout)
{
    FakeLink& fake = installEthwire();
    loadNetwork();
    NetContext* ctx = openRawContext();
    fake.SetReply("reply-bytes", 11);
    fake.ClearCalls();

    char buffer[1472] = {};
    int err = -1;
    // The buffer has room for 1472 bytes, but the result is the 11 the reply holds.
    EXPECT_EQ(m_net.Read(ctx, &err, buffer, sizeof buffer), 11);
    EXPECT_EQ(err, E_NetErrNone);
    EXPECT_EQ(std::string(buffer, 11), "reply-bytes");

    // A link-library context takes the timeout for its reads only.
    EXPECT_TRUE(m_net.IOCtl(ctx, &err, E_NetIOSetTimeout, 7000));
    EXPECT_EQ(err, E_NetErrNone);
    // The fake keeps its reply, so this read gets the same message cut to 4 bytes.
    EXPECT_EQ(m_net.Read(ctx, &err, buffer, 4), 4);
    // The first read shows the timeout used when none was set, 1000 ms; the second shows that the
    // new value applies from the next read on.
    EXPECT_EQ(fake.calls(), Calls({"LwlReceive(1472,1000)", "LwlReceive(4,7000)"}));
}

TEST_F(NetworkFacadeTest, SettingTheSameLinkTypeAgainKeepsTheLibraryAndSaysFalse)
{
    FakeLink& fake = installEthwire();
    loadNetwork();
    NetContext* ctx = openRawContext();
    fake.ClearCalls();
    int err = -1;
    OutputCapture console(m_temp.path());
    // False with E_NetErrNone means "nothing to change" here, so a caller has to look at the error
    // as well as the result to tell it from a failure.
    EXPECT_FALSE(m_net.IOCtl(ctx, &err, E_NetIOSetType, int(E_NetLinkRawSocket)));
    console.stop();
    EXPECT_EQ(err, E_NetErrNone);
    EXPECT_EQ(console.out(), "");
    // Closed first, not created again, and usable.
    EXPECT_EQ(fake.calls(), Calls({"LwlClose"}));
    // The type request closed the link, but the address is still stored, so opening again is
    // enough.
    EXPECT_TRUE(m_net.Open(ctx, &err));
    EXPECT_EQ(m_net.Write(ctx, &err, "abc", 3), 3);
}

TEST_F(NetworkFacadeTest, ChangingTheLinkTypeUnloadsTheOtherLibrary)
{
    FakeLink& ethwire = installEthwire();
    FakeLink& framecap = installFramecap();
    loadNetwork();
    NetContext* ctx = openRawContext();
    ethwire.ClearCalls();
    int err = -1;
    EXPECT_TRUE(m_net.IOCtl(ctx, &err, E_NetIOSetType, int(E_NetLinkPacketCapture)));
    // The old link is closed and deleted through the library that made it, and the new library
    // then makes its own.
    EXPECT_EQ(ethwire.calls(), Calls({"LwlClose", "LwlClose", "LwlDelete"}));
    EXPECT_EQ(framecap.calls(), Calls({"LwlCreate"}));

    framecap.ClearCalls();
    // The TCP type has no fake behind it; the packet-capture link is still taken down in the same
    // order, and no link stays alive.
    EXPECT_TRUE(m_net.IOCtl(ctx, &err, E_NetIOSetType, int(E_NetLinkTcp)));
    EXPECT_EQ(framecap.calls(), Calls({"LwlClose", "LwlClose", "LwlDelete"}));
    EXPECT_EQ(framecap.LiveLinks(), 0);
}

TEST_F(NetworkFacadeTest, UnknownLinkTypeChangesNothing)
{
    loadNetwork();
    NetContext* ctx = readyContext(E_NetLinkTcp);
    // Unknown types are refused without an error code, unlike a known type whose library cannot be
    // loaded.
    for (const int type : {3, -1, 100}) {
        int err = -1;
        EXPECT_FALSE(m_net.IOCtl(ctx, &err, E_NetIOSetType, type));
        EXPECT_EQ(err, E_NetErrNone);
    }
    // Still a ready TCP context: its requests are accepted.
    int err = -1;
    // This request is refused on a raw-socket context, so its success shows that the type is still
    // TCP.
    EXPECT_TRUE(m_net.IOCtl(ctx, &err, E_NetIOSetTcpAddress, "1.2.3.4", "127.0.0.1", 9));
    EXPECT_TRUE(m_net.Close(ctx, &err));
}

TEST_F(NetworkFacadeTest, SearchListsPassThroughUnchangedAndGoBackToTheLibraryThatMadeThem)
{
    FakeLink& ethwire = installEthwire();
    FakeLink& framecap = installFramecap();
    loadNetwork();
    // Different sizes tell the libraries apart: a release recorded with 3 came from this list, one
    // with 2 from the other library's.
    ethwire.Set("listCount", 3);
    framecap.Set("listCount", 2);
    framecap.Set("groupCount", 2);
    NetContext* raw = readyContext(E_NetLinkRawSocket);
    NetContext* capture = readyContext(E_NetLinkPacketCapture);
    ethwire.ClearCalls();
    framecap.ClearCalls();

    int err = -1;
    // Starts as a non-null value that no library handed out, so a request that leaves the pointer
    // unwritten is noticed.
    EkPrinterRecord* list = reinterpret_cast<EkPrinterRecord*>(0x1);
    ASSERT_TRUE(m_net.IOCtl(capture, &err, E_NetIOSearchPrinterList, 300u, &list));
    EXPECT_EQ(err, E_NetErrNone);
    // The same address, not a copy: the library accepts a list back only by the head it handed
    // out.
    EXPECT_EQ(list, framecap.LastList());
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list->next, nullptr);
    EXPECT_STREQ(list->next->adapterName, "fake1");
    EXPECT_EQ(list->next->next, nullptr);
    EXPECT_TRUE(m_net.IOCtl(capture, &err, E_NetIOReleasePrinterList, list));

    EkPrinterGroup* groups = nullptr;
    ASSERT_TRUE(m_net.IOCtl(capture, &err, E_NetIOSearchPrinterGroup, 800u, &groups));
    EXPECT_EQ(groups, framecap.LastList());
    EXPECT_TRUE(m_net.IOCtl(capture, &err, E_NetIOReleasePrinterGroup, groups));

    // The option is 0 in both searches, while 300 and 800 are the caller's own times. A release of
    // 2 without "(foreign)" means the whole list went back intact.
    EXPECT_EQ(framecap.calls(), Calls({"LwlSearchPrinterList(0,300)", "LwlReleasePrinterList(2)",
                                       "LwlSearchPrinterGroup(0,800)", "LwlReleasePrinterGroup(2)"}));
    EXPECT_EQ(framecap.LiveLists(), 0);
    EXPECT_TRUE(ethwire.calls().empty());

    // Both contexts are ready at the same time, so this also shows that a raw search goes to its
    // own library while the other one is loaded.
    ASSERT_TRUE(m_net.IOCtl(raw, &err, E_NetIOSearchPrinterList, 0u, &list));
    EXPECT_EQ(list, ethwire.LastList());
    EXPECT_TRUE(m_net.IOCtl(raw, &err, E_NetIOReleasePrinterList, list));
    EXPECT_EQ(ethwire.calls(), Calls({"LwlSearchPrinterList(0,0)", "LwlReleasePrinterList(3)"}));
    EXPECT_EQ(ethwire.LiveLists(), 0);

    // Nothing found: null, and null goes back without harm.
    framecap.Set("listCount", 0);
    // Set to a non-null value again, so the null below must have been written by the search.
    list = reinterpret_cast<EkPrinterRecord*>(0x1);
    ASSERT_TRUE(m_net.IOCtl(capture, &err, E_NetIOSearchPrinterList, 300u, &list));
    EXPECT_EQ(list, nullptr);
    EXPECT_TRUE(m_net.IOCtl(capture, &err, E_NetIOReleasePrinterList, list));
}

TEST_F(NetworkFacadeTest, MissingLibraryIsReportedWithWhereItWasLookedFor)
{
    loadNetwork();
    NetContext* ctx = create();
    int err = -1;
    OutputCapture console(m_temp.path());
    EXPECT_FALSE(m_net.IOCtl(ctx, &err, E_NetIOSetType, int(E_NetLinkRawSocket)));
    console.stop();
    EXPECT_EQ(err, E_NetErrLoadLibrary);
    EXPECT_EQ(console.out(), kNotLoadedLine);
    // rfind with position 0 tests for a prefix: the text must begin with the warning, not just
    // contain it.
    EXPECT_EQ(console.err().rfind("[warning] Error: ", 0), 0u) << console.err();
    EXPECT_NE(console.err().find((m_bin / "ethwire.120.x64.so").string()), std::string::npos) << console.err();

    // The context stays not ready; requests that need the library find none.
    EXPECT_FALSE(m_net.Open(ctx, &err));
    EXPECT_EQ(err, E_NetErrNotReady);
    EkPrinterRecord* list = reinterpret_cast<EkPrinterRecord*>(0x1);
    // The search succeeds and writes null, just as when no printer answers. From this call alone a
    // caller cannot tell the two cases apart; the failed type request is what reports the missing
    // library.
    EXPECT_TRUE(m_net.IOCtl(ctx, &err, E_NetIOSearchPrinterList, 300u, &list));
    EXPECT_EQ(err, E_NetErrNone);
    EXPECT_EQ(list, nullptr);
}

TEST_F(NetworkFacadeTest, LibraryWithoutAnEntryPointIsNotUsed)
{
    // The file carries the real library's name, so network finds and opens it and fails later,
    // when it looks up LwlCleanRecvBuffer.
    FakeLink& broken = install("broken", "ethwire.120.x64.so");
    loadNetwork();
    NetContext* ctx = create();
    int err = -1;
    OutputCapture console(m_temp.path());
    EXPECT_FALSE(m_net.IOCtl(ctx, &err, E_NetIOSetType, int(E_NetLinkRawSocket)));
    console.stop();
    EXPECT_EQ(err, E_NetErrLoadLibrary);
    EXPECT_EQ(console.out(), kNotLoadedLine);
    EXPECT_NE(console.err().find("[warning] Error: "), std::string::npos) << console.err();
    EXPECT_NE(console.err().find("LwlCleanRecvBuffer"), std::string::npos) << console.err();
    // Nothing was called, not even LwlCreate, so the entry points are checked before the library
    // is put to use.
    EXPECT_TRUE(broken.calls().empty());
}

TEST_F(NetworkFacadeTest, LibraryThatMakesNoLinkIsDropped)
{
    FakeLink& fake = installEthwire();
    // Has to be set before the type request, since that is when network calls LwlCreate.
    fake.Set("create", 0);
    loadNetwork();
    NetContext* ctx = create();
    int err = -1;
    EXPECT_FALSE(m_net.IOCtl(ctx, &err, E_NetIOSetType, int(E_NetLinkRawSocket)));
    EXPECT_EQ(err, E_NetErrCreateLink);
    // No LwlDelete follows, as there is no handle to delete.
    EXPECT_EQ(fake.calls(), Calls({"LwlCreate"}));
    EXPECT_FALSE(m_net.Open(ctx, &err));
    EXPECT_EQ(err, E_NetErrNotReady);

    // The library went with the importer: a search asks nobody and finds
    // nothing, and the data calls find the context not ready.
    fake.Set("listCount", 2);
    fake.ClearCalls();
    EkPrinterRecord* list = reinterpret_cast<EkPrinterRecord*>(0x1);
    EXPECT_TRUE(m_net.IOCtl(ctx, &err, E_NetIOSearchPrinterList, 300u, &list));
    EXPECT_EQ(err, E_NetErrNone);
    EXPECT_EQ(list, nullptr);
    EXPECT_TRUE(fake.calls().empty());
    char buffer[8];
    EXPECT_EQ(m_net.Write(ctx, &err, "x", 1), -1);
    EXPECT_EQ(err, E_NetErrNotReady);
    EXPECT_EQ(m_net.Read(ctx, &err, buffer, sizeof buffer), -1);
    EXPECT_EQ(err, E_NetErrNotReady);

    // A later try loads again.
    fake.Set("create", 1);
    // True, not the false that repeating a type in use gives: a failed attempt does not count as
    // the type being set.
    EXPECT_TRUE(m_net.IOCtl(ctx, &err, E_NetIOSetType, int(E_NetLinkRawSocket)));
}

TEST_F(NetworkFacadeTest, LinkLibraryComesFromNetworksOwnFolder)
{
    // The working directory and a second copy of network elsewhere hold
    // other libraries under the same name; each network finds its own.
    const fs::path other = m_temp.path() / "other";
    fs::create_directories(other);
    // The broken library serves as bait: if network looked in the working directory, the load
    // would fail for want of LwlCleanRecvBuffer.
    fs::copy_file(fs::path(NETWORK_FIXTURE_DIR) / "fake_broken.so", other / "ethwire.120.x64.so");
    FakeLink& fake = installEthwire();
    const fs::path previous = fs::current_path();
    // The working directory belongs to the whole process, so it is put back at the end for the
    // tests that follow.
    fs::current_path(other);
    loadNetwork();
    NetContext* ctx = create();
    int err = -1;
    EXPECT_TRUE(m_net.IOCtl(ctx, &err, E_NetIOSetType, int(E_NetLinkRawSocket)));
    EXPECT_EQ(fake.calls(), Calls({"LwlCreate"}));
    fs::current_path(previous);
}

TEST_F(NetworkFacadeTest, PacketCaptureLibraryNeedsOnlyItsOwnEntryPoints)
{
    FakeLink& fake = installFramecap();
    loadNetwork();
    NetContext* ctx = create();
    int err = -1;
    OutputCapture console(m_temp.path());
    EXPECT_TRUE(m_net.IOCtl(ctx, &err, E_NetIOSetType, int(E_NetLinkPacketCapture)));
    console.stop();
    // libpcap answers here, so there is nothing to tell.
    EXPECT_EQ(console.err(), "");
    EXPECT_EQ(console.out(), kLoadedLine);

    fake.ClearCalls();
    // Opening TCP is refused as the wrong link type, while the two settings below report success
    // and have no effect: the library does not export functions for them, and the record stays
    // empty.
    EXPECT_FALSE(m_net.IOCtl(ctx, &err, E_NetIOOpenTcp));
    EXPECT_EQ(err, E_NetErrWrongLinkType);
    EXPECT_TRUE(m_net.IOCtl(ctx, &err, E_NetIOLimitSendSpeed, 1, 800, 1, 300));
    EXPECT_TRUE(m_net.IOCtl(ctx, &err, E_NetIOSetSwathDataWaitTimeout, 2500u));
    EXPECT_EQ(err, E_NetErrNone);
    EXPECT_TRUE(fake.calls().empty());
}

// A request is kept as a function because the arguments of IOCtl differ from one code to the next.
struct ForwardCase {
    const char* name;
    std::function<bool(NetApi&, NetContext*, int*)> request;
    bool expectedResult;
    const char* expectedCall;
};

TEST_F(NetworkFacadeTest, LinkRequestsReachTheLinkWithItsHandle)
{
    FakeLink& fake = installEthwire();
    loadNetwork();
    NetContext* ctx = openRawContext();
    // The speed row passes 7 as its on switch and expects 1, which shows that a non-zero number is
    // turned into a bool on the way.
    const ForwardCase cases[] = {
        {"mtu", [](NetApi& n, NetContext* c, int* e) { return n.IOCtl(c, e, E_NetIOResetMTU, 1400u); }, true,
         "LwlResetMTU(1400)"},
        {"data wait",
         [](NetApi& n, NetContext* c, int* e) { return n.IOCtl(c, e, E_NetIOSetSwathDataWaitTimeout, 2500u); },
         true, "LwlResetSwathDataWaitTimeout(2500)"},
        {"speed",
         [](NetApi& n, NetContext* c, int* e) { return n.IOCtl(c, e, E_NetIOLimitSendSpeed, 7, 800, 0, 300); },
         true, "LwlLimitSendSpeed(1,800,0,300)"},
        {"clean", [](NetApi& n, NetContext* c, int* e) { return n.IOCtl(c, e, E_NetIOCleanRecvBuffer); }, true,
         "LwlCleanRecvBuffer"},
        {"open tcp", [](NetApi& n, NetContext* c, int* e) { return n.IOCtl(c, e, E_NetIOOpenTcp); }, true,
         "LwlOpenTCP"},
        {"close tcp", [](NetApi& n, NetContext* c, int* e) { return n.IOCtl(c, e, E_NetIOCloseTcp); }, true,
         "LwlCloseTCP"},
        {"cancel data", [](NetApi& n, NetContext* c, int* e) { return n.IOCtl(c, e, E_NetIOCancelData); }, true,
         "LwlCancelData"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake.ClearCalls();
        int err = -1;
        EXPECT_EQ(c.request(m_net, ctx, &err), c.expectedResult);
        EXPECT_EQ(err, E_NetErrNone);
        // The fake adds "[foreign handle]" to the name when the handle is not its link's, so this
        // exact match checks the handle along with the arguments.
        EXPECT_EQ(fake.calls(), Calls({c.expectedCall}));
    }
    fake.Set("openTcp", 0);
    int err = -1;
    // The library's own refusal gives false without an error code, so it can be told from a
    // request made on the wrong link type.
    EXPECT_FALSE(m_net.IOCtl(ctx, &err, E_NetIOOpenTcp));
    EXPECT_EQ(err, E_NetErrNone);
    // Whether the last data send put its last byte out: the link's word.
    for (const int whole : {0, 1}) {
        fake.Set("dataLeftWhole", whole);
        fake.ClearCalls();
        // -1 is neither of the two answers, so an unwritten result cannot pass.
        int out = -1;
        EXPECT_TRUE(m_net.IOCtl(ctx, &err, E_NetIODataLeftWhole, &out));
        EXPECT_EQ(out, whole);
        EXPECT_EQ(fake.calls(), Calls({"LwlDataLeftWhole"}));
    }
}

TEST_F(NetworkFacadeTest, RequestsOfAnotherLinkTypeAreRefused)
{
    // The raw context needs this library; the TCP context becomes ready without one.
    installEthwire();
    loadNetwork();
    NetContext* tcp = readyContext(E_NetLinkTcp);
    NetContext* raw = readyContext(E_NetLinkRawSocket);
    EkPrinterRecord* list = nullptr;
    EkPrinterGroup* groups = nullptr;
    int socketOut = 0;
    // Like ForwardCase, but a row names its context and the error it expects.
    struct Case {
        const char* name;
        NetContext* ctx;
        std::function<bool(NetApi&, NetContext*, int*)> request;
        bool expectedResult;
        int expectedError;
    };
    // Three outcomes are told apart. A request for the other link type gives false with
    // E_NetErrWrongLinkType. The swath data wait and the speed limit are accepted on TCP although
    // they concern the link libraries, and the last socket error can be asked for on a raw
    // context. Codes 11, 25 and 1000 give false with no error, so an unknown code does not look
    // like a wrong type.
    const Case cases[] = {
        {"search on tcp", tcp, [&](NetApi& n, NetContext* c, int* e) { return n.IOCtl(c, e, E_NetIOSearchPrinterList, 300u, &list); }, false, E_NetErrWrongLinkType},
        {"release on tcp", tcp, [&](NetApi& n, NetContext* c, int* e) { return n.IOCtl(c, e, E_NetIOReleasePrinterList, list); }, false, E_NetErrWrongLinkType},
        {"group search on tcp", tcp, [&](NetApi& n, NetContext* c, int* e) { return n.IOCtl(c, e, E_NetIOSearchPrinterGroup, 300u, &groups); }, false, E_NetErrWrongLinkType},
        {"group release on tcp", tcp, [&](NetApi& n, NetContext* c, int* e) { return n.IOCtl(c, e, E_NetIOReleasePrinterGroup, groups); }, false, E_NetErrWrongLinkType},
        {"address on tcp", tcp, [&](NetApi& n, NetContext* c, int* e) { return n.IOCtl(c, e, E_NetIOSetAddress, "x", std::uint64_t(0), std::uint64_t(0), 0u, 0u); }, false, E_NetErrWrongLinkType},
        {"mtu on tcp", tcp, [&](NetApi& n, NetContext* c, int* e) { return n.IOCtl(c, e, E_NetIOResetMTU, 1500u); }, false, E_NetErrWrongLinkType},
        {"clean on tcp", tcp, [&](NetApi& n, NetContext* c, int* e) { return n.IOCtl(c, e, E_NetIOCleanRecvBuffer); }, false, E_NetErrWrongLinkType},
        {"open tcp on tcp", tcp, [&](NetApi& n, NetContext* c, int* e) { return n.IOCtl(c, e, E_NetIOOpenTcp); }, false, E_NetErrWrongLinkType},
        {"close tcp on tcp", tcp, [&](NetApi& n, NetContext* c, int* e) { return n.IOCtl(c, e, E_NetIOCloseTcp); }, false, E_NetErrWrongLinkType},
        {"cancel data on tcp", tcp, [&](NetApi& n, NetContext* c, int* e) { return n.IOCtl(c, e, E_NetIOCancelData); }, false, E_NetErrWrongLinkType},
        {"data wait on tcp", tcp, [&](NetApi& n, NetContext* c, int* e) { return n.IOCtl(c, e, E_NetIOSetSwathDataWaitTimeout, 10u); }, true, E_NetErrNone},
        {"speed on tcp", tcp, [&](NetApi& n, NetContext* c, int* e) { return n.IOCtl(c, e, E_NetIOLimitSendSpeed, 1, 2, 3, 4); }, true, E_NetErrNone},
        {"tcp address on raw", raw, [&](NetApi& n, NetContext* c, int* e) { return n.IOCtl(c, e, E_NetIOSetTcpAddress, "a", "b", 1); }, false, E_NetErrWrongLinkType},
        {"numeric address on raw", raw, [&](NetApi& n, NetContext* c, int* e) { return n.IOCtl(c, e, E_NetIOSetTcpAddressNumeric, 1u, 2u, 3, 4); }, false, E_NetErrWrongLinkType},
        {"tcp handle on raw", raw, [&](NetApi& n, NetContext* c, int* e) { return n.IOCtl(c, e, E_NetIOGetTcpHandle, &socketOut); }, false, E_NetErrWrongLinkType},
        {"socket error on raw", raw, [&](NetApi& n, NetContext* c, int* e) { return n.IOCtl(c, e, E_NetIOGetLastSocketError, &socketOut); }, true, E_NetErrNone},
        {"write mode", raw, [&](NetApi& n, NetContext* c, int* e) { return n.IOCtl(c, e, E_NetIOSetWriteMode, 3); }, true, E_NetErrNone},
        {"code 11", raw, [&](NetApi& n, NetContext* c, int* e) { return n.IOCtl(c, e, 11u); }, false, E_NetErrNone},
        {"data left whole on tcp", tcp, [&](NetApi& n, NetContext* c, int* e) { return n.IOCtl(c, e, E_NetIODataLeftWhole, &socketOut); }, false, E_NetErrWrongLinkType},
        {"code 25", tcp, [&](NetApi& n, NetContext* c, int* e) { return n.IOCtl(c, e, 25u); }, false, E_NetErrNone},
        {"code 1000", raw, [&](NetApi& n, NetContext* c, int* e) { return n.IOCtl(c, e, 1000u); }, false, E_NetErrNone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int err = -1;
        EXPECT_EQ(c.request(m_net, c.ctx, &err), c.expectedResult);
        EXPECT_EQ(err, c.expectedError);
    }
}

TEST_F(NetworkFacadeTest, DirectLinkSetupRefusesAddressesThatCannotWork)
{
    // Only inputs refused before anything is touched: a set-up that went on
    // would change the host's network, which happens in a lab only.
    struct Case {
        const char* host;
        const char* board;
        const char* message;
    };
    // Each row breaks one rule and keeps those before it: equal addresses; then a third part of 1
    // against 0, with 201 a permitted ending; then the same subnet with an ending of 100, which is
    // not in the list.
    const Case cases[] = {
        {"196.12.0.25", "196.12.0.25", "Printer IP and local IP should not be the same !"},
        {"196.12.1.130", "196.12.0.201", "Printer IP and local IP should have the same subnet(the left 3 part should be the same)!"},
        {"196.12.0.130", "196.12.0.100", "The last part of printer IP should be the value below！ 25 201 202 203 204 206 208 212 216 "},
    };
    ::setenv("LANGUAGE", "en_US.UTF-8", 1);
    // The table holds the English messages. LANGUAGE, set just above, stays set for the rest of
    // the process.
    loadNetwork();
    NetContext* ctx = create();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.board);
        // The "?" shows whether the outputs were written: even a refused set-up has to fill them
        // with the addresses it was given.
        char hostOut[32] = "?";
        char boardOut[32] = "?";
        int err = -1;
        OutputCapture console(m_temp.path());
        EXPECT_FALSE(m_net.IOCtl(ctx, &err, E_NetIODirectLinkSetup, c.host, c.board, 9000, hostOut, boardOut));
        console.stop();
        // The refusal is told by the false result and the text on standard error; the error code
        // stays at none.
        EXPECT_EQ(err, E_NetErrNone);
        EXPECT_EQ(console.err(), std::string("[warning] Error: ") + c.message + "\n");
        EXPECT_STREQ(hostOut, c.host);
        EXPECT_STREQ(boardOut, c.board);
    }
}

TEST_F(NetworkFacadeTest, CompileTimeIsBuildDateAndTime)
{
    loadNetwork();
    const std::string text = m_net.GetCompileTime();
    // The pattern is that of __DATE__ and __TIME__ with a space between; a one-digit day is padded
    // with a space, hence the class that allows a blank.
    EXPECT_TRUE(std::regex_match(text, std::regex(R"([A-Z][a-z]{2} [ 0-9]\d \d{4} \d\d:\d\d:\d\d)"))) << text;
    EXPECT_EQ(m_net.GetCompileTime(), m_net.GetCompileTime());
    // Nothing is checked after this call beyond its returning.
    m_net.SetDLLPath();
}

// ---- The TCP client link, against a listener on the loopback ------------

class Listener {
public:
    // Binds to port 0, which lets the system pick a free one, and reads the choice back with
    // getsockname, so tests do not compete for a fixed port. With a backlog of 4 the system
    // completes connections by itself, which lets a test open its link first and call accept
    // afterwards in the same thread.
    Listener()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_fd, 4);
        socklen_t len = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
    }
    ~Listener()
    {
        // -1 marks a socket that was not opened or is already closed, so closePeer and
        // closeListener can run earlier without a second close here.
        if (m_peer >= 0)
            ::close(m_peer);
        if (m_fd >= 0)
            ::close(m_fd);
    }
    std::uint16_t port() const { return m_port; }
    // Blocks until a connection arrives, so the link must be opened first. There is room for one
    // peer: close the last one with closePeer before accepting another.
    int accept()
    {
        m_peer = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        return m_peer;
    }
    // Reads until `size` bytes arrived or the peer closed.
    std::string readAll(std::size_t size)
    {
        // May return fewer bytes than asked for if the peer closes or a receive fails, so callers
        // compare the content. It can also return more, since a receive takes whatever is there up
        // to the buffer size.
        std::string data;
        char buffer[65536];
        while (data.size() < size) {
            const ssize_t n = ::recv(m_peer, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            data.append(buffer, std::size_t(n));
        }
        return data;
    }
    // MSG_NOSIGNAL makes a send to a closed connection fail instead of raising SIGPIPE, which
    // would end the test process.
    void send(const std::string& data) { ::send(m_peer, data.data(), data.size(), MSG_NOSIGNAL); }
    void closePeer()
    {
        ::close(m_peer);
        m_peer = -1;
    }
    // Once the listening socket is closed, a connection to its port is refused.
    void closeListener()
    {
        ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
    int m_peer = -1;
    std::uint16_t m_port = 0;
};

TEST_F(NetworkFacadeTest, TcpLinkCarriesBytesBothWays)
{
    loadNetwork();
    Listener listener;
    // Runs the same exchange with the address given as numbers and as text, both against the one
    // listener, so each round has to leave it free again.
    for (const bool numeric : {false, true}) {
        SCOPED_TRACE(numeric);
        NetContext* ctx = readyContext(E_NetLinkTcp);
        int err = -1;
        // The numeric addresses are in network byte order, hence htonl, while the port is passed
        // in host order in both forms. The connection goes to the second address, the loopback.
        if (numeric)
            ASSERT_TRUE(m_net.IOCtl(ctx, &err, E_NetIOSetTcpAddressNumeric, htonl(0xC0A80164u),
                                    htonl(INADDR_LOOPBACK), 0, int(listener.port())));
        else
            ASSERT_TRUE(m_net.IOCtl(ctx, &err, E_NetIOSetTcpAddress, "196.12.0.188", "127.0.0.1",
                                    int(listener.port())));
        ASSERT_TRUE(m_net.Open(ctx, &err));
        ASSERT_GE(listener.accept(), 0);
        int fd = -1;
        EXPECT_TRUE(m_net.IOCtl(ctx, &err, E_NetIOGetTcpHandle, &fd));
        EXPECT_GE(fd, 0);

        // Written at once after the open, and far more than the socket
        // buffer holds: every byte must arrive.
        std::string big(3 << 20, '\0');
        // The pattern repeats every 251 bytes, a prime, so it does not line up with buffers of a
        // power of two: a lost, doubled or swapped block changes the content and not just the
        // length.
        for (std::size_t i = 0; i < big.size(); ++i)
            big[i] = char(i * 131 % 251);
        std::string received;
        // The reader needs its own thread. The 3 MiB do not fit in the socket buffers, so a write
        // with nobody reading could not finish.
        std::thread reader([&] { received = listener.readAll(big.size()); });
        EXPECT_EQ(m_net.Write(ctx, &err, big.data(), int(big.size())), int(big.size()));
        EXPECT_EQ(err, E_NetErrNone);
        // received belongs to the reader thread until this join; it must not be looked at earlier.
        reader.join();
        // Compared as a bool so that a failure prints two lengths and not megabytes of data.
        EXPECT_TRUE(received == big) << received.size() << " of " << big.size() << " bytes arrived intact";

        listener.send("pong");
        char buffer[64];
        EXPECT_EQ(m_net.Read(ctx, &err, buffer, sizeof buffer), 4);
        EXPECT_EQ(std::string(buffer, 4), "pong");

        EXPECT_TRUE(m_net.Close(ctx, &err));
        // Reading a closed link gives -1 with an error, unlike a timeout, which gives 0 without
        // one.
        EXPECT_EQ(m_net.Read(ctx, &err, buffer, sizeof buffer), -1);
        EXPECT_EQ(err, E_NetErrNotOpen);
        destroy(ctx);
        // Frees the listener's single peer slot for the second round.
        listener.closePeer();
    }
}

TEST_F(NetworkFacadeTest, TcpReadWaitsTheTimeoutThenGivesNothing)
{
    loadNetwork();
    Listener listener;
    NetContext* fresh = create();
    int err = -1;
    // The TCP wait needs a ready context.
    EXPECT_FALSE(m_net.IOCtl(fresh, &err, E_NetIOSetTimeout, 50));
    EXPECT_EQ(err, E_NetErrNotReady);

    NetContext* ctx = readyContext(E_NetLinkTcp);
    // The local address may be left empty; the connection is made all the same.
    ASSERT_TRUE(m_net.IOCtl(ctx, &err, E_NetIOSetTcpAddress, "", "127.0.0.1", int(listener.port())));
    ASSERT_TRUE(m_net.Open(ctx, &err));
    ASSERT_GE(listener.accept(), 0);
    // Two different waits on the same open link show that a new timeout takes effect without
    // opening again, and that the wait follows the value.
    for (const int ms : {50, 300}) {
        SCOPED_TRACE(ms);
        ASSERT_TRUE(m_net.IOCtl(ctx, &err, E_NetIOSetTimeout, ms));
        char buffer[16];
        const auto start = std::chrono::steady_clock::now();
        // A timeout is not a failure: it gives 0 bytes and no error.
        EXPECT_EQ(m_net.Read(ctx, &err, buffer, sizeof buffer), 0);
        const auto waited = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(err, E_NetErrNone);
        // The 5 ms allow for rounding in the timers: a wait of 50 ms has to last at least 45.
        EXPECT_GE(waited, std::chrono::milliseconds(ms - 5));
        EXPECT_LT(waited, std::chrono::milliseconds(ms + 2000)) << "bounded, with room for a loaded machine";
    }
}

TEST_F(NetworkFacadeTest, TcpFailuresGiveSocketErrorsWithoutEndingTheProcess)
{
    loadNetwork();
    // A port nobody listens on.
    std::uint16_t deadPort = 0;
    {
        // Takes a port that was free and gives it up at once, so that nobody is listening on it
        // when the link connects.
        Listener gone;
        deadPort = gone.port();
        gone.closeListener();
    }
    NetContext* refused = readyContext(E_NetLinkTcp);
    int err = -1;
    ASSERT_TRUE(m_net.IOCtl(refused, &err, E_NetIOSetTcpAddress, "", "127.0.0.1", int(deadPort)));
    // Open reports success although the connection cannot come about; the failure first shows in
    // the write, so a caller must not take an open for a connected peer.
    EXPECT_TRUE(m_net.Open(refused, &err));
    EXPECT_EQ(m_net.Write(refused, &err, "ping", 4), -1);
    EXPECT_EQ(err, E_NetErrSocket);
    int socketError = 0;
    // E_NetErrSocket just says that the socket failed; the system's reason has to be fetched with
    // this request.
    EXPECT_TRUE(m_net.IOCtl(refused, &err, E_NetIOGetLastSocketError, &socketError));
    EXPECT_EQ(socketError, ECONNREFUSED);

    // No address at all: the open starts nothing, and the sends fail.
    NetContext* nowhere = readyContext(E_NetLinkTcp);
    // Without an address Open still returns true, so here too the first write is what tells the
    // caller.
    EXPECT_TRUE(m_net.Open(nowhere, &err));
    EXPECT_EQ(m_net.Write(nowhere, &err, "ping", 4), -1);
    EXPECT_EQ(err, E_NetErrSocket);

    // A peer that went away: writing on must fail, not kill the process.
    Listener listener;
    NetContext* ctx = readyContext(E_NetLinkTcp);
    ASSERT_TRUE(m_net.IOCtl(ctx, &err, E_NetIOSetTcpAddress, "", "127.0.0.1", int(listener.port())));
    ASSERT_TRUE(m_net.Open(ctx, &err));
    ASSERT_GE(listener.accept(), 0);
    listener.closePeer();
    int result = 0;
    // The first writes after the peer has gone may succeed, because the system takes the bytes
    // before the reset comes back. The loop goes on until one fails, at most 50 times with 2 ms
    // between, which leaves about 100 ms for the reset to arrive.
    for (int i = 0; i < 50 && result >= 0; ++i) {
        result = m_net.Write(ctx, &err, "ping", 4);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(result, -1);
    EXPECT_EQ(err, E_NetErrSocket);
    EXPECT_TRUE(m_net.IOCtl(ctx, &err, E_NetIOGetLastSocketError, &socketError));
    // Which of the two appears depends on timing: ECONNRESET when the reset is reported first,
    // EPIPE when writing to a connection already known to be closed.
    EXPECT_TRUE(socketError == EPIPE || socketError == ECONNRESET) << socketError;
}

} // namespace
