// The plug-in pages of the configuration dialog, with the panel fixtures of
// the plug-in host's tests copied into the "plugins" folder beside this
// program. A library that is loaded stays loaded until the process ends, so
// every case runs in a process of its own (ctest does), and the cases take
// turns with the one "plugins.json" of that folder.
#include "modConfigDialog.h"

#include "AppStartup.h"
#include "ConfigTestUtil.h"
#include "MyQTranslator.h"

#include "panelhost/CommandProxy.h"
#include "panelhost/Publisher.h"
#include "panelhost/QTuple.h"
#include "testsupport/FileDialogDates.h"
#include "testsupport/WaitFor.h"
#include "testsupport/WorkFolder.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTranslator>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <QPluginLoader>
#include <QPointer>
#include <QStackedWidget>
#include <QTabWidget>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace configtest;

QString PluginFolder()
{
    return QCoreApplication::applicationDirPath() + "/plugins/";
}

const char* const kPageStyle = "QComboBox,QSpinBox,QDoubleSpinBox{border-radius:5px;background-color: dimgray;"
                               "background-color: rgb(84, 116, 152);color:white;}";

class PluginPagesTest : public ConfigTest {
protected:
    void SetUp() override
    {
        for (const char* file : {"fixture_panel.so", "fixture_twin.so", "fixture_quiet.so"}) {
            if (QPluginLoader(PluginFolder() + file).isLoaded())
                GTEST_SKIP() << file << " was loaded by an earlier case: run each case in its own process (ctest does)";
        }
        ConfigTest::SetUp();
    }
    void TearDown() override
    {
        std::filesystem::remove((PluginFolder() + "plugins.json").toStdString());
        std::filesystem::remove((PluginFolder() + "panels_lang.json").toStdString());
        ConfigTest::TearDown();
    }
    static void WriteList(const std::string& text)
    {
        WriteFile((PluginFolder() + "plugins.json").toStdString(), text);
    }
    static QTabWidget* Tabs(modConfigDialog& dialog) { return Child<QTabWidget>(dialog, "advanceTableWidget"); }
    static QStringList PageNames(QTabWidget* tabs)
    {
        QStringList names;
        for (int i = 0; i < tabs->count(); ++i) {
            QWidget* page = tabs->widget(i);
            names << (page->objectName().isEmpty() ? "#" + page->property("name").toString() : page->objectName());
        }
        return names;
    }
};

TEST_F(PluginPagesTest, EachListedPanelBecomesAPageAtItsPositionOneSecondLater)
{
    BoxWatcher boxes;
    WriteFile((PluginFolder() + "panels_lang.json").toStdString(),
              R"({"Languages": [{"Lang": "zh_cn", "Terms": [{"Key": "电压", "Value": "电压页"}]}]})");
    // Loaded in the text order of the names: "10_twin" first, so "1_panel"
    // then pushes it one place on. Entries without a title, or whose file
    // leaves the folder, are not taken.
    WriteList(R"({"App": "Vantrel", "SaveTime": "", "LangFile": "panels_lang.json", "Plugins": [
        {"Title": "孪生", "File": "fixture_twin.so", "Name": "10_twin"},
        {"Title": "电压", "File": "fixture_panel.so", "Name": "1_panel"},
        {"Title": "安静", "File": "fixture_quiet.so", "Name": "2_quiet"},
        {"Title": "x", "File": "../plugins/fixture_panel.so", "Name": "3_panel"},
        {"Title": "", "File": "fixture_panel.so", "Name": "4_panel"}]})");
    MyQTranslator& translator = MyQTranslator::GetInstance();
    translator.SetLang("zh_cn");
    QCoreApplication::installTranslator(&translator);

    modConfigDialog dialog(nullptr);
    QTabWidget* tabs = Tabs(dialog);
    EXPECT_EQ(tabs->count(), 8) << "nothing is loaded while the dialog is built";

    ASSERT_WAIT_EQ(tabs->count(), 10, 30000);
    EXPECT_EQ(PageNames(tabs), (QStringList{"tab_9", "#panel", "tab", "tab_10", "tabUvLamp", "tab_5", "tab_8",
                                            "tab_3", "tab_7", "#twin"}));
    EXPECT_EQ(tabs->tabText(1).toStdString(), "电压页") << "the plug-ins' term file, beside plugins.json";
    EXPECT_EQ(tabs->tabText(9).toStdString(), "孪生");
    EXPECT_EQ(tabs->widget(1)->styleSheet().toStdString(), kPageStyle);
    QCoreApplication::removeTranslator(&translator);

    // Panel commands go to the command sender's "plugin" link, which does
    // not exist here: the sender's own "no link" answer comes back.
    ASSERT_TRUE(static_cast<bool>(sendCmdNoResend));
    ASSERT_TRUE(static_cast<bool>(recvCmdNoResend));
    unsigned error = 0;
    char frame[24] = {};
    EXPECT_FALSE(sendCmdNoResend(&error, 0, frame, sizeof frame));
    EXPECT_EQ(error, 99u);
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(PluginPagesTest, ADialogDestroyedWithinTheFirstSecondLoadsNothing)
{
    BoxWatcher boxes;
    WriteList(R"({"Plugins": [{"Title": "p", "File": "fixture_panel.so", "Name": "1_panel"}]})");
    // Had the first dialog loaded the panel, the second could not have it
    // announced again.
    { modConfigDialog first(nullptr); }
    modConfigDialog second(nullptr);
    ASSERT_WAIT_EQ(Tabs(second)->count(), 9, 30000);
    EXPECT_EQ(Tabs(second)->widget(1)->property("name").toString(), "panel");
}

