// The print control page: the settings bound to their parameters with the
// save and undo of pending edits, reading and writing them on the boards,
// the selected task's file information, the status line, and the preview.
#include "PageFixture.h"

#include "EkParamNetSender.h"
#include "EkParamSender.h"
#include "EkPrintPro.h"
#include "EkPrnToRgb.h"
#include "MyLabel.h"
#include "MyQTranslator.h"
#include "PrintControlDlg.h"
#include "PrintTaskTableDlg.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCryptographicHash>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QFontMetrics>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QTranslator>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using pctest::Prn;

// Which board commands the page sends, and the ones that fail.
struct Link {
    std::vector<std::pair<int, int>> calls; // (command index, box)
    std::set<std::pair<int, int>> failing;
};

class FakeNetSender : public EkParamNetSender {
public:
    explicit FakeNetSender(Link* link) : m_link(link) {}
    bool Send(uint16_t cmdIndex, uint8_t, const std::vector<uint8_t>&, std::vector<uint8_t>& reply, int box) override
    {
        m_link->calls.emplace_back(cmdIndex, box);
        reply = {7};
        return m_link->failing.count({cmdIndex, box}) == 0;
    }

private:
    Link* m_link;
};

// The command indexes the tables give the page's five command pairs.
enum : int { kPrintRead = 40, kAdvRead = 41, kAlignRead = 42, kPrintWrite = 43, kAlignWrite = 44 };

void WriteCommandTables()
{
    std::filesystem::create_directories("json/params");
    SQLite::Database db("json/params/serialize_net.db", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec("CREATE TABLE cmd_info (cmd_id INTEGER, cmd_uid TEXT, cmd_index INTEGER, key_num INTEGER);"
            "CREATE TABLE board_cmd (board_id INTEGER, cmd_id INTEGER, r_cmd_id INTEGER);"
            "CREATE TABLE cmd_column (sn INTEGER PRIMARY KEY, cmd_id INTEGER, uid TEXT, sort_id INTEGER,"
            " length INTEGER, type INTEGER, value INTEGER, bits INTEGER, shift INTEGER);");
    const char* const pairs[] = {"PrintParams.Read", "AdvParams.Read", "AlignParams.Read", "PrintParams.Write",
                                 "AlignParams.Write"};
    int sn = 1;
    for (int i = 0; i < 5; ++i) {
        const int send = 10 + 2 * i;
        const int recv = send + 1;
        const std::string name = pairs[i];
        const std::string index = std::to_string(kPrintRead + i);
        db.exec("INSERT INTO cmd_info VALUES (" + std::to_string(send) + ", '" + name + ".Send', " + index + ", 1), ("
                + std::to_string(recv) + ", '" + name + ".Recv', " + index + ", 1);");
        db.exec("INSERT INTO board_cmd VALUES (1001, " + std::to_string(send) + ", 0), (1001, " + std::to_string(recv)
                + ", 0);");
        const std::string sendColumn = std::to_string(sn++);
        const std::string recvColumn = std::to_string(sn++);
        db.exec("INSERT INTO cmd_column VALUES (" + sendColumn + ", " + std::to_string(send)
                + ", 'head', 0, 1, 1, 1, 0, 0), (" + recvColumn + ", " + std::to_string(recv)
                + ", 'marker', 0, 1, 1, 7, 0, 0);");
    }
}

struct PreviewTraffic;

class PrintControlPageTest : public pctest::PageTest {
protected:
    void SetUp() override
    {
        PageTest::SetUp();
        WriteCommandTables();
        ASSERT_TRUE(g_paramMgr.SetSerializeType(2));
        EkParamSender::SetNetSender(std::make_unique<FakeNetSender>(&link));
        prn.Fill();
        prn.Write("A.prn");
        prn.Write("B.prn");
    }
    void TearDown() override
    {
        page.reset();
        EkParamSender::SetNetSender(std::make_unique<EkParamNetSender>());
        PageTest::TearDown();
    }

    // The settings area opens as after a successful read from the boards.
    PrintControlDlg& MakePage(bool settingsOpen = true)
    {
        page = std::make_unique<PrintControlDlg>();
        page->resize(1168, 700);
        if (settingsOpen)
            page->ApplyUIStatus(0);
        return *page;
    }
    template <typename T>
    T* Child(const char* name)
    {
        T* child = page->findChild<T*>(name);
        EXPECT_NE(child, nullptr) << name;
        return child;
    }
    QString Text(const char* label) { return Child<QLabel>(label)->text(); }
    bool SaveShown() { return !Child<QPushButton>("saveBtn")->isHidden(); }
    bool UndoShown() { return !Child<QPushButton>("undoBtn")->isHidden(); }
    void AddTask(const std::string& name) { page->GetTaskTable()->AddTaskFile(QString::fromStdString(path(name))); }
    // Makes and shows the page with a task of each file, and waits until
    // every preview asked meanwhile is answered.
    void ShowTasks(PreviewTraffic& previews, std::initializer_list<const char*> files);

    Link link;
    Prn prn;
    std::unique_ptr<PrintControlDlg> page;
};

// Takes every message box that opens as "title: text", notes whether the
// page's window owns it and whether its title is shown whole, and closes it.
class OpenBoxes {
public:
    explicit OpenBoxes(QWidget* owner) : m_owner(owner)
    {
        QObject::connect(&m_poll, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr || !box->isVisible())
                return;
            shown.push_back(box->windowTitle().toStdString() + ": " + box->text().toStdString());
            // Room for the title beside the title bar's icon and buttons.
            const QFontMetrics titleFont(QApplication::font("QMdiSubWindowTitleBar"));
            if (box->windowTitle().isEmpty() || box->width() < titleFont.horizontalAdvance(box->windowTitle()) + 150)
                titleCut.push_back(shown.back());
            if (box->parentWidget() == nullptr || box->parentWidget()->window() != m_owner->window())
                unowned.push_back(shown.back());
            box->done(QMessageBox::Ok);
        });
        m_poll.start(5);
    }
    std::vector<std::string> shown;
    std::vector<std::string> unowned;
    std::vector<std::string> titleCut;

