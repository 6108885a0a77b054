// The dispatcher: which generator an align file's version selects, what the
// generator of the newer align files is set up with, and the pattern file
// that does not exist.

#include "PatternTestEnv.h"

#include "EkPattern.h"

#include "testsupport/BoxRecorder.h"
#include "testsupport/MessageCapture.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

namespace {

using namespace patterntest;

TEST(PatternVersionRule, ComparesVersionsByteByByte)
{
    const struct {
        const char* version;
        bool older;
    } cases[] = {{"", true},       {"1.0", true},  {"1.1.9", true}, {"1.10.0", true}, {"1.2", true},
                 {"1.2.0", false}, {"1.2.1", false}, {"1.3", false}, {"2.0", false}};
    for (const auto& c : cases)
        EXPECT_EQ(EkPattern::IsOlderAlignVersion(c.version), c.older) << c.version;
}

TEST(PatternVersionRule, AlignFileLiesBesideThePatternFileWithItsBaseName)
{
    EXPECT_EQ(EkPattern::AlignFileName("json/pattern/p720/bidi.json"), "json/pattern/p720/bidi.eka");
    EXPECT_EQ(EkPattern::AlignFileName("json/pattern/p720/bidi.v2.json"), "json/pattern/p720/bidi.v2.eka");
}

// Stands in for the generator of the newer align files and records how it
// was set up and called.
struct Recorder : EkPatternImp {
    bool DrawPattern(const QString& file, unsigned int patternType, unsigned char flatbed) override
    {
        calls.push_back({file.toStdString(), patternType, flatbed});
        return result;
    }
    struct Call {
        std::string file;
        unsigned int type;
        unsigned char flatbed;
    };
    std::vector<Call> calls;
    bool result = true;
};

class PatternDispatch : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_env.SetUp(true);
        std::filesystem::create_directories("json/pattern/p720");
        WritePatternList({{5010, "json\\pattern\\p720\\interp.json"}});
        DefineInt16List("head.cover.dots", {-3, 5});
        EkPattern::SetAlignFileGeneratorFactory([this](const EkPattern::AlignFileSetup& setup) {
            m_setups.push_back(setup);
            m_recorder = std::make_shared<Recorder>();
            return m_recorder;
        });
    }
    void TearDown() override
    {
        EkPattern::SetAlignFileGeneratorFactory({});
        m_env.TearDown();
    }

    PrintProcessEnv m_env;
    std::vector<EkPattern::AlignFileSetup> m_setups;
    std::shared_ptr<Recorder> m_recorder;
};

TEST_F(PatternDispatch, NewerAlignFileGetsResolutionsColourMapAndVariables)
{
    const struct {
        const char* file;
        int yDpi;
    } cases[] = {
        {R"({"Version": "1.2.0", "Header": {"YDPI": 600}})", 600},
        {R"({"Version": "1.2.1"})", 300},
        {R"({"Version": "2.0", "Header": {"YDPI": 0}})", 300},
        {R"({"Version": "1.3", "Header": {"YDPI": -600}})", 300},
    };
    testsupport::WriteFile("json/pattern/p720/interp.json", "{}");
    for (const auto& c : cases) {
        testsupport::WriteFile("json/pattern/p720/interp.eka", c.file);
        EkPattern pattern;
        pattern.m_colorMap = {{4, 0}, {5, 1}, {0, -1}};
        pattern.m_variables = {{"H1CutDots", "9"}, {"H3PaddingCount", "2"}};
        ASSERT_TRUE(pattern.DirawPattern(5010, 2)) << c.file;
        ASSERT_NE(m_recorder, nullptr);
        ASSERT_EQ(m_recorder->calls.size(), 1u);
        EXPECT_EQ(m_recorder->calls[0].file,
                  (std::filesystem::current_path() / "json/pattern/p720/interp.eka").string());
        EXPECT_EQ(m_recorder->calls[0].type, 5010u);
        EXPECT_EQ(m_recorder->calls[0].flatbed, 2);

        const EkPattern::AlignFileSetup& setup = m_setups.back();
        EXPECT_EQ(setup.yDpi, c.yDpi) << c.file;
        EXPECT_EQ(setup.xDpi, 720) << "the X resolution of the current print resolution";
        EXPECT_EQ(setup.colorMap, (std::map<int, int>{{0, -1}, {4, 0}, {5, 1}}));
        EXPECT_EQ(setup.variables, (std::map<std::string, std::string>{
                                       {"H1CutDots", "9"}, {"H2CutDots", "5"}, {"H3PaddingCount", "2"}}))
            << "the caller's variable replaces the head cover dots of the same name";
        m_recorder.reset();
    }
    EXPECT_EQ(Fake().startCount(), 0);
}

TEST_F(PatternDispatch, NewerAlignFileWithoutItsGeneratorIsRefused)
{
    EkPattern::SetAlignFileGeneratorFactory({});
    testsupport::WriteFile("json/pattern/p720/interp.eka", R"({"Version": "1.2.0"})");
    EkPattern pattern;
    EXPECT_FALSE(pattern.DirawPattern(5010, 0));
    EXPECT_EQ(Fake().startCount(), 0);
}

