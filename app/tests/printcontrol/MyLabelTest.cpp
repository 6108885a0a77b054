// The area selection of the preview label: framing by mouse and by typed
// millimetres, the crop it writes to the area-print file, and its states.
//
// The label here is 64 x 64 pixels and shows a 64 x 64 picture (no margins)
// of a file of 256 x 64 pixels at 720 x 600 dpi: one label pixel is four
// pixels (one byte) across and one row along. The picture is the file turned
// by half a turn: the label's top is the file's last row, its right edge the
// first byte of a line.
#include "PageFixture.h"

#include "MyLabel.h"
#include "AddTaskDlg.h"
#include "EkPrnToBmp.h"
#include "InLanguage.h"

#include "../param_store/FileSizeLimit.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QPixmap>
#include <QTest>
#include <QTimer>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using pctest::Bytes;
using pctest::Prn;

constexpr int kView = 64;

class MyLabelTest : public pctest::PageTest {
protected:
    void SetUp() override
    {
        PageTest::SetUp();
        prn.width = 256;
        prn.bpl = 64;
        prn.height = 64;
        prn.colors = 2;
        prn.Fill();
        prn.Write("job.prn");
        ShowPicture(kView);
        label.SetViewSize(kView, kView);
        label.SetFileName(QString::fromStdString(path("job.prn")));
        label.show();
        QObject::connect(&label, &MyLabel::sendOk, [this] { ++oks; });
        QObject::connect(&label, &MyLabel::sendOriginal, [this] { ++originals; });
        QObject::connect(&label, &MyLabel::save, [this](QString name) { saved.push_back(name.toStdString()); });
    }

    void ShowPicture(int width)
    {
        label.setFixedSize(kView, kView);
        label.setAlignment(Qt::AlignCenter);
        QPixmap picture(width, kView);
        picture.fill(Qt::white);
        label.setPixmap(picture);
    }

    void StartEditing()
    {
        label.start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return label.GetMode() == MyLabel::Editing; }, 10000));
    }

    QLineEdit* Edit(const char* name) { return label.findChild<QLineEdit*>(name); }

    // Millimetres of label pixels across and along.
    static QString AcrossMm(int pixels) { return QString::number(pixels * 4 / 720.0 * 25.4, 'f', 6); }
    static QString AlongMm(int pixels) { return QString::number(pixels / 600.0 * 25.4, 'f', 6); }

    void Type(int x, int y, int w, int h)
    {
        Edit("areaXEdit")->setText(AcrossMm(x));
        Edit("areaYEdit")->setText(AlongMm(y));
        Edit("areaWEdit")->setText(AcrossMm(w));
        Edit("areaHEdit")->setText(AlongMm(h));
        label.savexinfo();
    }

    // The crop head and its lines.
    struct Crop {
        tagMTPrintJobProperty head{};
        std::vector<Bytes> lines;
    };
    Crop ReadCrop()
    {
        Crop crop;
        const std::string bytes = testsupport::ReadFile(AreaFile());
        EXPECT_GE(bytes.size(), 48u);
        if (bytes.size() < 48)
            return crop;
        auto file = MyLabel::InitFromFile(QString::fromStdString(AreaFile()), &crop.head);
        EXPECT_TRUE(file);
        const size_t line = crop.head.BytesPerLine;
        for (size_t at = 48; line > 0 && at + line <= bytes.size(); at += line)
            crop.lines.emplace_back(bytes.begin() + long(at), bytes.begin() + long(at + line));
        EXPECT_EQ((bytes.size() - 48) % (line ? line : 1), 0u) << "whole lines only";
        return crop;
    }

    Bytes SourceLine(uint32_t row, uint32_t colour) const
    {
        const auto at = prn.raster.begin() + long((size_t(row) * prn.colors + colour) * prn.bpl);
        return Bytes(at, at + prn.bpl);
    }

    Prn prn;
    MyLabel label;
    int oks = 0;
    int originals = 0;
    std::vector<std::string> saved;
};

TEST(MyLabelGeometryTest, CropLinesAreAQuarterOfTheWidthRoundedUpToEightBytes)
{
    const struct {
        uint32_t width, bytes;
    } cases[] = {{1000, 256}, {1026, 256}, {1027, 256}, {1028, 264}, {0, 0},
                 {3, 0},      {4, 8},      {32, 8},     {33, 8},     {36, 16}};
    for (const auto& c : cases)
        EXPECT_EQ(MyLabel::CropBytesPerLine(c.width), c.bytes) << c.width;
}

