// Whole RIP connections: a scripted peer on loopback sends streams to the
// receiver, whose print processes run against the scriptable pass/format
// library, which records every input line. The resolution question goes to
// the real print control page over a blocking queued connection, as in the
// main window, so every wait here keeps the GUI thread answering.
#include "testsupport/BoxRecorder.h"
#include "RipTestPeer.h"

#include "FakeBandweave.h"
#include "PrintControlDlg.h"
#include "RipDataThread.h"
#include "RipStreamHead.h"
#include "XTcp.h"

#include "EkBandweave.h"
#include "EkBandweaveParams.h"
#include "EkCmdSender.h"
#include "EkInkTiles.h"
#include "EkParaSetter.h"
#include "EkParam.h"
#include "EkParamAccess.h"
#include "EkParamMgr.h"
#include "EkPrintPro.h"
#include "EkPrintTask.h"
#include "testsupport/MessageCapture.h"
#include "testsupport/WorkFolder.h"
#include "../param_store/FileSizeLimit.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProgressBar>
#include <QTranslator>
#include <QVariant>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace riptest;
using testsupport::BoxRecorder;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

// Waits while the GUI thread goes on answering queued calls.
bool WaitServing(const std::function<bool()>& condition)
{
    return WaitFor([&] {
        QCoreApplication::processEvents();
        return condition();
    });
}

void DefineParam(const std::string& uid, const QVariant& value)
{
    auto param = std::make_unique<EkParam>(uid, uid, std::string(), value);
    param->m_boxIndex = 0;
    param->AddObserver(&g_paramMgr, &EkParamMgr::OnParamValueChanged);
    g_paramMgr.GetBoxParams(0)[uid] = std::move(param);
}

QByteArray Le32Bytes(const std::vector<int32_t>& values)
{
    std::string bytes(values.size() * 4, '\0');
    for (std::size_t i = 0; i < values.size(); ++i)
        PutLe32(bytes, i * 4, static_cast<uint32_t>(values[i]));
    return QByteArray(bytes.data(), static_cast<int>(bytes.size()));
}

// Any print configuration at resolution 0: the image mode below; the page
// takes streams of 720 x 300 dpi and their multiples.
std::string ParaDocument()
{
    // Every print configuration index leads to the same image mode.
    std::string modes;
    for (int i = 0; i < 16; ++i) {
        modes += std::string(i == 0 ? "" : ",")
                 + R"([[{"printModeName": "test", "printModeImg": "json\\printmode\\720\\img.json",
                       "printModePattern": "json\\printmode\\720\\img.json"}], []])";
    }
    return R"({"PrintPara": {"defaultYdpi": 300, "printModes": [)" + modes + "]}}";
}
const char* const kDpiDocument = R"([{"xDpi": 720, "printPath": "720", "patternPath": ["p720"]}])";

// Six planes of 8 bytes, three rows: plane 4 is white under print.config 7.
constexpr uint32_t kBpl = 8;
constexpr uint32_t kRows = 3;
constexpr uint16_t kColors = 6;
constexpr int kWhite = 4;
constexpr int kWhitePercent = 50;

std::string Line(const std::string& raster, int64_t k, uint32_t bpl = kBpl)
{
    return raster.substr(static_cast<std::size_t>(k) * bpl, bpl);
}

// Line k of the stream as the library must receive it: the white plane
// reduced with the tile row of its stream row.
std::string Reduced(const std::string& raster, int64_t k)
{
    std::string line = Line(raster, k);
    if (k % kColors == kWhite) {
        const EkInkTiles::Tile* tile = EkInkTiles::TileForPercent(kWhitePercent);
        EkInkTiles::ApplyTile(reinterpret_cast<uint8_t*>(line.data()), kBpl, *tile, k / kColors);
    }
    return line;
}

std::vector<std::string> FedLines()
{
    std::vector<std::string> lines;
    const int count = FakeBandweave_InputLineCount();
    for (int i = 0; i < count; ++i) {
        std::string line(4096, '\0');
        const int64_t n = FakeBandweave_CopyInputLine(i, reinterpret_cast<uint8_t*>(line.data()), 4096);
        line.resize(n < 0 ? 0 : static_cast<std::size_t>(std::min<int64_t>(n, 4096)));
        lines.push_back(line);
    }
    return lines;
}

std::string Blank(uint32_t bytes = kBpl)
{
    return std::string(bytes, '\0');
}

// The receiver's refusal reports, taken on its threads.
class RefusalReports {
public:
    explicit RefusalReports(RipDataThread* receiver)
    {
        m_connection = QObject::connect(
            receiver, &RipDataThread::streamRefused, receiver,
            [this](const QString& text) {
                std::lock_guard<std::mutex> guard(m_lock);
                m_reports.push_back(text.toStdString());
            },
            Qt::DirectConnection);
    }
    ~RefusalReports() { QObject::disconnect(m_connection); }
    std::vector<std::string> Taken()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_reports;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_reports.clear();
    }

private:
    QMetaObject::Connection m_connection;
    std::mutex m_lock;
    std::vector<std::string> m_reports;
};

class RipReceiverTest : public testsupport::WorkFolderTest {
protected:
    static void SetUpTestSuite()
    {
        InitBandweaveLibrary(FAKE_BANDWEAVE_LIBRARY);
        ASSERT_TRUE(IsBandweaveLibraryBound());
    }

    void SetUp() override
    {
        WorkFolderTest::SetUp();
        std::filesystem::create_directories("json/printmode/720");
        std::filesystem::copy_file(SHIPPED_PRINT_MODE, "json/printmode/720/img.json");
        WriteFile("json/para.json", ParaDocument());
        WriteFile("json/para_dpi.json", kDpiDocument);
        DefineParam("print.config", QVariant(3));
        DefineParam("print.resolution", QVariant(0));
        DefineParam("print.head.sel", QVariant(0));
        DefineParam("curr.board.head.count", QVariant(2));
        DefineParam("adv.ink.orders", QVariant(QByteArray(24, '\0')));
        DefineParam("white.color.order", QVariant(0));
        DefineParam("print.speed", QVariant(0));
        DefineParam("print.dir", QVariant(0));
        DefineParam("align.step.dir", QVariant(QByteArray(8, '\0')));
        DefineParam("align.step.base", QVariant(Le32Bytes({1000})));
        DefineParam("print.inkPercent.white", QVariant(kWhitePercent));
        SetTempParamValue("debug.flag.no-board", QVariant(1));
        SetTempParamValue("tmp.board.id", QVariant(0));
        SetTempParamValue("tmp.override.print.config", QVariant(QString()));
        ASSERT_TRUE(EkParaSetter::GetInstance()->Load());
        ASSERT_EQ(EkParaSetter::GetInstance()->GetPrintModeImg(), "json\\printmode\\720\\img.json");

        FakeBandweave_Reset();
        FakeBandweave_SetLineBytes(kBpl);

        receiver = std::make_unique<RipDataThread>();
        page = std::make_unique<PrintControlDlg>();
        QObject::connect(receiver.get(), &RipDataThread::CheckPrnDpi, page.get(), &PrintControlDlg::CheckPrnDpi,
                         Qt::BlockingQueuedConnection);
        receiver->SetPort(0);
        receiver->start();
        ASSERT_TRUE(WaitFor([&] { return receiver->ListeningPort() != 0; }));
    }

