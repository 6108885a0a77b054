/*
 * Sends log lines through the log server over real loopback connections and compares the bytes a
 * viewer receives with the exact expected text. The fixture uses the process-wide server that the
 * logger writes to, while two later tests make a server of their own and call SendLog directly.
 * Traffic moves only while the event loop runs, so the tests wait with spinUntil or settle instead
 * of sleeping. A viewer has to be accepted before a line is logged, because the server keeps
 * nothing for one that connects later.
 */
#include "LogTestSupport.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>
#include <thread>
#include <vector>

using namespace logtest;

namespace {

// Finds the listening socket among the server's child objects, which gives the tests its real
// state and the port the system chose.
QTcpServer* listenerOf(LocateNetWork* server)
{
    return server->findChild<QTcpServer*>();
}

// QTcpServer makes the sockets it accepts its own children, so their number rises once a
// connection has been taken. A socket counts until its object is deleted, even after another
// viewer took over.
int acceptedCount(LocateNetWork* server)
{
    return listenerOf(server)->findChildren<QTcpSocket*>().size();
}

// A log viewer: connects over loopback and keeps everything it receives.
class Viewer
{
public:
    // The call returns before the connection is made; waitConnected runs the event loop until it
    // is.
    explicit Viewer(quint16 port) { m_socket.connectToHost(QHostAddress::LocalHost, port); }

    bool waitConnected() { return spinUntil([this] { return m_socket.state() == QAbstractSocket::ConnectedState; }); }

    // Adds what arrived since the last call and returns everything so far, so repeated calls lose
    // no bytes.
    QByteArray received()
    {
        m_bytes += m_socket.readAll();
        return m_bytes;
    }

    // Searches all the bytes so far, so a text that arrives in several pieces is found as well.
    bool waitFor(const QByteArray& bytes, int deadlineMs = 5000)
    {
        return spinUntil([&] { return received().contains(bytes); }, deadlineMs);
    }

    QTcpSocket& socket() { return m_socket; }

private:
    QTcpSocket m_socket;
    QByteArray m_bytes;
};

// Connects a viewer and waits until the server has taken the connection, so
// the next line is the first one the viewer may receive.
std::unique_ptr<Viewer> connectViewer(LocateNetWork* server)
{
    // Earlier viewers may still be counted, so the wait is for a higher number than this and not
    // for 1. The client can report itself connected before the server has accepted it, which is
    // why both are awaited.
    const int before = acceptedCount(server);
    auto viewer = std::make_unique<Viewer>(listenerOf(server)->serverPort());
    EXPECT_TRUE(viewer->waitConnected());
    EXPECT_TRUE(spinUntil([&] { return acceptedCount(server) > before; }));
    return viewer;
}

// Lets queued writes and socket traffic settle.
void settle(int ms = 200)
{
    // The condition is never met, so the event loop runs for the whole time.
    spinUntil([] { return false; }, ms);
}

class NetworkLoggerTest : public WorkFolderTest
{
protected:
    void SetUp() override
    {
        WorkFolderTest::SetUp();
        // The configuration and the port both have to be in place before resetLogger, which reads
        // the one and starts listening on the other.
        writeConfig({{"LogType", "2"}});
        m_server = LocateNetWork::GetInstance();
        m_server->SetPort(0); // any free port; production keeps 6000
        resetLogger();
        // The flag and the socket are checked apart, since the flag can be set while the socket
        // failed to listen.
        ASSERT_TRUE(m_server->IsListening());
        ASSERT_TRUE(listenerOf(m_server)->isListening());
    }