TEST(MyLabelGeometryTest, PointsHitCornersBeforeEdges)
{
    const QRect selection(10, 10, 100, 50); // right 110, bottom 60
    const struct {
        QPoint point;
        MyLabel::Zone zone;
    } cases[] = {
        {{10, 10}, MyLabel::TopLeft},     {{16, 16}, MyLabel::TopLeft},      {{105, 12}, MyLabel::TopRight},
        {{110, 12}, MyLabel::RightEdge},  {{12, 58}, MyLabel::BottomLeft},   {{108, 58}, MyLabel::BottomRight},
        {{109, 30}, MyLabel::RightEdge},  {{50, 12}, MyLabel::TopEdge},      {{50, 57}, MyLabel::BottomEdge},
        {{13, 30}, MyLabel::LeftEdge},    {{50, 30}, MyLabel::Inside},       {{5, 5}, MyLabel::Outside},
        {{111, 30}, MyLabel::Outside},    {{50, 61}, MyLabel::Outside},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MyLabel::HitTest(selection, c.point), c.zone) << c.point.x() << "," << c.point.y();
}

TEST_F(MyLabelTest, ConfirmingTheWholePictureCopiesTheWholeFile)
{
    StartEditing();
    EXPECT_EQ(label.GetSelection(), QRect(0, 0, kView, kView));
    label.YesSlot();
    EXPECT_EQ(label.GetMode(), int(MyLabel::Confirmed));
    EXPECT_EQ(label.GetFlagOk(), 1);
    EXPECT_EQ(oks, 1);
    const Crop crop = ReadCrop();
    EXPECT_EQ(crop.head.Width, prn.width);
    EXPECT_EQ(crop.head.Height, prn.height);
    EXPECT_EQ(crop.head.BytesPerLine, 64u);
    EXPECT_EQ(crop.head.Colors, prn.colors);
    EXPECT_EQ(crop.head.XDPI, prn.xdpi);
    ASSERT_EQ(crop.lines.size(), size_t(prn.height) * prn.colors);
    for (uint32_t r = 0; r < prn.height; ++r)
        for (uint32_t c = 0; c < prn.colors; ++c)
            ASSERT_EQ(crop.lines[r * prn.colors + c], SourceLine(r, c)) << "row " << r << " colour " << c;

    // A second confirmation while confirmed does nothing.
    std::filesystem::remove(AreaFile());
    label.YesSlot();
    EXPECT_EQ(oks, 1);
    EXPECT_FALSE(std::filesystem::exists(AreaFile()));
}

// The same framed area of a file with the plain head and of one with the
// JSON-extended head, which the task store, the preview and the add-task
// dialog take (区域打印 refused it as of an unknown kind): the crop holds the
// raster after the text, under a plain head (the text stays behind).
TEST_F(MyLabelTest, AFramedAreaCopiesItsRowsAndBytesTurnedBack)
{
    std::string json = prn.Head();
    plat::storeLe32(reinterpret_cast<uint8_t*>(&json[0]), 0x74667988u);
    const std::string text = R"({"Repeat": {"Type": 0}})";
    std::string length(4, '\0');
    plat::storeLe32(reinterpret_cast<uint8_t*>(&length[0]), uint32_t(text.size()));
    json += length + text + std::string(prn.raster.begin(), prn.raster.end());
    const struct {
        const char* head;
        std::string bytes; // empty: the plain file of the fixture
    } kinds[] = {{"plain", {}}, {"JSON-extended", json}};

    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.head);
        if (!kind.bytes.empty())
            testsupport::WriteFile(path("job.prn"), kind.bytes);
        label.NoSlot();
        boxes.clear();
        StartEditing();
        if (HasFatalFailure())
            return;
        EXPECT_TRUE(boxes.boxes().empty());
        Type(0, 0, 36, 32);
        EXPECT_EQ(label.GetSelection(), QRect(0, 0, 36, 32));
        Type(16, 16, 36, 32);
        ASSERT_EQ(label.GetSelection(), QRect(16, 16, 36, 32));
        EXPECT_TRUE(boxes.boxes().empty());
        label.YesSlot();
        ASSERT_EQ(label.GetFlagOk(), 1);
        EXPECT_EQ(plat::loadLe32(reinterpret_cast<const uint8_t*>(testsupport::ReadFile(AreaFile()).data())), 0x5555u)
            << "the crop's head is a plain one";
        const Crop crop = ReadCrop();
        // 36 of 64 label pixels across: 144 pixels, 36 bytes, in lines of 40.
        EXPECT_EQ(crop.head.Width, 144u);
        EXPECT_EQ(crop.head.Height, 32u);
        EXPECT_EQ(crop.head.BytesPerLine, 40u);
        ASSERT_EQ(crop.lines.size(), 32u * prn.colors);
        // Label rows 16 to 47 from the top are file rows 47 down to 16; label
        // columns 16 to 51 are line bytes 47 down to 12.
        for (uint32_t i = 0; i < 32; ++i)
            for (uint32_t c = 0; c < prn.colors; ++c) {
                const Bytes source = SourceLine(16 + i, c);
                Bytes expected(source.begin() + 12, source.begin() + 48);
                expected.resize(40, 0);
                ASSERT_EQ(crop.lines[i * prn.colors + c], expected) << "crop row " << i << " colour " << c;
            }
    }
}