private:
    QWidget* m_owner;
    QTimer m_poll;
};

TEST_F(PrintControlPageTest, EditsShowSaveAndUndoUntilTheyAreTakenBack)
{
    MakePage();
    auto* dir = Child<QComboBox>("printDirComboBox");
    auto* speed = Child<QComboBox>("printSpeedComboBox");
    ASSERT_EQ(dir->count(), 2) << "the items come from the parameter's options";
    EXPECT_FALSE(SaveShown());
    dir->setCurrentIndex(1);
    EXPECT_EQ(GetParamInt("print.dir"), 1);
    EXPECT_TRUE(SaveShown());
    EXPECT_TRUE(UndoShown());
    dir->setCurrentIndex(0);
    EXPECT_FALSE(SaveShown()) << "back at the read value";
    EXPECT_FALSE(UndoShown());

    dir->setCurrentIndex(1);
    speed->setCurrentIndex(2);
    Child<QLineEdit>("softPercentLineEdit")->setText("120");
    EXPECT_TRUE(SaveShown());
    Child<QPushButton>("undoBtn")->click();
    EXPECT_EQ(GetParamInt("print.dir"), 0);
    EXPECT_EQ(GetParamInt("print.speed"), 0);
    EXPECT_EQ(GetParamInt("soft.custom.percent"), 50);
    EXPECT_EQ(dir->currentIndex(), 0);
    EXPECT_FALSE(SaveShown());
    EXPECT_FALSE(UndoShown());
}

TEST_F(PrintControlPageTest, SavingWritesPrintAndAlignParametersOrKeepsTheEdits)
{
    MakePage();
    const struct {
        int failing;
        std::vector<std::string> boxes;
        std::vector<std::pair<int, int>> calls;
        bool pendingAfter;
    } cases[] = {
        {kPrintWrite, {"警告: 保存参数失败"}, {{kPrintWrite, 0}}, true},
        {kAlignWrite, {"警告: 保存参数失败1"}, {{kPrintWrite, 0}, {kAlignWrite, 0}}, true},
        {0, {}, {{kPrintWrite, 0}, {kAlignWrite, 0}}, false},
    };
    Child<QComboBox>("printDirComboBox")->setCurrentIndex(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failing);
        link.calls.clear();
        link.failing = {{c.failing, 0}};
        // A failure is told under the console's title for failures, shown
        // whole (it had none, and the window manager showed the program's
        // name).
        OpenBoxes open(page.get());
        Child<QPushButton>("saveBtn")->click();
        EXPECT_EQ(open.shown, c.boxes);
        EXPECT_TRUE(open.titleCut.empty()) << open.titleCut.front();
        EXPECT_TRUE(open.unowned.empty());
        EXPECT_EQ(link.calls, c.calls);
        EXPECT_EQ(SaveShown(), c.pendingAfter);
    }
    EXPECT_EQ(GetParamInt("print.dir"), 1);
}

TEST_F(PrintControlPageTest, ReadingTheBoardsEnablesTheSettings)
{
    const struct {
        const char* name;
        int noBoard;
        std::set<std::pair<int, int>> failing;
        std::vector<std::string> boxes;
        std::vector<std::pair<int, int>> calls;
        bool enabled;
    } cases[] = {
        {"all read", 0, {}, {}, {{kPrintRead, 0}, {kAdvRead, 0}, {kAlignRead, 0}, {kAlignRead, 1}, {kAlignRead, 2}},
         true},
        {"advanced fails", 0, {{kAdvRead, 0}}, {"警告: 读取配置失败"}, {{kPrintRead, 0}, {kAdvRead, 0}}, false},
        {"third flatbed fails", 0, {{kAlignRead, 2}}, {"台板3: 读取配置失败"},
         {{kPrintRead, 0}, {kAdvRead, 0}, {kAlignRead, 0}, {kAlignRead, 1}, {kAlignRead, 2}}, false},
        {"no board", 1, {{kPrintRead, 0}, {kAlignRead, 1}}, {}, {{kPrintRead, 0}, {kAlignRead, 1}, {kAlignRead, 2}},
         true},
    };
    SetTempParamValue("flatbed.count", QVariant(3));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        page.reset();
        MakePage(false);
        ASSERT_FALSE(Child<QWidget>("setupShowWidget")->isEnabled());
        SetTempParamValue("debug.flag.no-board", QVariant(c.noBoard));
        link.calls.clear();
        link.failing = c.failing;
        boxes.clear();
        OpenBoxes open(page.get());
        page->ReadPrinterParams();
        // The page's own boxes and those of the platform's, in the order shown.
        std::vector<std::string> shown = open.shown;
        const std::vector<std::string> platformShown = boxes.boxes();
        shown.insert(shown.end(), platformShown.begin(), platformShown.end());
        EXPECT_EQ(shown, c.boxes);
        EXPECT_TRUE(open.titleCut.empty()) << open.titleCut.front();
        EXPECT_EQ(link.calls, c.calls);
        EXPECT_EQ(Child<QWidget>("setupShowWidget")->isEnabled(), c.enabled);
    }
    // The other flatbeds got boxes of their own.
    EXPECT_NE(g_paramMgr.FindParamInBox("print.dir", 2), nullptr);
}

