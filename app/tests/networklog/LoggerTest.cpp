/*
 * Checks what the logger writes for given settings. Most tests put a LogConfig.ini into the fresh
 * working folder, call resetLogger, log through Qt's functions and compare the day's page with the
 * expected bytes; the file has to be written before the reset, which is when it is read.
 * LineFormatTest instead calls the message handlers directly and compares the page with the lines
 * the launcher signal delivers. Stamps and page names both come from the test clock, so a test
 * moves time by assigning g_fakeNow.
 */
#include "LogTestSupport.h"

#include <QDebug>
#include <QRegularExpression>
#include <QSettings>
#include <QStringList>

#include <chrono>
#include <cstdlib>
#include <future>
#include <limits>
#include <thread>
#include <vector>

using namespace logtest;

namespace {

// One logged line as it stands on the page: its one-letter class, and its stamp and text with the
// markup still escaped.
struct Entry
{
    QString cls;
    QString text;
};

// The entries written after the page head, in file order.
std::vector<Entry> entriesOf(const QByteArray& page)
{
    std::vector<Entry> out;
    // The inverted greediness lets the text end at the first closing tag followed by CR LF, so two
    // entries are not taken as one. The template holds no carriage return, which keeps the lines
    // inside it from matching.
    static const QRegularExpression re(QStringLiteral("<div class=\"(.)\">(.*)</div>\r\n"),
                                       QRegularExpression::InvertedGreedinessOption);
    const QString text = QString::fromUtf8(page);
    auto it = re.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        out.push_back({m.captured(1), m.captured(2)});
    }
    return out;
}

// What a new page starts with: the template and one line end, written once before the first entry.
QByteArray pageHead()
{
    return QByteArray(HtmlLogPage) + "\r\n";
}

// Builds the expected bytes of one entry; the line has to be given already escaped. Both arguments
// go in with one arg() call, so a "%1" inside the line is not replaced in turn.
QString entry(const char* cls, const QString& line)
{
    return QStringLiteral("<div class=\"%1\">%2</div>\r\n").arg(QLatin1String(cls), line);
}

const QString kTime = QStringLiteral("2024-03-05 10:20:30.456");

class LoggerTest : public WorkFolderTest
{
protected:
    // The name follows from the day of the test clock under the daily setting, which is the
    // default.
    QString todayPage() const { return logDir() + QStringLiteral("/2024-03-05_log.html"); }
};

TEST_F(LoggerTest, WithoutConfigFileWritesDailyPageWithTemplateAndAllLevels)
{
    // No configuration file was written, so the logger runs on its defaults, with each level
    // switched on.
    resetLogger();
    qInfo("hello");
    qCritical("bad %d", 7);

    // The logger's own start line comes first and carries the debug class.
    const QByteArray expected = pageHead()
        + entry("d", kTime + QStringLiteral(" Logger start")).toUtf8()
        + entry("i", kTime + QStringLiteral(" hello")).toUtf8()
        + entry("c", kTime + QStringLiteral(" bad 7")).toUtf8();
    EXPECT_EQ(readAll(todayPage()), expected);
    EXPECT_EQ(QDir(logDir()).entryList(QDir::Files), QStringList{QStringLiteral("2024-03-05_log.html")});
}

