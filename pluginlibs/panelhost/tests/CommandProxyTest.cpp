// The command proxy: error 10 without a registered pair, and a registered
// pair's bytes, board number, results and error words passed through.

#include "panelhost/CommandProxy.h"

#include "testsupport/MessageCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Matches a part of the message text, so a case can check the words it cares about without fixing
// the whole line.
bool logged(const testsupport::MessageCapture& log, QtMsgType type, const std::string& part)
{
    for (const auto& m : log.Messages()) {
        if (m.first == type && m.second.find(part) != std::string::npos)
            return true;
    }
    return false;
}

// A board on the far side of the registered functions: it records what was
// sent and answers with a fixed reply, or fails with a chosen error word.
struct FakeBoard {
    std::vector<char> sent;
    // No case uses board 999, so a value left at 999 shows that the function was not called.
    unsigned sentBoard = 999;
    unsigned recvBoard = 999;
    int recvBufSize = -1;
    int receives = 0;
    // The round brackets matter: they give three bytes of 0x5a, while braces would give the two
    // bytes 3 and 0x5a.
    std::vector<char> reply = std::vector<char>(3, '\x5a');
    unsigned sendError = 0; // non-zero: the send fails with it
    unsigned recvError = 0; // non-zero: the receive fails with it

    SendCmdFunc send()
    {
        // The function holds a pointer to this board, so the board must be alive whenever a proxy
        // call can reach it.
        return [this](unsigned* err, unsigned board, char* data, int len) {
            // Recorded before the error check, so that a failing send still shows which bytes and
            // board it was given.
            sentBoard = board;
            sent.assign(data, data + len);
            if (sendError != 0) {
                *err = sendError;
                return false;
            }
            return true;
        };
    }
    RecvCmdFunc recv()
    {
        return [this](unsigned* err, unsigned board, char* buf, int* recvLen, int bufSize) {
            // Counted before the error check, so that zero means the receive was not even tried.
            ++receives;
            recvBoard = board;
            recvBufSize = bufSize;
            if (recvError != 0) {
                *err = recvError;
                *recvLen = 0;
                return false;
            }
            // The reply a case sets has to fit the caller's buffer, which is 64 bytes in these
            // tests.
            std::memcpy(buf, reply.data(), reply.size());
            *recvLen = int(reply.size());
            return true;
        };
    }
};

class CommandProxyTest : public ::testing::Test {
protected:
    // Registrations outlast a single test, and the registered functions point to boards local to
    // the test body; emptying the four holders keeps the next test from meeting them.
    void TearDown() override
    {
        setSendCmdNoResend(nullptr);
        setRecvCmdNoResend(nullptr);
        setSendCmdResend(nullptr);
        setRecvCmdResend(nullptr);
    }

    using Proxy = bool (*)(char*, int, char*, int, int&, unsigned&, int);

    char m_frame[4] = {1, 2, 3, 4};
    char m_buf[64] = {};
    int m_recvLen = -1;
    unsigned m_err = 0;
};