TEST_F(PrintControlPageTest, TheStatusDecidesWhetherSettingsCanBeEdited)
{
    MakePage();
    QWidget* settings = Child<QWidget>("setupShowWidget");
    const struct {
        int status;
        bool enabledAfter;
    } steps[] = {{0, true}, {1, false}, {0, true}, {2, false}, {7, false}, {0, true}, {3, false}, {-1, false}};
    for (const auto& s : steps) {
        page->ApplyUIStatus(s.status);
        EXPECT_EQ(settings->isEnabled(), s.enabledAfter) << s.status;
    }
}

TEST_F(PrintControlPageTest, OneHeadABoardForcesTheHeadSelection)
{
    pctest::DefineParam("curr.board.head.count", QVariant(1));
    MakePage();
    EXPECT_FALSE(Child<QComboBox>("headSelComboBox")->isEnabled());
    EXPECT_EQ(GetParamInt("print.head.sel"), 2);
    EXPECT_FALSE(SaveShown()) << "the forced selection is no edit";
    page->RefreshConfig();
    EXPECT_FALSE(Child<QComboBox>("headSelComboBox")->isEnabled());
}

// The head choices are a mask, bit i for head i: a board of two heads is
// not offered heads 3 and 4, which would print with both of its heads; a
// board of four is offered each of them, after a connect that reads it.
TEST_F(PrintControlPageTest, HeadChoicesAreTheHeadsTheBoardCarries)
{
    pctest::DefineParam("print.head.sel", QVariant(0), {0, 1, 2, 4, 8});
    pctest::DefineParam("curr.board.head.count", QVariant(2));
    MakePage();
    auto* heads = Child<QComboBox>("headSelComboBox");
    auto* list = qobject_cast<QListView*>(heads->view());
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(heads->count(), 5);
    const struct {
        int headCount;
        std::vector<bool> hidden;
    } cases[] = {{2, {false, false, false, true, true}}, {4, {false, false, false, false, false}},
                 {3, {false, false, false, false, true}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.headCount);
        SetParamValue("curr.board.head.count", QVariant(c.headCount));
        page->refreshSlot(0);
        std::vector<bool> hidden;
        for (int i = 0; i < heads->count(); ++i)
            hidden.push_back(list->isRowHidden(i));
        EXPECT_EQ(hidden, c.hidden);
    }
}

TEST_F(PrintControlPageTest, ColourConfigurationsThirteenAndSevenTakeTheFirstHeadSelection)
{
    pctest::DefineParam("print.config", QVariant(13));
    pctest::DefineParam("print.head.sel", QVariant(1), {0, 1, 2});
    MakePage();
    auto* heads = Child<QComboBox>("headSelComboBox");
    EXPECT_EQ(heads->currentIndex(), 0);
    EXPECT_EQ(GetParamInt("print.head.sel"), 0);
    EXPECT_FALSE(heads->isEnabled());
    page->refreshSlot(0);
    EXPECT_TRUE(heads->isEnabled()) << "until the next RefreshConfig";
    page->RefreshConfig();
    EXPECT_FALSE(heads->isEnabled());
    SetParamValue("print.config", QVariant(3));
    page->RefreshConfig();
    EXPECT_TRUE(heads->isEnabled());
}

TEST_F(PrintControlPageTest, TheFeatherTypeDecidesBetweenLevelAndPercent)
{
    MakePage();
    EXPECT_FALSE(Child<QComboBox>("softComboBox")->isHidden());
    EXPECT_TRUE(Child<QLineEdit>("softPercentLineEdit")->isHidden());
    Child<QComboBox>("softTypeComboBox")->setCurrentIndex(3);
    EXPECT_TRUE(Child<QComboBox>("softComboBox")->isHidden());
    EXPECT_TRUE(Child<QLabel>("softSwitchLabel")->isHidden());
    EXPECT_FALSE(Child<QLineEdit>("softPercentLineEdit")->isHidden());
    EXPECT_FALSE(Child<QLabel>("softUnitLabel")->isHidden());
    const QValidator* validator = Child<QLineEdit>("softPercentLineEdit")->validator();
    ASSERT_NE(validator, nullptr);
    QString typed = "301";
    int at = 0;
    EXPECT_NE(validator->validate(typed, at), QValidator::Acceptable);
}