// A file 区域打印 cannot read is named, with the reason, in one box titled as
// a tip, in the console's language: it said "Unknown file format" under
// "Tip" in every language.
TEST_F(MyLabelTest, AFileItCannotReadIsToldInTheConsolesLanguage)
{
    testsupport::WriteFile("odd.prn", std::string(48, 'x'));
    const std::string odd = path("odd.prn");
    const struct {
        const char* qm;
        std::string box;
    } languages[] = {
        {":/zh_cn.qm", "提示: 无法读取文件" + odd + "：未知的文件格式"},
        {":/en_us.qm", "Tip: Cannot read the file " + odd + ": unknown file format"},
        {":/zh_hk.qm", "提示: 無法讀取檔案" + odd + "：未知的檔案格式"},
    };
    label.SetFileName(QString::fromStdString(odd));
    for (const auto& language : languages) {
        SCOPED_TRACE(language.qm);
        {
            const pctest::InLanguage console(language.qm);
            ASSERT_TRUE(console.installed());
            boxes.clear();
            label.start();
        }
        EXPECT_EQ(boxes.boxes(), std::vector<std::string>{language.box});
        EXPECT_EQ(label.GetMode(), int(MyLabel::Idle));
        EXPECT_FALSE(label.IsMenuArmed());
    }
}

// One file cut short, one byte before the end of the raster its head
// announces, read by every reader the operator can hand it to: the
// preview, 区域打印 and the two-station add-task dialog tell the same
// reason in the same words, in each language (区域打印 once said its head
// did not match its contents while the preview called it incomplete).
TEST_F(MyLabelTest, AFileCutShortIsToldInTheSameWordsByEveryReader)
{
    const std::string whole = prn.Head() + std::string(prn.raster.begin(), prn.raster.end());
    testsupport::WriteFile(path("cut.prn"), whole.substr(0, whole.size() - 1));
    prn.Write("right.prn");
    const std::string cut = path("cut.prn");
    // What each reader tells, in the words the operator reads.
    const struct {
        const char* reader;
        std::function<std::string()> tell;
    } readers[] = {
        {"preview",
         [&] {
             EkPrnToBmp worker;
             std::string told;
             QObject::connect(&worker, &EkPrnToBmp::erroCode, [&told](QString text) { told = text.toStdString(); });
             worker.readPrn(QString::fromStdString(cut));
             return told;
         }},
        {"area print",
         [&] {
             boxes.clear();
             label.NoSlot();
             label.SetFileName(QString::fromStdString(cut));
             label.start();
             return boxes.boxes().size() == 1 ? boxes.boxes().front() : "boxes: " + std::to_string(boxes.boxes().size());
         }},
        {"add-task dialog",
         [&] {
             PrintTaskItem task;
             AddTaskDlg dialog(&task);
             dialog.findChild<QLineEdit*>("leftFilePathEdit")->setText(QString::fromStdString(cut));
             dialog.findChild<QLineEdit*>("rightFilePathEdit")->setText(QString::fromStdString(path("right.prn")));
             QString error;
             return dialog.combinePrn(error) ? std::string("combined") : error.toStdString();
         }},
    };
    const struct {
        const char* qm;
        std::string told[3]; // preview, area print, add-task dialog
    } languages[] = {
        {":/zh_cn.qm", {"文件不完整", "提示: 无法读取文件" + cut + "：文件不完整", "无法读取文件" + cut + "：文件不完整"}},
        {":/en_us.qm",
         {"Incomplete file", "Tip: Cannot read the file " + cut + ": Incomplete file",
          "Cannot read the file " + cut + ": Incomplete file"}},
        {":/zh_hk.qm", {"檔案不完整", "提示: 無法讀取檔案" + cut + "：檔案不完整", "無法讀取檔案" + cut + "：檔案不完整"}},
    };
    for (const auto& language : languages) {
        SCOPED_TRACE(language.qm);
        const pctest::InLanguage console(language.qm);
        ASSERT_TRUE(console.installed());
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(readers[i].tell(), language.told[i]) << readers[i].reader;
    }
}

