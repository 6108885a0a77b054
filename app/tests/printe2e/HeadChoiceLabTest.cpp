// The shipped print configurations with each head choice, printed as a
// console prints a queued file: the print settings and print modes as they
// ship, at the resolutions the modes are made for, through the real
// pass/format library to one simulated board that reports head type 2
// (800 bytes a head column). A row prints where its name says and nowhere
// else: the board gets ink in the head blocks of the chosen heads only, and
// print start names the same heads; or the row is refused before the board
// hears of a job, with a box that says why, and the task's job is booked
// as failed, never 完成.

#include "RipLab.h"

#include "EkPrintPro.h"
#include "EkPrintTask.h"
#include "InLanguage.h"

#include "platform/MessageBox.h"

#include <QFile>

#include <filesystem>
#include <functional>
#include <mutex>
#include <set>

namespace {

using namespace printe2e;

const std::string kShipped = VANTREL_SOURCE_DIR "/app/distfiles/json/";

// The folders of "print.resolution" 0 to 3, as the shipped resolution
// document lists them; a file is made at the folder's X resolution.
const struct {
    std::uint32_t xdpi;
    const char* folder;
} kResolutions[] = {{360, "360"}, {540, "540"}, {720, "720"}, {1080, "1080"}};

// Head type 2: 800 bytes of one head in one swath column.
constexpr std::int64_t kHeadColumn = 800;

// One row: a machine whose board carries `boardHeads` heads, 打印配置
// `config`, 喷头选择 `choice`, a file of `ydpi` rows an inch. What must
// come of it, worked out by hand from the configuration index, the shipped
// modes and the head choice:
//  - printed: the chosen mode's heads (`modeHeads` blocks a column), the
//    blocks that carry ink, and the heads print start names;
//  - refused: `refusal`, the box's text with %1 for the resolution folder
//    in the mode's path.
struct Row {
    int boardHeads;
    int config;
    int choice;
    std::uint32_t ydpi;
    int modeHeads;
    std::set<int> inked;
    std::uint32_t startHeads;
    const char* refusal;
};

// 打印配置 0 on four heads: 600 rows an inch is twice the modes' 300, no
// multiple of the four heads, so the heads overlap (喷头重叠, four heads);
// at 1200 rows an inch the four heads print side by side (四色四喷头).
// 打印配置 1 with 全部喷头 joins two heads (四色双头拼接); 喷头1 and 喷头2
// print with the one-head modes 四色喷头1 and 四色喷头2, which the board
// puts on the head print start names; any other choice falls back to
// 四色全部喷头 (two heads). On two heads, 打印配置 0 prints 四色全部喷头
// (600 rows an inch: twice 300, a multiple of two) or a one-head mode.
// 5 彩色+白 and 15 四色单向精细: two heads; 7 彩色+白+光油: three; 11 四色高速,
// 12 十六色 and 13 四色高精度: four.
const char* const kHead3Of2 = "选择喷头选了喷头3，打印模式 json\\printmode\\%1\\%2 只有 2 个喷头，无法打印";
const char* const kHead4Of2 = "选择喷头选了喷头4，打印模式 json\\printmode\\%1\\%2 只有 2 个喷头，无法打印";
const char* const kHead4Of3 = "选择喷头选了喷头4，打印模式 json\\printmode\\%1\\%2 只有 3 个喷头，无法打印";

const Row kRows[] = {
    // Four heads on the board.
    {4, 0, 0, 600, 4, {0, 1, 2, 3}, 15, nullptr},
    {4, 0, 1, 600, 4, {0}, 1, nullptr},
    {4, 0, 2, 600, 4, {1}, 2, nullptr},
    {4, 0, 4, 600, 4, {2}, 4, nullptr},
    {4, 0, 8, 600, 4, {3}, 8, nullptr},
    {4, 0, 0, 1200, 4, {0, 1, 2, 3}, 15, nullptr},
    {4, 0, 1, 1200, 4, {0}, 1, nullptr},
    {4, 0, 2, 1200, 4, {1}, 2, nullptr},
    {4, 0, 4, 1200, 4, {2}, 4, nullptr},
    {4, 0, 8, 1200, 4, {3}, 8, nullptr},
    {4, 1, 0, 600, 2, {0, 1}, 15, nullptr},
    {4, 1, 1, 600, 1, {0}, 1, nullptr},
    {4, 1, 2, 600, 1, {0}, 2, nullptr},
    {4, 1, 4, 600, 0, {}, 0, kHead3Of2},
    {4, 1, 8, 600, 0, {}, 0, kHead4Of2},
    {4, 5, 0, 600, 2, {0, 1}, 15, nullptr},
    {4, 5, 1, 600, 2, {0}, 1, nullptr},
    {4, 5, 2, 600, 2, {1}, 2, nullptr},
    {4, 5, 4, 600, 0, {}, 0, kHead3Of2},
    {4, 5, 8, 600, 0, {}, 0, kHead4Of2},
    {4, 7, 0, 600, 3, {0, 1, 2}, 15, nullptr},
    {4, 7, 1, 600, 3, {0}, 1, nullptr},
    {4, 7, 2, 600, 3, {1}, 2, nullptr},
    {4, 7, 4, 600, 3, {2}, 4, nullptr},
    {4, 7, 8, 600, 0, {}, 0, kHead4Of3},
    {4, 11, 0, 600, 4, {0, 1, 2, 3}, 15, nullptr},
    {4, 11, 1, 600, 4, {0}, 1, nullptr},
    {4, 11, 2, 600, 4, {1}, 2, nullptr},
    {4, 11, 4, 600, 4, {2}, 4, nullptr},
    {4, 11, 8, 600, 4, {3}, 8, nullptr},
    {4, 12, 0, 600, 4, {0, 1, 2, 3}, 15, nullptr},
    {4, 12, 1, 600, 4, {0}, 1, nullptr},
    {4, 12, 2, 600, 4, {1}, 2, nullptr},
    {4, 12, 4, 600, 4, {2}, 4, nullptr},
    {4, 12, 8, 600, 4, {3}, 8, nullptr},
    {4, 13, 0, 600, 4, {0, 1, 2, 3}, 15, nullptr},
    {4, 13, 1, 600, 4, {0}, 1, nullptr},
    {4, 13, 2, 600, 4, {1}, 2, nullptr},
    {4, 13, 4, 600, 4, {2}, 4, nullptr},
    {4, 13, 8, 600, 4, {3}, 8, nullptr},
    {4, 15, 0, 600, 2, {0, 1}, 15, nullptr},
    {4, 15, 1, 600, 2, {0}, 1, nullptr},
    {4, 15, 2, 600, 2, {1}, 2, nullptr},
    {4, 15, 4, 600, 0, {}, 0, kHead3Of2},
    {4, 15, 8, 600, 0, {}, 0, kHead4Of2},
    // Two heads on the board: the choices it carries.
    {2, 0, 0, 600, 2, {0, 1}, 3, nullptr},
    {2, 0, 1, 600, 1, {0}, 1, nullptr},
    {2, 0, 2, 600, 1, {0}, 2, nullptr},
    {2, 1, 0, 600, 2, {0, 1}, 3, nullptr},
    {2, 1, 1, 600, 1, {0}, 1, nullptr},
    {2, 1, 2, 600, 1, {0}, 2, nullptr},
    {2, 5, 0, 600, 2, {0, 1}, 3, nullptr},
    {2, 5, 1, 600, 2, {0}, 1, nullptr},
    {2, 5, 2, 600, 2, {1}, 2, nullptr},
    {2, 15, 0, 600, 2, {0, 1}, 3, nullptr},
    {2, 15, 1, 600, 2, {0}, 1, nullptr},
    {2, 15, 2, 600, 2, {1}, 2, nullptr},
};

// The mode file each refused row's configuration and choice fall on.
const char* RefusedModeFile(int config)
{
    switch (config) {
    case 1: return "cmyk_all.json";
    case 5: return "cmykw.json";
    case 7: return "cmykwv.json";
    default: return "cmyk_uni.json";
    }
}

void CopyShipped(const std::string& from, const std::string& to)
{
    std::filesystem::create_directories(std::filesystem::path(to).parent_path());
    std::filesystem::copy_file(kShipped + from, to, std::filesystem::copy_options::overwrite_existing);
}

class HeadChoiceLab : public E2eLab {
protected:
    void SetUp() override
    {
        E2eLab::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The print settings and print modes as they ship.
        CopyShipped("para.json", "json/para.json");
        CopyShipped("para_dpi.json", "json/para_dpi.json");
        for (const auto& r : kResolutions)
            for (const auto& entry : std::filesystem::directory_iterator(kShipped + "printmode/" + r.folder))
                CopyShipped("printmode/" + std::string(r.folder) + "/" + entry.path().filename().string(),
                            "json/printmode/" + std::string(r.folder) + "/" + entry.path().filename().string());
        ASSERT_TRUE(EkParaSetter::GetInstance()->Load());
        // Every head colour's ink slot names plane k of its colour row k, so
        // that every head of every mode prints planes the file has.
        QByteArray orders(24, '\0');
        for (int g = 0; g < orders.size(); ++g)
            orders[g] = char(g % 4);
        DefineParam("adv.ink.orders", QVariant(orders));
        DefineParam("print.jump.empty", QVariant(0));
        // The shipped head boxes of 彩色+白+光油: every head prints.
        for (int h = 1; h <= 4; ++h)
            DefineParam("select.head.h" + std::to_string(h), QVariant(false));
        plat::setMessageBoxSink([this](const std::string& title, const std::string& text, plat::MessageIcon) {
            std::lock_guard<std::mutex> guard(m_boxLock);
            m_boxes.push_back(title + "|" + text);
        });
    }
    void TearDown() override
    {
        plat::setMessageBoxSink({});
        E2eLab::TearDown();
    }