TEST_F(PrintControlPageTest, TheSelectedTaskShowsItsFileInformation)
{
    MakePage();
    AddTask("A.prn");
    const qint64 size = static_cast<qint64>(prn.Head().size() + prn.raster.size());
    EXPECT_EQ(Text("filepathlabel").toStdString(), path("A.prn"));
    EXPECT_EQ(Text("colorslabel"), "4");
    EXPECT_EQ(Text("resolutionlabel"), "720 X 600");
    EXPECT_EQ(Text("widthlabel"), "1.41 mm") << "40 dots at 720 dpi, to the hundredth";
    EXPECT_EQ(Text("heightlabel"), "0.25 mm") << "6 lines at 600 dpi: 0.254";
    EXPECT_EQ(Text("sizelabel"), QString("0.00MB(%1字节)").arg(size));
    EXPECT_EQ(Text("countlabel"), "1");
    EXPECT_EQ(GetTempParamInt("tmp.print.xdpi"), 720);
    EXPECT_EQ(page->GetShownRow(), 0);

    // Another task at 360 dpi becomes current.
    Prn narrow = prn;
    narrow.xdpi = 360;
    narrow.Write("N.prn");
    AddTask("N.prn");
    page->GetTaskTable()->GetTaskView()->selectRow(1);
    EXPECT_EQ(page->GetShownRow(), 1);
    EXPECT_EQ(Text("resolutionlabel"), "360 X 600");
    EXPECT_EQ(GetTempParamInt("tmp.print.xdpi"), 360);
    // The row already shown is not shown again unless asked.
    Child<QLabel>("colorslabel")->setText("-");
    page->on_TaskChanged(page->GetTaskTable()->GetStore().GetTask(1), 1, false);
    EXPECT_EQ(Text("colorslabel"), "-");
    page->on_TaskChanged(page->GetTaskTable()->GetStore().GetTask(1), 1, true);
    EXPECT_EQ(Text("colorslabel"), "4");
}

// The file size reads in megabytes and in bytes grouped by thousands, in
// Chinese and, with spaces between number and unit, in English.
TEST_F(PrintControlPageTest, TheFileSizeGroupsItsBytesByThousands)
{
    Prn large = prn;
    large.height = 10800; // 432,000 bytes of raster after the 48-byte head
    large.Fill();
    large.Write("L.prn");
    MakePage();
    AddTask("L.prn");
    EXPECT_EQ(Text("sizelabel").toStdString(), "0.41MB(432,048字节)");

    MyQTranslator::GetInstance(); // registers the compiled translations
    QTranslator english;
    ASSERT_TRUE(english.load(QStringLiteral(":/en_us.qm")));
    ASSERT_TRUE(QCoreApplication::installTranslator(&english));
    page->on_TaskChanged(page->GetTaskTable()->GetStore().GetTask(0), 0, true);
    QCoreApplication::removeTranslator(&english);
    EXPECT_EQ(Text("sizelabel").toStdString(), "0.41 MB (432,048 bytes)");
}

TEST_F(PrintControlPageTest, TheStatusLineJoinsReadyFlatbedsAndTheHint)
{
    MakePage();
    auto* line = Child<QLabel>("lbFlatbedReadyStatus");
    EXPECT_EQ(line->text(), " ");
    page->SetFlatbedReadyText("一键打印");
    page->SetStatusHint("台板未就绪");
    EXPECT_EQ(line->text(), "一键打印  (台板未就绪)");
    page->SetStatusHint(QString());
    EXPECT_EQ(line->text(), "一键打印 ");

    EXPECT_TRUE(line->isHidden());
    EXPECT_TRUE(Child<QSpinBox>("spinBox_leftX")->isHidden());
    SetTempParamValue("tmp.machine.type", QVariant(3));
    page->RefreshConfig();
    EXPECT_FALSE(line->isHidden());
    EXPECT_TRUE(Child<QSpinBox>("spinBox_leftX")->isHidden());
    SetParamValue("flatbed.mode", QVariant(2));
    page->RefreshConfig();
    EXPECT_FALSE(Child<QSpinBox>("spinBox_leftX")->isHidden());
}

TEST(PreviewNameTest, TheDigestTellsFilesOfOneNameApart)
{
    const QString a = PrintControlDlg::PreviewPngPath("/data/one/job.prn");
    const QString b = PrintControlDlg::PreviewPngPath("/data/two/job.prn");
    EXPECT_NE(a, b);
    const QString digest =
        QString::fromLatin1(QCryptographicHash::hash("/data/one/job.prn", QCryptographicHash::Md5).toHex());
    EXPECT_EQ(a, "./prntobmpfile/job_" + digest + ".png");
    EXPECT_TRUE(PrintControlDlg::PreviewPngPath("/d/plan.v2.prn").startsWith("./prntobmpfile/plan_"));
}

TEST_F(PrintControlPageTest, ThePreviewFolderStartsEmpty)
{
    std::filesystem::create_directories("prntobmpfile/kept");
    testsupport::WriteFile("prntobmpfile/old.png", "x");
    std::filesystem::create_symlink("old.png", "prntobmpfile/link.png");
    MakePage();
    EXPECT_FALSE(std::filesystem::exists("prntobmpfile/old.png"));
    EXPECT_FALSE(std::filesystem::is_symlink("prntobmpfile/link.png"));
    EXPECT_TRUE(std::filesystem::is_directory("prntobmpfile/kept"));
}

