// The advanced settings window on a 1366 x 768 screen, under the shipped
// style sheets, in each language and each print configuration it offers:
// its whole frame stays on the screen. The program runs on a display server
// of that size that it starts itself (an X server without a window manager,
// so the window lies where the program puts it); without one it skips.
#include "ConfigTestUtil.h"

#include "AppStartup.h"
#include "MyQTranslator.h"
#include "modConfigDialog.h"
#include "SkipExit.h"
#include "WindowsFonts.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace configtest;

namespace {

const QSize kScreen(1366, 768);
bool g_haveScreen = false;

std::string Describe(const QRect& r)
{
    return std::to_string(r.width()) + "x" + std::to_string(r.height()) + " at " + std::to_string(r.x()) + ","
           + std::to_string(r.y());
}

class ConfigScreenFitTest : public ConfigTest {
protected:
    void SetUp() override
    {
        if (!g_haveScreen)
            GTEST_SKIP() << "no X server of 1366 x 768 (Xvfb) could be started";
        ConfigTest::SetUp();
        const QString qss = QStringLiteral(VANTREL_DIST_DIR "/qss");
        qApp->setStyleSheet(mergeStyleSheets(styleSheetFiles(qss), qss));
    }
    void TearDown() override
    {
        if (!g_haveScreen)
            return;
        qApp->setStyleSheet(QString());
        ConfigTest::TearDown();
    }
};

// The frame on the screen's free area; empty when it lies inside.
std::string OffScreen(QWidget& window)
{
    // Let the layouts asked for by the last change run.
    for (int round = 0; round < 4; ++round) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
    const QRect room = window.screen()->availableGeometry();
    const QRect frame = window.frameGeometry();
    return room.contains(frame) ? std::string() : "frame " + Describe(frame) + " outside " + Describe(room);
}

// The controls of the basic page that the window does not show whole: a
// control partly or wholly past the edge of the scrolled view, or under one
// of its scroll bars, is one the operator cannot read without scrolling.
std::string CutOff(QWidget& window)
{
    auto* scroll = Child<QScrollArea>(window, "advanceScrollArea");
    QWidget* view = scroll->viewport();
    const QRect seen = view->rect();
    std::string cut;
    for (QWidget* control : Child<QWidget>(window, "tab_9")->findChildren<QWidget*>()) {
        if (!control->isVisibleTo(&window) || control->width() <= 0)
            continue;
        const QRect where(control->mapTo(view, QPoint(0, 0)), control->size());
        if (!seen.contains(where))
            cut += (cut.empty() ? "" : ", ") + control->objectName().toStdString() + " " + Describe(where);
    }
    return cut.empty() ? std::string() : cut + " outside the view " + Describe(seen);
}

TEST_F(ConfigScreenFitTest, EveryConfigurationInEveryLanguageStaysOnTheScreen)
{
    ASSERT_EQ(QGuiApplication::primaryScreen()->size(), kScreen);
    BoxWatcher boxes;
    // Machine type 3 shows the flat-bed and one-button choices besides.
    for (const auto& [language, machineType] : std::vector<std::pair<const char*, int>>{
             {"zh_cn", 1}, {"en_us", 1}, {"zh_hk", 1}, {"zh_cn", 3}, {"en_us", 3}, {"zh_hk", 3}}) {
        SCOPED_TRACE(std::string(language) + ", machine type " + std::to_string(machineType));
        SetTempParamValue("tmp.machine.type", machineType);
        MyQTranslator& translator = MyQTranslator::GetInstance();
        translator.SetLang(language);
        ASSERT_TRUE(translator.load(QStringLiteral(":/%1.qm").arg(QLatin1String(language))));
        ASSERT_TRUE(translator.LoadLangFile(VANTREL_SOURCE_DIR "/app/distfiles/json/params/all_params_lang.json"));
        ASSERT_TRUE(QCoreApplication::installTranslator(&translator));
        {
            SetParamValue("print.config", 0);
            modConfigDialog dialog(nullptr);
            auto* configs = Child<QComboBox>(dialog, "printConfigcomboBox");
            ASSERT_GT(configs->count(), 1);
            for (int i = 0; i < configs->count(); ++i) {
                SCOPED_TRACE(configs->itemText(i).toStdString());
                // As the main window opens it: the configuration set before.
                configs->setCurrentIndex(i);
                dialog.RefreshConfigWidgets();
                dialog.show();
                ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
                EXPECT_EQ(OffScreen(dialog), "") << "opened";
                // Chosen while it is open, from the first one.
                configs->setCurrentIndex(0);
                QCoreApplication::processEvents();
                configs->setCurrentIndex(i);
                EXPECT_EQ(OffScreen(dialog), "") << "chosen";
                // With the white and varnish rows shown (every configuration
                // but the first) the page is at its widest.
                EXPECT_EQ(CutOff(dialog), "");
                // Every label of the page whole, where it may scroll.
                for (QLabel* label : Child<QWidget>(dialog, "tab_9")->findChildren<QLabel*>())
                    if (label->isVisibleTo(&dialog))
                        EXPECT_GE(label->width(), label->minimumSizeHint().width())
                            << label->objectName().toStdString();
                dialog.hide();
            }
        }
        QCoreApplication::removeTranslator(&translator);
        translator.SetLang(std::string());
    }
}

// A window asked to be larger than the screen, or placed partly off it, is
// sized and moved into the screen's free area when it shows, and again when
// its configuration is refreshed while it is open.
TEST_F(ConfigScreenFitTest, AWindowTooLargeOrPlacedOffTheScreenIsBroughtOntoIt)
{
    BoxWatcher boxes;
    SetTempParamValue("tmp.machine.type", 1);
    SetParamValue("print.config", 0);
    modConfigDialog dialog(nullptr);
    const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
    const struct {
        const char* what;
        QSize size;
        QPoint place;
    } cases[] = {
        {"larger than the screen", QSize(2400, 1500), QPoint(0, 0)},
        {"wider than the screen, low down", QSize(1500, 400), QPoint(200, 600)},
        {"partly off to the right and below", QSize(800, 500), QPoint(1000, 500)},
        {"partly off to the left and above", QSize(800, 500), QPoint(-300, -200)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dialog.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        dialog.resize(c.size);
        dialog.move(c.place);
        dialog.RefreshConfigWidgets();
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        EXPECT_EQ(OffScreen(dialog), "") << "opened";
        EXPECT_TRUE(room.contains(dialog.frameGeometry())) << Describe(dialog.frameGeometry());

        // Pushed off again while open: the next refresh brings it back.
        dialog.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        dialog.resize(c.size);
        dialog.move(c.place);
        dialog.RefreshConfigWidgets();
        EXPECT_EQ(OffScreen(dialog), "") << "refreshed";
        dialog.hide();
    }
}

// Starts an X server with one 1366 x 768 screen on a free display; its pid,
// or -1 when none could be started.
pid_t StartScreen()
{
    int ready[2];
    if (::pipe(ready) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        // The server ends with the test, also when the test is killed.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // Its output would hold the test's own output open after the test.
        const int quiet = ::open("/dev/null", O_RDWR);
        ::dup2(quiet, STDIN_FILENO);
        ::dup2(quiet, STDOUT_FILENO);
        ::dup2(quiet, STDERR_FILENO);
        const std::string fd = std::to_string(ready[1]);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1366x768x24", "-nolisten", "tcp",
                 "-noreset", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(ready[1]);
    if (pid < 0) {
        ::close(ready[0]);
        return -1;
    }
    // The server writes its display number once it takes connections.
    std::string number;
    char c = 0;
    while (::read(ready[0], &c, 1) == 1 && c != '\n')
        number += c;
    ::close(ready[0]);
    if (number.empty()) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        return -1;
    }
    ::setenv("DISPLAY", (":" + number).c_str(), 1);
    return pid;
}

} // namespace

int main(int argc, char** argv)
{
    // The X keyboard library copies its keymap names with strndup over
    // lengths past their ends, which the sanitizer's strict string checks
    // take for an overflow: the program runs again without them.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string options = asan != nullptr ? asan : "";
    if (options.find("strict_string_checks=0") == std::string::npos) {
        ::setenv("ASAN_OPTIONS", (options + (options.empty() ? "" : ":") + "strict_string_checks=0").c_str(), 1);
        ::execv("/proc/self/exe", argv);
    }
    ::testing::InitGoogleTest(&argc, argv);
    const pid_t server = StartScreen();
    g_haveScreen = server > 0;
    if (g_haveScreen) {
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        // The dialog draws no OpenGL: without the GL integration no Mesa
        // driver is loaded and unloaded, whose block kept past its unload
        // the leak check can neither name nor pass over.
        ::setenv("QT_XCB_GL_INTEGRATION", "none", 1);
    } else
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int result = 0;
    {
        QApplication app(argc, argv);
        // The forms' Windows font names as the console maps them.
        InstallWindowsFontSubstitutes();
        result = testmain::exitCode(RUN_ALL_TESTS());
    }
    if (server > 0) {
        ::kill(server, SIGTERM);
        ::waitpid(server, nullptr, 0);
    }
    return result;
}
