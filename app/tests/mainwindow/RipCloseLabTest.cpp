// Closing the console at the end of a RIP job, as the operator does: the
// console's own program (its main, driven by ConsoleDriver.cpp) runs in the
// host namespace of a private lab with one simulated board process, 联机
// connects it, a RIP stream arrives on TCP 9100 and prints, and the window's
// × is pressed at a point of the job's end: while the swaths still go out,
// as the print end starts, in its pause, after it; and beside a board gone
// quiet (SIGSTOP) before or at the print end. And once while a stream is
// held at its resolution question for good, so that the window has to let
// its receiver go. Every time the program must end by itself, with exit
// status 0, and with no report of an ended thread or of the sanitizers. How
// soon it ends is not judged here (the print end's pause that a Stop cuts
// short is CmdPrintLab's); the limit only tells an end from a hang. The
// sanitizers' leak check, which alone takes more than a second at exit, is
// left to test_system_program.
//
// VANTREL_RIPCLOSE_ROUNDS=N runs the whole table N times (default once).
#include "netns/NetnsLab.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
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

// From the press to the program's end: a hang limit, far above what an end
// takes on a loaded machine (the sanitizer build's program frees every block
// under the sanitizer's watch and took up to 14 s at a load of 100 on 6
// cores) and far below a wait for a stream held for good. Each run's time is
// printed.
constexpr int kHangLimitMs = 30000;

// What the end of the program may not show, whatever its status.
const char* const kFaultReports[] = {"terminate called", "QThread: Destroyed while thread is still running",
                                     "ERROR: AddressSanitizer", "runtime error:"};

// A child process whose output (both channels) is collected as it comes.
class Child {
public:
    explicit Child(const QString& program, const QStringList& args, const QProcessEnvironment& env,
                   const QString& folder = QString(), const QString& says = QString())
        : m_says(says)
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
    // The console driver's lines (a file of its own, written a whole line at
    // a time): waits until line `line` was said at or after line `from`, at
    // most `ms`; the number of the line after it, or -1.
    int WaitForSaid(const QByteArray& line, int ms, int from = 0)
    {
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            QFile file(m_says);
            if (file.open(QIODevice::ReadOnly)) {
                const QList<QByteArray> lines = file.readAll().split('\n');
                // The last piece is what follows the last line end.
                for (int i = from; i + 1 < lines.size(); ++i) {
                    if (lines[i] == line)
                        return i + 1;
                }
            }
            if (waited.elapsed() > ms || m_process.state() != QProcess::Running)
                return -1;
            m_output += m_process.readAll();
            m_process.waitForReadyRead(20);
        }
    }
    QByteArray Said() const
    {
        QFile file(m_says);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(nothing said)");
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
    QString m_says;
    QProcess m_process;
    QByteArray m_output;
};

struct ClosePoint {
    const char* name;
    const char* after;   // the console's log line the press waits for
    int delayMs;         // then this long
    bool boardGoesQuiet; // the board is stopped (SIGSTOP) at that line
    // Instead: the stream is held at its resolution question for good, and
    // the press comes once it asked.
    bool holdAtQuestion = false;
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

    // One run: a console connects the board, prints the stream (or holds it
    // at its resolution question), and is closed at `point`.
    void CloseAt(const ClosePoint& point)
    {
        SCOPED_TRACE(point.name);
        std::unique_ptr<Child> board = StartBoard();
        ASSERT_GE(board->WaitFor("ready ", 30000), 0) << board->Output().toStdString();
        const QString says = m_temp.path() + QString("/says-%1").arg(++m_runs);
        m_env.insert("VANTREL_DRIVER_SAYS", says);
        Child console("ip", {"netns", "exec", QString::fromStdString(m_lan.hostNs), m_program + "/console_driven"},
                      m_env, m_program, says);
        const int connected = console.WaitForSaid("connected", 120000);
        ASSERT_GE(connected, 0) << "the console did not connect\n" << console.Output().right(6000).toStdString();
        const int outputAtConnect = console.Output().size();
        int saidBeforeClose = connected;
        if (point.holdAtQuestion) {
            console.Write("hold\n");
            saidBeforeClose = console.WaitForSaid("holding", 10000, connected);
            ASSERT_GE(saidBeforeClose, 0) << console.Said().toStdString();
        }

        Child sender(RIPSEND, {"--netns", QString::fromStdString(m_lan.hostNs), "--wait", "60", m_prn}, m_env);
        const bool reached = point.holdAtQuestion ? console.WaitForSaid("asked", 30000, saidBeforeClose) >= 0
                                                  : console.WaitFor(point.after, 30000, outputAtConnect) >= 0;
        if (!reached) {
            sender.WaitFor("never said", 0);
            FAIL() << "no \"" << (point.holdAtQuestion ? "asked" : point.after) << "\"\n"
                   << console.Output().right(6000).toStdString() << "\nthe sender said: " << sender.Output().toStdString();
        }
        if (point.boardGoesQuiet) {
            ASSERT_EQ(::kill(board->Pid(), SIGSTOP), 0);
        }
        if (point.delayMs > 0)
            QThread::msleep(static_cast<unsigned long>(point.delayMs));

        console.Write("close\n");
        ASSERT_GE(console.WaitForSaid("closing", 10000, saidBeforeClose), 0)
            << console.Said().toStdString() << "\n" << console.Output().right(6000).toStdString();
        QElapsedTimer sincePress;
        sincePress.start();
        const bool ended = console.WaitForEnd(kHangLimitMs);
        const qint64 tookMs = sincePress.elapsed();
        const std::string tail = console.Output().right(8000).toStdString();
        EXPECT_TRUE(ended) << "still running " << kHangLimitMs << " ms after the close\n" << tail;
        if (ended) {
            EXPECT_EQ(console.ExitStatus(), QProcess::NormalExit) << tail;
            EXPECT_EQ(console.ExitCode(), 0) << tail;
        }
        for (const char* report : kFaultReports)
            EXPECT_FALSE(console.Output().contains(report)) << report << "\n" << tail;
        EXPECT_FALSE(console.Said().contains("torn down beside a running RIP receiver"))
            << "the program's tear-down met its RIP receiver still running\n" << tail;
        std::printf("[ %s ] ended %lld ms after the close\n", point.name, static_cast<long long>(tookMs));
        std::fflush(stdout);
        ::kill(board->Pid(), SIGCONT);
    }

    QTemporaryDir m_temp;
    testkit::BoardLan m_lan;
    QProcessEnvironment m_env;
    QString m_prn;
    QString m_program;
    int m_runs = 0;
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
        // The window lets its busy receiver go; the program's end must then
        // neither wait for it nor tear down what it still runs on.
        {"while a stream is held at its resolution question", nullptr, 0, false, true},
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