TEST_F(PatternDispatch, OlderAlignFileGoesToItsOwnGeneratorWithoutTheCallersValues)
{
    // An align file of an older version is taken even without the pattern
    // file beside it; a header of another pattern number stops it.
    testsupport::WriteFile("json/pattern/p720/interp.eka",
                           R"({"Version": "1.10.0", "Header": {"Height": 1, "Width": 4, "XDPI": 720,
                               "YDPI": 600, "Count": 1, "Bits": 2, "PatternType": 5011}})");
    testsupport::MessageCapture log;
    EkPattern pattern;
    pattern.m_variables = {{"H1CutDots", "9"}};
    EXPECT_FALSE(pattern.DirawPattern(5010, 0));
    EXPECT_TRUE(log.Has(QtDebugMsg, "==============================[ALIGN V3 TEST START]=============================="));
    EXPECT_TRUE(log.Has(QtDebugMsg, "PatternType mismatch 5011 != 5010"));
    EXPECT_TRUE(m_setups.empty());
}

// A generator that runs a step of the test's while the pattern prints.
struct PrintingStep : EkPatternImp {
    explicit PrintingStep(std::function<bool()> step) : step(std::move(step)) {}
    bool DrawPattern(const QString&, unsigned int, unsigned char) override { return step(); }
    std::function<bool()> step;
};

// While a pattern prints, the console's thread goes on with its event loop:
// a timer started before the button fires during the print, and the print
// ends by what the event loop did (here the operator's Stop).
TEST_F(PatternDispatch, TheEventLoopRunsWhileAPatternPrints)
{
    testsupport::WriteFile("json/pattern/p720/interp.eka", R"({"Version": "1.2.0"})");
    std::atomic<bool> timerRan{false};
    std::atomic<bool> onOwnThread{false};
    EkPattern::SetAlignFileGeneratorFactory([&](const EkPattern::AlignFileSetup&) {
        return std::make_shared<PrintingStep>([&] {
            onOwnThread = QThread::currentThread() != QCoreApplication::instance()->thread();
            // A print that lasts until the operator stops it; 20 s at most,
            // so that a console thread kept busy fails instead of hanging.
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!EkCmdSender::IsShutAllSendCmd() && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            return EkCmdSender::IsShutAllSendCmd();
        });
    });
    QTimer stop;
    stop.setSingleShot(true);
    QObject::connect(&stop, &QTimer::timeout, [&] {
        timerRan = true;
        EkCmdSender::ShutAllSendCmd();
    });
    stop.start(0);
    EkPattern pattern;
    EXPECT_TRUE(pattern.DirawPattern(5010, 0)) << "the Stop of the event loop ended the print";
    EXPECT_TRUE(timerRan.load());
    EXPECT_TRUE(onOwnThread.load()) << "the pattern printed on the console's thread";
    EXPECT_FALSE(EkPattern::IsPatternRunning());
}

// A pattern button pressed while a pattern prints, after the operator's
// Stop, is refused, says so, and leaves the Stop in force.
TEST_F(PatternDispatch, APatternButtonDuringAPatternPrintKeepsTheStop)
{
    testsupport::WriteFile("json/pattern/p720/interp.eka", R"({"Version": "1.2.0"})");
    int depth = 0;
    bool secondResult = true;
    bool stopKept = false;
    EkPattern::SetAlignFileGeneratorFactory([&](const EkPattern::AlignFileSetup&) {
        return std::make_shared<PrintingStep>([&] {
            if (++depth > 1)
                return true; // the second print ran: its result is checked below
            EkCmdSender::ShutAllSendCmd();
            EkPattern second;
            secondResult = second.DirawPattern(5010, 0);
            stopKept = EkCmdSender::IsShutAllSendCmd();
            return true;
        });
    });
    testsupport::BoxRecorder boxes;
    EkPattern pattern;
    EXPECT_TRUE(pattern.DirawPattern(5010, 0));
    EXPECT_EQ(depth, 1) << "the second pattern printed";
    EXPECT_FALSE(secondResult);
    EXPECT_TRUE(stopKept) << "the refused button cleared the abort flag";
    // The operator is told why the button did nothing.
    EXPECT_EQ(boxes.boxes(), std::vector<std::string>{"提醒: 测试图案正在打印，请等待它结束。"});
}

TEST_F(PatternDispatch, NoPatternFileGivesFalseAndStartsNothing)
{
    testsupport::MessageCapture log;
    EkCmdSender::ShutAllSendCmd();
    EkPattern pattern;
    EXPECT_FALSE(pattern.DirawPattern(5010, 0));
    EXPECT_FALSE(pattern.DirawPattern(4242, 0)) << "a number the configuration does not list";
    EXPECT_TRUE(log.Has(QtDebugMsg, "=====[EkPattern (5010) START]====="));
    EXPECT_TRUE(log.Has(QtDebugMsg, "file not found 'json/pattern/p720/interp.json'"));
    EXPECT_TRUE(log.Has(QtDebugMsg, "=====[EkPattern ERROR]====="));
    EXPECT_EQ(Fake().startCount(), 0);
    EXPECT_TRUE(m_setups.empty());
    EXPECT_FALSE(EkCmdSender::IsShutAllSendCmd()) << "the abort flag is cleared when a pattern is asked for";
}

} // namespace