TEST_F(MyLabelTest, TheMouseMovesAndDrawsTheSelection)
{
    // The label is a window of its own here: its points are the window's.
    StartEditing();
    Type(0, 0, 20, 20);
    ASSERT_EQ(label.GetSelection(), QRect(0, 0, 20, 20));
    QTest::mousePress(label.windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QTest::mouseMove(label.windowHandle(), QPoint(30, 25));
    QTest::mouseRelease(label.windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(30, 25));
    EXPECT_EQ(label.GetSelection(), QRect(20, 15, 20, 20));
    EXPECT_EQ(Edit("areaXEdit")->text(), QString::number(80 / 720.0 * 25.4, 'f', 1));

    // A move that would push the frame over the edge keeps that coordinate.
    QTest::mousePress(label.windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(28, 27));
    QTest::mouseMove(label.windowHandle(), QPoint(58, 32));
    QTest::mouseRelease(label.windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(58, 32));
    EXPECT_EQ(label.GetSelection(), QRect(20, 20, 20, 20));

    // Dragging the top-left handle moves those two edges.
    QTest::mousePress(label.windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(22, 22));
    QTest::mouseMove(label.windowHandle(), QPoint(10, 12));
    QTest::mouseRelease(label.windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 12));
    EXPECT_EQ(label.GetSelection(), QRect(10, 12, 30, 28));

    // Pressing outside draws a new frame, clipped to the label.
    // (The edits cover the label's bottom rows.)
    QTest::mousePress(label.windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(45, 5));
    QTest::mouseMove(label.windowHandle(), QPoint(80, 20));
    QTest::mouseRelease(label.windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(80, 20));
    EXPECT_EQ(label.GetSelection(), QRect(45, 5, 19, 15));
    EXPECT_EQ(Edit("areaWEdit")->text(), QString::number(76 / 720.0 * 25.4, 'f', 1));
}

TEST_F(MyLabelTest, TypedValuesOutsideThePictureAreRefused)
{
    StartEditing();
    Type(0, 0, 20, 20);
    const QRect before = label.GetSelection();
    const struct {
        const char* edit;
        QString typed;
        std::string message;
        QString reset;
    } cases[] = {
        {"areaXEdit", "-5", "x轴不能设为负数", "1"},
        {"areaXEdit", AcrossMm(45), "x轴超过宽度", QString::number(0.0, 'f', 1)},
        {"areaYEdit", "-1", "y轴不能设为负数", "1"},
        {"areaYEdit", AlongMm(50), "y轴超过高度", QString::number(0.0, 'f', 1)},
        {"areaWEdit", AcrossMm(80), "宽度超出图片宽度", QString::number(80 / 720.0 * 25.4, 'f', 1)},
        {"areaWEdit", "-5", "宽度不能为负数", QString::number(80 / 720.0 * 25.4, 'f', 1)},
        {"areaHEdit", AlongMm(100), "高超出图片高度", QString::number(20 / 600.0 * 25.4, 'f', 1)},
        {"areaHEdit", "-5", "高度不能为负数", QString::number(20 / 600.0 * 25.4, 'f', 1)},
        // A text that reads as no number gives no pixel position: it fails
        // the first check of its value.
        {"areaXEdit", "nan", "x轴超过宽度", QString::number(0.0, 'f', 1)},
        {"areaYEdit", "nan", "y轴超过高度", QString::number(0.0, 'f', 1)},
        {"areaWEdit", "nan", "宽度超出图片宽度", QString::number(80 / 720.0 * 25.4, 'f', 1)},
        {"areaHEdit", "nan", "高超出图片高度", QString::number(20 / 600.0 * 25.4, 'f', 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.edit) + " <- " + c.typed.toStdString());
        Edit("areaXEdit")->setText("0");
        Edit("areaYEdit")->setText("0");
        Edit("areaWEdit")->setText(AcrossMm(20));
        Edit("areaHEdit")->setText(AlongMm(20));
        Edit(c.edit)->setText(c.typed);
        boxes.clear();
        label.savexinfo();
        EXPECT_EQ(boxes.boxes(), std::vector<std::string>{"错误信息: " + c.message});
        EXPECT_EQ(Edit(c.edit)->text(), c.reset);
        EXPECT_EQ(label.GetSelection(), before);
    }
}

