// Closing the console at the end of a RIP job, as the operator does: the
// console's own program (its main, driven by ConsoleDriver.cpp) runs in the
// host namespace of a private lab with one simulated board process, 联机
// connects it, a RIP stream arrives on TCP 9100 and prints, and the window's
// × is pressed at a point of the job's end: while the swaths still go out,
// as the print end starts, in its pause, after it; and beside a board gone
// quiet (SIGSTOP) before or at the print end. Every time the program must
// end by itself, with exit status 0, within two seconds of the press (a
// quiet board's close handshakes add their limit of a second; the sanitizer
// build's deadline only tells an end from a hang), and with no report of an
// ended thread or of the sanitizers. The sanitizers' leak check, which alone takes more
// than a second at exit, is left to test_system_program.
//
// VANTREL_RIPCLOSE_ROUNDS=N runs the whole table N times (default once).
#include "netns/NetnsLab.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;

const QString kDist = QString::fromLocal8Bit(VANTREL_DIST_DIR);

// Two seconds from the press to the program's end. The sanitizer build's
// program frees every block under the sanitizer's watch and, on a machine
// loaded many times over, takes seconds to come down even with nothing of
// a job left (up to four seconds were seen at a load of 70 on 8 cores, 14
// at a load of 100 on 6): its deadline only tells an end from a hang. Each
// run's time is printed.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kEndLimitMs = 30000;
#else
constexpr int kEndLimitMs = 2000;
#endif

// What the end of the program may not show, whatever its status.
const char* const kFaultReports[] = {"terminate called", "QThread: Destroyed while thread is still running",
                                     "ERROR: AddressSanitizer", "runtime error:"};