TEST_F(PrintControlPageTest, TheSelectedTaskIsPreviewedAndRefittedOnResize)
{
    MakePage();
    page->show();
    AddTask("A.prn");
    auto* label = Child<MyLabel>("prnshowlabel");
    const QString png = PrintControlDlg::PreviewPngPath(QString::fromStdString(path("A.prn")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->GetPreviewPngPath() == png; }, 20000))
        << page->GetPreviewPngPath().toStdString();
    EXPECT_TRUE(QFileInfo::exists(png));
    const QPixmap shown = label->pixmap(Qt::ReturnByValue);
    ASSERT_FALSE(shown.isNull());
    EXPECT_GT(std::max(double(shown.width()) / label->width(), double(shown.height()) / label->height()), 0.99)
        << "fitted to the label";

    page->resize(1500, 950);
    ASSERT_TRUE(QTest::qWaitFor([&] { return label->pixmap(Qt::ReturnByValue).size() != shown.size(); }, 10000));
    // Fitted to the scroll area's size, which the label took at the resize.
    const QSize area = Child<QWidget>("scrollArea")->size();
    const QPixmap refitted = label->pixmap(Qt::ReturnByValue);
    EXPECT_TRUE(refitted.width() <= area.width() && refitted.height() <= area.height());
    // (Keeping the aspect ratio may take a pixel or two off the other side.)
    EXPECT_GT(std::max(double(refitted.width()) / area.width(), double(refitted.height()) / area.height()), 0.99)
        << refitted.width() << "x" << refitted.height() << " in " << area.width() << "x" << area.height();

    // A late picture of a file no longer selected is kept but not shown; the
    // area file's is shown though no row holds it.
    QImage other(8, 8, QImage::Format_RGB32);
    other.fill(Qt::red);
    page->ShowPreview(PrintControlDlg::KeepPreview(other, QString::fromStdString(path("B.prn"))),
                      QString::fromStdString(path("B.prn")));
    EXPECT_TRUE(QFileInfo::exists(PrintControlDlg::PreviewPngPath(QString::fromStdString(path("B.prn")))));
    EXPECT_EQ(page->GetPreviewPngPath(), png);
    page->ShowPreview(PrintControlDlg::KeepPreview(other, QString::fromStdString(AreaFile())),
                      QString::fromStdString(AreaFile()));
    EXPECT_EQ(page->GetPreviewPngPath(), PrintControlDlg::PreviewPngPath(QString::fromStdString(AreaFile())));
}

// Counts the page's preview requests and the pictures that answered them,
// so that a test can wait until no render is under way.
struct PreviewTraffic {
    int asked = 0;
    int answered = 0;
    void Watch(PrintControlDlg& page)
    {
        auto* relay = page.findChild<EkPrnToRgb*>();
        ASSERT_NE(relay, nullptr);
        QObject::connect(relay, &EkPrnToRgb::ToThread, [this] { ++asked; });
        QObject::connect(relay, &EkPrnToRgb::gotPic, [this] { ++answered; });
        QObject::connect(relay, &EkPrnToRgb::gotErroCode, [this] { ++answered; });
        QObject::connect(relay, &EkPrnToRgb::gotDropped, [this] { ++answered; });
    }
    bool Settled() const { return asked > 0 && answered == asked; }
};

void PrintControlPageTest::ShowTasks(PreviewTraffic& previews, std::initializer_list<const char*> files)
{
    MakePage();
    previews.Watch(*page);
    page->show();
    for (const char* file : files)
        AddTask(file);
    ASSERT_TRUE(QTest::qWaitFor([&] { return previews.Settled(); }, 20000));
}

// Holds the preview thread, as a long render would, until let go.
class PreviewThreadHold {
public:
    explicit PreviewThreadHold(PrintControlDlg& page)
    {
        // Shared with the thread: it may still run after a failed test
        // let this go.
        auto held = std::make_shared<std::promise<void>>();
        std::shared_future<void> release = m_release.get_future().share();
        std::future<void> entered = held->get_future();
        QMetaObject::invokeMethod(
            page.findChild<EkPrnToRgb*>()->m_worker,
            [held, release] {
                held->set_value();
                release.wait_for(std::chrono::seconds(60));
            },
            Qt::QueuedConnection);
        this->held = entered.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    }
    ~PreviewThreadHold() { Release(); }
    void Release()
    {
        if (!m_released)
            m_release.set_value();
        m_released = true;
    }
    bool held = false;

private:
    std::promise<void> m_release;
    bool m_released = false;
};

// A thin picture keeps a pixel across when fitted to the label; the others
// are fitted as before, their aspect kept. Worked out for a label of
// 666 x 400: the factor is the smaller of 400 / height and 666 / width.
TEST(PreviewFitTest, EverySideKeepsAtLeastAPixel)
{
    const struct {
        QSize picture;
        QSize shown;
    } cases[] = {
        {{2000, 1}, {666, 1}},    // factor 0.333: a row of a third of a pixel
        {{1, 2000}, {1, 400}},    // factor 0.2
        {{2000, 3}, {666, 1}},    // 0.999 rounds to 1
        {{3, 2000}, {1, 400}},    // 0.6 rounds to 1
        {{1650, 453}, {666, 183}}, // 182.85
        {{1, 1}, {400, 400}},
    };
    for (const auto& c : cases) {
        QPixmap pixmap(c.picture);
        pixmap.fill(Qt::blue);
        PrintControlDlg::resizePixmap(pixmap, QSize(666, 400));
        EXPECT_EQ(pixmap.size(), c.shown) << c.picture.width() << " x " << c.picture.height();
    }
}