// A head of one row at 2,214,592,584 dpi along is an image of almost no
// millimetres: a typed height of 1 mm passes its bounds and stands for
// billions of label pixels. The selection stays on the label.
TEST_F(MyLabelTest, ATypedValueOnAHeadOfAlmostNoMillimetresStaysOnTheLabel)
{
    prn.ydpi = 2214592584u;
    prn.height = 1;
    prn.Fill();
    prn.Write("job.prn");
    StartEditing();
    Edit("areaXEdit")->setText("0");
    Edit("areaYEdit")->setText("0");
    Edit("areaWEdit")->setText(AcrossMm(20));
    Edit("areaHEdit")->setText("1");
    boxes.clear();
    label.savexinfo();
    EXPECT_TRUE(boxes.boxes().empty());
    EXPECT_EQ(label.GetSelection(), QRect(0, 0, 20, kView)) << "the whole height of the label, no more";
}

TEST_F(MyLabelTest, ASelectionBesideThePictureIsRefused)
{
    // A picture half as wide as the label: 16 pixels of margin each side.
    ShowPicture(kView / 2);
    StartEditing();
    Type(0, 0, 10, 64);
    ASSERT_EQ(label.GetSelection(), QRect(0, 0, 10, 64));
    label.YesSlot();
    EXPECT_EQ(boxes.boxes(), std::vector<std::string>{"错误信息: 区域框选错误！"});
    EXPECT_EQ(label.GetMode(), int(MyLabel::Editing));
    EXPECT_EQ(label.GetFlagOk(), 0);
    EXPECT_EQ(oks, 0);
    EXPECT_FALSE(std::filesystem::exists(AreaFile()));
}

TEST_F(MyLabelTest, NoAreaFileMeansNoConfirmedCrop)
{
    std::filesystem::remove_all("drives/c/ekconfig");
    StartEditing();
    label.YesSlot();
    EXPECT_EQ(label.GetFlagOk(), 0);
    EXPECT_EQ(label.GetMode(), int(MyLabel::Editing));
    EXPECT_EQ(oks, 0);
}

TEST_F(MyLabelTest, StartNeedsAFileItCanRead)
{
    label.SetFileName(QString());
    label.start();
    EXPECT_EQ(label.GetMode(), int(MyLabel::Idle));
    EXPECT_FALSE(label.IsMenuArmed());

    testsupport::WriteFile("odd.prn", std::string(48, 'x'));
    label.SetFileName(QString::fromStdString(path("odd.prn")));
    label.start();
    EXPECT_EQ(boxes.boxes(), std::vector<std::string>{"提示: 无法读取文件" + path("odd.prn") + "：未知的文件格式"});
    EXPECT_EQ(label.GetMode(), int(MyLabel::Idle));

    label.SetFileName(QString::fromStdString(path("job.prn")));
    StartEditing();
    QMenu* menu = label.GetMenu();
    label.start();
    EXPECT_EQ(label.GetMenu(), menu) << "start while editing does nothing";
    ASSERT_EQ(menu->actions().size(), 3);
    EXPECT_EQ(menu->actions()[0]->text().toStdString(), "确认");
    EXPECT_EQ(menu->actions()[1]->text().toStdString(), "取消");
    EXPECT_EQ(menu->actions()[2]->text().toStdString(), "原图");
}