    // A file of four planes, each inked across its width on every line.
    static void WriteFile(const std::string& path, std::uint32_t xdpi, std::uint32_t ydpi)
    {
        Prn prn;
        prn.xdpi = xdpi;
        prn.ydpi = ydpi;
        prn.width = 48;
        prn.height = 12;
        prn.raster.assign(std::size_t(prn.bpl()) * prn.colors * prn.height, 0x55);
        prn.write(path);
    }

    struct Run {
        int taken = -1;
        EkPrintTask::JobEnd end = EkPrintTask::JobEnd::Finished;
        int progress = -1;
    };

    // Runs a task on `path` until it is no longer running.
    static Run RunTask(const std::string& path)
    {
        Run run;
        EkPrintTask task;
        task.SetFile(path, "t1");
        task.SetCount(1);
        if (!task.Start(false))
            return run;
        run.taken = 0;
        const bool ended = WaitFor(
            [&] {
                run.taken += task.TakeFinishCount();
                return task.running == 0;
            },
            std::chrono::seconds(120));
        EXPECT_TRUE(ended) << "the task never ended";
        run.taken += task.TakeFinishCount();
        task.Stop(true);
        run.end = task.GetJobEnd();
        run.progress = task.GetProgress();
        return run;
    }

    void SetMachine(int boardHeads, int config, int choice, int resolution)
    {
        DefineParam("curr.board.head.count", QVariant(boardHeads));
        SetTempParamValue("tmp.board.head.count", QVariant(boardHeads));
        DefineParam("print.config", QVariant(config));
        DefineParam("print.head.sel", QVariant(choice));
        DefineParam("print.resolution", QVariant(resolution));
    }