TEST_F(PluginPagesTest, TheDialogHandsThePanelsBackWhenItGoes)
{
    BoxWatcher boxes;
    WriteList(R"({"Plugins": [{"Title": "p", "File": "fixture_panel.so", "Name": "0_panel"},
                              {"Title": "t", "File": "fixture_twin.so", "Name": "20_twin"}]})");
    QPointer<QWidget> panel;
    QPointer<QWidget> twin;
    {
        modConfigDialog dialog(nullptr);
        QTabWidget* tabs = Tabs(dialog);
        ASSERT_WAIT_EQ(tabs->count(), 10, 30000);
        panel = tabs->widget(0);
        twin = tabs->widget(9);
        EXPECT_EQ(panel->property("name").toString(), "panel");
        EXPECT_EQ(twin->property("name").toString(), "twin");
    }
    ASSERT_FALSE(panel.isNull()) << "the panel belongs to its plug-in";
    ASSERT_FALSE(twin.isNull());
    EXPECT_EQ(panel->parentWidget(), nullptr);
    EXPECT_EQ(twin->parentWidget(), nullptr);
}

// At the end of the program the panels go while the application object
// still exists: left to the end of the process, a panel's widgets would go
// after it, where they can no longer stop or start their timers.
TEST_F(PluginPagesTest, AtTheEndOfTheProgramThePanelsGoWhileTheApplicationRuns)
{
    BoxWatcher boxes;
    WriteList(R"({"Plugins": [{"Title": "p", "File": "fixture_panel.so", "Name": "0_panel"},
                              {"Title": "q", "File": "fixture_panel.so", "Name": "3_panel"}]})");
    modConfigDialog dialog(nullptr);
    QTabWidget* tabs = Tabs(dialog);
    ASSERT_WAIT_EQ(tabs->count(), 9, 30000);
    QPointer<QWidget> panel = tabs->widget(3);
    ASSERT_EQ(panel->property("name").toString(), "panel");
    QPointer<QObject> root = QPluginLoader(PluginFolder() + "fixture_panel.so").instance();
    ASSERT_FALSE(root.isNull());

    dialog.ReleasePlugins();
    EXPECT_TRUE(root.isNull()) << "the panel's root object";
    EXPECT_TRUE(panel.isNull()) << "the widget its root owns";
    EXPECT_EQ(tabs->count(), 8);
    EXPECT_EQ(tabs->indexOf(panel), -1);
}