// Heads that announce more raster than their file holds: neither start nor
// confirmation goes on with them, the operator is told, and no area file is
// written (it once got a blank line for every row a head claimed).
TEST_F(MyLabelTest, HeadsClaimingMoreRasterThanTheFileHoldsAreRefused)
{
    auto hostile = [this](uint32_t height, uint16_t colors, uint32_t bpl, std::size_t rasterBytes,
                          uint32_t width = 256) {
        Prn p = prn;
        p.height = height;
        p.colors = colors;
        p.bpl = bpl;
        p.width = width;
        return p.Head() + std::string(rasterBytes, '\x11');
    };
    // A file that ends before the raster its head announces is incomplete,
    // as the preview says; a head at odds with itself does not match its
    // contents.
    const std::string cut = "文件不完整";
    const std::string odd = "文件头与文件内容不符";
    const struct {
        const char* what;
        std::string bytes;
        std::string reason;
    } cases[] = {
        {"200000 rows in 8 bytes", hostile(200000, 1, 64, 8), cut},
        {"a line of 64 MiB in 8 bytes", hostile(4, 1, 64u << 20, 8), cut},
        {"no rows", hostile(0, 2, 64, 8), odd},
        {"no colours", hostile(64, 0, 64, 8), odd},
        {"no bytes a line", hostile(64, 2, 0, 8), odd},
        {"one byte short", hostile(64, 2, 64, 64 * 2 * 64 - 1), cut},
        {"a product past 64 bits", hostile(0xffffffffu, 0xffff, 0xffffffffu, 8), cut},
        // Its crop lines would be a megabyte each, from four bytes a row.
        {"a width its lines cannot carry", hostile(4, 1, 1, 4, 1u << 22), odd},
    };
    StartEditing();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string told = "提示: 无法读取文件" + path("job.prn") + "：" + c.reason;
        boxes.clear();
        testsupport::WriteFile(path("job.prn"), c.bytes);
        label.YesSlot();
        EXPECT_EQ(boxes.boxes(), std::vector<std::string>{told});
        EXPECT_EQ(label.GetMode(), int(MyLabel::Editing));
        EXPECT_EQ(label.GetFlagOk(), 0);
        EXPECT_EQ(oks, 0);
        EXPECT_FALSE(std::filesystem::exists(AreaFile()));

        MyLabel fresh;
        fresh.SetFileName(QString::fromStdString(path("job.prn")));
        boxes.clear();
        fresh.start();
        EXPECT_EQ(boxes.boxes(), std::vector<std::string>{told});
        EXPECT_EQ(fresh.GetMode(), int(MyLabel::Idle));
        EXPECT_FALSE(fresh.IsMenuArmed());
    }
}

// The crop's last bytes reach the disk only when its file is closed: a disk
// with room for all but the last byte fails there, and the crop is neither
// confirmed nor handed on; with room for every byte it is both.
TEST_F(MyLabelTest, ACropTheDiskCannotFinishIsNotConfirmed)
{
    // The whole picture: the head and every line of the source.
    const std::size_t cropBytes = 48 + std::size_t(prn.height) * prn.colors * prn.bpl;
    for (const bool full : {false, true}) {
        SCOPED_TRACE(full ? "room for all but the last byte" : "room for every byte");
        label.NoSlot();
        boxes.clear();
        oks = 0;
        std::filesystem::remove(AreaFile());
        StartEditing();
        {
            FileSizeLimit limit(full ? cropBytes - 1 : cropBytes);
            label.YesSlot();
        }
        if (full) {
            EXPECT_EQ(boxes.boxes(), std::vector<std::string>{"警告: 保存失败"});
            EXPECT_EQ(label.GetMode(), int(MyLabel::Editing));
            EXPECT_EQ(label.GetFlagOk(), 0);
            EXPECT_EQ(oks, 0) << "no file handed on";
        } else {
            EXPECT_TRUE(boxes.boxes().empty());
            EXPECT_EQ(label.GetMode(), int(MyLabel::Confirmed));
            EXPECT_EQ(label.GetFlagOk(), 1);
            EXPECT_EQ(oks, 1);
            EXPECT_EQ(testsupport::ReadFile(AreaFile()).size(), cropBytes);
        }
    }
}