    // A refusal before the first swath reaches the operator through the
    // print page's poll, in the console's language of that moment; the test
    // takes it as the page does.
    void takeRefusal()
    {
        const plat::UserMessage refusal = EkPrintPro::TakeJobRefusal();
        if (refusal.empty())
            return;
        std::lock_guard<std::mutex> guard(m_boxLock);
        m_boxes.push_back(refusal.title + "|" + refusal.text);
    }

    // The box of a task on `path` refused for `reason` ("title|text"), in
    // the language `l` (简体, English, 繁體).
    static std::string RefusalBox(int l, const std::string& path, const std::string& reason)
    {
        const std::size_t bar = reason.find('|');
        const std::string title = reason.substr(0, bar + 1);
        const std::string text = reason.substr(bar + 1);
        switch (l) {
        case 1:
            return title + "File " + path + " did not start printing:\n" + text;
        case 2:
            return title + "檔案 " + path + "未能開始打印：\n" + text;
        default:
            return title + "文件 " + path + "未能开始打印：\n" + text;
        }
    }

    std::vector<std::string> takeBoxes()
    {
        takeRefusal();
        std::lock_guard<std::mutex> guard(m_boxLock);
        std::vector<std::string> out;
        out.swap(m_boxes);
        return out;
    }

    // The board heard of no job since request `from`.
    void ExpectNoJobSince(std::size_t from)
    {
        const std::vector<std::uint16_t> idx = RequestIndexes(board(0));
        for (std::size_t k = from; k < idx.size(); ++k) {
            EXPECT_NE(idx[k], CMD_JOB_CREATE) << "a job create reached the board";
            EXPECT_NE(idx[k], CMD_PRINT_START) << "a print start reached the board";
            EXPECT_NE(idx[k], kSwathCommand) << "a swath reached the board";
        }
    }