// A two-station task's file is thin and wide. What reaches the window is a
// picture of bounded size, already turned and kept: the preview thread does
// that work while the window's own thread is busy with anything else.
TEST_F(PrintControlPageTest, AThinWideFileReachesTheWindowAsABoundedTurnedPicture)
{
    MakePage();
    PreviewTraffic previews;
    previews.Watch(*page);
    std::vector<QSize> arrived;
    QObject::connect(page->findChild<EkPrnToRgb*>(), &EkPrnToRgb::gotPic,
                     [&arrived](QImage pic, QString) { arrived.push_back(pic.size()); });
    page->show();
    // 3181 dots by 10 rows at 600 dpi: 3180 x 5 sampled pixels, yellow ink
    // in the left half of every line.
    Prn thin = prn;
    thin.width = 3181;
    thin.bpl = 796;
    thin.height = 10;
    thin.raster.assign(size_t(10) * 4 * 796, 0);
    for (size_t r = 0; r < 10; ++r)
        std::fill_n(thin.raster.begin() + r * 4 * 796, 398, uint8_t(0xFF));
    thin.Write("thin.prn");
    const QString file = QString::fromStdString(path("thin.prn"));
    const QString png = PrintControlDlg::PreviewPngPath(file);
    AddTask("thin.prn");
    ASSERT_GE(previews.asked, 1);

    // The window's thread holds still (no events): the picture is made and
    // kept all the same.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!PrintControlDlg::PreviewIsCurrent(png, file) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(PrintControlDlg::PreviewIsCurrent(png, file)) << "kept without the window's thread";

    ASSERT_TRUE(QTest::qWaitFor([&] { return previews.Settled(); }, 30000));
    // Held to 2000 wide: five rows become three.
    EXPECT_EQ(arrived, std::vector<QSize>(size_t(previews.asked), QSize(2000, 3)));
    EXPECT_EQ(QImageReader(png).size(), QSize(2000, 3));
    ASSERT_EQ(page->GetPreviewPngPath(), png);
    auto* label = Child<MyLabel>("prnshowlabel");
    const QImage shown = label->pixmap(Qt::ReturnByValue).toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(shown.isNull());
    EXPECT_LE(shown.width(), label->width());
    EXPECT_LE(shown.height(), label->height());
    // Turned half round: the ink of the left half is on the right.
    const int y = shown.height() / 2;
    EXPECT_GT(qBlue(shown.pixel(shown.width() / 10, y)), 240);
    EXPECT_LT(qBlue(shown.pixel(shown.width() * 9 / 10, y)), 20);
}

// The window's thread reads the picture kept for a path (at a resize) while
// the preview thread may be keeping a new one under the same name: it finds
// the old picture or the new one whole, never one half written.
TEST_F(PrintControlPageTest, AKeptPictureIsReplacedWhole)
{
    MakePage();
    PreviewTraffic previews;
    previews.Watch(*page);
    page->show();
    // 2000 dots by 1100 rows of noise at 600 dpi: 2000 x 550 sampled, kept
    // as a picture of 1650 x 453 that compresses badly.
    Prn noisy = prn;
    noisy.width = 2000;
    noisy.bpl = 500;
    noisy.height = 1100;
    noisy.raster.resize(size_t(1100) * 4 * 500);
    uint32_t seed = 12345;
    for (uint8_t& byte : noisy.raster) {
        seed = seed * 1103515245u + 12345u;
        byte = static_cast<uint8_t>(seed >> 16);
    }
    noisy.Write("noisy.prn");
    const QString file = QString::fromStdString(path("noisy.prn"));
    const QString png = PrintControlDlg::PreviewPngPath(file);
    AddTask("noisy.prn");
    ASSERT_TRUE(QTest::qWaitFor([&] { return previews.Settled(); }, 30000));
    ASSERT_EQ(QImageReader(png).size(), QSize(1650, 453));

    // Kept again and again on the preview thread, read meanwhile here.
    std::atomic<int> kept{0};
    QObject::connect(
        page->findChild<EkPrnToRgb*>()->m_worker, &EkPrnToBmp::getPic, page->findChild<EkPrnToRgb*>()->m_worker,
        [&kept] { ++kept; }, Qt::DirectConnection);
    const int again = 6;
    for (int i = 0; i < again; ++i)
        page->RequestPreview(file);
    int reads = 0;
    std::vector<std::string> broken;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (kept < again && std::chrono::steady_clock::now() < deadline) {
        QImageReader reader(png);
        const QImage read = reader.read();
        ++reads;
        if (read.size() != QSize(1650, 453))
            broken.push_back(reader.errorString().toStdString());
    }
    EXPECT_EQ(kept, again);
    EXPECT_TRUE(broken.empty()) << broken.size() << " of " << reads << " reads, first: " << broken.front();
    EXPECT_TRUE(QTest::qWaitFor([&] { return previews.Settled(); }, 30000));
}

// A selection of the whole preview after the window grew: the label's
// selection geometry follows its new size, so the crop is the whole file.
TEST_F(PrintControlPageTest, AfterAResizeTheWholePreviewCropsTheWholeFile)
{
    MakePage();
    PreviewTraffic previews;
    previews.Watch(*page);
    page->show();
    AddTask("A.prn");
    auto* label = Child<MyLabel>("prnshowlabel");
    ASSERT_TRUE(QTest::qWaitFor([&] { return previews.Settled(); }, 20000));
    ASSERT_FALSE(page->GetPreviewPngPath().isEmpty());
    const QSize before = label->size();
    page->resize(1500, 950);
    ASSERT_NE(label->size(), before);
    EXPECT_EQ(QSize(label->GetViewWidth(), label->GetViewHeight()), label->size());

    page->areaPrintStart();
    ASSERT_TRUE(QTest::qWaitFor([&] { return label->GetMode() == MyLabel::Editing; }, 10000));
    label->YesSlot();
    ASSERT_EQ(label->GetFlagOk(), 1);
    tagMTPrintJobProperty crop{};
    ASSERT_TRUE(MyLabel::InitFromFile(QString::fromStdString(AreaFile()), &crop));
    EXPECT_EQ(crop.Width, prn.width);
    EXPECT_EQ(crop.Height, prn.height);
}