TEST_F(PluginPagesTest, APanelNamedByTwoEntriesIsOnePageAndOddNamesFindTheirPlace)
{
    BoxWatcher boxes;
    // "7_tw_in" has two underscores and matches nothing; "x_twin" is no
    // number and goes first.
    WriteList(R"({"Plugins": [
        {"Title": "a", "File": "fixture_panel.so", "Name": "0_panel"},
        {"Title": "b", "File": "fixture_panel.so", "Name": "5_panel"},
        {"Title": "c", "File": "fixture_twin.so", "Name": "7_tw_in"},
        {"Title": "d", "File": "fixture_twin.so", "Name": "x_twin"}]})");
    modConfigDialog dialog(nullptr);
    QTabWidget* tabs = Tabs(dialog);
    ASSERT_WAIT_EQ(tabs->count(), 10, 30000);
    EXPECT_EQ(PageNames(tabs), (QStringList{"#twin", "tab_9", "tab", "tab_10", "tabUvLamp", "tab_5", "#panel",
                                            "tab_8", "tab_3", "tab_7"}));
    EXPECT_EQ(tabs->tabText(6).toStdString(), "b");
    EXPECT_EQ(tabs->tabText(0).toStdString(), "d");
    // Every tab has its own page.
    auto* stack = tabs->findChild<QStackedWidget*>();
    ASSERT_NE(stack, nullptr);
    EXPECT_EQ(stack->count(), tabs->count());
    for (int i = 0; i < tabs->count(); ++i)
        EXPECT_EQ(stack->widget(i), tabs->widget(i));
}

TEST_F(PluginPagesTest, ABrokenListIsReportedAndAMissingOneIsQuiet)
{
    BoxWatcher boxes;
    {
        testsupport::MessageCapture log;
        modConfigDialog dialog(nullptr);
        for (const auto& m : log.Messages())
            EXPECT_EQ(m.second.find("JSON"), std::string::npos) << m.second;
    }
    WriteList(R"({"Plugins": [{"Title": "p", "File": "fixture_panel.so", "Name": "1_panel"}, ]})");
    testsupport::MessageCapture log;
    modConfigDialog dialog(nullptr);
    EXPECT_TRUE(log.Has(QtCriticalMsg, "JSON格式错误"));
}

// The list's language file is read only when it is a regular file of a sane
// size inside the plug-in folder: a device would fill the memory, a FIFO
// would hold the start for a writer, a path or a link out of the folder
// reads what the folder does not hold. The page then starts with its own
// titles, as with an unreadable file.
TEST_F(PluginPagesTest, ALanguageFileThatIsNoSmallFileInThePluginFolderIsLeftOut)
{
    BoxWatcher boxes;
    const std::string folder = PluginFolder().toStdString();
    const std::string terms = R"({"Languages": [{"Lang": "zh_cn", "Terms": [{"Key": "电压", "Value": "电压页"}]}]})";
    const std::string outside = folder + "../panels_outside.json";
    WriteFile(outside, terms);
    std::filesystem::remove(folder + "zero_link.json");
    std::filesystem::create_symlink("/dev/zero", folder + "zero_link.json");
    std::filesystem::remove(folder + "out_link.json");
    std::filesystem::create_symlink(outside, folder + "out_link.json");
    std::filesystem::remove(folder + "lang.fifo");
    ASSERT_EQ(::mkfifo((folder + "lang.fifo").c_str(), 0600), 0);
    // Terms followed by blanks past the limit: a reader without one takes it.
    WriteFile(folder + "large.json", terms + std::string(4 * 1024 * 1024, ' '));
    struct Cleanup {
        std::string folder, outside;
        ~Cleanup()
        {
            for (const char* f : {"zero_link.json", "out_link.json", "lang.fifo", "large.json"})
                std::filesystem::remove(folder + f);
            std::filesystem::remove(outside);
        }
    } cleanup{folder, outside};

    MyQTranslator& translator = MyQTranslator::GetInstance();
    translator.SetLang("zh_cn");
    auto title = [&translator] { return translator.translate("plugins", "电压", nullptr, -1).toStdString(); };
    // No term: the translator has no text of its own for it.
    ASSERT_EQ(title(), "") << "no term is loaded before the cases";

    const char* const cases[] = {"../panels_outside.json", "out_link.json", "lang.fifo", "large.json",
                                 "zero_link.json", "/dev/zero"};
    for (const char* langFile : cases) {
        SCOPED_TRACE(langFile);
        WriteList(std::string(R"({"LangFile": ")") + langFile + R"("})");
        // A reader that opens the FIFO waits for a writer: this one answers
        // it with the terms, so the case ends and says what happened.
        std::atomic<bool> built{false};
        std::atomic<bool> fifoOpened{false};
        std::thread writer([&] {
            while (!built) {
                const int fd = ::open((folder + "lang.fifo").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    fifoOpened = true;
                    (void)!::write(fd, terms.data(), terms.size());
                    ::close(fd);
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        {
            testsupport::MessageCapture log;
            modConfigDialog dialog(nullptr);
            built = true;
            writer.join();
            EXPECT_FALSE(fifoOpened) << "the FIFO was opened for reading";
            EXPECT_EQ(title(), "") << "terms were taken from it";
            const auto messages = log.Messages();
            EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const auto& m) {
                return m.first == QtWarningMsg && m.second.rfind("plugins.json: language file", 0) == 0;
            })) << "the refusal is logged";
        }
    }

    // The same terms in a plain file in the folder are taken: the cases
    // above could see a load.
    WriteFile(folder + "panels_lang.json", terms);
    WriteList(R"({"LangFile": "panels_lang.json"})");
    modConfigDialog dialog(nullptr);
    EXPECT_EQ(title(), "电压页");
}

// The voltages of head type 3 only.
const char* const kVoltageConfig = R"({"supportNozzleTypes": [{"nozzleTypeid": 3, "nozzleName": "t",
    "magnification": 10, "limmitchannel": -1, "columnName": ["VH"],
    "type": [{"id": 2, "decimal": 1, "name": "t", "min": 0, "max": 400}]}]})";