    LocateNetWork* m_server = nullptr;
};

// The test clock stands still, so each line carries this same stamp.
const QByteArray kTime = "2024-03-05 10:20:30.456";

TEST_F(NetworkLoggerTest, ViewerReceivesLinesAsWrittenJoinedWithoutSeparators)
{
    auto viewer = connectViewer(m_server);
    qWarning("one <b>&</b>");
    qInfo("two");
    qCritical("三");
    qDebug("four");

    // No line ends are sent, so each stamp follows directly on the text before it. A critical
    // message is labelled "error", and markup passes unescaped.
    const QByteArray expected = kTime + "  warn one <b>&</b>" + kTime + "  info two" + kTime + "  error 三"
        + kTime + "  debug four";
    EXPECT_TRUE(viewer->waitFor(expected));
    // Gives surplus bytes time to arrive; without it the exact comparison could pass too early.
    settle();
    // "Logger start" went out before anyone listened and is not replayed.
    EXPECT_EQ(viewer->received(), expected);
    // With this log type no page is written, so the folder is not even made.
    EXPECT_FALSE(QDir(logDir()).exists());
}

TEST_F(NetworkLoggerTest, SecondViewerTakesOverAndFirstStaysOpenAndSilent)
{
    auto first = connectViewer(m_server);
    qWarning("for first");
    ASSERT_TRUE(first->waitFor("for first"));

    auto second = connectViewer(m_server);
    qWarning("for second");
    EXPECT_TRUE(second->waitFor("for second"));
    settle();

    EXPECT_EQ(first->received(), kTime + "  warn for first");
    EXPECT_EQ(second->received(), kTime + "  warn for second");
    EXPECT_EQ(first->socket().state(), QAbstractSocket::ConnectedState);
}

TEST_F(NetworkLoggerTest, ReconnectedViewerGetsOnlyLinesAfterItsConnection)
{
    auto first = connectViewer(m_server);
    qWarning("before");
    ASSERT_TRUE(first->waitFor("before"));
    first->socket().disconnectFromHost();
    first.reset();
    // Lets the server notice the closed connection before the next line is logged.
    settle();

    qWarning("between");
    settle();

    auto again = connectViewer(m_server);
    qWarning("after");
    EXPECT_TRUE(again->waitFor("after"));
    settle();
    // Neither "before" nor "between" may appear: the new viewer gets no backlog.
    EXPECT_EQ(again->received(), kTime + "  warn after");
}

TEST_F(NetworkLoggerTest, LinesFromWorkerThreadsArriveInTheOrderEachThreadLogged)
{
    // Only the order within one thread is fixed; lines of A and B may mix in any way.
    auto viewer = connectViewer(m_server);
    constexpr int kLines = 300;
    std::vector<std::thread> workers;
    for (char tag : {'A', 'B'}) {
        workers.emplace_back([tag] {
            for (int i = 0; i < kLines; ++i)
                qWarning("%c%d;", tag, i);
        });
    }
    // The event loop stands still during these joins, so logging on a worker must not wait for the
    // main thread, or both would hang.
    for (std::thread& w : workers)
        w.join();
    qWarning("end;");

    ASSERT_TRUE(viewer->waitFor("end;", 10000));
    const QString text = QString::fromUtf8(viewer->received());
    static const QRegularExpression re(QStringLiteral("  warn ([AB])(\\d+);"));
    std::vector<int> seen[2];
    for (auto it = re.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        // The comparison serves as the index: false puts A's numbers in 0, true puts B's in 1.
        seen[m.captured(1) == QLatin1String("B")].push_back(m.captured(2).toInt());
    }
    for (const std::vector<int>& s : seen) {
        // With 300 numbers, each equal to its position, no line is lost, doubled or out of order.
        ASSERT_EQ(s.size(), static_cast<size_t>(kLines));
        for (int i = 0; i < kLines; ++i)
            ASSERT_EQ(s[static_cast<size_t>(i)], i);
    }
    // The main thread's last line comes after both workers had finished.
    EXPECT_TRUE(text.endsWith(QStringLiteral("  warn end;")));
}

TEST_F(NetworkLoggerTest, ResetStopsTheServerAndDisconnectsTheViewer)
{
    auto viewer = connectViewer(m_server);
    writeConfig({{"LogType", "1"}});
    // The changed file takes effect only here, when the logger is restarted.
    resetLogger();
    EXPECT_FALSE(m_server->IsListening());
    EXPECT_FALSE(listenerOf(m_server)->isListening());
    // The viewer learns of the closed connection through the event loop, so its state has to be
    // awaited.
    EXPECT_TRUE(spinUntil([&] { return viewer->socket().state() == QAbstractSocket::UnconnectedState; }));
    qWarning("to the page");
    EXPECT_TRUE(QFile::exists(logDir() + QStringLiteral("/2024-03-05_log.html")));
}

TEST(LocateNetWorkTest, TakenPortLeavesServerFlaggedListeningAndDropsLines)
{
    // Takes a free port and keeps it for the whole test, so that the server cannot listen there.
    QTcpServer squatter;
    ASSERT_TRUE(squatter.listen(QHostAddress::AnyIPv4, 0));

    LocateNetWork server;
    server.SetPort(squatter.serverPort());
    server.Start();
    // The flag says that Start was called and not that the port was won; only the socket tells
    // that.
    EXPECT_TRUE(server.IsListening());
    EXPECT_FALSE(listenerOf(&server)->isListening());
    server.SendLog(QStringLiteral("nobody hears this"));
    server.Stop();
    EXPECT_FALSE(server.IsListening());
}

TEST(LocateNetWorkTest, IdleUntilStartedThenWritesOnlyToTheViewer)
{
    LocateNetWork server;
    EXPECT_FALSE(server.IsListening());
    EXPECT_FALSE(listenerOf(&server)->isListening());
    // Without a viewer a line goes nowhere and nothing is kept for later.
    server.SendLog(QStringLiteral("dropped"));
    server.SetPort(0);
    server.Start();
    ASSERT_TRUE(listenerOf(&server)->isListening());
    auto viewer = connectViewer(&server);
    server.SendLog(QStringLiteral("kept"));
    EXPECT_TRUE(viewer->waitFor("kept"));
    settle();
    // SendLog passes the text on without a stamp, and the line sent before the start is not
    // delivered late.
    EXPECT_EQ(viewer->received(), QByteArray("kept"));
}

TEST(LocateNetWorkTest, InstanceIsMadeOnceForConcurrentFirstCalls)
{
    // Sized before the threads start, and each thread writes only its own element, so no lock is
    // needed.
    std::vector<LocateNetWork*> got(8, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < got.size(); ++i)
        threads.emplace_back([&got, i] { got[i] = LocateNetWork::GetInstance(); });
    for (std::thread& t : threads)
        t.join();
    for (LocateNetWork* p : got)
        EXPECT_EQ(p, got.front());
    // Whichever thread asks first, the object belongs to the application's thread, whose event
    // loop serves its sockets.
    EXPECT_EQ(got.front()->thread(), QCoreApplication::instance()->thread());
}

} // namespace