TEST_F(LoggerTest, PageTemplateCarriesStylesFilterAndTitles)
{
    const QString page = QString::fromUtf8(HtmlLogPage);
    // The bytes exceed the characters by 28: the two headings hold 6 and 8 Chinese characters, and
    // each of these 14 takes three bytes in UTF-8 but counts as one in the QString.
    EXPECT_EQ(qstrlen(HtmlLogPage), 2939u);
    EXPECT_EQ(page.size(), 2911);
    EXPECT_TRUE(page.startsWith(QLatin1Char('\n')));
    EXPECT_FALSE(page.contains(QLatin1Char('\r')));
    EXPECT_TRUE(page.contains(QStringLiteral("<title>日志查询系统</title>")));
    EXPECT_TRUE(page.contains(QStringLiteral("<h1>日志自助查询系统</h1>")));
    EXPECT_TRUE(page.contains(QStringLiteral("id=\"logCss\"")));
    EXPECT_TRUE(page.contains(QStringLiteral("id=\"typeSelect\" onchange=\"selectType()\"")));
    for (const char* fn : {"function objHide(", "function objShow(", "function selectType("})
        EXPECT_TRUE(page.contains(QLatin1String(fn))) << fn;
    const char* const options[] = {"<option value=\"a\" selected=\"selected\">All</option>",
                                   "<option value=\"d\">Debug</option>",
                                   "<option value=\"i\">Info</option>",
                                   "<option value=\"w\">Warning</option>",
                                   "<option value=\"c\">Critical</option>",
                                   "<option value=\"f\">Fatal</option>"};
    // Each option must be found after the one before it, so the loop checks presence and order at
    // once; a missing one gives -1 and fails as well.
    int last = -1;
    for (const char* o : options) {
        const int at = page.indexOf(QLatin1String(o));
        EXPECT_GT(at, last) << o;
        last = at;
    }
    EXPECT_TRUE(page.contains(QStringLiteral(".d, .i, .w, .c, .f {\n            padding: 3px;\n            overflow: auto;")));
    // Each row is a class and two colours that must both occur in that class's own rule.
    const char* const classes[][3] = {{".d", "#0f1011", "#a8c1ce"},
                                      {".i", "#294453", "#a8c1ce"},
                                      {".w", "#7993a0", "#1b2329"},
                                      {".c", "#ff952b", "#1d2930"},
                                      {".f", "#fc0808", "#19242b"}};
    for (const auto& c : classes) {
        // The class's own rule, not the one the five classes share.
        const int at = page.indexOf(QLatin1Char('\n') + QString(8, QLatin1Char(' ')) + QLatin1String(c[0])
                                    + QStringLiteral(" {"));
        ASSERT_GE(at, 0) << c[0];
        // Cuts the rule off before its closing brace, so a colour of the next rule cannot satisfy
        // the check.
        const QString rule = page.mid(at, page.indexOf(QLatin1Char('}'), at) - at);
        EXPECT_TRUE(rule.contains(QLatin1String(c[1]))) << c[0];
        EXPECT_TRUE(rule.contains(QLatin1String(c[2]))) << c[0];
    }
    // Entries are appended after it, so nothing may close the document.
    EXPECT_FALSE(page.contains(QStringLiteral("</body>")));
    EXPECT_FALSE(page.contains(QStringLiteral("</html>")));
}

// One setting and the classes that must then be on the page. The keys switch a level off: "true"
// hides it and "false" shows it.
struct LevelCase
{
    const char* name;
    std::pair<const char*, const char*> key;
    const char* expectedClasses; // classes on the page, in logging order
};

// Takes the working folder and clock from LoggerTest and the case to run from the second base.
class LevelFilterTest : public LoggerTest, public ::testing::WithParamInterface<LevelCase>
{
};

TEST_P(LevelFilterTest, OnlyEnabledLevelsReachThePage)
{
    const LevelCase& c = GetParam();
    writeConfig({c.key});
    resetLogger();
    qDebug("dbg");
    qWarning("wrn");
    qInfo("inf");
    qCritical("crt");

    // Joins the classes in file order. With all levels on, the start line and the four messages
    // give d, d, w, i, c, so "ddwic".
    QString classes;
    for (const Entry& e : entriesOf(readAll(todayPage())))
        classes += e.cls;
    EXPECT_EQ(classes, QLatin1String(c.expectedClasses));
}

// "d" first is "Logger start"; it goes with debug output.
const LevelCase kLevelCases[] = {
    {"AllOn", {"Debug", "false"}, "ddwic"},
    {"DebugOff", {"Debug", "true"}, "wic"},
    {"WarnOff", {"Warn", "true"}, "ddic"},
    {"InfoOff", {"Info", "true"}, "ddwc"},
    {"ErrorOff", {"Error", "true"}, "ddwi"},
};

// Each case's name becomes part of the test's name, so it has to be unique and hold only letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Levels, LevelFilterTest, ::testing::ValuesIn(kLevelCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LoggerTest, LogTypeNoneWritesNothingAndSilencesEveryLevel)
{
    // Type 3 outweighs the level keys: "false" would otherwise leave debug and warnings on.
    writeConfig({{"LogType", "3"}, {"Debug", "false"}, {"Warn", "false"}});
    resetLogger();
    qWarning("nowhere");
    EXPECT_FALSE(QDir(logDir()).exists());
    // With no output to look at, the level switches are read from Qt's default category itself.
    const QLoggingCategory* category = QLoggingCategory::defaultCategory();
    EXPECT_FALSE(category->isDebugEnabled());
    EXPECT_FALSE(category->isWarningEnabled());
    EXPECT_FALSE(category->isInfoEnabled());
    EXPECT_FALSE(category->isCriticalEnabled());
}