// The temperature panel cannot read its configuration file, and the voltage
// panel's file has no entry for the head type: their boxes open once 高级设置
// is on the screen, never inside the dialog's show, where a box held the
// show open and the dialog did not come up on that click. The head type
// reaches the panels while the dialog opens, as it does when anything of the
// show runs the event loop (a box of its own).
// The panels' pages come a second after the dialog, here while it is on
// screen: none of their push buttons, nor any other of the dialog's, is a
// default or auto-default button, so a Return after a panel's 保存 does not
// save again.
TEST_F(PluginPagesTest, NoPushButtonOfAPanelsPageIsADefaultOne)
{
    const std::string folder = QCoreApplication::applicationDirPath().toStdString() + "/pluginconfig/";
    std::filesystem::create_directories(folder);
    WriteFile(folder + "vol.json", kVoltageConfig);
    struct Cleanup {
        std::string folder;
        ~Cleanup() { std::filesystem::remove(folder + "vol.json"); }
    } cleanup{folder};
    WriteList(R"({"Plugins": [{"Title": "温度", "File": "heatpanel.120.x64.so", "Name": "8_GeneralTemperature"},
        {"Title": "电压", "File": "powerpanel.120.x64.so", "Name": "9_GeneralVoltage"},
        {"Title": "波形", "File": "pulsepanel.120.x64.so", "Name": "10_PulsePanel"}]})");
    BoxWatcher boxes;
    modConfigDialog dialog(nullptr);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QTabWidget* tabs = Tabs(dialog);
    ASSERT_WAIT_EQ(tabs->count(), 11, 30000);
    for (int i = 0; i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        QCoreApplication::processEvents();
    }

    int panelButtons = 0;
    std::set<std::string> panels; // the panels that have push buttons
    for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
        const QWidget* page = button;
        while (page != nullptr && page->parentWidget() != nullptr && tabs->indexOf(const_cast<QWidget*>(page)) < 0)
            page = page->parentWidget();
        const bool onPanel = page != nullptr && !page->property("name").toString().isEmpty();
        panelButtons += onPanel ? 1 : 0;
        SCOPED_TRACE((onPanel ? "panel " : "dialog ") + button->objectName().toStdString() + " "
                     + button->text().toStdString());
        EXPECT_FALSE(button->autoDefault());
        EXPECT_FALSE(button->isDefault());
        if (onPanel)
            panels.insert(page->property("name").toString().toStdString());
    }
    EXPECT_GT(panelButtons, 0) << "the panels bring push buttons";
    EXPECT_EQ(panels, (std::set<std::string>{"GeneralTemperature", "GeneralVoltage", "PulsePanel"}));
}

