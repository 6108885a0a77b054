// The program as the session runs it: the Vantrel executable from its
// folder, with that folder as its working directory, offscreen and without
// boards. Its main window comes up and is drawn; the session's request to
// end (SIGTERM, and the console's other two) ends it through its own
// shut-down with exit status 0, and the sanitizer build reports nothing on
// the way.
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace {

QString DistDir()
{
    return QString::fromLocal8Bit(VANTREL_DIST_DIR);
}

struct EndRequest {
    const char* name;
    int signal;
};

void PrintTo(const EndRequest& r, std::ostream* os)
{
    *os << r.name;
}

class ProgramFromItsFolder : public ::testing::TestWithParam<EndRequest> {};

// What the sanitizers print when they find something; any of it in the
// program's output is a fault, whatever the exit status.
const char* const kSanitizerReports[] = {"ERROR: AddressSanitizer", "runtime error:", "LeakSanitizer"};

TEST_P(ProgramFromItsFolder, ShowsTheMainWindowAndEndsCleanlyOnRequest)
{
    const EndRequest& request = GetParam();
    QTemporaryDir drives;
    ASSERT_TRUE(drives.isValid());
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VANTREL_DRIVES", drives.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // Qt's own trace of widget painting: a top-level window is flushed to
    // the screen only once it is shown. The console's logger echoes every
    // line to stderr, as Qt's default handler would.
    env.insert("QT_LOGGING_RULES", "qt.widgets.painting=true");
    // System libraries keep some memory for the whole process.
    env.insert("LSAN_OPTIONS", QString("suppressions=%1/testkit/lsan.supp").arg(VANTREL_SOURCE_DIR));
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(DistDir());
    program.start(QDir(DistDir()).filePath("Vantrel"), {"-debug.no-board"});
    ASSERT_TRUE(program.waitForStarted(30000));

    // The constructor's last line, then the main window drawn on screen.
    QByteArray err;
    const QByteArray built = "-------------------LOG SYSTEM START-------------------------";
    const QRegularExpression drawn(R"(Flushing .* of MainDialog\()");
    auto shown = [&] {
        const int at = err.indexOf(built);
        return at >= 0 && drawn.match(QString::fromUtf8(err.mid(at))).hasMatch();
    };
    QElapsedTimer waited;
    waited.start();
    while (!shown() && program.state() == QProcess::Running && waited.elapsed() < 120000) {
        program.waitForReadyRead(200);
        err += program.readAllStandardError();
    }
    ASSERT_EQ(program.state(), QProcess::Running) << err.toStdString();
    ASSERT_TRUE(shown()) << "the main window was not shown within the deadline\n" << err.right(4000).toStdString();

    ASSERT_EQ(::kill(static_cast<pid_t>(program.processId()), request.signal), 0);
    ASSERT_TRUE(program.waitForFinished(60000)) << "no end after " << request.name;
    err += program.readAllStandardError();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << "killed by " << request.name;
    EXPECT_EQ(program.exitCode(), 0);
    for (const char* report : kSanitizerReports)
        EXPECT_FALSE(err.contains(report)) << report << "\n" << err.right(8000).toStdString();
    EXPECT_TRUE(QFileInfo(drives.path() + "/c/ekconfig/parapath.txt").isFile());
}

INSTANTIATE_TEST_SUITE_P(Session, ProgramFromItsFolder,
                         ::testing::Values(EndRequest{"SIGTERM", SIGTERM}, EndRequest{"SIGINT", SIGINT},
                                           EndRequest{"SIGHUP", SIGHUP}),
                         [](const ::testing::TestParamInfo<EndRequest>& info) { return info.param.name; });

} // namespace