    void TearDown() override
    {
        if (receiver) {
            EXPECT_TRUE(receiver->StopAndWait(20000));
        }
        receiver.reset();
        page.reset();
        EkCmdSender::ClearShutAllSendCmd();
        SetParamValue("print.config", QVariant(3));
        WorkFolderTest::TearDown();
    }

    // Sends `bytes` as one connection, finishes and waits until the
    // receiver has served it to the end (its print process ended too).
    void Serve(const std::string& bytes, std::size_t piece = 0)
    {
        RipPeer peer;
        ASSERT_TRUE(peer.Connect(receiver->ListeningPort()));
        if (piece == 0)
            ASSERT_TRUE(peer.Send(bytes));
        else
            ASSERT_TRUE(peer.SendInPieces(bytes, piece, {}));
        peer.Finish();
        WaitServed(peer);
    }
    void WaitServed(RipPeer& peer)
    {
        ASSERT_TRUE(WaitServing([&] { return peer.ClosedByReceiver(); }));
        ASSERT_TRUE(WaitServing([&] { return !receiver->IsWorking(); }));
    }

    void UseWhiteConfiguration() { SetParamValue("print.config", QVariant(7)); }

    std::string Head() const { return PlainHead(kPrnSignaturePlain, 720, 600, kBpl, kRows, 32, kColors); }

    BoxRecorder boxes;
    std::unique_ptr<RipDataThread> receiver;
    std::unique_ptr<PrintControlDlg> page;
};

// ---- streams ------------------------------------------------------------------