TEST_F(PluginPagesTest, APanelsBoxOpensAfterTheDialogIsShown)
{
    const std::string folder = QCoreApplication::applicationDirPath().toStdString() + "/pluginconfig/";
    const std::string config = folder + "temparatrue.json";
    std::filesystem::create_directories(folder);
    // Cut short after its first key.
    WriteFile(config, R"({"autoRead": false,)");
    WriteFile(folder + "vol.json", kVoltageConfig);
    struct Cleanup {
        std::string folder;
        ~Cleanup()
        {
            std::filesystem::remove(folder + "temparatrue.json");
            std::filesystem::remove(folder + "vol.json");
        }
    } cleanup{folder};
    WriteList(R"({"Plugins": [{"Title": "温度", "File": "heatpanel.120.x64.so", "Name": "8_GeneralTemperature"},
        {"Title": "电压", "File": "powerpanel.120.x64.so", "Name": "9_GeneralVoltage"}]})");

    modConfigDialog dialog(nullptr);
    ASSERT_WAIT_EQ(Tabs(dialog)->count(), 10, 30000);

    class TopicWhileShowing : public QObject {
    public:
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Show && !m_sent) {
                m_sent = true;
                Publisher::getInstance()->publish(QStringLiteral("headType"), QTuple(QVariant(20)));
                QCoreApplication::sendPostedEvents();
            }
            return false;
        }

    private:
        bool m_sent = false;
    } topic;
    dialog.installEventFilter(&topic);

    struct Box {
        std::string text;
        std::string title;
        QMessageBox::Icon icon;
        bool dialogOnScreen;
    };
    std::vector<Box> boxes;
    const auto onScreen = [&dialog] { return dialog.windowHandle() != nullptr && dialog.windowHandle()->isVisible(); };
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (box != nullptr && box->isVisible()) {
                boxes.push_back({box->text().toStdString(), box->windowTitle().toStdString(), box->icon(), onScreen()});
                box->done(QMessageBox::Ok);
                return;
            }
        }
        // Closed once it is up and both boxes have come.
        if (boxes.size() >= 2 && onScreen())
            dialog.reject();
    });
    look.start(5);
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, [&] {
        ADD_FAILURE() << "no box within 20 s of the dialog's show";
        dialog.reject();
    });
    giveUp.start(20000);
    dialog.exec();
    dialog.removeEventFilter(&topic);

    std::vector<std::string> texts;
    for (const Box& box : boxes) {
        SCOPED_TRACE(box.text);
        texts.push_back(box.text);
        EXPECT_TRUE(box.dialogOnScreen) << "the box opened inside the dialog's show";
        EXPECT_EQ(box.title, "警告");
        EXPECT_EQ(box.icon, QMessageBox::Warning);
    }
    std::sort(texts.begin(), texts.end());
    const std::vector<std::string> want = {"先在电压配置中支持该喷头电压类型20", "读取温度配置文件失败：" + config};
    EXPECT_EQ(texts, want);
}

// While 高级设置 is closed, a panel's box opens over the window the operator
// sees (the dialog's parent, as the main window is), not where the closed
// dialog would be: the screen's upper left, over the preview. Its own box
// (a save with no board) and a posted one (a head type the file lacks).
TEST_F(PluginPagesTest, APanelsBoxOpensOverTheWindowWhileTheDialogIsClosed)
{
    const std::string folder = QCoreApplication::applicationDirPath().toStdString() + "/pluginconfig/";
    std::filesystem::create_directories(folder);
    WriteFile(folder + "vol.json", kVoltageConfig);
    struct Cleanup {
        std::string file;
        ~Cleanup() { std::filesystem::remove(file); }
    } cleanup{folder + "vol.json"};
    WriteList(R"({"Plugins": [{"Title": "电压", "File": "powerpanel.120.x64.so", "Name": "9_GeneralVoltage"}]})");

    // Away from the screen's upper left, where the closed dialog lies.
    QWidget window;
    window.setGeometry(420, 330, 360, 250);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    modConfigDialog dialog(&window);
    ASSERT_WAIT_EQ(Tabs(dialog)->count(), 9, 30000);
    ASSERT_FALSE(dialog.isVisible());
    QWidget* panel = Tabs(dialog)->widget(8);
    ASSERT_EQ(panel->property("name").toString(), "GeneralVoltage");

    struct Box {
        std::string text;
        std::string title;
        QPoint centre;
    };
    std::vector<Box> boxes;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (box != nullptr && box->isVisible()) {
                boxes.push_back({box->text().toStdString(), box->windowTitle().toStdString(),
                                 box->frameGeometry().center()});
                box->done(QMessageBox::Ok);
            }
        }
    });
    look.start(5);
    Publisher::getInstance()->publish(QStringLiteral("boardCount"), QTuple(QVariant(0)));
    Publisher::getInstance()->publish(QStringLiteral("headType"), QTuple(QVariant(3)));
    QCoreApplication::sendPostedEvents();
    auto* save = panel->findChild<QPushButton*>(QStringLiteral("saveButton"));
    ASSERT_NE(save, nullptr);
    ASSERT_TRUE(save->isEnabled());
    save->click();
    Publisher::getInstance()->publish(QStringLiteral("headType"), QTuple(QVariant(20)));
    ASSERT_WAIT_EQ(boxes.size(), 2u, 10000);

    const std::vector<std::string> want = {"没有板卡，电压未保存", "先在电压配置中支持该喷头电压类型20"};
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(want[i]);
        EXPECT_EQ(boxes[i].text, want[i]);
        EXPECT_EQ(boxes[i].title, "警告");
        EXPECT_TRUE(window.frameGeometry().contains(boxes[i].centre))
            << "the box's centre " << boxes[i].centre.x() << "," << boxes[i].centre.y() << " is off the window";
    }
}