// A child process whose output (both channels) is collected as it comes.
class Child {
public:
    explicit Child(const QString& program, const QStringList& args, const QProcessEnvironment& env,
                   const QString& folder = QString())
    {
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.setProcessEnvironment(env);
        if (!folder.isEmpty())
            m_process.setWorkingDirectory(folder);
        m_process.start(program, args);
        m_process.waitForStarted(30000);
    }
    ~Child()
    {
        if (m_process.state() != QProcess::NotRunning) {
            ::kill(Pid(), SIGCONT);
            m_process.kill();
            m_process.waitForFinished(30000);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t Pid() const { return static_cast<pid_t>(m_process.processId()); }
    bool Running() const { return m_process.state() == QProcess::Running; }
    // Waits until the output holds `text` after `from`, at most `ms`; the
    // output's length right after it, or -1.
    int WaitFor(const QByteArray& text, int ms, int from = 0)
    {
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            m_output += m_process.readAll();
            const int at = m_output.indexOf(text, from);
            if (at >= 0)
                return at + text.size();
            if (waited.elapsed() > ms || m_process.state() != QProcess::Running)
                return -1;
            m_process.waitForReadyRead(20);
        }
    }
    void Write(const QByteArray& bytes)
    {
        m_process.write(bytes);
        m_process.waitForBytesWritten(1000);
    }
    // Waits for the end, at most `ms`; true when it ended.
    bool WaitForEnd(int ms)
    {
        const bool ended = m_process.state() == QProcess::NotRunning || m_process.waitForFinished(ms);
        m_output += m_process.readAll();
        return ended;
    }
    QProcess::ExitStatus ExitStatus() const { return m_process.exitStatus(); }
    int ExitCode() const { return m_process.exitCode(); }
    const QByteArray& Output() const { return m_output; }

private:
    QProcess m_process;
    QByteArray m_output;
};

struct ClosePoint {
    const char* name;
    const char* after;  // the console's log line the press waits for
    int delayMs;        // then this long
    bool boardGoesQuiet; // the board is stopped (SIGSTOP) at that line
};

class RipCloseLab : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string why = testkit::netnsUnavailableReason();
        if (!why.empty())
            GTEST_SKIP() << why;
        ASSERT_TRUE(m_temp.isValid());
        m_lan = testkit::makeBoardLan();
        ASSERT_TRUE(m_lan.lab && m_lan.lab->ok()) << (m_lan.lab ? m_lan.lab->error() : std::string("no lab"));
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert("QT_QPA_PLATFORM", "offscreen");
        m_env.insert("VANTREL_DRIVES", m_temp.path() + "/drives");
        // The leak check at the sanitizer build's exit alone takes more than
        // a second of a loaded machine; the program's leaks are
        // test_system_program's to find. Here the end is the program's own.
        QString asan = m_env.value("ASAN_OPTIONS");
        m_env.insert("ASAN_OPTIONS", (asan.isEmpty() ? QString() : asan + ":") + "detect_leaks=0");
        // The program finds its libraries and files beside itself: it runs
        // from a folder that holds it and the program folder's entries.
        m_program = m_temp.path() + "/program";
        ASSERT_TRUE(fs::create_directory(m_program.toStdString()));
        for (const auto& entry : fs::directory_iterator(kDist.toStdString())) {
            const std::string name = entry.path().filename().string();
            if (name != "Log" && name != "tmp.prt")
                fs::create_symlink(entry.path(), fs::path(m_program.toStdString()) / name);
        }
        std::error_code failed;
        const fs::path program = fs::path(m_program.toStdString()) / "console_driven";
        fs::create_hard_link(CONSOLE_DRIVEN, program, failed);
        if (failed)
            fs::copy_file(CONSOLE_DRIVEN, program);
        // A job of a few swaths at 720 x 600 dpi, in four colours.
        m_prn = m_temp.path() + "/job.prn";
        QProcess make;
        make.start(RIPSEND, {"--make-prn", m_prn, "--width", "720", "--height", "2400", "--colors", "4"});
        ASSERT_TRUE(make.waitForFinished(60000));
        ASSERT_EQ(make.exitCode(), 0) << make.readAll().toStdString();
    }

    std::unique_ptr<Child> StartBoard()
    {
        auto board = std::make_unique<Child>(
            BOARDSIM,
            QStringList{"--netns", QString::fromStdString(m_lan.boards[0].netns), "--if", "eth0", "--model",
                        "printer", "--boards", "1", "--order", "0", "--program-dir", kDist, "--swath-print-ms",
                        "100"},
            m_env);
        return board;
    }

    // One run: a console connects the board, prints the stream, and is
    // closed at `point`.
    void CloseAt(const ClosePoint& point)
    {
        SCOPED_TRACE(point.name);
        std::unique_ptr<Child> board = StartBoard();
        ASSERT_GE(board->WaitFor("ready ", 30000), 0) << board->Output().toStdString();
        Child console("ip", {"netns", "exec", QString::fromStdString(m_lan.hostNs), m_program + "/console_driven"},
                      m_env, m_program);
        const int connected = console.WaitFor("\nconnected\n", 120000);
        ASSERT_GE(connected, 0) << "the console did not connect\n" << console.Output().right(6000).toStdString();

        Child sender(RIPSEND, {"--netns", QString::fromStdString(m_lan.hostNs), "--wait", "60", m_prn}, m_env);
        if (console.WaitFor(point.after, 30000, connected) < 0) {
            sender.WaitFor("never said", 0);
            FAIL() << "no \"" << point.after << "\"\n" << console.Output().right(6000).toStdString()
                   << "\nthe sender said: " << sender.Output().toStdString();
        }
        if (point.boardGoesQuiet) {
            ASSERT_EQ(::kill(board->Pid(), SIGSTOP), 0);
        }
        if (point.delayMs > 0)
            QThread::msleep(static_cast<unsigned long>(point.delayMs));

        console.Write("close\n");
        ASSERT_GE(console.WaitFor("\nclosing\n", 10000, connected), 0) << console.Output().right(6000).toStdString();
        // The press is at most a few event-loop turns behind "closing". A
        // quiet board's links each wait out their close handshake's limit
        // of a second before they are let go; that second comes on top.
        const int limitMs = kEndLimitMs + (point.boardGoesQuiet ? 1000 : 0);
        QElapsedTimer sincePress;
        sincePress.start();
        const bool ended = console.WaitForEnd(limitMs);
        const qint64 tookMs = sincePress.elapsed();
        if (!ended)
            console.WaitForEnd(60000);
        const std::string tail = console.Output().right(8000).toStdString();
        EXPECT_TRUE(ended) << "still running " << limitMs << " ms after the close (ended after "
                           << sincePress.elapsed() << " ms)\n" << tail;
        EXPECT_EQ(console.ExitStatus(), QProcess::NormalExit) << tail;
        EXPECT_EQ(console.ExitCode(), 0) << tail;
        for (const char* report : kFaultReports)
            EXPECT_FALSE(console.Output().contains(report)) << report << "\n" << tail;
        std::printf("[ %s ] ended %lld ms after the close\n", point.name, static_cast<long long>(tookMs));
        std::fflush(stdout);
        ::kill(board->Pid(), SIGCONT);
    }

    QTemporaryDir m_temp;
    testkit::BoardLan m_lan;
    QProcessEnvironment m_env;
    QString m_prn;
    QString m_program;
};

TEST_F(RipCloseLab, ClosingAtAnyPointOfARipJobsEndEndsTheProgramWithStatusZero)
{
    const ClosePoint points[] = {
        {"while the swaths go out", "Recv Done", 0, false},
        {"as the print end starts", "PrintEnd Start", 0, false},
        {"in the print end's pause", "PrintEnd Start", 300, false},
        {"late in the print end's pause", "PrintEnd Start", 1000, false},
        {"after the print end", "newEndPrintProcesss", 200, false},
        {"beside a quiet board before the print end", "Recv Done", 300, true},
        {"beside a board gone quiet at the print end", "PrintEnd Start", 300, true},
    };
    const char* rounds = std::getenv("VANTREL_RIPCLOSE_ROUNDS");
    const int n = rounds != nullptr && std::atoi(rounds) > 0 ? std::atoi(rounds) : 1;
    for (int round = 0; round < n; ++round) {
        SCOPED_TRACE("round " + std::to_string(round + 1));
        for (const ClosePoint& point : points) {
            CloseAt(point);
            if (HasFatalFailure())
                return;
        }
    }
}

} // namespace