// A file added under the path of a file shown earlier (the two-station
// merge, an area file saved under the same name) is previewed from its own
// content, not from the picture kept for the path.
TEST_F(PrintControlPageTest, AFileAddedUnderAShownPathIsPreviewedAnew)
{
    MakePage();
    PreviewTraffic previews;
    previews.Watch(*page);
    page->show();
    // 40 x 24 dots at 720 x 600 dpi: a picture 40 x 12.
    Prn wide = prn;
    wide.height = 24;
    wide.Fill();
    wide.Write("S.prn");
    AddTask("S.prn");
    auto* label = Child<MyLabel>("prnshowlabel");
    ASSERT_TRUE(QTest::qWaitFor([&] { return previews.Settled(); }, 20000));
    const auto ratio = [](const QPixmap& p) { return p.height() > 0 ? double(p.width()) / p.height() : 0.0; };
    ASSERT_NEAR(ratio(label->pixmap(Qt::ReturnByValue)), 40.0 / 12, 0.1);

    // Another content under the same path, written later; then added.
    Prn tall = prn;
    tall.height = 120;
    tall.Fill();
    tall.Write("S.prn");
    std::filesystem::last_write_time(path("S.prn"),
                                     std::filesystem::file_time_type::clock::now() + std::chrono::seconds(10));
    AddTask("S.prn");
    page->GetTaskTable()->GetTaskView()->selectRow(1);
    EXPECT_EQ(Text("heightlabel"), "5.08 mm");
    // 40 x 60.
    EXPECT_TRUE(QTest::qWaitFor([&] { return std::abs(ratio(label->pixmap(Qt::ReturnByValue)) - 40.0 / 60) < 0.1; }, 20000))
        << "shown: " << ratio(label->pixmap(Qt::ReturnByValue));
}

// While the picture of a newly selected file is made, the label shows none:
// the picture of the file shown before would pass for this one beside its
// name and details.
TEST_F(PrintControlPageTest, ThePictureOnShowGoesWhileTheNextIsMade)
{
    PreviewTraffic previews;
    ASSERT_NO_FATAL_FAILURE(ShowTasks(previews, {"A.prn", "B.prn"}));
    auto* label = Child<MyLabel>("prnshowlabel");
    ASSERT_FALSE(label->pixmap(Qt::ReturnByValue).isNull());
    ASSERT_EQ(Text("filepathlabel").toStdString(), path("A.prn"));

    PreviewThreadHold hold(*page);
    ASSERT_TRUE(hold.held);
    page->GetTaskTable()->GetTaskView()->selectRow(1);
    EXPECT_EQ(Text("filepathlabel").toStdString(), path("B.prn"));
    EXPECT_TRUE(label->pixmap(Qt::ReturnByValue).isNull()) << "A's picture beside B's name";
    EXPECT_TRUE(page->GetPreviewPngPath().isEmpty());
    // A resize meanwhile brings no picture back.
    page->resize(1400, 900);
    QCoreApplication::processEvents();
    EXPECT_TRUE(label->pixmap(Qt::ReturnByValue).isNull());

    hold.Release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return previews.Settled(); }, 20000));
    EXPECT_FALSE(label->pixmap(Qt::ReturnByValue).isNull());
    EXPECT_EQ(page->GetPreviewPngPath(), PrintControlDlg::PreviewPngPath(QString::fromStdString(path("B.prn"))));
}

// Selections made while the preview thread is busy: the newest one is made
// as soon as the thread is free, the ones between are given up unmade.
TEST_F(PrintControlPageTest, TheNewestSelectionIsPreviewedAndTheOnesBetweenAreGivenUp)
{
    prn.Write("C.prn");
    PreviewTraffic previews;
    ASSERT_NO_FATAL_FAILURE(ShowTasks(previews, {"A.prn", "B.prn", "C.prn"}));
    std::vector<std::string> pictures;
    std::vector<std::string> dropped;
    auto* relay = page->findChild<EkPrnToRgb*>();
    QObject::connect(relay, &EkPrnToRgb::gotPic, [&](QImage, QString name) { pictures.push_back(name.toStdString()); });
    QObject::connect(relay, &EkPrnToRgb::gotDropped, [&](QString name) { dropped.push_back(name.toStdString()); });

    PreviewThreadHold hold(*page);
    ASSERT_TRUE(hold.held);
    QTableWidget* view = page->GetTaskTable()->GetTaskView();
    view->selectRow(1);
    view->selectRow(2);
    hold.Release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return previews.Settled(); }, 20000));
    EXPECT_EQ(pictures, std::vector<std::string>{path("C.prn")});
    EXPECT_EQ(dropped, std::vector<std::string>{path("B.prn")});
    EXPECT_FALSE(QFileInfo::exists(PrintControlDlg::PreviewPngPath(QString::fromStdString(path("B.prn")))));
    EXPECT_EQ(page->GetPreviewPngPath(), PrintControlDlg::PreviewPngPath(QString::fromStdString(path("C.prn"))));
    EXPECT_FALSE(Child<MyLabel>("prnshowlabel")->pixmap(Qt::ReturnByValue).isNull());
}