// The waveform panel's file dialog shows its files' dates and sizes whole,
// under a whole header, in each of the console's languages, as the
// console's own dialogs do.
TEST_F(PluginPagesTest, TheWaveformPanelsFileDialogShowsItsDatesAndSizesWhole)
{
    testsupport::TempFolder drives("config-plugins-drives");
    testsupport::EnvGuard drivesEnv("VANTREL_DRIVES");
    ::setenv("VANTREL_DRIVES", drives.path().c_str(), 1);
    testsupport::TempFolder files("config-plugins-waves");
    const QString folder = QString::fromStdString(files.path());
    {
        QFile file(folder + "/set.wav");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // 421.5 KiB: a size of three digits, a fraction and a unit.
        file.write(QByteArray(431616, 'x'));
        ASSERT_TRUE(file.flush());
        // Two-digit fields and the afternoon: the widest a date gets.
        ASSERT_TRUE(file.setFileTime(QDateTime(QDate(2024, 12, 28), QTime(22, 58)), QFileDevice::FileModificationTime));
    }
    // Qt hands a file dialog's column widths on to the next one through its
    // settings: each dialog here starts from none.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(drives.path()));
    struct SettingsBack {
        ~SettingsBack()
        {
            QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                               QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
        }
    } settingsBack;
    WriteList(R"({"Plugins": [{"Title": "波形", "File": "pulsepanel.120.x64.so", "Name": "10_PulsePanel"}]})");

    modConfigDialog dialog(nullptr);
    ASSERT_WAIT_EQ(Tabs(dialog)->count(), 9, 30000);
    QWidget* panel = Tabs(dialog)->widget(8);
    ASSERT_EQ(panel->property("name").toString(), "PulsePanel");
    auto* download = panel->findChild<QPushButton*>(QStringLiteral("downloadButton"));
    ASSERT_NE(download, nullptr);
    Publisher::getInstance()->publish(QStringLiteral("boardCount"), QTuple(QVariant(1)));
    QCoreApplication::sendPostedEvents();

    const struct {
        int language;
        const char* date;
    } languages[] = {{0, "2024/12/28 下午10:58"}, {1, "12/28/24 10:58 PM"}, {2, "28/12/2024 下午10:58"}};
    const QLocale before;
    for (const auto& c : languages) {
        SCOPED_TRACE(c.language);
        QSettings(QSettings::UserScope, QStringLiteral("QtProject")).remove(QStringLiteral("FileDialog"));
        QTranslator qtTexts;
        const bool translated = loadQtTranslation(qtTexts, c.language);
        if (translated)
            QCoreApplication::installTranslator(&qtTexts);
        applyConsoleLocale(*qApp, c.language);
        testsupport::FileDialogDateView seen;
        bool opened = false;
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, [&] {
            auto* files = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (files == nullptr || !files->isVisible() || opened)
                return;
            opened = true;
            seen = testsupport::LookAtFileDate(*files, folder, QStringLiteral("set.wav"));
            files->reject();
        });
        look.start(5);
        download->click();
        look.stop();
        applyConsoleLocale(*qApp, 1);
        QLocale::setDefault(before);
        if (translated)
            QCoreApplication::removeTranslator(&qtTexts);
        ASSERT_TRUE(opened) << "no file dialog";
        ASSERT_TRUE(seen.listed) << "the file was never listed";
        EXPECT_EQ(seen.dateDrawn, std::vector<std::string>{c.date});
        EXPECT_EQ(seen.sizeText.rfind("421", 0), 0u) << seen.sizeText;
        EXPECT_EQ(seen.sizeDrawn, std::vector<std::string>{seen.sizeText});
        EXPECT_EQ(seen.headerDrawn, std::vector<std::string>{seen.headerText});
        EXPECT_LE(seen.dateRight, seen.listWidth) << "the date column reaches past the list";
    }
}

} // namespace