TEST_F(LoggerTest, LevelsSwitchOffAndBackOnAcrossRestartsAndStopSilences)
{
    // Starts with warnings off, so that the second start has to switch them on again and not
    // merely leave them alone.
    writeConfig({{"Warn", "true"}});
    resetLogger();
    qWarning("hidden");

    writeConfig({{"Warn", "false"}});
    resetLogger();
    qWarning("shown");

    // After stopping, the warning level is off, so the next message does not reach the page.
    stopLogger();
    qWarning("after stop");
    EXPECT_FALSE(QLoggingCategory::defaultCategory()->isWarningEnabled());

    QStringList texts;
    for (const Entry& e : entriesOf(readAll(todayPage())))
        texts << e.text.mid(kTime.size() + 1);
    // Both starts append to the same page, hence two start lines; "hidden" and "after stop" must
    // be missing.
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Logger start"), QStringLiteral("Logger start"),
                                  QStringLiteral("shown")}));
}

// A setting for how often a new page begins, two clock times on either side of such a change, and
// the page name expected for each.
struct StampCase
{
    const char* name;
    const char* saveTimeType;
    const char* before;
    const char* after;
    const char* firstPage;
    const char* secondPage;
};

class PageNameTest : public LoggerTest, public ::testing::WithParamInterface<StampCase>
{
};

TEST_P(PageNameTest, NewPageBeginsWhenTheStampChanges)
{
    const StampCase& c = GetParam();
    // Switching debug off keeps the start line away, so the pages hold only the lines logged here.
    writeConfig({{"SaveTimeType", c.saveTimeType}, {"Debug", "true"}});
    // The clock has to be set before the reset, so that the logger starts in the first period.
    g_fakeNow = at(c.before);
    resetLogger();
    qWarning("one");
    qWarning("two");
    // Only the clock moves; the logger has to notice the new period at the next line, without a
    // restart.
    g_fakeNow = at(c.after);
    qWarning("three");

    const QString first = logDir() + QLatin1Char('/') + QLatin1String(c.firstPage);
    const QString second = logDir() + QLatin1Char('/') + QLatin1String(c.secondPage);
    const QString t1 = QString::fromLatin1(c.before);
    const QString t2 = QString::fromLatin1(c.after);
    EXPECT_EQ(readAll(first), pageHead() + entry("w", t1 + QStringLiteral(" one")).toUtf8()
                                  + entry("w", t1 + QStringLiteral(" two")).toUtf8());
    // The new page gets a head of its own, and the line that caused the change is already on it.
    EXPECT_EQ(readAll(second), pageHead() + entry("w", t2 + QStringLiteral(" three")).toUtf8());
}

// The steps are as small as one millisecond: from 10:59:59.999 to 11:00:00.000 the hourly name
// goes from 10 to 11. An unknown setting such as 7 behaves like the daily one, here across the end
// of a year.
const StampCase kStampCases[] = {
    {"Daily", "0", "2024-03-05 23:59:59.900", "2024-03-06 00:00:00.100", "2024-03-05_log.html",
     "2024-03-06_log.html"},
    {"Hourly", "1", "2024-03-05 10:59:59.999", "2024-03-05 11:00:00.000", "2024-03-05_10_log.html",
     "2024-03-05_11_log.html"},
    {"PerMinute", "2", "2024-03-05 10:20:59.999", "2024-03-05 10:21:00.000", "2024-03-05_10_20_log.html",
     "2024-03-05_10_21_log.html"},
    {"UnknownIsDaily", "7", "2024-12-31 23:59:59.000", "2025-01-01 00:00:01.000", "2024-12-31_log.html",
     "2025-01-01_log.html"},
};