TEST_F(PrintControlPageTest, RenderingErrorsAreShown)
{
    MakePage();
    // The platform's boxes open too, to be seen.
    plat::setMessageBoxSink({});
    OpenBoxes open(page.get());
    page->RequestPreview(QString::fromStdString(path("missing.prn")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !open.shown.empty(); }, 20000));
    EXPECT_EQ(open.shown, std::vector<std::string>{"警告: 找不到文件"});
}

// A file the preview refuses is told once, under the title of the console's
// failures, in a box of the page's window: later clicks on the same file
// tell nothing more, another refused file is told, and the file written
// anew that fails again is told again.
TEST_F(PrintControlPageTest, APreviewFailureIsToldOncePerFile)
{
    PreviewTraffic previews;
    ASSERT_NO_FATAL_FAILURE(ShowTasks(previews, {"A.prn", "B.prn"}));
    plat::setMessageBoxSink({});
    OpenBoxes open(page.get());

    // Both files broken after they were queued: A's head is cut short, B's
    // resolution has no row factor.
    testsupport::WriteFile("A.prn", std::string(47, 'U'));
    Prn odd = prn;
    odd.ydpi = 1000;
    odd.Fill();
    odd.Write("B.prn");
    QTableWidget* view = page->GetTaskTable()->GetTaskView();
    const auto click = [&](int row) {
        view->selectRow(row);
        page->tabelTaskItemClicked(row);
        EXPECT_TRUE(QTest::qWaitFor([&] { return previews.Settled(); }, 20000));
    };
    for (int row : {0, 0, 1, 0, 1, 1})
        click(row);
    const std::vector<std::string> once = {"警告: 文件头读取失败 0,0,0", "警告: 文件头读取失败 10,1000,720"};
    EXPECT_EQ(open.shown, once);
    EXPECT_TRUE(open.unowned.empty()) << ::testing::PrintToString(open.unowned);

    // Written anew (another time on disk), A fails again and is told again.
    testsupport::WriteFile("A.prn", std::string(40, 'U'));
    std::filesystem::last_write_time(path("A.prn"),
                                     std::filesystem::file_time_type::clock::now() + std::chrono::seconds(10));
    click(0);
    click(0);
    std::vector<std::string> again = once;
    again.push_back("警告: 文件头读取失败 0,0,0");
    EXPECT_EQ(open.shown, again);
}

// A file whose preview fails shows no picture under its path and details,
// not the one of the file shown before; also when its failure was told
// before, and after a resize.
TEST_F(PrintControlPageTest, AFailedPreviewLeavesNoPictureOfAnotherFile)
{
    PreviewTraffic previews;
    ASSERT_NO_FATAL_FAILURE(ShowTasks(previews, {"A.prn", "B.prn"}));
    // B's head cut short after it was queued, at another time on disk.
    testsupport::WriteFile("B.prn", std::string(47, 'U'));
    std::filesystem::last_write_time(path("B.prn"),
                                     std::filesystem::file_time_type::clock::now() + std::chrono::seconds(10));
    plat::setMessageBoxSink({});
    OpenBoxes open(page.get());
    auto* label = Child<MyLabel>("prnshowlabel");
    QTableWidget* view = page->GetTaskTable()->GetTaskView();
    const auto select = [&](int row) {
        view->selectRow(row);
        page->tabelTaskItemClicked(row);
        EXPECT_TRUE(QTest::qWaitFor([&] { return previews.Settled(); }, 20000));
    };
    for (int row : {0, 1, 0, 1}) {
        SCOPED_TRACE(row);
        select(row);
        EXPECT_EQ(Text("filepathlabel").toStdString(), path(row == 0 ? "A.prn" : "B.prn"));
        EXPECT_EQ(label->pixmap(Qt::ReturnByValue).isNull(), row == 1);
        EXPECT_EQ(page->GetPreviewPngPath().isEmpty(), row == 1);
    }
    EXPECT_EQ(open.shown.size(), 1u) << "told once";
    page->resize(1400, 900);
    QCoreApplication::processEvents();
    EXPECT_TRUE(label->pixmap(Qt::ReturnByValue).isNull());
}

// A board thread that gave a job up leaves only a record; the page's poll
// tells the operator which board it was, once.
TEST_F(PrintControlPageTest, ThePollNamesTheBoardThatGaveAJobUp)
{
    MakePage();
    boxes.clear();
    EkPrintPro::RecordBoardFailure(1, EkPrintPro::BoardFailure::JobCreate);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !boxes.boxes().empty(); }, 20000));
    EXPECT_EQ(boxes.boxes(), std::vector<std::string>{"提醒: 板卡2没有建立打印任务，打印已停止"});
    EXPECT_EQ(EkPrintPro::TakeBoardFailureText(), "") << "the poll took it";
}

TEST_F(PrintControlPageTest, ASavedAreaFileBecomesATask)
{
    MakePage();
    prn.Write("part.prn");
    page->Savediagram(QString());
    page->Savediagram(QString::fromStdString(path("part.png")));
    EXPECT_TRUE(page->GetTaskTable()->GetStore().GetTasks().empty());
    page->Savediagram(QString::fromStdString(path("part.prn")));
    ASSERT_EQ(page->GetTaskTable()->GetStore().GetTasks().size(), 1u);
    EXPECT_EQ(page->GetTaskTable()->GetStore().GetTasks()[0].FileName, "part.prn");
}

} // namespace