TEST_F(MyLabelTest, CancelAndOriginalLeaveTheConfirmedState)
{
    StartEditing();
    label.YesSlot();
    ASSERT_EQ(label.GetFlagOk(), 1);
    EXPECT_EQ(label.GetMenu()->actions().size(), 4) << "save as joins the menu";
    label.OriginalSlot();
    EXPECT_EQ(label.GetMode(), int(MyLabel::Editing));
    EXPECT_EQ(label.GetFlagOk(), 0);
    EXPECT_EQ(label.GetMenu()->actions().size(), 3);
    EXPECT_EQ(originals, 1);

    label.YesSlot();
    ASSERT_EQ(label.GetFlagOk(), 1);
    label.NoSlot();
    EXPECT_EQ(label.GetMode(), int(MyLabel::Cancelled));
    EXPECT_EQ(label.GetFlagOk(), 0);
    EXPECT_EQ(label.GetSelection(), QRect(0, 0, 0, 0));
    EXPECT_FALSE(label.IsMenuArmed());
    EXPECT_TRUE(Edit("areaXEdit")->text().isEmpty());
    EXPECT_EQ(originals, 2);
    // The crop stays on disk.
    EXPECT_TRUE(std::filesystem::exists(AreaFile()));
}

TEST_F(MyLabelTest, ARightPressOpensTheMenuWhileEditingAndWhenConfirmed)
{
    // The menu runs its own loop: a timer closes it once it is up, and notes
    // which actions it offered. A press that opens nothing returns at once.
    // The button is let go again, as the operator's hand does: a button left
    // down in the test's mouse would reach every later press and move of
    // this process as held.
    auto rightPress = [this] {
        std::vector<std::string> offered;
        QTimer closer;
        closer.setInterval(10);
        QObject::connect(&closer, &QTimer::timeout, [&] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                for (QAction* action : menu->actions())
                    offered.push_back(action->text().toStdString());
                menu->close();
            }
        });
        closer.start();
        QTest::mousePress(label.windowHandle(), Qt::RightButton, Qt::NoModifier, QPoint(20, 20));
        closer.stop();
        QTest::mouseRelease(label.windowHandle(), Qt::RightButton, Qt::NoModifier, QPoint(20, 20));
        return offered;
    };

    StartEditing();
    EXPECT_EQ(rightPress(), (std::vector<std::string>{"确认", "取消", "原图"}));
    label.YesSlot();
    ASSERT_EQ(label.GetMode(), int(MyLabel::Confirmed));
    EXPECT_EQ(rightPress(), (std::vector<std::string>{"确认", "取消", "原图", "另存为"}));
    label.NoSlot();
    EXPECT_TRUE(rightPress().empty()) << "a cancelled selection has no menu";
}

TEST_F(MyLabelTest, SaveAsCopiesTheCropOrTellsNoName)
{
    StartEditing();
    label.YesSlot();
    ASSERT_EQ(label.GetFlagOk(), 1);
    pctest::AnswerFileDialog({});
    label.SaveSlot();
    ASSERT_EQ(saved, std::vector<std::string>{""});

    std::filesystem::create_directories("out");
    pctest::AnswerFileDialog({QString::fromStdString(path("out/part.prn"))});
    label.SaveSlot();
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[1], path("out/part.prn"));
    EXPECT_EQ(testsupport::ReadFile("out/part.prn"), testsupport::ReadFile(AreaFile()));
}

// Save As over an earlier file, on a disk with room and on one that takes
// only a few more bytes: the copy is written beside the file and put in its
// place only when whole, so a full disk leaves the earlier file as it was,
// says so under the failures' title, and hands no file on to be queued.
TEST_F(MyLabelTest, SaveAsOverAnEarlierFileKeepsItWholeWhenTheDiskIsFull)
{
    StartEditing();
    label.YesSlot();
    ASSERT_EQ(label.GetFlagOk(), 1);
    const std::string crop = testsupport::ReadFile(AreaFile());
    ASSERT_GT(crop.size(), 256u);
    const std::string earlier = "an earlier file of the operator's";
    // The file dialog asks whether to replace the earlier file: yes.
    QTimer confirm;
    QObject::connect(&confirm, &QTimer::timeout, [] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (box != nullptr && box->isVisible() && box->button(QMessageBox::Yes) != nullptr)
                box->button(QMessageBox::Yes)->click();
        }
    });
    confirm.start(10);
    for (const bool full : {false, true}) {
        SCOPED_TRACE(full ? "a full disk" : "room on the disk");
        std::filesystem::remove_all("out");
        std::filesystem::create_directories("out");
        testsupport::WriteFile("out/part.prn", earlier);
        saved.clear();
        boxes.clear();
        pctest::AnswerFileDialog({QString::fromStdString(path("out/part.prn"))});
        if (full) {
            FileSizeLimit limit(256);
            label.SaveSlot();
        } else {
            label.SaveSlot();
        }
        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator("out"))
            files.push_back(entry.path().filename().string());
        EXPECT_EQ(files, std::vector<std::string>{"part.prn"}) << "no scrap beside it";
        if (full) {
            EXPECT_EQ(testsupport::ReadFile("out/part.prn"), earlier);
            EXPECT_EQ(boxes.boxes(), std::vector<std::string>{"警告: 保存失败"});
            EXPECT_TRUE(saved.empty()) << "nothing to queue";
        } else {
            EXPECT_EQ(testsupport::ReadFile("out/part.prn"), crop);
            EXPECT_TRUE(boxes.boxes().empty());
            EXPECT_EQ(saved, std::vector<std::string>{path("out/part.prn")});
        }
    }
}

