#include "AppStartup.h"
#include "EkParamAccess.h"
#include "LanguageDlg.h"
#include "MyQTranslator.h"
#include "PlaceholderColour.h"
#include "network/NetworkApi.h"
#include "networklog/Logger.h"
#include "platform/Language.h"
#include "platform/MessageBox.h"
#include "testsupport/DrawnText.h"
#include "testsupport/WorkFolder.h"
#include "SkipExit.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QWidget>

#include <dlfcn.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <filesystem>
#include <gtest/gtest.h>

namespace {

TEST(ParseArguments, DebugFlagsBecomeLowerCaseTemporaryParameters)
{
    parseArguments({"Vantrel", "-Debug.No-Board", "-debug.", "-debug.network.log", "other", "-debugx"});
    EXPECT_EQ(GetTempParamInt("debug.flag.no-board"), 1);
    EXPECT_EQ(GetTempParamInt("debug.flag.network.log"), 1);
    EXPECT_FALSE(HasTempParam("debug.flag.No-Board"));
    EXPECT_FALSE(HasTempParam("debug.flag."));
    EXPECT_FALSE(HasTempParam("debug.flag.x"));
}

TEST(MergeStyleSheets, MainFirstUnderscoreLastOthersInListOrder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const struct { const char* name; const char* text; } files[] = {
        {"b.qss", "B;"}, {"_x.qss", "X;"}, {"main.qss", "M;"}, {"A.qss", "A;"}, {"_a.qss", "Y;"}};
    for (const auto& f : files) {
        QFile out(dir.filePath(f.name));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(f.text);
    }
    const QStringList names = styleSheetFiles(dir.path());
    EXPECT_EQ(names, QStringList({"_a.qss", "_x.qss", "A.qss", "b.qss", "main.qss"}));
    EXPECT_EQ(mergeStyleSheets(names, dir.path()), "M;A;B;Y;X;");
    // A name that cannot be opened is skipped; a folder without a slash works.
    EXPECT_EQ(mergeStyleSheets({"missing.qss", "b.qss"}, dir.path()), "B;");
    EXPECT_EQ(mergeStyleSheets(styleSheetFiles(dir.filePath("none")), dir.filePath("none")), "");
}

TEST(MainWindowSize, MaximisedOnlyWhenTheScreenCannotHoldTheWindow)
{
    const QSize window(1684, 950);
    const struct {
        QSize screen;
        bool maximised;
    } cases[] = {
        {{1920, 1080}, false}, {{1684, 950}, false}, {{1683, 1080}, true},
        {{1920, 949}, true},   {{1366, 768}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(needsMaximizedWindow(c.screen, window), c.maximised) << c.screen.width() << "x" << c.screen.height();
}

// The darkest colour where two renderings of the same field differ: what the
// second shows that the first does not.
QColor DarkestDifference(QWidget* without, QWidget* with)
{
    const QImage a = without->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage b = with->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QColor darkest;
    int least = 3 * 256;
    for (int y = 0; y < std::min(a.height(), b.height()); ++y)
        for (int x = 0; x < std::min(a.width(), b.width()); ++x) {
            if (a.pixel(x, y) == b.pixel(x, y))
                continue;
            const QColor c = b.pixelColor(x, y);
            if (c.red() + c.green() + c.blue() < least) {
                least = c.red() + c.green() + c.blue();
                darkest = c;
            }
        }
    return darkest;
}

// Each kind of field, empty, showing a placeholder, or holding typed text.
struct FieldKind {
    const char* name;
    std::function<QWidget*()> make;
    std::function<void(QWidget*, const QString&)> placeholder;
    std::function<void(QWidget*, const QString&)> type;
};

const std::vector<FieldKind>& FieldKinds()
{
    static const std::vector<FieldKind> kinds = {
        {"QLineEdit", [] { return new QLineEdit; },
         [](QWidget* w, const QString& t) { static_cast<QLineEdit*>(w)->setPlaceholderText(t); },
         [](QWidget* w, const QString& t) { static_cast<QLineEdit*>(w)->setText(t); }},
        {"QPlainTextEdit", [] { return new QPlainTextEdit; },
         [](QWidget* w, const QString& t) { static_cast<QPlainTextEdit*>(w)->setPlaceholderText(t); },
         [](QWidget* w, const QString& t) { static_cast<QPlainTextEdit*>(w)->setPlainText(t); }},
        {"QTextEdit", [] { return new QTextEdit; },
         [](QWidget* w, const QString& t) { static_cast<QTextEdit*>(w)->setPlaceholderText(t); },
         [](QWidget* w, const QString& t) { static_cast<QTextEdit*>(w)->setPlainText(t); }},
        {"editable QComboBox",
         [] {
             auto* box = new QComboBox;
             box->setEditable(true);
             return box;
         },
         [](QWidget* w, const QString& t) { static_cast<QComboBox*>(w)->lineEdit()->setPlaceholderText(t); },
         [](QWidget* w, const QString& t) { static_cast<QComboBox*>(w)->setEditText(t); }},
    };
    return kinds;
}

// Under the shipped style sheet, whose fields set a near-black `color`, the
// example a field shows while empty is clearly dimmer than typed text (the
// broken-nozzle editor's "e.g.: 10, 20, 22, 53" read as nozzles already
// masked), also after a dialog restyles the field.
TEST(PlaceholderColour, PlaceholdersAreDimmerThanTypedTextUnderTheShippedSheet)
{
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    const QString qss = QStringLiteral(VANTREL_SOURCE_DIR "/app/distfiles/qss");
    app->setStyleSheet(mergeStyleSheets(styleSheetFiles(qss), qss));
    std::unique_ptr<QObject> tint(installPlaceholderColour(*app));
    ASSERT_NE(tint, nullptr) << "the shipped sheet names no placeholder colour";
    const QString example = QStringLiteral("Broken nozzle numbers, e.g.: 10, 20, 22, 53");

    for (const FieldKind& kind : FieldKinds()) {
        for (const bool restyled : {false, true}) {
            SCOPED_TRACE(std::string(kind.name) + (restyled ? ", restyled by its dialog" : ""));
            std::unique_ptr<QWidget> empty(kind.make()), shown(kind.make()), typed(kind.make());
            for (QWidget* w : {empty.get(), shown.get(), typed.get()}) {
                w->setFocusPolicy(Qt::NoFocus);
                w->resize(360, 60);
                w->show();
            }
            kind.placeholder(shown.get(), example);
            kind.type(typed.get(), example);
            if (restyled) {
                for (QWidget* w : {empty.get(), shown.get(), typed.get()})
                    w->setStyleSheet(QStringLiteral("border: 2px solid #9aa5b4;"));
            }
            QCoreApplication::processEvents();
            const QColor placeholder = DarkestDifference(empty.get(), shown.get());
            const QColor text = DarkestDifference(empty.get(), typed.get());
            ASSERT_TRUE(placeholder.isValid()) << "no placeholder drawn";
            ASSERT_TRUE(text.isValid()) << "no typed text drawn";
            // Typed text stays near-black (#1a202c, lightness 34); the
            // example is far lighter.
            EXPECT_LT(text.lightness(), 60) << text.name().toStdString();
            EXPECT_GT(placeholder.lightness(), text.lightness() + 60)
                << "placeholder " << placeholder.name().toStdString() << " against typed text "
                << text.name().toStdString();
        }
    }
    tint.reset();
    app->setStyleSheet(QString());
}

// The start-up in a working folder of its own (language.ini, LogConfig.ini
// and the log live there), with a recording language dialog, main window
// and event loop.
class RunConsoleTest : public ::testing::Test {
protected:
    void SetUp() override { m_cwd.emplace(m_folder.path()); }
    void TearDown() override
    {
        QLocale::setDefault(m_locale);
        QCoreApplication::removeTranslator(&MyQTranslator::GetInstance());
        stopLogger();
        m_cwd.reset();
    }

    static QApplication& App() { return *qobject_cast<QApplication*>(QCoreApplication::instance()); }

    // What the language dialog answers: cancelled, or the item chosen.
    static constexpr int kCancelled = -1;
    static constexpr int kSimplified = 0;
    static constexpr int kEnglish = 1;

    // The parts: the dialog answers `chosen`; the loop returns `loopResult`
    // after noting what the console had installed by then.
    ConsoleParts Parts(int chosen, int loopResult = 7)
    {
        ConsoleParts parts;
        parts.chooseLanguage = [this, chosen] {
            events.push_back("language dialog");
            return chosen;
        };
        parts.makeMainWindow = [this] {
            events.push_back("main window");
            auto window = std::make_unique<QWidget>();
            QObject::connect(window.get(), &QObject::destroyed, [this] {
                events.push_back(LoggerRuns() ? "main window destroyed, logger running"
                                              : "main window destroyed, logger stopped");
            });
            return window;
        };
        parts.runEventLoop = [this, loopResult] {
            events.push_back(LoggerRuns() ? "event loop, logger running" : "event loop, logger stopped");
            translated = QCoreApplication::translate("LanguageDlg", "Select Your Language").toStdString() + " / "
                         + QCoreApplication::translate("EngineerDlg", "高级设置").toStdString();
            return loopResult;
        };
        return parts;
    }

    std::vector<std::string> events;
    std::string translated;

private:
    // The logger's message handler is the one installed; stopping puts
    // Qt's own back.
    static bool LoggerRuns()
    {
        const QtMessageHandler current = qInstallMessageHandler(nullptr);
        qInstallMessageHandler(current);
        return current == launcherLogHandler || current == htmlLogHandler || current == networkLogHandler;
    }

    testsupport::TempFolder m_folder{"vt-startup"};
    std::optional<testsupport::WorkingFolder> m_cwd;
    QLocale m_locale;
};

TEST_F(RunConsoleTest, ACancelledLanguageChoiceEndsWithZeroAndStartsNothing)
{
    for (const char* stored : std::initializer_list<const char*>{nullptr, "[Config]\nLanguage=3\n", "[Config]\nLanguage=9\n"}) {
        SCOPED_TRACE(stored ? stored : "no language.ini");
        events.clear();
        QFile::remove("language.ini");
        if (stored != nullptr) {
            QFile file("language.ini");
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(stored);
        }
        EXPECT_EQ(runConsole(App(), Parts(kCancelled)), 0);
        EXPECT_EQ(events, std::vector<std::string>{"language dialog"});
    }
}

// The stored language decides the translations; when none is stored, the
// dialog's choice does. The value is written back.
TEST_F(RunConsoleTest, TheChosenLanguageIsTranslatedAndStoredBack)
{
    struct Case {
        const char* stored;
        bool asks;
        const char* text;
        int writtenBack;
    };
    const Case cases[] = {
        {"0", false, "选择语言 / 高级设置", 0},
        {"1", false, "Select Your Language / Adv. Setting", 1},
        {"2", false, "選擇語言 / 進階設定", 2},
        {"3", true, "Select Your Language / Adv. Setting", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        QCoreApplication::removeTranslator(&MyQTranslator::GetInstance());
        events.clear();
        translated.clear();
        {
            QFile file("language.ini");
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(QByteArray("[Config]\nLanguage=") + c.stored + "\n");
        }
        EXPECT_EQ(runConsole(App(), Parts(kEnglish, 7)), 7) << "the event loop's result is the exit code";
        EXPECT_EQ(!events.empty() && events.front() == "language dialog", c.asks);
        EXPECT_EQ(translated, c.text);
        EXPECT_EQ(LanguageDlg::ReadLanguage(), c.writtenBack);
    }
}

// A language chosen at the first start holds for the run also when
// language.ini cannot keep it (a folder in its place): the console runs in
// it, and a box in that language, opened from the event loop once the window
// is up, says that the next start asks again. A choice kept is not told.
TEST_F(RunConsoleTest, AChoiceTheFileCannotKeepHoldsForTheRunAndIsToldInItsLanguage)
{
    const std::string chineseBox = "警告 | 语言选择未能保存，下次启动时将再次询问";
    const std::string englishBox =
        "Warning | The language choice could not be saved; it will be asked again at the next start.";
    const struct {
        const char* what;
        int chosen;
        bool writable;
        const char* text;
        std::vector<std::string> boxes;
        int storedAfter;
    } cases[] = {
        {"Simplified Chinese, kept", kSimplified, true, "选择语言 / 高级设置", {}, 0},
        {"English, kept", kEnglish, true, "Select Your Language / Adv. Setting", {}, 1},
        {"Simplified Chinese, not kept", kSimplified, false, "选择语言 / 高级设置", {chineseBox}, 3},
        {"English, not kept", kEnglish, false, "Select Your Language / Adv. Setting", {englishBox}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QCoreApplication::removeTranslator(&MyQTranslator::GetInstance());
        QFile::remove("language.ini");
        QDir().rmdir("language.ini");
        if (!c.writable)
            ASSERT_TRUE(QDir().mkdir("language.ini"));
        events.clear();
        translated.clear();
        std::vector<std::string> boxes;
        ConsoleParts parts = Parts(c.chosen, 0);
        const std::function<int()> noteTexts = parts.runEventLoop;
        parts.runEventLoop = [&] {
            const int result = noteTexts();
            QTimer closer;
            QObject::connect(&closer, &QTimer::timeout, [&boxes] {
                if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                    boxes.push_back(box->windowTitle().toStdString() + " | " + box->text().toStdString());
                    box->done(QMessageBox::Ok);
                }
            });
            closer.start(10);
            // A posted box opens here, from the loop, and the timer closes it.
            QCoreApplication::processEvents();
            return result;
        };
        EXPECT_EQ(runConsole(App(), parts), 0);
        EXPECT_EQ(events.empty() ? std::string() : events.front(), "language dialog");
        EXPECT_EQ(translated, c.text);
        EXPECT_EQ(boxes, c.boxes);
        EXPECT_EQ(LanguageDlg::ReadLanguage(), c.storedAfter);
    }
    QDir().rmdir("language.ini");
}

// The platform layer's messages (the refusal of a connect during a print,
// say) speak the language the console runs in, whatever the system's
// locale: English on a Chinese system, the Traditional console's own
// Traditional Chinese on an English one.
TEST_F(RunConsoleTest, PlatformMessagesSpeakTheConsolesLanguageNotTheLocales)
{
    testsupport::EnvGuard language("LANGUAGE"), lcAll("LC_ALL"), lcMessages("LC_MESSAGES"), lang("LANG");
    language.set(nullptr);
    lcAll.set(nullptr);
    lcMessages.set(nullptr);
    const struct {
        const char* stored;
        const char* locale;
        const char* title;
        const char* text;
    } cases[] = {
        {"1", "zh_CN.UTF-8", "Warning", "A print is running. End it before connecting again."},
        {"2", "en_US.UTF-8", "警告", "正在打印，請先結束打印再連線。"},
        {"2", "zh_CN.UTF-8", "警告", "正在打印，請先結束打印再連線。"},
        {"0", "en_US.UTF-8", "警告", "正在打印，请先结束打印再联机。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("Language=") + c.stored + " on " + c.locale);
        lang.set(c.locale);
        QCoreApplication::removeTranslator(&MyQTranslator::GetInstance());
        {
            QFile file("language.ini");
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(QByteArray("[Config]\nLanguage=") + c.stored + "\n");
        }
        plat::UserMessage shown;
        ConsoleParts parts = Parts(kEnglish, 0);
        parts.runEventLoop = [&shown] {
            // As the main window refuses a connect while a print runs.
            shown = plat::bilingualMessage("A print is running. End it before connecting again.",
                                           "正在打印，请先结束打印再联机。", plat::MessageKind::Warning);
            return 0;
        };
        EXPECT_EQ(runConsole(App(), parts), 0);
        EXPECT_EQ(shown.title, c.title);
        EXPECT_EQ(shown.text, c.text);
    }
    plat::setConsoleUiLanguageId(0);
}

// A link library's message (the network library's own copy of the platform
// layer refusing a direct-cable set-up whose two addresses are the same)
// speaks the console's language too: its texts are in the console's
// translations.
TEST_F(RunConsoleTest, ALinkLibrarysMessageSpeaksTheConsolesLanguage)
{
    void* library = ::dlopen(NETWORK_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    const auto create = reinterpret_cast<Net_Create_t>(::dlsym(library, "Net_Create"));
    const auto ioctl = reinterpret_cast<Net_IOCtl_t>(::dlsym(library, "Net_IOCtl"));
    const auto destroy = reinterpret_cast<Net_Delete_t>(::dlsym(library, "Net_Delete"));
    ASSERT_TRUE(create && ioctl && destroy);

    const struct {
        const char* stored;
        const char* title;
        const char* text;
    } cases[] = {
        {"2", "錯誤", "打印機IP和本地IP不可以相同！"},
        {"1", "Error", "Printer IP and local IP should not be the same!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("Language=") + c.stored);
        QCoreApplication::removeTranslator(&MyQTranslator::GetInstance());
        {
            QFile file("language.ini");
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(QByteArray("[Config]\nLanguage=") + c.stored + "\n");
        }
        std::vector<std::string> boxes;
        ConsoleParts parts = Parts(kEnglish, 0);
        parts.runEventLoop = [&] {
            // The library opens its box on this thread and waits in it;
            // the timer reads the box and closes it.
            QTimer closer;
            QObject::connect(&closer, &QTimer::timeout, [&boxes] {
                if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                    boxes.push_back(box->windowTitle().toStdString() + " | " + box->text().toStdString());
                    box->done(QMessageBox::Ok);
                }
            });
            closer.start(10);
            NetContext* context = create();
            int error = 0;
            char hostOut[32] = {};
            char boardOut[32] = {};
            const bool linked = ioctl(context, &error, E_NetIODirectLinkSetup, "192.168.1.5", "192.168.1.5", 5000,
                                      hostOut, boardOut);
            EXPECT_FALSE(linked);
            destroy(context, &error);
            return 0;
        };
        EXPECT_EQ(runConsole(App(), parts), 0);
        EXPECT_EQ(boxes, std::vector<std::string>{std::string(c.title) + " | " + c.text});
    }
    plat::setConsoleUiLanguageId(0);
    ::dlclose(library);
}

// The console's own start-up gives the fields of its windows the example
// colour the shipped style sheet names (#7b8494, dimmer than the typed
// #1a202c): the step that reads it from the sheet runs, not only the sheet.
TEST_F(RunConsoleTest, TheStartUpGivesFieldsTheSheetsPlaceholderColour)
{
    {
        QFile file("language.ini");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Config]\nLanguage=0\n");
    }
    namespace fs = std::filesystem;
    fs::copy(VANTREL_SOURCE_DIR "/app/distfiles/qss", "qss", fs::copy_options::recursive);
    const QObjectList before = App().children();

    ConsoleParts parts = Parts(kEnglish, 0);
    QLineEdit* field = nullptr;
    parts.makeMainWindow = [&field] {
        auto window = std::make_unique<QWidget>();
        field = new QLineEdit(window.get());
        field->setPlaceholderText(QStringLiteral("e.g.: 10, 20, 22, 53"));
        return window;
    };
    QColor shown;
    parts.runEventLoop = [&] {
        QCoreApplication::processEvents();
        shown = field->palette().color(QPalette::Active, QPalette::PlaceholderText);
        return 0;
    };
    EXPECT_EQ(runConsole(App(), parts), 0);
    EXPECT_EQ(shown.name().toStdString(), "#7b8494");

    // The filter the start-up left on the application (a plain object)
    // goes with the test.
    for (QObject* child : App().children())
        if (!before.contains(child) && child->metaObject() == &QObject::staticMetaObject)
            delete child;
    App().setStyleSheet(QString());
}

// A file dialog of the running console writes its files' dates in the
// console's language, not in the system's; numbers keep their plain form.
TEST_F(RunConsoleTest, FileDialogDatesFollowTheConsolesLanguage)
{
    ASSERT_TRUE(QDir().mkdir("files"));
    {
        QFile file("files/plot.prn");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
        // Written out first: the write would stamp the file again.
        ASSERT_TRUE(file.flush());
        ASSERT_TRUE(file.setFileTime(QDateTime(QDate(2024, 3, 5), QTime(14, 7)), QFileDevice::FileModificationTime));
    }
    const struct {
        const char* stored;
        const char* locale;
        const char* date;
    } cases[] = {
        {"0", "zh_CN", "2024/3/5 下午2:07"},
        {"1", "en_US", "3/5/24 2:07 PM"},
        {"2", "zh_HK", "5/3/2024 下午2:07"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        QCoreApplication::removeTranslator(&MyQTranslator::GetInstance());
        {
            QFile file("language.ini");
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(QByteArray("[Config]\nLanguage=") + c.stored + "\n");
        }
        std::string locale;
        std::string number;
        std::vector<std::string> dateCell;
        ConsoleParts parts = Parts(kEnglish, 0);
        parts.runEventLoop = [&] {
            locale = QLocale().name().toStdString();
            number = QLocale().toString(1234567.5, 'f', 1).toStdString();
            // As the console's dialogs open one: detail view, in a folder.
            QFileDialog dialog(nullptr, QStringLiteral("files"), QDir::current().absoluteFilePath("files"));
            dialog.setViewMode(QFileDialog::Detail);
            dialog.resize(900, 500);
            dialog.show();
            auto* tree = dialog.findChild<QTreeView*>("treeView");
            if (tree == nullptr)
                return 1;
            tree->header()->resizeSection(3, 300);
            // The folder is read on a thread of the model: wait for the row.
            const QDeadlineTimer deadline(20000);
            while (dateCell.empty() && !deadline.hasExpired()) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
                QAbstractItemModel* model = tree->model();
                for (int row = 0; row < model->rowCount(tree->rootIndex()); ++row) {
                    const QModelIndex name = model->index(row, 0, tree->rootIndex());
                    if (name.data().toString() != QLatin1String("plot.prn"))
                        continue;
                    const QRect cell = tree->visualRect(model->index(row, 3, tree->rootIndex()));
                    for (const auto& line : testsupport::DrawnLinesIn(*tree->viewport(), cell))
                        dateCell.push_back(line.text.toStdString());
                }
            }
            return 0;
        };
        EXPECT_EQ(runConsole(App(), parts), 0);
        EXPECT_EQ(locale, c.locale);
        EXPECT_EQ(number, "1234567.5") << "numbers keep their form, without grouping";
        EXPECT_EQ(dateCell, std::vector<std::string>{c.date});
    }
}

// Qt's own texts speak the console's language: the standard buttons of a
// box and the file dialog's labels, in Simplified Chinese, in the Hong Kong
// console's Traditional Chinese, and Qt's English in the English console.
TEST_F(RunConsoleTest, QtsOwnTextsSpeakTheConsolesLanguage)
{
    const struct {
        const char* stored;
        std::vector<std::string> texts;
    } cases[] = {
        {"0", {"确定", "是(&Y)", "否(&N)", "取消", "查找范围：", "文件名称(&N)：", "打开(&O)"}},
        {"2", {"確定", "是(&Y)", "否(&N)", "取消", "尋找於：", "檔名(&N)：", "開啟(&O)"}},
        {"1", {"OK", "&Yes", "&No", "Cancel", "Look in:", "File &name:", "&Open"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("Language=") + c.stored);
        QCoreApplication::removeTranslator(&MyQTranslator::GetInstance());
        {
            QFile file("language.ini");
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(QByteArray("[Config]\nLanguage=") + c.stored + "\n");
        }
        std::vector<std::string> texts;
        ConsoleParts parts = Parts(kEnglish, 0);
        parts.runEventLoop = [&texts] {
            QMessageBox box(QMessageBox::Question, QStringLiteral("t"), QStringLiteral("x"),
                            QMessageBox::Ok | QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
            for (QMessageBox::StandardButton which :
                 {QMessageBox::Ok, QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel}) {
                QAbstractButton* button = box.button(which);
                texts.push_back(button != nullptr ? button->text().toStdString() : "(no button)");
            }
            QFileDialog dialog(nullptr, QStringLiteral("files"));
            dialog.setOption(QFileDialog::DontUseNativeDialog);
            dialog.setFileMode(QFileDialog::ExistingFiles);
            for (const char* name : {"lookInLabel", "fileNameLabel"}) {
                auto* label = dialog.findChild<QLabel*>(name);
                texts.push_back(label != nullptr ? label->text().toStdString() : "(no label)");
            }
            auto* buttons = dialog.findChild<QDialogButtonBox*>("buttonBox");
            QPushButton* open = buttons != nullptr ? buttons->button(QDialogButtonBox::Open) : nullptr;
            texts.push_back(open != nullptr ? open->text().toStdString() : "(no open button)");
            return 0;
        };
        EXPECT_EQ(runConsole(App(), parts), 0);
        EXPECT_EQ(texts, c.texts);
    }
}

// Before the main window goes, the logger has stopped: the window's end
// (the print task, the board links) logs nothing into a closed log.
TEST_F(RunConsoleTest, TheLoggerStopsBeforeTheMainWindowGoes)
{
    {
        QFile file("language.ini");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Config]\nLanguage=1\n");
    }
    EXPECT_EQ(runConsole(App(), Parts(kEnglish, 3)), 3);
    EXPECT_EQ(events, (std::vector<std::string>{"main window", "event loop, logger running",
                                                "main window destroyed, logger stopped"}));
}

// Set in the process that runs a case alone (RunThisCaseAlone).
constexpr char kAloneVariable[] = "VANTREL_STARTUP_CASE_ALONE";

// Runs the current case again, alone, in a new process of this program,
// and takes over its verdict. For a case about what the start-up puts on
// the application before its first window: the cases before it in this
// program have put it there already, on the one application a process has.
// The new process has the deadline `limitMs`; one that does not end by
// then is killed and fails the case.
void RunThisCaseAlone(int limitMs)
{
    const ::testing::TestInfo& info = *::testing::UnitTest::GetInstance()->current_test_info();
    const QString name = QStringLiteral("%1.%2").arg(info.test_suite_name(), info.name());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kAloneVariable), QStringLiteral("1"));
    // A sharded or reported run of the whole program is not this one's.
    for (const char* variable : {"GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX", "GTEST_SHARD_STATUS_FILE", "GTEST_OUTPUT"})
        environment.remove(QString::fromLatin1(variable));
    QProcess alone;
    alone.setProcessEnvironment(environment);
    alone.setProcessChannelMode(QProcess::MergedChannels);
    alone.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + name});
    ASSERT_TRUE(alone.waitForStarted(30000)) << alone.errorString().toStdString();
    if (!alone.waitForFinished(limitMs)) {
        alone.kill();
        alone.waitForFinished(30000);
        FAIL() << "the case alone did not end within " << limitMs << " ms:\n"
               << alone.readAll().toStdString();
    }
    const std::string output = alone.readAll().toStdString();
    ASSERT_EQ(alone.exitStatus(), QProcess::NormalExit) << output;
    if (alone.exitCode() == testmain::kSkippedExitCode)
        GTEST_SKIP() << "skipped alone:\n" << output;
    ASSERT_EQ(alone.exitCode(), 0) << "the case failed alone:\n" << output;
    // A filter that matched nothing would pass as well.
    EXPECT_TRUE(output.find("[       OK ] " + name.toStdString()) != std::string::npos)
        << "the case did not run alone:\n" << output;
}

// The language dialog of a first start is the console's first window and
// comes before the main window, but it is under the console's rule for
// Return already, as every later window: its close button, the one way to
// leave it without a language (no key reaches it, Tab goes between the
// choice and OK), lets a Return go nowhere while it has the focus, and the
// dialog stays up with nothing stored. Return from the choice still answers
// OK with the language chosen. A first start is a process of its own, as
// the program's is: nothing the cases before put on the application counts.
TEST_F(RunConsoleTest, TheFirstStartsLanguageDialogTakesNoReturnOnItsCloseButton)
{
    if (!qEnvironmentVariableIsSet(kAloneVariable)) {
        RunThisCaseAlone(180000);
        return;
    }
    QCoreApplication::removeTranslator(&MyQTranslator::GetInstance());
    QFile::remove("language.ini");
    bool opened = false;
    bool stayedUp = false;
    bool storedMeanwhile = true;
    std::vector<std::string> tabStops;
    ConsoleParts parts = Parts(kCancelled, 7);
    parts.chooseLanguage = [&] {
        events.push_back("language dialog");
        // As the program's own start-up runs it.
        LanguageDlg dlg;
        QTimer::singleShot(0, &dlg, [&] {
            // Left open, the dialog would hold the start-up for good.
            if (!QTest::qWaitForWindowExposed(&dlg)) {
                ADD_FAILURE() << "the language dialog was never shown";
                dlg.done(QDialog::Rejected);
                return;
            }
            opened = true;
            QApplication::setActiveWindow(&dlg);
            if (!QTest::qWaitForWindowActive(&dlg))
                ADD_FAILURE() << "the language dialog did not become active";
            auto* choice = dlg.findChild<QComboBox*>(QStringLiteral("languageComboBox"));
            auto* close = dlg.findChild<QPushButton*>(QStringLiteral("closeBtn"));
            if (choice == nullptr || close == nullptr) {
                ADD_FAILURE() << "the dialog lacks its choice or its close button";
                dlg.done(QDialog::Rejected);
                return;
            }
            // Where Tab goes from the choice.
            choice->setFocus(Qt::TabFocusReason);
            for (int i = 0; i < 2; ++i) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                tabStops.push_back(QApplication::focusWidget() == nullptr
                                       ? std::string()
                                       : QApplication::focusWidget()->objectName().toStdString());
            }
            for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
                close->setFocus(Qt::OtherFocusReason);
                QTest::keyClick(close, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
            }
            QCoreApplication::processEvents();
            stayedUp = dlg.isVisible();
            storedMeanwhile = QFile::exists("language.ini");
            if (!stayedUp)
                return;
            choice->setCurrentIndex(1);
            choice->setFocus(Qt::TabFocusReason);
            QTest::keyClick(choice, Qt::Key_Return);
            if (dlg.isVisible()) {
                ADD_FAILURE() << "Return from the choice did not answer the dialog";
                dlg.done(QDialog::Rejected);
            }
        });
        return dlg.exec() == QDialog::Accepted ? dlg.Choice() : -1;
    };
    EXPECT_EQ(runConsole(App(), parts), 7) << "the dialog was left without a language";
    EXPECT_TRUE(opened);
    EXPECT_EQ(tabStops, (std::vector<std::string>{"OKBtn", "languageComboBox"}));
    EXPECT_TRUE(stayedUp) << "Return on the close button ended the dialog";
    EXPECT_FALSE(storedMeanwhile);
    EXPECT_EQ(events.empty() ? std::string() : events.front(), "language dialog");
    EXPECT_EQ(LanguageDlg::ReadLanguage(), kEnglish);
}

} // namespace
