// The two-station task printed: on a machine whose boards report type 3 with
// "flatbed.mode" 2, a left and a right station's PRN file are combined by the
// add-task dialog with 2 copies, the combined file is queued as the task
// table queues it and printed as the print page prints a task on such a
// machine (one copy a start, until the task's copies are done), through the
// real pass/format library to two simulated boards. What the boards receive
// must be the whole job each time, and each station's mark must arrive at the
// columns its station's place on the machine gives it.

#include "E2eLab.h"

#include "AddTaskDlg.h"
#include "EkParaSetter.h"
#include "EkPrintMgr.h"
#include "EkPrintTask.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QSpinBox>

#include <set>

namespace {

using namespace printe2e;

// Station places on the machine, in millimetres, are dots at the files' 720
// dpi: dots = trunc(mm × 720 / 25.4), the X resolution serving the Y offsets
// too (1 mm → 28, 3 → 85, 4 → 113 rows, 6 → 170, 9 → 255, 12 → 340).
// Each file is 64 pixels wide and 160 rows high; with the left station 4 mm
// (113 rows) down, the right station has rows 0 to 159, the left one 113 to
// 272, 273 in all; rows 113 to 159 hold both.
constexpr std::uint32_t kStationWidth = 64, kStationHeight = 160;
constexpr std::uint32_t kCombinedHeight = 273;

// One pair of station files and where their pixels must arrive.
struct Layout {
    int bits;           // bits a pixel of both files
    int spacingMm, leftXMm, rightXMm;
    std::int64_t rightAt, leftAt; // the first pixel of each station's image
    std::uint32_t width, lineBytes; // of the combined file
};

// The marks, pixel columns of each file's own line: different on purpose, so
// that one station's mark at the other's place shows.
std::set<std::int64_t> RightMark()
{
    std::set<std::int64_t> mark;
    for (std::int64_t x = 2; x < 18; ++x)
        mark.insert(x);
    mark.insert(25);
    for (std::int64_t x = 40; x < 52; ++x)
        mark.insert(x);
    return mark;
}

std::set<std::int64_t> LeftMark()
{
    std::set<std::int64_t> mark;
    for (std::int64_t x = 0; x < 6; ++x)
        mark.insert(x);
    mark.insert(20);
    mark.insert(33);
    for (std::int64_t x = 44; x < 64; ++x)
        mark.insert(x);
    return mark;
}

std::set<std::int64_t> Shifted(const std::set<std::int64_t>& mark, std::int64_t by)
{
    std::set<std::int64_t> out;
    for (const std::int64_t x : mark)
        out.insert(x + by);
    return out;
}

// A file of four planes with the mark in plane 0 of every row, at 2 bits a
// pixel (the largest drop) or at 1.
void WriteMarkedPrn(const std::string& path, const std::set<std::int64_t>& mark, int bits)
{
    Prn prn;
    prn.width = kStationWidth;
    prn.height = kStationHeight;
    const std::size_t bpl = bits == 2 ? prn.bpl() : (prn.width + 7) / 8;
    std::string raster(bpl * prn.colors * prn.height, '\0');
    for (std::uint32_t y = 0; y < prn.height; ++y) {
        char* line = raster.data() + std::size_t(y) * prn.colors * bpl;
        for (const std::int64_t x : mark)
            line[x * bits / 8] |= bits == 2 ? char(3 << (6 - 2 * (x % 4))) : char(0x80 >> (x % 8));
    }
    std::string head = prn.head();
    for (int i = 0; i < 4; ++i)
        head[std::size_t(12 + i)] = char((bpl >> (8 * i)) & 0xff);
    head[30] = char(bits - 1);
    testsupport::WriteFile(path, head + raster);
}

std::string ColumnsText(const std::set<std::int64_t>& columns)
{
    std::string out;
    for (const std::int64_t x : columns)
        out += " " + std::to_string(x);
    return out.empty() ? std::string(" none") : out;
}

// Each of a board's jobs, between its print starts, is whole: its swaths,
// then one print end after the last of them.
void ExpectEveryJobEndedAfterItsSwaths(const testkit::PrinterBoardModel& board, std::size_t jobs)
{
    const std::vector<std::uint16_t> idx = RequestIndexes(board);
    std::vector<std::vector<std::uint16_t>> perJob;
    for (const std::uint16_t i : idx) {
        if (i == CMD_PRINT_START)
            perJob.emplace_back();
        else if (!perJob.empty())
            perJob.back().push_back(i);
    }
    ASSERT_EQ(perJob.size(), jobs) << "print starts";
    for (std::size_t j = 0; j < jobs; ++j) {
        SCOPED_TRACE("job " + std::to_string(j + 1));
        const auto& in = perJob[j];
        EXPECT_EQ(std::count(in.begin(), in.end(), kPrintEnd), 1);
        const auto end = std::find(in.begin(), in.end(), kPrintEnd);
        const auto lastSwath = std::find(in.rbegin(), in.rend(), kSwathCommand);
        ASSERT_NE(end, in.end()) << "no print end";
        ASSERT_NE(lastSwath, in.rend()) << "no swath";
        EXPECT_LT(in.rend() - lastSwath - 1, end - in.begin()) << "print end before the last swath";
    }
}

class TwoStationPrintLab : public E2eLab {
protected:
    void PrintBothStations(const Layout& layout);
};

void TwoStationPrintLab::PrintBothStations(const Layout& layout)
{
    connectBoards(2);
    if (HasFatalFailure())
        return;
    // The boards say they are a machine of two stations side by side; the
    // console takes the type from board 0's machine information, as its
    // connect does.
    for (int b = 0; b < 2; ++b) {
        testkit::SimMachineInfo info = board(b).machineInfo();
        info.machineType = 3;
        board(b).setMachineInfo(info);
    }
    {
        MachineInfo info{};
        void* link = nullptr;
        ASSERT_TRUE(EkCmdSender::FindDefaultLink(0, link));
        ASSERT_TRUE(EkCmdSender::QueryMachineInfo(info, link));
        SetTempParamValue("tmp.machine.type", QVariant(int(info.machineType)));
    }
    ASSERT_EQ(GetTempParamInt("tmp.machine.type"), 3);
    DefineParam("flatbed.mode", QVariant(2));

    // The lab's print parameter document gets the station values the
    // shipped one carries (300 mm apart, the left image 10 mm and the right
    // one 5 mm from their station's origin); the stations are then set as the print page's station row
    // saves them.
    {
        QFile file(QStringLiteral("json/para.json"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QJsonObject doc = QJsonDocument::fromJson(file.readAll()).object();
        file.close();
        QJsonObject print = doc["PrintPara"].toObject();
        print["leftPlatformXMM"] = 10;
        print["leftPlatformYMM"] = 0;
        print["platformSpacingMM"] = 300;
        print["rightPlatformXMM"] = 5;
        print["rightPlatformYMM"] = 0;
        doc["PrintPara"] = print;
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(doc).toJson());
    }
    EkParaSetter* para = EkParaSetter::GetInstance();
    ASSERT_TRUE(para->Load());
    ASSERT_TRUE(para->SetPlatformSpacingMM(layout.spacingMm));
    ASSERT_TRUE(para->SetLeftPlatformXMM(layout.leftXMm));
    ASSERT_TRUE(para->SetLeftPlatformYMM(4));
    ASSERT_TRUE(para->SetRightPlatformXMM(layout.rightXMm));
    ASSERT_TRUE(para->SetRightPlatformYMM(0));
    ASSERT_TRUE(para->Save());

    const std::set<std::int64_t> rightMark = RightMark(), leftMark = LeftMark();
    WriteMarkedPrn("left.prn", leftMark, layout.bits);
    WriteMarkedPrn("right.prn", rightMark, layout.bits);

    // The add-task dialog as the task table runs it once accepted: both
    // files, 2 copies, combined; the combined file queued with those copies.
    EkPrintMgr store;
    ASSERT_TRUE(store.LoadStore());
    {
        PrintTaskItem record;
        AddTaskDlg dialog(&record);
        auto* leftEdit = dialog.findChild<QLineEdit*>("leftFilePathEdit");
        auto* rightEdit = dialog.findChild<QLineEdit*>("rightFilePathEdit");
        auto* copies = dialog.findChild<QSpinBox*>("CountspinBox");
        ASSERT_TRUE(leftEdit != nullptr && rightEdit != nullptr && copies != nullptr);
        leftEdit->setText(QStringLiteral("left.prn"));
        rightEdit->setText(QStringLiteral("right.prn"));
        copies->setValue(2);
        QString error;
        ASSERT_TRUE(dialog.combinePrn(error)) << error.toStdString();
        PrintTaskItem task;
        task.FilePath = dialog.GetCombinedPath().toStdString();
        task.FileName = "left_right.prn";
        task.Count = dialog.GetCount();
        ASSERT_EQ(store.AddTask(task), 0);
    }
    const std::string combined = store.GetTasks()[0].FilePath;
    const std::string bytes = testsupport::ReadFile(combined);
    ASSERT_GE(bytes.size(), 48u);
    EkMTPrintJobProperty head{};
    std::memcpy(&head, bytes.data(), sizeof head);
    ASSERT_EQ(head.Width, layout.width);
    ASSERT_EQ(head.Height, kCombinedHeight);
    ASSERT_EQ(head.BytesPerLine, layout.lineBytes);
    ASSERT_EQ(bytes.size(), 48u + std::size_t(kCombinedHeight) * 4 * layout.lineBytes);

    // Printed as the print page prints a task on this machine: one copy a
    // start, the finished copy booked on the task, until its copies are done.
    int jobs = 0;
    {
        EkPrintTask printTask;
        for (PrintTaskItem* task = store.GetTask(0); task != nullptr && task->FinishCount < task->Count && jobs < 4;
             task = store.GetTask(0)) {
            ++jobs;
            SCOPED_TRACE("start " + std::to_string(jobs));
            ASSERT_TRUE(store.UpdateTaskFinish(*task, 0, E_TaskState_Printing));
            printTask.SetFile(task->FilePath, task->Uuid);
            printTask.SetCopyCountX(task->CopyCountX);
            printTask.SetCopyPaddingXmm(task->CopyPaddingXmm);
            printTask.SetCopyPaddingYmm(task->CopyPaddingYmm);
            // Types 3 and 4 print one copy a start, on the chosen flatbed.
            printTask.SetCount(1);
            printTask.SetFlatbedSerial(0);
            ASSERT_TRUE(printTask.Start(false));
            int taken = 0;
            ASSERT_TRUE(WaitFor(
                [&] {
                    if (printTask.running != 0)
                        return false;
                    taken = printTask.TakeFinishCount();
                    return taken > 0;
                },
                std::chrono::seconds(120)))
                << "the copy never finished";
            printTask.Stop(true);
            ASSERT_EQ(taken, 1);
            ASSERT_TRUE(store.UpdateTaskFinish(*task, taken, E_TaskState_Finished));
        }
    }
    EXPECT_EQ(jobs, 2) << "starts until the task's copies were done";
    ASSERT_EQ(store.GetTasks().size(), 1u);
    EXPECT_EQ(store.GetTasks()[0].FinishCount, 2);
    EXPECT_FALSE(EkCmdSender::IsShutAllSendCmd());

    // Each copy is the library's whole job for the combined file (at the
    // lab's head type, the machine type alone being taken from the boards,
    // so that the columns compare as in the lab's other whole-job test).
    const std::vector<std::uint8_t> raster(bytes.begin() + 48, bytes.end());
    const auto want = LoneRun(combined, raster, 2);
    ASSERT_EQ(want.size(), 2u);

    const std::set<std::int64_t> right = Shifted(rightMark, layout.rightAt), left = Shifted(leftMark, layout.leftAt);
    std::set<std::int64_t> both = right;
    both.insert(left.begin(), left.end());
    for (int b = 0; b < 2; ++b) {
        SCOPED_TRACE("board " + std::to_string(b));
        const std::vector<testkit::SimSwath> got = board(b).swaths();
        const auto& w = want[std::size_t(b)];
        ASSERT_FALSE(w.empty());
        ASSERT_EQ(got.size(), 2 * w.size()) << "swaths of two copies";
        for (std::size_t copy = 0; copy < 2; ++copy) {
            SCOPED_TRACE("copy " + std::to_string(copy + 1));
            const std::vector<testkit::SimSwath> ofCopy(got.begin() + std::ptrdiff_t(copy * w.size()),
                                                        got.begin() + std::ptrdiff_t((copy + 1) * w.size()));
            ExpectSwaths(ofCopy, 0, w, 600);

            // The marks, swath by swath in print order: ink only at the
            // stations' columns, each station's mark whole where it is; the
            // right station's rows come first, then rows with both, then
            // the left station's alone.
            std::vector<std::string> kinds;
            std::set<std::int64_t> all;
            std::size_t odd = 0;
            std::string firstOdd;
            for (const testkit::SimSwath& s : ofCopy) {
                std::set<std::int64_t> inked;
                for (const auto& [x, column] :
                     InkedColumns(s.data, std::int64_t(s.values[6]), std::int64_t(s.values[7])))
                    inked.insert(x);
                if (inked.empty())
                    continue;
                all.insert(inked.begin(), inked.end());
                const char* kind = inked == right ? "right" : inked == left ? "left" : inked == both ? "both" : nullptr;
                if (kind == nullptr && odd++ == 0)
                    firstOdd = "swath " + std::to_string(s.counter()) + " inked at" + ColumnsText(inked);
                if (kind != nullptr && (kinds.empty() || kinds.back() != kind))
                    kinds.push_back(kind);
            }
            EXPECT_EQ(odd, 0u) << "swaths inked elsewhere than one station's mark or both, the first: " << firstOdd;
            EXPECT_EQ(ColumnsText(all), ColumnsText(both)) << "the columns that arrived inked";
            EXPECT_EQ(kinds, (std::vector<std::string>{"right", "both", "left"})) << "the stations' rows in print order";
        }
        ExpectEveryJobEndedAfterItsSwaths(board(b), 2);
        EXPECT_TRUE(board(b).violations().empty());
    }
}

// 2 bits a pixel, spacing 9 mm and left X 3 mm: the left place, 255 + 85 =
// 340 pixels, begins byte 85. The combined line is 340 + 64 = 404 pixels,
// (404 × 2 + 7) / 8 = 101 bytes; the right image after (2 × 28 + 7) / 8 = 7
// bytes of pad, from pixel 28.
TEST_F(TwoStationPrintLab, TwoFilesAndTwoCopiesPrintWithEachStationsMarkAtItsPlace)
{
    PrintBothStations({2, 9, 3, 1, 28, 340, 404, 101});
}

// 2 bits a pixel, spacing 12 mm and left X 6 mm: the left place, 340 + 170 =
// 510 pixels, lies in byte 127 (pixels 508 to 511), so the left image begins
// at 508 and ends at 571, inside the 510 + 64 = 574 pixels of the combined
// line ((574 × 2 + 7) / 8 = 144 bytes). Its last columns arrive with it.
TEST_F(TwoStationPrintLab, ALeftPlaceInsideAByteLosesNoPixelOfTheLeftImage)
{
    PrintBothStations({2, 12, 6, 1, 28, 508, 574, 144});
}

// 1 bit a pixel, the same stations: 574 pixels in (574 + 7) / 8 = 72 bytes,
// which the engine reads at one bit a pixel (fewer than 574 / 4); the right
// image after (28 + 7) / 8 = 4 bytes of pad, from pixel 32; the left place,
// 510, lies in byte 63 (pixels 504 to 511), so the left image begins at 504.
// Each mark arrives whole, at its width.
TEST_F(TwoStationPrintLab, OneBitFilesPrintAtOneBitWithEachMarkAtItsPlace)
{
    PrintBothStations({1, 12, 6, 1, 32, 504, 574, 72});
}

} // namespace