INSTANTIATE_TEST_SUITE_P(Stamps, PageNameTest, ::testing::ValuesIn(kStampCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LoggerTest, ExistingPageIsAppendedWithoutSecondTemplate)
{
    ASSERT_TRUE(QDir().mkpath(logDir()));
    // Any content will do: the logger does not look for its own template in a page that already
    // holds something.
    writeFile(todayPage(), "EARLIER\r\n");
    writeConfig({{"Debug", "true"}});
    resetLogger();
    qWarning("later");
    EXPECT_EQ(readAll(todayPage()), QByteArray("EARLIER\r\n") + entry("w", kTime + QStringLiteral(" later")).toUtf8());
}

// By name the plain files are the two older pages and then notes.txt, so a limit of 2 removes only
// the first page. The hidden file and the subfolder are neither counted nor deleted. Today's page
// is made after the clearing, so three plain files remain.
TEST_F(LoggerTest, StartUpKeepsTheLastMaxFileSizePlainFilesByName)
{
    ASSERT_TRUE(QDir().mkpath(logDir() + QStringLiteral("/sub")));
    for (const char* name : {"2024-01-01_log.html", "2024-01-02_log.html", "notes.txt", ".hidden"})
        writeFile(logDir() + QLatin1Char('/') + QLatin1String(name), "x");
    writeConfig({{"MaxFileSize", "2"}});
    resetLogger();

    EXPECT_EQ(QDir(logDir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
              (QStringList{QStringLiteral(".hidden"), QStringLiteral("2024-01-02_log.html"),
                           QStringLiteral("2024-03-05_log.html"), QStringLiteral("notes.txt"),
                           QStringLiteral("sub")}));
}

// A limit of 0 deletes all the plain files at the start, today's page included. The page is then
// made anew, so it has a head and a start line again and nothing of the old content.
TEST_F(LoggerTest, MaxFileSizeZeroClearsTodaysPageAndStartsItAfresh)
{
    ASSERT_TRUE(QDir().mkpath(logDir()));
    writeFile(todayPage(), "OLD CONTENT\r\n");
    writeFile(logDir() + QStringLiteral("/2023-12-31_log.html"), "x");
    writeConfig({{"MaxFileSize", "0"}});
    resetLogger();

    EXPECT_EQ(QDir(logDir()).entryList(QDir::Files), QStringList{QStringLiteral("2024-03-05_log.html")});
    EXPECT_EQ(readAll(todayPage()), pageHead() + entry("d", kTime + QStringLiteral(" Logger start")).toUtf8());
}

// Both runs use the same page name, so the name gives the logger no reason to open the page again.
// The restart must let go of the deleted page, or the second run would be written without a head
// or not reach the new file at all.
TEST_F(LoggerTest, RestartAfterPruningReopensThePageItHadOpen)
{
    resetLogger();
    qWarning("first run");
    writeConfig({{"MaxFileSize", "0"}, {"Debug", "true"}});
    resetLogger();
    qWarning("second run");
    EXPECT_EQ(readAll(todayPage()), pageHead() + entry("w", kTime + QStringLiteral(" second run")).toUtf8());
}

TEST_F(LoggerTest, UnwritableLogFolderLosesLinesQuietly)
{
    // A plain file where the folder should be: the folder cannot be made.
    writeFile(logDir(), "not a folder");
    resetLogger();
    qWarning("lost");
    qCritical("lost too");
    // The lines are lost without a crash, and the file that stands in the way keeps its content.
    EXPECT_EQ(readAll(logDir()), QByteArray("not a folder"));
}

TEST_F(LoggerTest, OutDirInTheFileIsIgnored)
{
    writeConfig({{"OutDir", "elsewhere"}});
    resetLogger();
    // The folder is set from the application folder whatever the file says, so this key has no
    // effect on where pages go.
    EXPECT_EQ(g_logConfig.OutDir, logDir());
    EXPECT_TRUE(QFile::exists(todayPage()));
    EXPECT_FALSE(QDir(path(QStringLiteral("elsewhere"))).exists());
}

TEST_F(LoggerTest, ShippedConfigHoldsEveryKeyWithTheDefaults)
{
    QSettings shipped(QStringLiteral(SHIPPED_LOGCONFIG), QSettings::IniFormat);
    QStringList keys = shipped.allKeys();
    // The order in which QSettings lists its keys is not relied on.
    keys.sort();
    // The spellings, "UsedFiled" and "UsedFuncation" among them, are the names in the file; a key
    // spelled otherwise would be another key.
    EXPECT_EQ(keys, (QStringList{"Debug", "Error", "Info", "LogType", "MaxFileSize", "OutDir", "SaveTimeType",
                                 "UsedFileName", "UsedFiled", "UsedFuncation", "UsedLine", "Warn"}));

    // Load reads the file from the working folder, so the shipped one is copied there under its
    // fixed name.
    ASSERT_TRUE(QFile::copy(QStringLiteral(SHIPPED_LOGCONFIG), path(QStringLiteral("LogConfig.ini"))));
    LogConfig loaded;
    // These fields start with values unlike the defaults, so a key that Load skipped would show
    // below.
    loaded.Debug = loaded.Warn = loaded.Info = loaded.Error = true;
    loaded.UsedFileName = loaded.UsedLine = true;
    loaded.MaxFileSize = loaded.SaveTimeType = loaded.LogType = -5;
    loaded.Load();
    const LogConfig defaults;
    EXPECT_EQ(loaded.Debug, defaults.Debug);
    EXPECT_EQ(loaded.Warn, defaults.Warn);
    EXPECT_EQ(loaded.Info, defaults.Info);
    EXPECT_EQ(loaded.Error, defaults.Error);
    EXPECT_EQ(loaded.UsedFiled, defaults.UsedFiled);
    EXPECT_EQ(loaded.UsedFileName, defaults.UsedFileName);
    EXPECT_EQ(loaded.UsedFuncation, defaults.UsedFuncation);
    EXPECT_EQ(loaded.UsedLine, defaults.UsedLine);
    // Here the numbers themselves are pinned, so a default that was changed in step with the
    // shipped file is noticed too.
    EXPECT_EQ(loaded.MaxFileSize, 20);
    EXPECT_EQ(loaded.SaveTimeType, 0);
    EXPECT_EQ(loaded.LogType, 1);
}

TEST_F(LoggerTest, SaveWritesAllKeysAndLoadReadsThemBack)
{
    // Only some fields are changed; the others are written with their defaults.
    LogConfig out;
    out.Warn = true;
    out.UsedFuncation = true;
    out.MaxFileSize = 3;
    out.SaveTimeType = 2;
    out.LogType = 2;
    out.OutDir = QStringLiteral("/somewhere");
    out.Save();

    // A separate reader looks at the file itself, so the keys are checked without going through
    // Load.
    QSettings written(QStringLiteral("LogConfig.ini"), QSettings::IniFormat);
    EXPECT_EQ(written.allKeys().size(), 12);
    EXPECT_EQ(written.value(QStringLiteral("OutDir")).toString(), QStringLiteral("/somewhere"));

    LogConfig in;
    in.Load();
    EXPECT_TRUE(in.Warn);
    // Left alone above, so what comes back is the default that Save wrote.
    EXPECT_FALSE(in.Debug);
    EXPECT_TRUE(in.UsedFuncation);
    EXPECT_EQ(in.MaxFileSize, 3);
    EXPECT_EQ(in.SaveTimeType, 2);
    EXPECT_EQ(in.LogType, 2);
    // The folder is saved as given but replaced on loading, so it is the one field here that does
    // not come back.
    EXPECT_EQ(in.OutDir, logDir());
}

// Handlers are called directly here so the context is exact and fatal
// messages do not end the test.
class LineFormatTest : public LoggerTest
{
protected:
    // Loads the settings and prepares the page without resetLogger, so no start line is written
    // and the entries are exactly those the test makes.
    void SetUp() override
    {
        LoggerTest::SetUp();
        g_logConfig.Load();
        initFileLogger();
        // The launcher object outlives the test, so the connection is tied to m_receiver and can
        // be cut through it.
        QObject::connect(LogLauncher::GetInstance(), &LogLauncher::notifyMessage, &m_receiver,
                         [this](const QString& line) { m_launched << line; });
    }

    void TearDown() override
    {
        // Null for the signal and the slot cuts each connection between the two, so that no later
        // line reaches this fixture's list.
        QObject::disconnect(LogLauncher::GetInstance(), nullptr, &m_receiver, nullptr);
        LoggerTest::TearDown();
    }

    QObject m_receiver;
    // The lines taken from the launcher signal, in the order in which they were sent.
    QStringList m_launched;
};

// Four settings and the text expected after the stamp in each of the two sinks.
struct ContextCase
{
    bool usedFiled, usedFileName, usedFuncation, usedLine;
    const char* htmlTail;
    const char* launcherTail;
};

TEST_F(LineFormatTest, ContextFieldsFollowTheSettingsInEverySink)
{
    // The page shows bare values while the launcher line adds a label to each. The line number
    // brings a space of its own, hence two spaces after 42. The last case shows that UsedFiled set
    // to true hides all the context fields, whatever the other three say.
    const ContextCase cases[] = {
        {false, false, false, false, " msg", "  warn msg"},
        {false, false, false, true, " 42  msg", "  warn 行号:42  msg"},
        {false, true, false, false, " src/a.cpp msg", "  warn 文件名:src/a.cpp msg"},
        {false, true, true, true, " src/a.cpp void f(int) 42  msg",
         "  warn 文件名:src/a.cpp 函数名:void f(int) 行号:42  msg"},
        {true, true, true, true, " msg", "  warn msg"},
    };
    const QMessageLogContext context("src/a.cpp", 42, "void f(int)", "default");
    std::vector<QString> expectedHtml;
    for (const ContextCase& c : cases) {
        // Changed between calls without a restart, so the handlers have to read the settings anew
        // for each message.
        g_logConfig.UsedFiled = c.usedFiled;
        g_logConfig.UsedFileName = c.usedFileName;
        g_logConfig.UsedFuncation = c.usedFuncation;
        g_logConfig.UsedLine = c.usedLine;
        htmlLogHandler(QtWarningMsg, context, QStringLiteral("msg"));
        launcherLogHandler(QtWarningMsg, context, QStringLiteral("msg"));
        expectedHtml.push_back(kTime + QString::fromUtf8(c.htmlTail));
    }

    const std::vector<Entry> entries = entriesOf(readAll(todayPage()));
    // The sizes are checked with ASSERT because the loop below indexes both lists by case number.
    ASSERT_EQ(entries.size(), std::size(cases));
    ASSERT_EQ(m_launched.size(), static_cast<int>(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(entries[i].text, expectedHtml[i]) << i;
        EXPECT_EQ(m_launched[static_cast<int>(i)], kTime + QString::fromUtf8(cases[i].launcherTail)) << i;
    }
}

// Both handlers have to cope with numbers outside the message types: 5, -1 and 1 << 20 are treated
// as debug instead of running past a table. A fatal message has its own class on the page but no
// level word in the launcher line, so only " m" follows the stamp.
TEST_F(LineFormatTest, EachTypeGetsItsClassAndWordAndStrayTypesFallBackToDebug)
{
    struct TypeCase
    {
        int type;
        const char* cls;
        const char* launcherLine;
    };
    const TypeCase cases[] = {
        {QtDebugMsg, "d", "  debug m"}, {QtWarningMsg, "w", "  warn m"}, {QtCriticalMsg, "c", "  error m"},
        {QtFatalMsg, "f", " m"},        {QtInfoMsg, "i", "  info m"},    {5, "d", "  debug m"},
        {-1, "d", "  debug m"},         {1 << 20, "d", "  debug m"},
    };
    const QMessageLogContext context;
    for (const TypeCase& c : cases) {
        // The cast lets numbers through that no Qt message would carry.
        htmlLogHandler(static_cast<QtMsgType>(c.type), context, QStringLiteral("m"));
        launcherLogHandler(static_cast<QtMsgType>(c.type), context, QStringLiteral("m"));
    }
    const std::vector<Entry> entries = entriesOf(readAll(todayPage()));
    ASSERT_EQ(entries.size(), std::size(cases));
    ASSERT_EQ(m_launched.size(), static_cast<int>(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(entries[i].cls, QLatin1String(cases[i].cls)) << cases[i].type;
        EXPECT_EQ(entries[i].text, kTime + QStringLiteral(" m")) << cases[i].type;
        // The launcher line puts two spaces before the level word, while the page has one space
        // and no word because the class already tells the level.
        EXPECT_EQ(m_launched[static_cast<int>(i)], kTime + QLatin1String(cases[i].launcherLine)) << cases[i].type;
    }
}

TEST_F(LineFormatTest, MarkupInLoggedTextIsEscapedOnThePageOnly)
{
    struct TextCase
    {
        QString logged;
        QString onPage;
    };
    // A little over a million characters with the only special one at the very end, so a text cut
    // short or escaped only in part would show.
    const QString huge = QString(1 << 20, QLatin1Char('x')) + QStringLiteral("<");
    // Lets Qt write extreme numbers as text; the result holds no markup, so it must reach both
    // sinks unchanged.
    QString numbers;
    QDebug(&numbers) << std::numeric_limits<double>::infinity() << std::numeric_limits<double>::quiet_NaN()
                     << std::numeric_limits<double>::max() << -std::numeric_limits<double>::denorm_min();
    // Escaping does not guess at intent: "&amp;" in a message becomes "&amp;amp;", so the page
    // displays just what was logged. Quotes stay as they are, and "%1" must survive, since a
    // logged text is not a pattern to be filled in.
    const TextCase cases[] = {
        {QStringLiteral("open \"C:/a<b>.json\" failed: <script>alert(1)</script> & more"),
         QStringLiteral("open \"C:/a&lt;b&gt;.json\" failed: &lt;script&gt;alert(1)&lt;/script&gt; &amp; more")},
        {QStringLiteral("&amp; stays literal"), QStringLiteral("&amp;amp; stays literal")},
        {QStringLiteral("%1 %2 100%"), QStringLiteral("%1 %2 100%")},
        {QStringLiteral("中文 ✓"), QStringLiteral("中文 ✓")},
        {numbers, numbers},
        {huge, huge.left(huge.size() - 1) + QStringLiteral("&lt;")},
    };
    // The file and function names hold angle brackets as well, because they are put on the page
    // beside the message.
    const QMessageLogContext context("dir/<x>.cpp", 1, "bool cmp<int>(int)", "default");
    g_logConfig.UsedFileName = true;
    g_logConfig.UsedFuncation = true;
    for (const TextCase& c : cases) {
        htmlLogHandler(QtWarningMsg, context, c.logged);
        launcherLogHandler(QtWarningMsg, context, c.logged);
    }

    const QByteArray page = readAll(todayPage());
    // An unescaped message from the first case would raise this count to 2.
    EXPECT_EQ(page.count("<script"), 1) << "only the page's own script";
    const std::vector<Entry> entries = entriesOf(page);
    ASSERT_EQ(entries.size(), std::size(cases));
    ASSERT_EQ(m_launched.size(), static_cast<int>(std::size(cases)));
    const QString htmlContext = QStringLiteral(" dir/&lt;x&gt;.cpp bool cmp&lt;int&gt;(int) ");
    // The launcher gets the same names and text with nothing escaped.
    const QString rawContext = QStringLiteral("  warn 文件名:dir/<x>.cpp 函数名:bool cmp<int>(int) ");
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(entries[i].text, kTime + htmlContext + cases[i].onPage) << i;
        EXPECT_EQ(m_launched[static_cast<int>(i)], kTime + rawContext + cases[i].logged) << i;
    }
}

// A receiver of the launcher signal that logs re-enters the handler on the
// same thread while it holds its mutex: once through Qt's message functions
// and once by a direct call, which Qt's own dispatch guard does not see.
TEST_F(LoggerTest, MessageRaisedInsideAHandlerNeitherDeadlocksNorRecurses)
{
    // Type 0 sends lines to the launcher signal, which is what lets a receiver run inside the
    // handler.
    writeConfig({{"LogType", "0"}, {"Debug", "true"}});
    resetLogger();

    // Counted on the worker thread and read on this one, hence atomic.
    std::atomic<int> calls{0};
    QObject receiver;
    // The connection is direct, so the receiver runs on the worker inside the handler; a queued
    // one would run later on this thread and test nothing.
    QObject::connect(LogLauncher::GetInstance(), &LogLauncher::notifyMessage, &receiver,
                     [&calls](const QString&) {
                         // Only the first delivery raises messages, so the later line "next" is a
                         // plain one.
                         if (++calls == 1) {
                             qWarning("raised while the handler runs");
                             launcherLogHandler(QtWarningMsg, QMessageLogContext(),
                                                QStringLiteral("handler called while it runs"));
                         }
                     },
                     Qt::DirectConnection);

    // Lets this thread wait with a time limit, which a join cannot do.
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    std::thread worker([&done] {
        qWarning("outer");
        qWarning("next");
        done.set_value();
    });
    if (finished.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "the logging thread hung inside the message handler";
        // A hung thread cannot be joined, and leaving the function would destroy locals it still
        // refers to. The process therefore ends at once, without any clean-up that could wait for
        // the held mutex.
        worker.detach();
        std::_Exit(1);
    }
    worker.join();
    QObject::disconnect(LogLauncher::GetInstance(), nullptr, &receiver, nullptr);
    // The nested message left the sink alone; the handler still works after it.
    EXPECT_EQ(calls.load(), 2);
}

} // namespace
