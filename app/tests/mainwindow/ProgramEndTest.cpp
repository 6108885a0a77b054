// The console's own program (its main, driven by HeldRipDriver.cpp) ends
// past a RIP receiver that does not end: a stream is held at its resolution
// question for good and the window's × is pressed. The window lets the
// receiver go, main waits for it a moment and then leaves without the
// tear-down after it. The plain-text log the program used must still end
// with its end banner, and the program with status 0.
#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

const char kStartBanner[] = "------------------ LOG SYSTEM START ------------------ ";
const char kEndBanner[] = "------------------ LOG SYSTEM END ------------------ ";

// Waits until `text` is in the process's output, at most `ms`.
bool WaitForOutput(QProcess& process, QByteArray& output, const QByteArray& text, int ms)
{
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        output += process.readAll();
        if (output.contains(text))
            return true;
        if (waited.elapsed() > ms || process.state() != QProcess::Running)
            return false;
        process.waitForReadyRead(50);
    }
}

TEST(ProgramEnd, ALetGoRipReceiverThatDoesNotEndLeavesTheLogWithItsEndBanner)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    // The program finds its libraries and files beside itself: it runs from
    // a folder that holds it, the program folder's entries and the log's
    // folder.
    const fs::path folder = temp.path().toStdString();
    for (const auto& entry : fs::directory_iterator(VANTREL_DIST_DIR)) {
        const std::string name = entry.path().filename().string();
        if (name != "Log" && name != "EkLog" && name != "tmp.prt")
            fs::create_symlink(entry.path(), folder / name);
    }
    ASSERT_TRUE(fs::create_directory(folder / "EkLog"));
    std::error_code failed;
    fs::create_hard_link(CONSOLE_HELD_RIP, folder / "console_held_rip", failed);
    if (failed)
        fs::copy_file(CONSOLE_HELD_RIP, folder / "console_held_rip");

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("VANTREL_DRIVES", temp.path() + "/drives");
    // The leak check at exit is test_system_program's; this end skips it.
    const QString asan = env.value("ASAN_OPTIONS");
    env.insert("ASAN_OPTIONS", (asan.isEmpty() ? QString() : asan + ":") + "detect_leaks=0");

    QProcess console;
    console.setProcessChannelMode(QProcess::MergedChannels);
    console.setProcessEnvironment(env);
    console.setWorkingDirectory(temp.path());
    console.start(temp.path() + "/console_held_rip", {"-debug.no-board"});
    ASSERT_TRUE(console.waitForStarted(30000));
    QByteArray output;
    const bool held = WaitForOutput(console, output, "\nclosing\n", 120000);
    if (!held) {
        console.kill();
        console.waitForFinished(30000);
        FAIL() << "the stream never reached its resolution question, or the window was not closed\n"
               << (output + console.readAll()).right(6000).toStdString();
    }
    // A hang limit: the held stream never ends, so a program that waited
    // for it would never end either.
    const bool ended = console.waitForFinished(60000);
    output += console.readAll();
    if (!ended) {
        console.kill();
        console.waitForFinished(30000);
    }
    const std::string tail = output.right(6000).toStdString();
    ASSERT_TRUE(ended) << "the program waited for the receiver it let go\n" << tail;
    EXPECT_EQ(console.exitStatus(), QProcess::NormalExit) << tail;
    EXPECT_EQ(console.exitCode(), 0) << tail;

    const QStringList logs = QDir(temp.path() + "/EkLog").entryList({"*.log"}, QDir::Files);
    ASSERT_EQ(logs.size(), 1) << logs.join(", ").toStdString();
    QFile log(temp.path() + "/EkLog/" + logs.front());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = log.readAll().split('\n');
    ASSERT_GE(lines.size(), 3) << "nothing after the start banner";
    EXPECT_TRUE(lines.front().endsWith(kStartBanner)) << lines.front().toStdString();
    // The file ends with the end banner's line feed: nothing follows it.
    EXPECT_TRUE(lines.back().isEmpty());
    const QByteArray last = lines[lines.size() - 2];
    EXPECT_TRUE(last.contains("LOG_INFO ] ") && last.endsWith(kEndBanner)) << last.toStdString();
}

} // namespace