TEST(MyLabelHeadTest, HeadsOfTheOtherKindsAreNormalised)
{
    testsupport::TempFolder folder;
    std::string byhx(84, '\0');
    auto put = [](std::string& s, int at, uint32_t v) {
        plat::storeLe32(reinterpret_cast<uint8_t*>(&s[size_t(at)]), v);
    };
    std::memcpy(&byhx[0], "BYHX", 4);
    put(byhx, 8, 1000);  // width
    put(byhx, 12, 20);   // height
    put(byhx, 16, 4);    // colours (16 bits)
    put(byhx, 20, 2);    // bits + 1
    put(byhx, 24, 720);
    put(byhx, 28, 600);
    put(byhx, 32, 77);   // paper width
    put(byhx, 36, 256);  // bytes a line
    put(byhx, 56, 9);
    byhx[53] = 5;
    std::string qwpz = byhx + std::string(16, '\0');
    std::memcpy(&qwpz[0], "QWPZ", 4);
    qwpz[77] = 3;
    // 20 rows of 4 lines of 256 bytes follow each head, as it announces.
    const std::string raster(20 * 4 * 256, '\0');
    testsupport::WriteFile(folder / "byhx.prn", byhx + raster);
    testsupport::WriteFile(folder / "qwpz.prn", qwpz + raster);
    testsupport::WriteFile(folder / "short.prn", byhx.substr(0, 60));

    tagMTPrintJobProperty head{};
    auto file = MyLabel::InitFromFile(QString::fromStdString(folder / "byhx.prn"), &head);
    ASSERT_TRUE(file);
    EXPECT_EQ(std::ftell(file.get()), 84);
    EXPECT_EQ(head.Signature, 0x5555u);
    EXPECT_EQ(head.Width, 1000u);
    EXPECT_EQ(head.Height, 20u);
    EXPECT_EQ(head.Colors, 4);
    EXPECT_EQ(head.Bits, 1);
    EXPECT_EQ(head.XDPI, 720u);
    EXPECT_EQ(head.PaperWidth, 77u);
    EXPECT_EQ(head.BytesPerLine, 256u);
    EXPECT_EQ(head.VsdMode, 5u);
    EXPECT_EQ(head.Reserved[0], 9u);

    pctest::BoxRecorder boxes;
    SetTempParamValue("tmp.board.id", QVariant(1));
    EXPECT_FALSE(MyLabel::InitFromFile(QString::fromStdString(folder / "qwpz.prn"), &head));
    EXPECT_EQ(boxes.boxes(),
              std::vector<std::string>{"提示: 无法读取文件" + (folder / "qwpz.prn") + "：未知的文件格式"});
    SetTempParamValue("tmp.board.id", QVariant(24151));
    file = MyLabel::InitFromFile(QString::fromStdString(folder / "qwpz.prn"), &head);
    ASSERT_TRUE(file);
    EXPECT_EQ(std::ftell(file.get()), 100);
    EXPECT_EQ(head.PaperWidth, 1u);
    EXPECT_EQ(head.Reserved[0], 3u);
    // A head cut short and a file that is gone are told as well, each with
    // its reason.
    boxes.clear();
    EXPECT_FALSE(MyLabel::InitFromFile(QString::fromStdString(folder / "short.prn"), &head));
    EXPECT_FALSE(MyLabel::InitFromFile(QString::fromStdString(folder / "missing.prn"), &head));
    EXPECT_EQ(boxes.boxes(),
              (std::vector<std::string>{"提示: 无法读取文件" + (folder / "short.prn") + "：文件比PRN文件头还短",
                                        "提示: 无法读取文件" + (folder / "missing.prn") + "：无法打开文件"}));
}

} // namespace