    std::mutex m_boxLock;
    std::vector<std::string> m_boxes;
};

TEST_F(HeadChoiceLab, EachConfigurationAndHeadChoicePrintsOnTheChosenHeadsOrIsRefused)
{
    connectBoards(1);
    if (HasFatalFailure())
        return;
    TakeHeadTypeFromBoard();
    if (HasFatalFailure())
        return;
    ASSERT_EQ(GetTempParamInt("tmp.board.head.type"), 2);
    int rowNumber = 0;
    for (const Row& row : kRows) {
        // The resolutions go round the rows, so each configuration and each
        // choice meets every one of them.
        const int resolution = rowNumber++ % 4;
        const auto& res = kResolutions[resolution];
        SCOPED_TRACE("board of " + std::to_string(row.boardHeads) + " heads, 打印配置 " + std::to_string(row.config)
                     + ", 喷头选择 " + std::to_string(row.choice) + ", " + std::to_string(res.xdpi) + " × "
                     + std::to_string(row.ydpi) + " dpi");
        SetMachine(row.boardHeads, row.config, row.choice, resolution);
        const std::string path = "row" + std::to_string(rowNumber) + ".prn";
        WriteFile(path, res.xdpi, row.ydpi);
        const std::size_t firstSwath = board(0).swaths(false).size();
        const std::size_t firstRequest = board(0).requests().size();
        const unsigned starts = board(0).count(CMD_PRINT_START);

        const Run run = RunTask(path);

        if (row.refusal != nullptr) {
            const std::string text = QString::fromUtf8(row.refusal)
                                         .arg(QString::fromLatin1(res.folder), RefusedModeFile(row.config))
                                         .toStdString();
            EXPECT_EQ(takeBoxes(), std::vector<std::string>{RefusalBox(0, path, "提醒|" + text)});
            // The page books a job that did not end normally as failed, never
            // 完成, whatever copies the task hands over.
            EXPECT_EQ(run.end, EkPrintTask::JobEnd::Failed);
            EXPECT_LT(run.progress, 100);
            ExpectNoJobSince(firstRequest);
            continue;
        }
        EXPECT_EQ(takeBoxes(), std::vector<std::string>{});
        EXPECT_EQ(run.taken, 1);
        EXPECT_EQ(run.end, EkPrintTask::JobEnd::Finished);
        ASSERT_EQ(board(0).count(CMD_PRINT_START), starts + 1);
        const std::vector<std::uint8_t> start = board(0).printStart();
        ASSERT_EQ(start.size(), 285u);
        EXPECT_EQ(plat::loadLe32(&start[20 + 247 + 4]), row.startHeads) << "the heads print start names";

        // The head blocks that carry ink, over every swath of the job.
        const std::int64_t stride = row.modeHeads * kHeadColumn;
        std::set<int> inked;
        int withData = 0;
        const std::vector<testkit::SimSwath> swaths = board(0).swaths();
        for (std::size_t k = firstSwath; k < swaths.size(); ++k) {
            const testkit::SimSwath& s = swaths[k];
            if (s.values[2] == 0)
                continue;
            ++withData;
            EXPECT_TRUE(s.dataComplete);
            for (std::int64_t j = 0; (j + 1) * stride <= std::int64_t(s.data.size()); ++j)
                for (int h = 0; h < row.modeHeads; ++h) {
                    const std::uint8_t* block = s.data.data() + j * stride + h * kHeadColumn;
                    if (std::any_of(block, block + kHeadColumn, [](std::uint8_t v) { return v != 0; }))
                        inked.insert(h);
                }
        }
        EXPECT_GT(withData, 0) << "no swath carried data";
        EXPECT_EQ(inked, row.inked) << "the head blocks that carry ink";
    }
}

// Unticking one head box of 彩色+白+光油 leaves that head blank and the
// others print. A job whose heads would put no ink down (every box
// unticked, a head choice the mode lacks, heads that print none of the
// file's planes) is refused before the board hears of it, in the console's
// language, and is booked as failed.
TEST_F(HeadChoiceLab, AJobWhoseHeadsPutNoInkDownIsRefusedInTheConsolesLanguage)
{
    connectBoards(1);
    if (HasFatalFailure())
        return;
    TakeHeadTypeFromBoard();
    if (HasFatalFailure())
        return;
    SetMachine(4, 7, 0, 0);
    WriteFile("all.prn", 360, 600);
    const std::string mode = "json\\printmode\\360\\cmykwv.json";

    DefineParam("select.head.h2", QVariant(true));
    const std::size_t firstSwath = board(0).swaths(false).size();
    const Run oneOut = RunTask("all.prn");
    EXPECT_EQ(takeBoxes(), std::vector<std::string>{});
    EXPECT_EQ(oneOut.taken, 1);
    std::set<int> inked;
    const std::vector<testkit::SimSwath> swaths = board(0).swaths();
    for (std::size_t k = firstSwath; k < swaths.size(); ++k)
        for (std::int64_t j = 0; (j + 1) * 3 * kHeadColumn <= std::int64_t(swaths[k].data.size()); ++j)
            for (int h = 0; h < 3; ++h) {
                const std::uint8_t* block = swaths[k].data.data() + (3 * j + h) * kHeadColumn;
                if (std::any_of(block, block + kHeadColumn, [](std::uint8_t v) { return v != 0; }))
                    inked.insert(h);
            }
    EXPECT_EQ(inked, (std::set<int>{0, 2})) << "head 2's box unticked: its block stays blank";

    // Three refusals, each set up as the operator would meet it: every head
    // box unticked; 彩色+白 with 喷头选择 4, a head its two heads lack; 彩色+白
    // with only its white head chosen for a file without white planes.
    const std::string cmykw = "json\\printmode\\360\\cmykw.json";
    QByteArray whiteSecond(24, '\0');
    for (int g = 0; g < whiteSecond.size(); ++g)
        whiteSecond[g] = char(g < 4 ? g : 4 + (g % 4) / 2);
    const struct {
        const char* why;
        std::function<void()> setUp;
        std::string box[3]; // 简体, English, 繁體
    } refusals[] = {
        {"every head box unticked",
         [] {
             for (int h = 1; h <= 4; ++h)
                 DefineParam("select.head.h" + std::to_string(h), QVariant(true));
         },
         {"提醒|没有选择喷头：打印模式 " + mode + " 的喷头都被排除了，打印不会出墨，无法打印",
          "Notice|No head selected: every head of print mode " + mode
              + " is left out, so the print would put down no ink. Nothing was printed.",
          "提醒|沒有選擇噴頭：打印模式 " + mode + " 的噴頭都被排除了，打印不會出墨，無法打印"}},
        {"head 3 of a mode of two heads",
         [this] { SetMachine(4, 5, 4, 0); },
         {"提醒|选择喷头选了喷头3，打印模式 " + cmykw + " 只有 2 个喷头，无法打印",
          "Notice|Heads: head 3 is selected, but print mode " + cmykw + " has only 2 heads. Nothing was printed.",
          "提醒|選擇噴頭選了噴頭3，打印模式 " + cmykw + " 只有 2 個噴頭，無法打印"}},
        {"the white head alone for a file of four planes",
         [this, whiteSecond] {
             SetMachine(4, 5, 2, 0);
             DefineParam("adv.ink.orders", QVariant(whiteSecond));
         },
         {"提醒|打印模式 " + cmykw + " 所选的喷头不打印文件的任何颜色平面（文件有 4 个），打印不会出墨，无法打印",
          "Notice|The selected heads of print mode " + cmykw
              + " print none of the file's 4 color planes, so the print would put down no ink. Nothing was printed.",
          "提醒|打印模式 " + cmykw + " 所選的噴頭不打印文件的任何顏色平面（文件有 4 個），打印不會出墨，無法打印"}},
    };
    const char* const languages[] = {":/zh_cn.qm", ":/en_us.qm", ":/zh_hk.qm"};
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.why);
        refusal.setUp();
        for (int l = 0; l < 3; ++l) {
            SCOPED_TRACE(languages[l]);
            const std::size_t firstRequest = board(0).requests().size();
            Run run;
            {
                const pctest::InLanguage console(languages[l]);
                ASSERT_TRUE(console.installed());
                run = RunTask("all.prn");
                takeRefusal();
            }
            EXPECT_EQ(takeBoxes(), std::vector<std::string>{RefusalBox(l, "all.prn", refusal.box[l])});
            EXPECT_EQ(run.end, EkPrintTask::JobEnd::Failed) << "booked as failed, never 完成";
            EXPECT_LT(run.progress, 100);
            ExpectNoJobSince(firstRequest);
        }
    }
}

}