TEST_F(RipReceiverTest, StreamOfEachHeadKindIsFedLineByLineWithTheWhitePlaneReduced)
{
    UseWhiteConfiguration();
    const std::string raster = Raster(kRows * kColors, kBpl);
    const std::string partial = "12345"; // the start of a line that never ends
    const struct {
        const char* name;
        std::string head;
        int boardId;
        std::size_t piece;
    } cases[] = {
        {"plain", Head(), 0, 0},
        {"qwpz", QwpzHead(720, 600, kBpl, kRows, 32, kColors), kPrnQwpzBoardId, 0},
        {"json in small pieces", JsonHead(Head(), R"({"Repeat":{"Type":2,"VerticalCount":3}})"), 0, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeBandweave_Reset();
        FakeBandweave_SetLineBytes(kBpl);
        SetTempParamValue("tmp.board.id", QVariant(c.boardId));
        Serve(c.head + raster + partial, c.piece);

        EXPECT_EQ(FakeBandweave_StartCount(), 1);
        EXPECT_EQ(FakeBandweave_EndCount(), 1);
        EXPECT_EQ(FakeBandweave_CloseCount(), 1);
        const std::vector<std::string> fed = FedLines();
        ASSERT_EQ(fed.size(), std::size_t(kRows) * kColors);
        for (std::size_t k = 0; k < fed.size(); ++k)
            EXPECT_EQ(fed[k], Reduced(raster, static_cast<int64_t>(k))) << "line " << k;
        // The kept copy is the raster as sent, partial line included.
        EXPECT_EQ(ReadFile("tmp.prt"), raster + partial);
    }
    EXPECT_TRUE(boxes.boxes().empty());
}

// The print page names the stream: its progress bar follows the stream
// that runs, as "Rip数据" and its fed lines, not the last file's progress;
// and a stream whose print the start-up refuses (here the flatbed has no
// step base) is told in one box from the page's poll, naming the stream and
// the reason.
TEST_F(RipReceiverTest, ThePrintPageNamesTheStreamOnItsBarAndInItsRefusal)
{
    page->SetRipThread(receiver.get());
    QProgressBar* bar = page->findChild<QProgressBar*>("TaskProgressBar");
    ASSERT_NE(bar, nullptr);
    const std::string raster = Raster(kRows * kColors, kBpl);
    Serve(Head() + raster);
    EXPECT_EQ(FakeBandweave_StartCount(), 1);
    page->OnTimeOutSlot();
    EXPECT_EQ(bar->value(), 100);
    EXPECT_EQ(bar->text().toStdString(), "Rip数据 100%");
    EXPECT_TRUE(boxes.boxes().empty());

    g_paramMgr.GetBoxParams(0).erase("align.step.base");
    Serve(Head() + raster);
    EXPECT_EQ(FakeBandweave_StartCount(), 1) << "the refused stream started nothing";
    EXPECT_TRUE(WaitServing([&] { return !boxes.boxes().empty(); })) << "the page's poll told nothing";
    EXPECT_EQ(boxes.boxes(), std::vector<std::string>{
                                 "提醒: Rip数据未能开始打印：\n台板1没有步进基准值（align.step.base），请先校准步进"});
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(bar->text().toStdString(), "Rip数据 0%");
}

TEST_F(RipReceiverTest, WhitePercentWithoutATileReducesNothing)
{
    UseWhiteConfiguration();
    const std::string raster = Raster(kRows * kColors, kBpl);
    for (int percent : {0, 100, 55}) {
        SCOPED_TRACE(percent);
        FakeBandweave_Reset();
        FakeBandweave_SetLineBytes(kBpl);
        SetParamValue("print.inkPercent.white", QVariant(percent));
        testsupport::MessageCapture log;
        Serve(Head() + raster);
        const std::vector<std::string> fed = FedLines();
        ASSERT_EQ(fed.size(), std::size_t(kRows) * kColors);
        for (std::size_t k = 0; k < fed.size(); ++k)
            EXPECT_EQ(fed[k], Line(raster, static_cast<int64_t>(k))) << "line " << k;
        const std::string warning = "print.inkPercent.white = " + std::to_string(percent) + ", not found table";
        EXPECT_EQ(log.Has(QtWarningMsg, warning), percent > 0);
    }
}

TEST_F(RipReceiverTest, HeadsThatCannotPrintEndTheConnectionWithNothingStarted)
{
    const std::string raster = Raster(kRows * kColors, kBpl);
    const std::string longest(rip::kMaxJsonSize, ' ');
    const struct {
        const char* name;
        std::string bytes;
        int boardId;
        bool refusalBox; // the page refused the resolution
    } cases[] = {
        {"garbage", std::string(48, '\x17') + raster, 0, false},
        {"qwpz without its board", QwpzHead(720, 600, kBpl, kRows, 32, kColors) + raster, 0, false},
        {"json longer than the head area", JsonHead(Head(), longest + " ") + raster, 0, false},
        {"json length negative", JsonHead(Head(), "{}", -5) + raster, 0, false},
        {"peer stops mid-header", Head().substr(0, 30), 0, false},
        {"no line length", PlainHead(kPrnSignaturePlain, 720, 600, 0, kRows, 32, kColors) + raster, 0, false},
        {"wider than its lines", PlainHead(kPrnSignaturePlain, 720, 600, kBpl, kRows, 65, kColors) + raster, 0,
         false},
        {"copies across beyond an int",
         JsonHead(Head(), R"({"Repeat":{"Type":1,"HorizontalCount":2147483647}})") + raster, 0, false},
        {"x offset 1e300", JsonHead(Head(), R"({"Offset":{"XOffset":1e300}})") + raster, 0, false},
        {"y offset -1e300", JsonHead(Head(), R"({"Offset":{"YOffset":-1e300}})") + raster, 0, false},
        {"x offset off every bed", JsonHead(Head(), R"({"Offset":{"XOffset":10000.5}})") + raster, 0, false},
        {"resolution the page refuses", PlainHead(kPrnSignaturePlain, 360, 600, kBpl, kRows, 32, kColors) + raster,
         0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeBandweave_Reset();
        boxes.clear();
        SetTempParamValue("tmp.board.id", QVariant(c.boardId));
        testsupport::MessageCapture log;
        Serve(c.bytes);
        EXPECT_EQ(FakeBandweave_StartCount(), 0);
        EXPECT_EQ(FakeBandweave_InputLineCount(), 0);
        EXPECT_FALSE(log.Has(QtDebugMsg, "Recv Done Count = 0 filesize = 0 "));
        EXPECT_EQ(ReadFile("tmp.prt"), ""); // made anew, nothing kept
        // The page answers the question at once and opens its box later,
        // from the event loop: its refusal is logged before the connection
        // ends, and the box is waited for.
        std::vector<std::string> refusals;
        for (const auto& m : log.Messages())
            if (m.first == QtWarningMsg && m.second.rfind("RIP CheckPrnDpi", 0) == 0)
                refusals.push_back(m.second);
        if (c.refusalBox) {
            EXPECT_EQ(refusals, std::vector<std::string>{"RIP CheckPrnDpi config (v720 x 300), prn (v360 x 600)"});
            EXPECT_TRUE(WaitServing([&] { return !boxes.boxes().empty(); })) << "the refusal's box never opened";
            EXPECT_EQ(boxes.boxes(), std::vector<std::string>{"提醒: Rip数据未能开始打印：\n不支持当前分辨率的打印"});
        } else {
            EXPECT_TRUE(refusals.empty()) << refusals.front();
            EXPECT_TRUE(boxes.boxes().empty());
        }
    }
}

// A refused stream is reported with its reason, for the window to show: the
// sender mostly sees an ordinary close. A head that cannot be read is such a
// refusal too. A peer that sent nothing at all (a RIP looking whether the
// printer is there) and a stream that prints report nothing.
TEST_F(RipReceiverTest, ARefusedStreamIsReportedWithItsReason)
{
    const std::string raster = Raster(kRows * kColors, kBpl);
    const std::string longest(rip::kMaxJsonSize, ' ');
    const struct {
        const char* name;
        std::string bytes;
        bool engineHeld; // another job holds the print engine
        const char* report; // null: none
    } cases[] = {
        {"beside another job", Head() + raster, true, "Rip数据被拒绝：另一个打印任务正在进行"},
        {"wider than its lines", PlainHead(kPrnSignaturePlain, 720, 600, kBpl, kRows, 65, kColors) + raster, false,
         "Rip数据被拒绝：数据头不正确"},
        {"x offset 1e300", JsonHead(Head(), R"({"Offset":{"XOffset":1e300}})") + raster, false,
         "Rip数据被拒绝：打印位置超出范围"},
        {"peer stops mid-header", Head().substr(0, 30), false, "Rip数据被拒绝：数据头不完整"},
        {"peer stops inside the json text", JsonHead(Head(), R"({"Offset":{"XOffset":1}})").substr(0, 60), false,
         "Rip数据被拒绝：数据头不完整"},
        {"json length negative", JsonHead(Head(), "{}", -5) + raster, false, "Rip数据被拒绝：数据头不正确"},
        {"json longer than the head area", JsonHead(Head(), longest + " ") + raster, false,
         "Rip数据被拒绝：数据头不正确"},
        {"a head of no kind this printer reads", std::string(48, '\x17') + raster, false,
         "Rip数据被拒绝：数据头不正确"},
        {"qwpz without its board", QwpzHead(720, 600, kBpl, kRows, 32, kColors) + raster, false,
         "Rip数据被拒绝：数据头不正确"},
        {"nothing at all", "", false, nullptr},
        {"printable", Head() + raster, false, nullptr},
    };
    RefusalReports refusals(receiver.get());
    auto taken = [&] { return refusals.Taken(); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        refusals.Clear();
        std::unique_ptr<EkPrintPro> other = c.engineHeld ? EkPrintPro::ClaimNew() : nullptr;
        Serve(c.bytes);
        other.reset();
        if (c.report != nullptr) {
            EXPECT_TRUE(WaitServing([&] { return !taken().empty(); })) << "nothing reported";
            EXPECT_EQ(taken(), std::vector<std::string>{c.report});
        } else {
            EXPECT_TRUE(taken().empty()) << taken().front();
        }
    }
}

TEST_F(RipReceiverTest, UnansweredResolutionQuestionRefusesTheStream)
{
    QObject::disconnect(receiver.get(), &RipDataThread::CheckPrnDpi, page.get(), &PrintControlDlg::CheckPrnDpi);
    Serve(Head() + Raster(kRows * kColors, kBpl));
    EXPECT_EQ(FakeBandweave_StartCount(), 0);
    EXPECT_EQ(FakeBandweave_InputLineCount(), 0);
}

// The refusal's box stays open as long as the operator likes, but the
// sender's connection ends at once: here the box is a loop that keeps the
// GUI thread serving (as a modal box does) until the peer sees its
// connection closed.
TEST_F(RipReceiverTest, RefusedResolutionEndsTheConnectionWhileItsBoxIsOpen)
{
    RipPeer peer;
    bool shown = false;
    bool closedWhileOpen = false;
    plat::setMessageBoxSink([&](const std::string&, const std::string& text, plat::MessageIcon) {
        shown = true;
        EXPECT_EQ(text, "Rip数据未能开始打印：\n不支持当前分辨率的打印");
        closedWhileOpen = WaitServing([&] { return peer.ClosedByReceiver(); });
    });
    ASSERT_TRUE(peer.Connect(receiver->ListeningPort()));
    ASSERT_TRUE(peer.Send(PlainHead(kPrnSignaturePlain, 360, 600, kBpl, kRows, 32, kColors) + Raster(kRows * kColors, kBpl)));
    EXPECT_TRUE(WaitServing([&] { return shown; }));
    plat::setMessageBoxSink({});
    EXPECT_TRUE(closedWhileOpen);
    EXPECT_TRUE(WaitServing([&] { return !receiver->IsWorking(); }));
    EXPECT_EQ(FakeBandweave_StartCount(), 0);
}

// A stream that arrives while another job prints is refused before it
// touches anything that job runs on: the abort flag the operator has just
// set stays set, the current header stays the job's, and so do its offsets.
TEST_F(RipReceiverTest, StreamBesideARunningJobIsRefusedWithoutTouchingIt)
{
    EkMTPrintJobProperty running{};
    running.Signature = kPrnSignaturePlain;
    running.XDPI = 720;
    running.YDPI = 1200;
    running.BytesPerLine = kBpl;
    running.Height = kRows;
    running.Width = 32;
    running.Colors = kColors;
    const std::string offsets = R"({"Offset":{"XOffset":4.5,"YOffset":-3}})";
    EkPrintPro job;
    job.SetJobProperty(running);
    EkPrintPro::UpdateBaseJobPro(static_cast<int>(offsets.size()), offsets.c_str());
    ASSERT_TRUE(job.InitProgress(false));
    WriteFile("tmp.prt", "kept");
    EkCmdSender::ShutAllSendCmd(); // the operator's stop

    testsupport::MessageCapture log;
    Serve(JsonHead(Head(), R"({"Offset":{"XOffset":9,"YOffset":9}})") + Raster(kRows * kColors, kBpl));
    EXPECT_TRUE(log.Has(QtWarningMsg, "RIP connection refused: another print process is running"));
    EXPECT_TRUE(EkCmdSender::IsShutAllSendCmd()) << "the stop stays";
    EXPECT_EQ(EkPrintPro::GetPrnYDPI(), 1200) << "the running job keeps its header";
    EkPrintJobBaseProperty base;
    EkPrintPro::GetJobBaseProperty(base);
    EXPECT_EQ(base.XOffset, 4.5);
    EXPECT_EQ(base.YOffset, -3.0);
    EXPECT_EQ(ReadFile("tmp.prt"), "kept");
    EXPECT_EQ(FakeBandweave_StartCount(), 1);
    EXPECT_EQ(FakeBandweave_InputLineCount(), 0);
    ASSERT_TRUE(job.EndPrintProcesss());

    // With that job over the next stream prints.
    Serve(Head() + Raster(kRows * kColors, kBpl));
    EXPECT_EQ(FakeBandweave_StartCount(), 2);
    EXPECT_EQ(FakeBandweave_InputLineCount(), static_cast<int>(kRows * kColors));
}

// A pattern or file print claims the engine before it loads its header and
// offsets: a stream that comes while that job is still being prepared is
// refused, and the job keeps its header and offsets.
TEST_F(RipReceiverTest, StreamWhileAnotherJobIsPreparedIsRefusedWithoutTouchingIt)
{
    EkMTPrintJobProperty pattern{};
    pattern.Signature = kPrnSignaturePlain;
    pattern.XDPI = 720;
    pattern.YDPI = 1200;
    pattern.BytesPerLine = kBpl;
    pattern.Height = kRows;
    pattern.Width = 32;
    pattern.Colors = kColors;
    const std::string offsets = R"({"Offset":{"XOffset":4.5,"YOffset":-3}})";
    std::unique_ptr<EkPrintPro> job = EkPrintPro::ClaimNew();
    ASSERT_NE(job, nullptr);
    job->SetJobProperty(pattern);
    ASSERT_TRUE(EkPrintPro::UpdateBaseJobPro(static_cast<int>(offsets.size()), offsets.c_str()));

    testsupport::MessageCapture log;
    Serve(JsonHead(Head(), R"({"Offset":{"XOffset":9,"YOffset":9}})") + Raster(kRows * kColors, kBpl));
    EXPECT_TRUE(log.Has(QtWarningMsg, "RIP connection refused: another print process is running"));
    EXPECT_EQ(EkPrintPro::GetPrnYDPI(), 1200) << "the job keeps its header";
    EkPrintJobBaseProperty base;
    EkPrintPro::GetJobBaseProperty(base);
    EXPECT_EQ(base.XOffset, 4.5);
    EXPECT_EQ(base.YOffset, -3.0);
    EXPECT_EQ(FakeBandweave_StartCount(), 0);

    // The job starts on what it prepared.
    ASSERT_TRUE(job->InitProgress(false));
    auto record = std::make_unique<BandweaveInputParams>();
    ASSERT_TRUE(FakeBandweave_CopyRecord(record.get()));
    EXPECT_EQ(record->prnYDPI, 1200);
    job->EndPrintProcesss();
    job.reset();
    Serve(Head() + Raster(kRows * kColors, kBpl));
    EXPECT_EQ(FakeBandweave_StartCount(), 2) << "with the engine free the next stream prints";
}

// The stream holds the engine from its accept, before its head comes: a
// pattern or a file print that starts while the stream is on its way is
// refused, and the stream prints its job whole.
TEST_F(RipReceiverTest, JobStartedWhileAStreamIsOnItsWayIsRefused)
{
    const std::string raster = Raster(kRows * kColors, kBpl);
    WriteFile("task.prn", Head() + raster);
    EkPrintTask task;
    std::unique_ptr<EkPrintPro> pattern;
    const struct {
        const char* name;
        std::function<bool()> start; // true when the job started
    } starters[] = {
        {"pattern", [&] {
             pattern = EkPrintPro::ClaimNew();
             return pattern != nullptr;
         }},
        {"file print", [&] {
             task.SetFile("task.prn", "id");
             task.SetCount(1);
             return task.Start(false);
         }},
    };
    for (const auto& starter : starters) {
        SCOPED_TRACE(starter.name);
        FakeBandweave_Reset();
        FakeBandweave_SetLineBytes(kBpl);
        RipPeer peer;
        ASSERT_TRUE(peer.Connect(receiver->ListeningPort()));
        ASSERT_TRUE(WaitServing([&] { return receiver->IsWorking(); }));
        const bool started = starter.start();
        EXPECT_FALSE(started);
        ASSERT_TRUE(peer.Send(Head() + raster));
        peer.Finish();
        WaitServed(peer);
        if (started) {
            // The job that should not have started is wound up.
            WaitServing([&] { return task.running == 0; });
            task.TakeFinishCount();
            task.Stop(true);
            pattern.reset();
        }
        EXPECT_EQ(FakeBandweave_StartCount(), 1);
        EXPECT_EQ(FedLines().size(), std::size_t(kRows) * kColors);
        EXPECT_EQ(ReadFile("tmp.prt"), raster);
    }
}

// ---- copies -----------------------------------------------------------------

TEST_F(RipReceiverTest, RepeatZeroPrintsEachCopyAsAJobOfItsOwn)
{
    UseWhiteConfiguration();
    const std::string raster = Raster(kRows * kColors, kBpl);
    Serve(JsonHead(Head(), R"({"Repeat":{"Type":0,"VerticalCount":3}})") + raster + "xyz");

    EXPECT_EQ(FakeBandweave_StartCount(), 3);
    EXPECT_EQ(FakeBandweave_EndCount(), 3);
    EXPECT_EQ(FakeBandweave_CloseCount(), 3);
    const std::vector<std::string> fed = FedLines();
    const std::size_t perCopy = std::size_t(kRows) * kColors;
    ASSERT_EQ(fed.size(), 3 * perCopy); // no stray line at the end of a copy
    for (std::size_t k = 0; k < fed.size(); ++k)
        EXPECT_EQ(fed[k], Reduced(raster, static_cast<int64_t>(k % perCopy))) << "line " << k;
}

TEST_F(RipReceiverTest, RepeatOnePrintsAllCopiesWithTheirSpacingInOneJob)
{
    UseWhiteConfiguration();
    const std::string raster = Raster(kRows * kColors, kBpl);
    // 0.0847 mm at 600 dpi: two lines between copies.
    Serve(JsonHead(Head(), R"({"Repeat":{"Type":1,"VerticalCount":3,"VerticalSpacingMM":0.0847}})") + raster);

    EXPECT_EQ(FakeBandweave_StartCount(), 1);
    EXPECT_EQ(FakeBandweave_EndCount(), 1);
    std::vector<std::string> expected;
    for (int copy = 0; copy < 3; ++copy) {
        for (uint32_t k = 0; k < kRows * kColors; ++k)
            expected.push_back(Reduced(raster, k));
        if (copy < 2) {
            for (int k = 0; k < 2 * kColors; ++k)
                expected.push_back(Blank());
        }
    }
    EXPECT_EQ(FedLines(), expected);
}

// Further copies come from ".\tmp.prt" only when it holds the whole raster:
// a file that cannot be created, or a full disk (seen at the close, where
// stdio writes what it buffered), prints the streamed copy alone and logs
// why; never copies with blank lines. The operator is told in a warning box
// that stays, not in a tip that fades while the first copy prints.
TEST_F(RipReceiverTest, CopiesAreNotPrintedFromAKeptRasterThatIsNotWhole)
{
    UseWhiteConfiguration();
    const std::string raster = Raster(kRows * kColors, kBpl);
    const std::size_t perCopy = std::size_t(kRows) * kColors;
    enum class Fault { None, NoFile, DiskFull };
    const struct {
        const char* name;
        const char* repeat;
        Fault fault;
        int jobs;
        std::size_t lines;
    } cases[] = {
        {"copies as jobs, file written", R"({"Repeat":{"Type":0,"VerticalCount":3}})", Fault::None, 3, 3 * perCopy},
        {"copies as jobs, no file", R"({"Repeat":{"Type":0,"VerticalCount":3}})", Fault::NoFile, 1, perCopy},
        {"copies as jobs, disk full", R"({"Repeat":{"Type":0,"VerticalCount":3}})", Fault::DiskFull, 1, perCopy},
        {"copies in one job, file written", R"({"Repeat":{"Type":1,"VerticalCount":3}})", Fault::None, 1,
         3 * perCopy},
        {"copies in one job, disk full", R"({"Repeat":{"Type":1,"VerticalCount":3}})", Fault::DiskFull, 1,
         perCopy},
    };
    RefusalReports refusals(receiver.get());
    auto taken = [&] { return refusals.Taken(); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        refusals.Clear();
        boxes.clear();
        std::filesystem::remove_all("tmp.prt");
        if (c.fault == Fault::NoFile)
            std::filesystem::create_directory("tmp.prt");
        FakeBandweave_Reset();
        FakeBandweave_SetLineBytes(kBpl);
        testsupport::MessageCapture log;
        {
            std::unique_ptr<FileSizeLimit> full;
            if (c.fault == Fault::DiskFull)
                full = std::make_unique<FileSizeLimit>(kBpl * 3);
            Serve(JsonHead(Head(), c.repeat) + raster);
        }
        EXPECT_EQ(FakeBandweave_StartCount(), c.jobs);
        const std::vector<std::string> fed = FedLines();
        ASSERT_EQ(fed.size(), c.lines);
        // Every copy printed is the stream's raster, none blank (no spacing
        // is asked for between copies).
        for (std::size_t k = 0; k < fed.size(); ++k)
            EXPECT_EQ(fed[k], Reduced(raster, static_cast<int64_t>(k % perCopy))) << "line " << k;
        bool logged = false;
        for (const auto& m : log.Messages())
            logged |= m.first == QtWarningMsg && m.second.find("tmp.prt") != std::string::npos;
        EXPECT_TRUE(taken().empty()) << taken().front();
        if (c.fault == Fault::None) {
            EXPECT_TRUE(boxes.boxes().empty()) << boxes.boxes().front();
            EXPECT_EQ(ReadFile("tmp.prt"), raster);
            EXPECT_FALSE(logged);
        } else {
            EXPECT_EQ(boxes.boxes(), std::vector<std::string>{"警告: 副本数据写入失败：只打印第1份，其余2份不会打印"});
            EXPECT_TRUE(logged) << "the log says why";
        }
    }
}

// The box comes as the stream ends, while the first copy still prints for
// a while: it says what will not print, never that the first copy has
// printed, and English counts the copies in their own form. Chinese without
// a translation loaded, and in each language of the console.
TEST_F(RipReceiverTest, TheCopiesBoxSaysWhatWillNotPrintInEachLanguage)
{
    const std::string raster = Raster(kRows * kColors, kBpl);
    const struct {
        const char* language; // nullptr: none loaded
        int copies;
        const char* box;
    } cases[] = {
        {nullptr, 2, "警告: 副本数据写入失败：只打印第1份，其余1份不会打印"},
        {"zh_cn", 3, "警告: 副本数据写入失败：只打印第1份，其余2份不会打印"},
        {"en_us", 2,
         "Warning: The data for further copies could not be written: only copy 1 prints; the other copy will not "
         "print"},
        {"en_us", 3,
         "Warning: The data for further copies could not be written: only copy 1 prints; the other 2 copies will "
         "not print"},
        {"zh_hk", 2, "警告: 副本數據寫入失敗：只打印第1份，其餘1份不會打印"},
        {"zh_hk", 3, "警告: 副本數據寫入失敗：只打印第1份，其餘2份不會打印"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.language != nullptr ? c.language : "none") + ", " + std::to_string(c.copies)
                     + " copies");
        boxes.clear();
        std::filesystem::remove_all("tmp.prt");
        std::filesystem::create_directory("tmp.prt"); // the raster cannot be kept
        FakeBandweave_Reset();
        FakeBandweave_SetLineBytes(kBpl);
        QTranslator translator;
        if (c.language != nullptr) {
            ASSERT_TRUE(translator.load(QStringLiteral(TRANSLATIONS_DIR "/%1.qm").arg(QLatin1String(c.language))));
            ASSERT_TRUE(QCoreApplication::installTranslator(&translator));
        }
        Serve(JsonHead(Head(), R"({"Repeat":{"Type":0,"VerticalCount":)" + std::to_string(c.copies) + "}}")
              + raster);
        QCoreApplication::removeTranslator(&translator);
        EXPECT_EQ(FakeBandweave_StartCount(), 1);
        EXPECT_EQ(boxes.boxes(), std::vector<std::string>{c.box});
    }
}

// Copies across, pixel by pixel: pixel p of the line lands at j * stride + p
// of copy j (2-bit pixels, the first in the two most significant bits).
std::string Across(const std::string& line, int copies, int stride, uint32_t outBytes)
{
    std::string out(outBytes, '\0');
    for (int j = 0; j < copies; ++j) {
        for (uint32_t p = 0; p < 4 * line.size(); ++p) {
            const int pixel = (static_cast<uint8_t>(line[p / 4]) >> (6 - 2 * (p % 4))) & 3;
            const uint32_t at = static_cast<uint32_t>(j * stride) + p;
            out[at / 4] = static_cast<char>(out[at / 4] | pixel << (6 - 2 * (at % 4)));
        }
    }
    return out;
}

TEST_F(RipReceiverTest, CopiesAcrossAreLaidSideBySideInEveryCopyDown)
{
    const std::string raster = Raster(kRows * kColors, kBpl);
    // 0.0706 mm at 720 dpi is 2 pixels: lines of 2 * 8 + (2 + 3) / 4 = 17
    // bytes, the second copy starting 34 pixels in, inside a byte.
    constexpr uint32_t kLine = 17;
    FakeBandweave_SetLineBytes(kLine);
    Serve(JsonHead(Head(), R"({"Repeat":{"Type":1,"HorizontalCount":2,"HorizontalSpacingMM":0.0706,)"
                           R"("VerticalCount":2}})")
          + raster);
    EXPECT_EQ(FakeBandweave_StartCount(), 1);
    // The library was started with the widened lines.
    auto record = std::make_unique<BandweaveInputParams>();
    ASSERT_TRUE(FakeBandweave_CopyRecord(record.get()));
    EXPECT_EQ(record->prnBytesPerLine, kLine);
    EXPECT_EQ(record->prnWidth, 4 * kLine);
    std::vector<std::string> expected;
    for (int copy = 0; copy < 2; ++copy)
        for (uint32_t k = 0; k < kRows * kColors; ++k)
            expected.push_back(Across(Line(raster, k), 2, 34, kLine));
    EXPECT_EQ(FedLines(), expected);
}

// ---- peers that go away, and a second peer ----------------------------------------

TEST_F(RipReceiverTest, PeerThatStopsMidJobGetsItsWholeLinesPrintedAndTheNextPeerIsServed)
{
    const std::string raster = Raster(kRows * kColors, kBpl);
    const std::size_t sent = 7 * kBpl + 3; // seven whole lines and a piece
    Serve(JsonHead(Head(), R"({"Repeat":{"Type":0,"VerticalCount":2}})") + raster.substr(0, sent));
    EXPECT_EQ(FakeBandweave_StartCount(), 2);
    EXPECT_EQ(FakeBandweave_CloseCount(), 2);
    std::vector<std::string> expected;
    for (int copy = 0; copy < 2; ++copy)
        for (int k = 0; k < 7; ++k)
            expected.push_back(Line(raster, k));
    EXPECT_EQ(FedLines(), expected);
    EXPECT_EQ(ReadFile("tmp.prt"), raster.substr(0, sent));

    FakeBandweave_Reset();
    FakeBandweave_SetLineBytes(kBpl);
    Serve(Head() + raster);
    EXPECT_EQ(FakeBandweave_StartCount(), 1);
    EXPECT_EQ(FedLines().size(), std::size_t(kRows) * kColors);
    EXPECT_EQ(ReadFile("tmp.prt"), raster);
}

// While the library has no room for the next line, what the peer sends is
// still taken into the ring, so a RIP is not held by every pause of the
// library; the lines then go in whole and in order, also where the stream
// wraps around the ring's end.
TEST_F(RipReceiverTest, StreamIsTakenInWhileTheLibraryHasNoRoom)
{
    // 42 MB of 10000-byte lines: more than the ring holds, and its lines
    // straddle the ring's end. Each line carries its number.
    constexpr uint32_t kWideBpl = 10000;
    constexpr uint32_t kWideRows = 700;
    std::string raster = Raster(kWideRows * kColors, kWideBpl);
    for (uint32_t k = 0; k < kWideRows * kColors; ++k)
        PutLe32(raster, std::size_t(k) * kWideBpl, k);
    const std::size_t first = 3 * kWideBpl;
    const std::size_t half = raster.size() / 2; // below what the ring takes in before feeding
    ASSERT_LT(half, rip::kReceiveUntil);
    FakeBandweave_SetLineBytes(kWideBpl);
    FakeBandweave_HoldInputAt(2);

    RipPeer peer;
    ASSERT_TRUE(peer.Connect(receiver->ListeningPort()));
    ASSERT_TRUE(peer.Send(PlainHead(kPrnSignaturePlain, 720, 600, kWideBpl, kWideRows, 4 * kWideBpl, kColors)
                          + raster.substr(0, first)));
    // Two lines taken back; the receiver waits for a buffer for the third.
    ASSERT_TRUE(WaitServing([&] { return FakeBandweave_InputLineCount() == 2; }));
    std::atomic<bool> sent{false};
    std::thread sender([&] { sent = peer.Send(raster.substr(first, half - first)); });
    EXPECT_TRUE(WaitServing([&] { return sent.load(); })) << "the peer was held while the library had no room";
    EXPECT_EQ(FakeBandweave_InputLineCount(), 2);
    FakeBandweave_HoldInputAt(-1);
    sender.join();
    ASSERT_TRUE(sent.load());
    ASSERT_TRUE(peer.Send(raster.substr(half)));
    peer.Finish();
    WaitServed(peer);

    ASSERT_EQ(FakeBandweave_InputLineCount(), static_cast<int>(kWideRows * kColors));
    std::string line(kWideBpl, '\0');
    int wrong = 0;
    for (uint32_t k = 0; k < kWideRows * kColors; ++k) {
        FakeBandweave_CopyInputLine(static_cast<int>(k), reinterpret_cast<uint8_t*>(line.data()), kWideBpl);
        if (line != Line(raster, k, kWideBpl) && ++wrong <= 3)
            ADD_FAILURE() << "line " << k << " differs";
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_TRUE(ReadFile("tmp.prt") == raster) << "the kept raster differs";
}

// Silence limits short enough for a test: a peer is cut after 300 ms of
// silence while another waits behind it, and after the idle limit otherwise.
struct SilenceLimitsGuard {
    explicit SilenceLimitsGuard(int idleMs) { XTcp::SetSilenceLimits(kWhileOthersWaitMs, idleMs); }
    ~SilenceLimitsGuard() { XTcp::ResetSilenceLimits(); }
    static constexpr int kWhileOthersWaitMs = 300;
};

bool HasPart(const testsupport::MessageCapture& log, QtMsgType type, const std::string& part)
{
    for (const auto& m : log.Messages())
        if (m.first == type && m.second.find(part) != std::string::npos)
            return true;
    return false;
}

bool LoggedFinished(const testsupport::MessageCapture& log)
{
    return HasPart(log, QtDebugMsg, "Recv Done Count");
}

// A peer that sends a few bytes and then nothing, keeping its connection
// open, is cut while another peer waits behind it, with a log line; the
// stream queued behind it prints. One that goes silent mid-stream while
// another waits gets its whole lines printed, but it is cut, not finished:
// no "Recv Done" and no further copies.
TEST_F(RipReceiverTest, SilentPeerIsCutWhileAnotherWaitsAndTheNextStreamPrints)
{
    SilenceLimitsGuard limits(600000); // far beyond the test: only a waiting peer cuts
    const std::string raster = Raster(kRows * kColors, kBpl);
    const struct {
        const char* name;
        std::string sent; // what the silent peer sends before it goes quiet
        int linesFed;     // of its stream
    } cases[] = {
        {"silent inside the head", Head().substr(0, 10), 0},
        {"silent mid-stream", JsonHead(Head(), R"({"Repeat":{"Type":0,"VerticalCount":2}})") + raster.substr(0, 5 * kBpl + 3), 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeBandweave_Reset();
        FakeBandweave_SetLineBytes(kBpl);
        testsupport::MessageCapture log;
        RipPeer silent;
        ASSERT_TRUE(silent.Connect(receiver->ListeningPort()));
        ASSERT_TRUE(silent.Send(c.sent));
        if (c.linesFed > 0) {
            // The library counts a line once the next buffer is taken.
            ASSERT_TRUE(WaitServing([&] { return FakeBandweave_InputLineCount() == c.linesFed - 1; }));
        }
        RipPeer good;
        ASSERT_TRUE(good.Connect(receiver->ListeningPort()));
        ASSERT_TRUE(good.Send(Head() + raster));
        good.Finish();
        WaitServed(good);
        EXPECT_TRUE(silent.ClosedByReceiver());
        EXPECT_TRUE(HasPart(log, QtWarningMsg, "while another connection waited: stream cut"));
        const std::vector<std::string> fed = FedLines();
        ASSERT_EQ(fed.size(), c.linesFed + std::size_t(kRows) * kColors);
        for (int k = 0; k < c.linesFed; ++k)
            EXPECT_EQ(fed[std::size_t(k)], Line(raster, k));
        // Only the good peer's stream finished: one "Recv Done", its one
        // job, and no further copy of the cut one.
        int finished = 0;
        for (const auto& m : log.Messages())
            finished += m.first == QtDebugMsg && m.second.rfind("Recv Done Count", 0) == 0;
        EXPECT_EQ(finished, 1);
        EXPECT_EQ(FakeBandweave_StartCount(), c.linesFed > 0 ? 2 : 1);
        EXPECT_EQ(HasPart(log, QtWarningMsg, "RIP stream cut before its end"), c.linesFed > 0);
    }
}

// A RIP that rasterises as it sends pauses between bands for as long as it
// needs while no other peer waits; it is not cut and its whole job, with
// its further copies, prints. Only past the idle limit is a silent peer cut,
// and then it is logged as cut, not as a finished stream.
TEST_F(RipReceiverTest, SlowSenderIsNotCutAndOnlyTheIdleLimitCutsALonePeer)
{
    const std::string raster = Raster(kRows * kColors, kBpl);
    const std::string head = JsonHead(Head(), R"({"Repeat":{"Type":0,"VerticalCount":2}})");
    {
        SilenceLimitsGuard limits(600000);
        testsupport::MessageCapture log;
        RipPeer slow;
        ASSERT_TRUE(slow.Connect(receiver->ListeningPort()));
        ASSERT_TRUE(slow.Send(head + raster.substr(0, 5 * kBpl)));
        // Five lines fed: the library counts a line once the next is taken.
        ASSERT_TRUE(WaitServing([&] { return FakeBandweave_InputLineCount() == 4; }));
        // The pause between two bands: longer than a waiting peer would
        // allow, which is the cut this sender must not get.
        std::this_thread::sleep_for(std::chrono::milliseconds(4 * SilenceLimitsGuard::kWhileOthersWaitMs));
        ASSERT_TRUE(slow.Send(raster.substr(5 * kBpl)));
        slow.Finish();
        WaitServed(slow);
        EXPECT_FALSE(HasPart(log, QtWarningMsg, "stream cut"));
        EXPECT_TRUE(LoggedFinished(log));
        EXPECT_EQ(FakeBandweave_StartCount(), 2) << "the further copy of a whole stream";
        const std::vector<std::string> fed = FedLines();
        ASSERT_EQ(fed.size(), 2 * std::size_t(kRows) * kColors);
        for (std::size_t k = 0; k < fed.size(); ++k)
            EXPECT_EQ(fed[k], Line(raster, static_cast<int64_t>(k % (kRows * kColors)))) << "line " << k;
    }

    FakeBandweave_Reset();
    FakeBandweave_SetLineBytes(kBpl);
    {
        SilenceLimitsGuard limits(400); // an idle limit the test can wait for
        testsupport::MessageCapture log;
        RipPeer stalled;
        ASSERT_TRUE(stalled.Connect(receiver->ListeningPort()));
        ASSERT_TRUE(stalled.Send(head + raster.substr(0, 5 * kBpl + 3)));
        WaitServed(stalled);
        EXPECT_TRUE(HasPart(log, QtWarningMsg, "sent nothing for"));
        EXPECT_TRUE(HasPart(log, QtWarningMsg, "RIP stream cut before its end"));
        EXPECT_FALSE(LoggedFinished(log));
        EXPECT_EQ(FakeBandweave_StartCount(), 1) << "no further copy of a cut stream";
        std::vector<std::string> expected;
        for (int k = 0; k < 5; ++k)
            expected.push_back(Line(raster, k));
        EXPECT_EQ(FedLines(), expected);
    }
}

// The operator's stop ends a stream whose sender has gone quiet at once, not
// when the idle limit runs out.
TEST_F(RipReceiverTest, StopEndsAStreamWhoseSenderIsQuiet)
{
    SilenceLimitsGuard limits(600000);
    const std::string raster = Raster(kRows * kColors, kBpl);
    testsupport::MessageCapture log;
    RipPeer quiet;
    ASSERT_TRUE(quiet.Connect(receiver->ListeningPort()));
    ASSERT_TRUE(quiet.Send(Head() + raster.substr(0, 5 * kBpl)));
    ASSERT_TRUE(WaitServing([&] { return FakeBandweave_InputLineCount() == 4; }));
    EkCmdSender::ShutAllSendCmd();
    WaitServed(quiet);
    EXPECT_TRUE(log.Has(QtDebugMsg, "ReadSwathProc End"));
    EXPECT_FALSE(HasPart(log, QtWarningMsg, "stream cut"));
    EXPECT_EQ(FakeBandweave_StartCount(), 1);
    EXPECT_EQ(FakeBandweave_CloseCount(), 1) << "its print process was ended";
}

TEST_F(RipReceiverTest, SecondPeerWaitsInTheBacklogUntilTheFirstIsServed)
{
    const std::string first = Raster(kRows * kColors, kBpl);
    std::string second = first;
    for (char& ch : second)
        ch = static_cast<char>(~ch);

    RipPeer a;
    ASSERT_TRUE(a.Connect(receiver->ListeningPort()));
    ASSERT_TRUE(a.Send(Head() + first.substr(0, 4 * kBpl)));
    ASSERT_TRUE(WaitServing([&] { return FakeBandweave_InputLineCount() >= 3; })); // three taken back, one held

    RipPeer b;
    ASSERT_TRUE(b.Connect(receiver->ListeningPort())); // taken by the backlog
    ASSERT_TRUE(b.Send(Head() + second));
    b.Finish();
    // The first peer sends on; nothing of the second is read meanwhile.
    ASSERT_TRUE(a.Send(first.substr(4 * kBpl, 2 * kBpl)));
    ASSERT_TRUE(WaitServing([&] { return FakeBandweave_InputLineCount() >= 5; }));
    EXPECT_EQ(FakeBandweave_StartCount(), 1);
    EXPECT_EQ(FakeBandweave_InputLineCount(), 5); // the sixth is held; none of the second peer's
    EXPECT_TRUE(receiver->IsWorking());

    ASSERT_TRUE(a.Send(first.substr(6 * kBpl)));
    a.Finish();
    WaitServed(a);
    WaitServed(b);
    EXPECT_EQ(FakeBandweave_StartCount(), 2);
    std::vector<std::string> expected;
    for (uint32_t k = 0; k < kRows * kColors; ++k)
        expected.push_back(Line(first, k));
    for (uint32_t k = 0; k < kRows * kColors; ++k)
        expected.push_back(Line(second, k));
    EXPECT_EQ(FedLines(), expected);
    EXPECT_EQ(ReadFile("tmp.prt"), second);
}

// While 联机 replaces the board links, a stream that comes waits before it
// claims the engine, its sender with it; once let in it prints whole. A stop
// ends the wait.
TEST_F(RipReceiverTest, AStreamThatComesWhileHeldWaitsAndThenPrintsWhole)
{
    const std::string raster = Raster(kRows * kColors, kBpl);
    receiver->HoldNewStreams(true);
    RipPeer peer;
    ASSERT_TRUE(peer.Connect(receiver->ListeningPort()));
    ASSERT_TRUE(peer.Send(Head() + raster));
    peer.Finish();
    // Nothing may start while held: watched for a while, as an absence can
    // only be.
    EXPECT_FALSE(WaitFor([&] { return receiver->IsWorking() || FakeBandweave_StartCount() != 0; },
                         std::chrono::milliseconds(1500)));
    EXPECT_FALSE(peer.ClosedByReceiver());

    receiver->HoldNewStreams(false);
    WaitServed(peer);
    EXPECT_EQ(FakeBandweave_StartCount(), 1);
    std::vector<std::string> expected;
    for (uint32_t k = 0; k < kRows * kColors; ++k)
        expected.push_back(Line(raster, k));
    EXPECT_EQ(FedLines(), expected);

    receiver->HoldNewStreams(true);
    RipPeer held;
    ASSERT_TRUE(held.Connect(receiver->ListeningPort()));
    ASSERT_TRUE(held.Send(Head()));
    EXPECT_TRUE(receiver->StopAndWait(20000));
    EXPECT_FALSE(receiver->isRunning());
    EXPECT_EQ(FakeBandweave_StartCount(), 1);
}

// ---- stopping -----------------------------------------------------------------

TEST_F(RipReceiverTest, StopWhileAcceptWaitsEndsTheThread)
{
    EXPECT_TRUE(receiver->StopAndWait(20000));
    EXPECT_FALSE(receiver->isRunning());
    EXPECT_EQ(receiver->ListeningPort(), 0);
}

TEST_F(RipReceiverTest, StopWhileAStreamIsServedEndsItsPrintAndTheThread)
{
    RipPeer peer;
    ASSERT_TRUE(peer.Connect(receiver->ListeningPort()));
    ASSERT_TRUE(peer.Send(Head() + Raster(2 * kColors, kBpl))); // two of three rows; the peer stays
    ASSERT_TRUE(WaitServing([&] { return FakeBandweave_InputLineCount() >= 2 * kColors - 1; }));
    ASSERT_TRUE(receiver->IsWorking());

    testsupport::MessageCapture log;
    EXPECT_TRUE(receiver->StopAndWait(20000));
    EXPECT_FALSE(receiver->isRunning());
    EXPECT_FALSE(receiver->IsWorking());
    EXPECT_TRUE(log.Has(QtDebugMsg, "ReadSwathProc End"));
    EXPECT_EQ(FakeBandweave_StartCount(), 1);
    EXPECT_EQ(FakeBandweave_CloseCount(), 1);
    EXPECT_TRUE(WaitServing([&] { return peer.ClosedByReceiver(); }));
}

// The GUI thread stops the receiver while a worker waits for the GUI thread
// to answer the resolution question: the wait answers it, and the stream is
// dropped.
TEST_F(RipReceiverTest, StopWhileTheResolutionQuestionIsOpenDoesNotDeadlock)
{
    testsupport::MessageCapture log;
    RipPeer peer;
    ASSERT_TRUE(peer.Connect(receiver->ListeningPort()));
    ASSERT_TRUE(peer.Send(PlainHead(kPrnSignaturePlain, 360, 600, kBpl, kRows, 32, kColors)));
    // The head was taken; the question follows without a stop check between.
    // No events are processed here, so it stays open.
    ASSERT_TRUE(WaitFor([&] { return log.Has(QtDebugMsg, "<<**************************InitFile************************>>"); }));

    EXPECT_TRUE(receiver->StopAndWait(20000));
    EXPECT_FALSE(receiver->isRunning());
    EXPECT_TRUE(log.Has(QtWarningMsg, "RIP CheckPrnDpi config (v720 x 300), prn (v360 x 600)"));
    EXPECT_EQ(FakeBandweave_StartCount(), 0);
}

TEST_F(RipReceiverTest, PortInUseEndsTheReceiver)
{
    RipDataThread second;
    second.SetPort(receiver->ListeningPort());
    second.start();
    EXPECT_TRUE(second.wait(20000));
    EXPECT_EQ(second.ListeningPort(), 0);
}

} // namespace