TEST_F(CommandProxyTest, WithoutARegisteredPairTheCallFailsWithError10)
{
    struct Case {
        const char* what;
        bool send;
        bool recv;
    };
    // The half-registered rows show that one function of a pair is as good as none.
    const Case cases[] = {{"nothing registered", false, false},
                          {"only the send function", true, false},
                          {"only the receive function", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeBoard board;
        // Every round sets all four holders, with nullptr becoming an empty function, because
        // TearDown does not run between the rows and would not clear the previous row's functions.
        setSendCmdNoResend(c.send ? board.send() : nullptr);
        setRecvCmdNoResend(c.recv ? board.recv() : nullptr);
        setSendCmdResend(c.send ? board.send() : nullptr);
        setRecvCmdResend(c.recv ? board.recv() : nullptr);

        testsupport::MessageCapture log;
        // Reset before each call, so that the error word checked next must come from that call and
        // not from the one before.
        m_err = 0;
        EXPECT_FALSE(proxyCMDNetNoRetransfer(m_frame, 4, m_buf, 64, m_recvLen, m_err, 0));
        EXPECT_EQ(m_err, 10u);
        EXPECT_TRUE(log.Has(QtDebugMsg, "proxyCMDNetNoRetransfer no binding"));

        log.Clear();
        m_err = 0;
        EXPECT_FALSE(proxyCMDNetRetransfer(m_frame, 4, m_buf, 64, m_recvLen, m_err, 0));
        EXPECT_EQ(m_err, unsigned(E_ProxyError_NoBinding));
        EXPECT_TRUE(log.Messages().empty()) << "the resend form logs nothing";
        // In the row with a send function this proves that the pair is checked before the frame
        // goes out, not after.
        EXPECT_TRUE(board.sent.empty()) << "a half-registered pair is not used";
    }
}

TEST_F(CommandProxyTest, ARegisteredPairCarriesTheFrameAndTheReply)
{
    const struct {
        const char* what;
        Proxy proxy;
        void (*setSend)(SendCmdFunc);
        void (*setRecv)(RecvCmdFunc);
    } forms[] = {{"no resend", &proxyCMDNetNoRetransfer, &setSendCmdNoResend, &setRecvCmdNoResend},
                 {"resend", &proxyCMDNetRetransfer, &setSendCmdResend, &setRecvCmdResend}};
    // Both forms must meet the same expectations: four bytes out to board 3, a 64-byte buffer
    // offered, three bytes back.
    for (const auto& form : forms) {
        SCOPED_TRACE(form.what);
        FakeBoard board;
        form.setSend(board.send());
        form.setRecv(board.recv());
        ASSERT_TRUE(form.proxy(m_frame, 4, m_buf, 64, m_recvLen, m_err, 3));
        EXPECT_EQ(board.sent, (std::vector<char>{1, 2, 3, 4}));
        EXPECT_EQ(board.sentBoard, 3u);
        EXPECT_EQ(board.recvBoard, 3u);
        EXPECT_EQ(board.recvBufSize, 64);
        ASSERT_EQ(m_recvLen, 3);
        EXPECT_EQ(std::vector<char>(m_buf, m_buf + 3), board.reply);
    }
}

TEST_F(CommandProxyTest, AFailedSendStopsBeforeTheReceiveAndKeepsItsErrorWord)
{
    FakeBoard board;
    // Differs from the proxy's own 10, so the check below can tell a passed-on error word from the
    // missing-pair one.
    board.sendError = 99;
    setSendCmdNoResend(board.send());
    setRecvCmdNoResend(board.recv());
    testsupport::MessageCapture log;
    EXPECT_FALSE(proxyCMDNetNoRetransfer(m_frame, 4, m_buf, 64, m_recvLen, m_err, 0));
    EXPECT_EQ(m_err, 99u);
    EXPECT_EQ(board.receives, 0);
    EXPECT_TRUE(logged(log, QtWarningMsg, "sendCmdNoResend false 4 error code 99"));
}

TEST_F(CommandProxyTest, AFailedReceiveReportsTheReceiversErrorWord)
{
    FakeBoard board;
    board.recvError = 7;
    setSendCmdNoResend(board.send());
    setRecvCmdNoResend(board.recv());
    testsupport::MessageCapture log;
    EXPECT_FALSE(proxyCMDNetNoRetransfer(m_frame, 4, m_buf, 64, m_recvLen, m_err, 1));
    EXPECT_EQ(m_err, 7u);
    // The 0 agrees with the length that the fake writes when its receive fails.
    EXPECT_TRUE(logged(log, QtWarningMsg, "recvCmdNoResend false 0 error code 7"));
}

TEST_F(CommandProxyTest, AnEmptyReplyIsNotAFailureOfTheProxy)
{
    FakeBoard board;
    board.reply.clear();
    setSendCmdNoResend(board.send());
    setRecvCmdNoResend(board.recv());
    testsupport::MessageCapture log;
    EXPECT_TRUE(proxyCMDNetNoRetransfer(m_frame, 4, m_buf, 64, m_recvLen, m_err, 0));
    // The member starts at -1, so 0 shows that the empty reply's length was really handed back.
    EXPECT_EQ(m_recvLen, 0);
    EXPECT_TRUE(log.Has(QtWarningMsg, "network recv is emtry"));
    EXPECT_TRUE(logged(log, QtInfoMsg, "network send ====> 4 01 02 03 04"));
}

TEST_F(CommandProxyTest, ASecondRegistrationReplacesTheFirst)
{
    FakeBoard first;
    FakeBoard second;
    // One byte of 0x7f against the first board's three of 0x5a: both length and content tell which
    // board answered.
    second.reply.assign(1, '\x7f');
    setSendCmdNoResend(first.send());
    setRecvCmdNoResend(first.recv());
    setSendCmdNoResend(second.send());
    setRecvCmdNoResend(second.recv());
    ASSERT_TRUE(proxyCMDNetNoRetransfer(m_frame, 4, m_buf, 64, m_recvLen, m_err, 0));
    EXPECT_TRUE(first.sent.empty());
    EXPECT_EQ(first.receives, 0);
    EXPECT_EQ(second.sent.size(), 4u);
    EXPECT_EQ(m_recvLen, 1);
    EXPECT_EQ(m_buf[0], '\x7f');

    // An empty function empties the holder again.
    setRecvCmdNoResend(RecvCmdFunc());
    // The send function of the second board is still registered here, so the failure comes from
    // the emptied receive holder alone.
    m_err = 0;
    EXPECT_FALSE(proxyCMDNetNoRetransfer(m_frame, 4, m_buf, 64, m_recvLen, m_err, 0));
    EXPECT_EQ(m_err, 10u);
}

} // namespace
