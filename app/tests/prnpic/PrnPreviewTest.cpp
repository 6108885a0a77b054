// The PRN preview worker: what it samples, the colours it gives, the PNG kept
// beside the file and when it is trusted, the files it refuses, and a file
// far larger than what it may read.

#include "EkPrnToBmp.h"
#include "EkPrnToRgb.h"

#include "EkParamAccess.h"
#include "testsupport/WorkFolder.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Head {
    uint32_t signature = kPrnSignaturePlain;
    uint32_t xdpi = 360, ydpi = 360, bytesPerLine = 2, height = 2, width = 8;
    uint16_t colors = 4;
};

void PutLe32(std::string& s, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

std::string HeadBytes(const Head& h)
{
    std::string s(48, '\0');
    PutLe32(s, 0, h.signature);
    PutLe32(s, 4, h.xdpi);
    PutLe32(s, 8, h.ydpi);
    PutLe32(s, 12, h.bytesPerLine);
    PutLe32(s, 16, h.height);
    PutLe32(s, 20, h.width);
    s[28] = static_cast<char>(h.colors & 0xff);
    s[29] = static_cast<char>(h.colors >> 8);
    s[30] = 1;
    return s;
}

void Write(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// What one request answered.
struct Answer {
    int pictures = 0;
    int errors = 0;
    QImage picture;
    QString fileName;
    QString error;
};

Answer Ask(EkPrnToBmp& worker, const std::string& path)
{
    Answer a;
    auto c1 = QObject::connect(&worker, &EkPrnToBmp::getPic, [&a](QImage pic, QString name) {
        ++a.pictures;
        a.picture = pic;
        a.fileName = name;
    });
    auto c2 = QObject::connect(&worker, &EkPrnToBmp::erroCode, [&a](QString text) {
        ++a.errors;
        a.error = text;
    });
    worker.readPrn(QString::fromStdString(path));
    QObject::disconnect(c1);
    QObject::disconnect(c2);
    EXPECT_FALSE(worker.isBusy()) << "every way out clears the busy flag";
    return a;
}

// Four colour planes and a fifth one, two bytes (eight pixels) a line, two
// rows. Row 0: yellow 0xE4 in byte 0. Row 1: magenta 99 % in pixel 0, cyan
// 66 % in pixel 1, black 33 % in pixel 4, and the fifth plane full of ink.
std::string SmallRaster()
{
    Head h;
    h.colors = 5;
    std::string s = HeadBytes(h);
    std::string raster(2 * 5 * 2, '\0');
    auto at = [&raster](int row, int plane, int byte) -> char& { return raster[(row * 5 + plane) * 2 + byte]; };
    at(0, 0, 0) = static_cast<char>(0xE4);
    at(1, 1, 0) = static_cast<char>(0xC0);
    at(1, 2, 0) = static_cast<char>(0x20);
    at(1, 3, 1) = static_cast<char>(0x40);
    at(1, 4, 0) = at(1, 4, 1) = static_cast<char>(0xFF);
    at(0, 4, 0) = at(0, 4, 1) = static_cast<char>(0xFF);
    return s + raster;
}

// The 8 × 2 sampled pixels of SmallRaster, as (red, green, blue).
QRgb Expected(int x, int y)
{
    if (y == 0) {
        static const int blue[4] = {2, 86, 170, 255};
        return x < 4 ? qRgb(255, 255, blue[x]) : qRgb(255, 255, 255);
    }
    if (x == 0)
        return qRgb(255, 2, 255); // magenta 99 %
    if (x == 1)
        return qRgb(86, 255, 255); // cyan 66 %
    if (x == 4)
        return qRgb(170, 170, 170); // black 33 %
    return qRgb(255, 255, 255);
}

class PrnPreview : public ::testing::Test {
protected:
    void SetUp() override { SetTempParamValue("tmp.board.id", QVariant(0)); }
    std::string path(const std::string& name) { return m_folder / name; }
    testsupport::TempFolder m_folder{"prnpic"};
    EkPrnToBmp m_worker;
};

TEST(PrnPreviewRules, SampleStepByWholeMebibytes)
{
    const struct {
        int64_t mib, extra;
        int step;
    } cases[] = {{0, 0, 1},      {400, 0, 1},  {500, 1048575, 1}, {501, 0, 19},
                 {1000, 0, 19},  {1499, 9, 19}, {1500, 0, 23},     {2000, 0, 23}};
    for (const auto& c : cases)
        EXPECT_EQ(EkPrnToBmp::SampleStep(c.mib * 1048576 + c.extra), c.step) << c.mib << " MiB";
}

TEST(PrnPreviewRules, RowFactorTries360First)
{
    const struct {
        uint32_t ydpi;
        int factor;
    } cases[] = {{360, 1}, {300, 1}, {720, 2}, {600, 2}, {1200, 4}, {1800, 5}, {1000, 0}, {0, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(EkPrnToBmp::RowFactor(c.ydpi), c.factor) << c.ydpi;
}

TEST_F(PrnPreview, SmallFileGivesItsColoursPixelByPixel)
{
    Write(path("job.PRT"), SmallRaster());
    Answer a = Ask(m_worker, path("job.PRT"));
    ASSERT_EQ(a.errors, 0) << a.error.toStdString();
    ASSERT_EQ(a.pictures, 1);
    EXPECT_EQ(a.fileName.toStdString(), path("job.PRT"));
    // 8 × 2 sampled pixels go into the box 2200 × 550, its longer side held
    // to 2000: 2000 × 500, 250 × 250 per pixel.
    ASSERT_EQ(a.picture.size(), QSize(2000, 500));
    const QImage rgb = a.picture.convertToFormat(QImage::Format_RGB32);
    // Every pixel, the cells' edges too: pixel (x, y) shows sampled pixel
    // (x / 250, y / 250).
    int wrong = 0;
    for (int y = 0; y < rgb.height(); ++y) {
        for (int x = 0; x < rgb.width(); ++x) {
            const QRgb want = Expected(x / 250, y / 250);
            if ((rgb.pixel(x, y) & 0xffffff) != (want & 0xffffff) && ++wrong < 5)
                ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << rgb.pixel(x, y) << " not "
                              << want;
        }
    }
    EXPECT_EQ(wrong, 0);
    // The cache of job.PRT is job.png, with the PRN's last-write time.
    ASSERT_TRUE(fs::exists(path("job.png")));
    EXPECT_EQ(fs::last_write_time(path("job.png")), fs::last_write_time(path("job.PRT")));
}

TEST_F(PrnPreview, WideAndTallPicturesKeepTheirAspect)
{
    // 1200 × 500 sampled pixels go into the box 1100 × 550.
    Head h;
    h.colors = 1;
    h.bytesPerLine = 300;
    h.width = 1200;
    h.height = 500;
    Write(path("wide.prn"), HeadBytes(h) + std::string(300 * 500, '\0'));
    Answer a = Ask(m_worker, path("wide.prn"));
    ASSERT_EQ(a.pictures, 1) << a.error.toStdString();
    EXPECT_EQ(a.picture.size(), QSize(1100, 458));

    // Row factor 2 at 720: 100 rows sample to 50; 12 pixels stay 12.
    h.ydpi = 720;
    h.bytesPerLine = 3;
    h.width = 12;
    h.height = 100;
    Write(path("tall.prn"), HeadBytes(h) + std::string(3 * 100, '\0'));
    a = Ask(m_worker, path("tall.prn"));
    ASSERT_EQ(a.pictures, 1) << a.error.toStdString();
    EXPECT_EQ(a.picture.size(), QSize(480, 2000))
        << "box 550 × 2200 (quotient 4) held to 550 × 2000, 12 × 50 kept in aspect";
}

TEST(PrnPreviewRules, TheBoxHoldsTheLongerSideWhateverTheShape)
{
    struct Case {
        QSize sampled;
        QSize preview;
    };
    const Case cases[] = {
        {{1200, 500}, {1100, 458}}, // box 1100 × 550
        {{40, 12}, {1650, 495}},    // box 1650 × 550, made larger
        {{500, 500}, {550, 550}},
        {{500, 1499}, {366, 1100}}, // box 550 × 1100
        // A two-station task, 3180 × 5 sampled pixels: the box would be
        // 349800 × 550; held to 2000 wide, five rows become three.
        {{3180, 5}, {2000, 3}},
        {{5, 3180}, {3, 2000}},
        {{100000, 1}, {2000, 1}}, // not a row less than one
        {{0, 5}, {}},
        {{5, 0}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EkPrnToBmp::PreviewSize(c.sampled), c.preview) << c.sampled.width() << " x " << c.sampled.height();
}

TEST_F(PrnPreview, AThinWideFileGivesAPictureOfBoundedSize)
{
    // 3181 dots by 10 rows at 720 dpi: 795 whole bytes give 3180 pixels, row
    // factor 2 gives 5 rows. Yellow ink in the left half of every line.
    Head h;
    h.colors = 4;
    h.ydpi = 720;
    h.width = 3181;
    h.bytesPerLine = 796;
    h.height = 10;
    std::string raster;
    for (uint32_t r = 0; r < h.height; ++r) {
        std::string yellow(796, '\0');
        std::fill(yellow.begin(), yellow.begin() + 398, static_cast<char>(0xFF));
        raster += yellow + std::string(3 * 796, '\0');
    }
    Write(path("thin.prn"), HeadBytes(h) + raster);
    Answer a = Ask(m_worker, path("thin.prn"));
    ASSERT_EQ(a.pictures, 1) << a.error.toStdString();
    ASSERT_EQ(a.picture.size(), QSize(2000, 3));
    // The whole width scaled, not cut: ink up to the middle, none after.
    const QImage rgb = a.picture.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < 3; ++y) {
        EXPECT_EQ(rgb.pixel(0, y) & 0xffffff, 0xffff02u) << y;
        EXPECT_EQ(rgb.pixel(990, y) & 0xffffff, 0xffff02u) << y;
        EXPECT_EQ(rgb.pixel(1010, y) & 0xffffff, 0xffffffu) << y;
        EXPECT_EQ(rgb.pixel(1999, y) & 0xffffff, 0xffffffu) << y;
    }
    // The kept picture is the one sent, and reads back as it is.
    QImageReader kept(QString::fromStdString(path("thin.png")));
    EXPECT_EQ(kept.size(), QSize(2000, 3));
}

// A tall file of short rows, the shape of a long strip: 16 dots by 200,000
// rows, four colours, 3.2 MB, every row of the first half with yellow ink.
// Its sampled picture (16 x 200,000) is never built: the picture built is
// the one sent, in the box 550 x 2000, and the rows are read through a
// mapping of many rows, not one mapping a row.
TEST_F(PrnPreview, ATallFileIsSampledAtTheBoundedSize)
{
    Head h;
    h.colors = 4;
    h.bytesPerLine = 4;
    h.width = 16;
    h.height = 200000;
    std::string raster;
    raster.reserve(size_t(16) * h.height);
    const std::string inked = std::string(4, '\xFF') + std::string(12, '\0');
    const std::string blank(16, '\0');
    for (uint32_t r = 0; r < h.height; ++r)
        raster += r < h.height / 2 ? inked : blank;
    Write(path("tall.prn"), HeadBytes(h) + raster);

    Answer a = Ask(m_worker, path("tall.prn"));
    ASSERT_EQ(a.pictures, 1) << a.error.toStdString();
    // 16 wide in 550 x 2000 keeping the aspect is 0.16 of a pixel: one.
    ASSERT_EQ(a.picture.size(), QSize(1, 2000));
    EXPECT_EQ(m_worker.lastRender().built, QSize(1, 2000)) << "the sampled picture is built at the size sent";
    EXPECT_EQ(m_worker.lastRender().mappings, 1) << "3.2 MB of raster in one mapping";
    // Picture row y shows raster row 100 y: ink above row 1000, none below.
    const QImage rgb = a.picture.convertToFormat(QImage::Format_RGB32);
    for (int y : {0, 999})
        EXPECT_EQ(rgb.pixel(0, y) & 0xffffff, 0xffff02u) << y;
    for (int y : {1000, 1999})
        EXPECT_EQ(rgb.pixel(0, y) & 0xffffff, 0xffffffu) << y;
}

// The newest request wins: a request for another file noted after this one
// was asked gives this one up, with neither a picture nor an error; a
// request for the file noted last is made.
TEST_F(PrnPreview, ARequestForAnotherFileGivesAnOlderOneUp)
{
    Write(path("old.prn"), SmallRaster());
    Write(path("new.prn"), SmallRaster());
    int dropped = 0;
    QString droppedName;
    QObject::connect(&m_worker, &EkPrnToBmp::dropped, [&](QString name) {
        ++dropped;
        droppedName = name;
    });
    m_worker.NoteRequest(QString::fromStdString(path("old.prn")));
    m_worker.NoteRequest(QString::fromStdString(path("new.prn")));
    Answer old = Ask(m_worker, path("old.prn"));
    EXPECT_EQ(old.pictures, 0);
    EXPECT_EQ(old.errors, 0);
    EXPECT_EQ(dropped, 1);
    EXPECT_EQ(droppedName.toStdString(), path("old.prn"));
    EXPECT_FALSE(fs::exists(path("old.png"))) << "nothing made";
    Answer newest = Ask(m_worker, path("new.prn"));
    EXPECT_EQ(newest.pictures, 1) << newest.error.toStdString();
    EXPECT_EQ(dropped, 1);
}

TEST_F(PrnPreview, OtherExtensionsAreShownButNotCached)
{
    Write(path("job.tif"), SmallRaster());
    Answer a = Ask(m_worker, path("job.tif"));
    EXPECT_EQ(a.pictures, 1);
    EXPECT_FALSE(fs::exists(path("job.png")));
}

TEST_F(PrnPreview, CacheIsUsedWhileTheTimesMatchAndRebuiltWhenThePrnChanges)
{
    const std::string prn = path("cached.prn");
    Write(prn, SmallRaster());
    Answer first = Ask(m_worker, prn);
    ASSERT_EQ(first.pictures, 1);
    const auto stamp = fs::last_write_time(prn);

    // New raster bytes under the old time: the cache answers, so the old
    // picture comes back although the raster now says otherwise.
    std::string changed = SmallRaster();
    changed[48] = static_cast<char>(0xFF); // row 0, yellow, pixels 0 to 3 at 99 %
    Write(prn, changed);
    fs::last_write_time(prn, stamp);
    Answer second = Ask(m_worker, prn);
    ASSERT_EQ(second.pictures, 1);
    EXPECT_EQ(second.picture.convertToFormat(QImage::Format_RGB32).pixel(3 * 275 + 10, 10) & 0xffffff, 0xffffffu);

    // A new last-write time: the raster is read again.
    fs::last_write_time(prn, stamp + std::chrono::seconds(5));
    Answer third = Ask(m_worker, prn);
    ASSERT_EQ(third.pictures, 1);
    EXPECT_EQ(third.picture.convertToFormat(QImage::Format_RGB32).pixel(3 * 275 + 10, 10) & 0xffffff, 0xffff02u);
    EXPECT_EQ(fs::last_write_time(path("cached.png")), fs::last_write_time(prn));

    // A cache that does not read as a picture is ignored.
    Write(path("cached.png"), "not a png");
    fs::last_write_time(path("cached.png"), fs::last_write_time(prn));
    Answer fourth = Ask(m_worker, prn);
    EXPECT_EQ(fourth.pictures, 1);
    EXPECT_FALSE(QImage(QString::fromStdString(path("cached.png"))).isNull()) << "rewritten";
}

TEST_F(PrnPreview, RefusedFilesGiveOneErrorAndNoPicture)
{
    Head noRowFactor;
    noRowFactor.ydpi = 1000;
    Head zeroXdpi;
    zeroXdpi.xdpi = 0;
    Head byhx;
    byhx.signature = kPrnSignatureByhx;
    std::string jsonEmpty = HeadBytes(Head{kPrnSignatureJson}) + std::string(4, '\0') + SmallRaster().substr(48);
    std::string jsonTooLong = HeadBytes(Head{kPrnSignatureJson});
    jsonTooLong += std::string("\xb8\x0b\0\0", 4) + std::string(3000, ' '); // 3000 bytes do not fit the buffer

    // Heads that announce a picture their file cannot hold: without colour
    // planes the raster once counted as 0 bytes and a picture of 4000 x 4000
    // pixels was built from 56 bytes; a product past 64 bits once wrapped.
    Head noColors;
    noColors.colors = 0;
    noColors.bytesPerLine = 1000;
    noColors.width = 4000;
    noColors.height = 4000;
    Head overflow;
    overflow.colors = 0xffff;
    overflow.bytesPerLine = 0xffffffffu;
    overflow.height = 0xffffffffu;
    overflow.width = 8;

    const struct {
        const char* name;
        std::string bytes;
        const char* error;
    } cases[] = {
        {"short.prn", SmallRaster().substr(0, SmallRaster().size() - 1), "文件不完整"},
        {"nocolors.prn", HeadBytes(noColors) + std::string(8, '\0'), "文件头读取失败 1000,360,360"},
        {"overflow.prn", HeadBytes(overflow) + std::string(8, '\0'), "文件不完整"},
        {"ydpi.prn", HeadBytes(noRowFactor) + std::string(16, '\0'), "文件头读取失败 2,1000,360"},
        {"xdpi.prn", HeadBytes(zeroXdpi) + std::string(16, '\0'), "文件头读取失败 2,360,0"},
        {"byhx.prn", HeadBytes(byhx) + std::string(64, '\0'), "文件头读取失败 0,0,0"},
        {"head.prn", std::string(47, 'U'), "文件头读取失败 0,0,0"},
        {"json0.prn", jsonEmpty, "文件头读取失败 0,0,0"},
        {"json3000.prn", jsonTooLong, "文件头读取失败 0,0,0"},
    };
    for (const auto& c : cases) {
        Write(path(c.name), c.bytes);
        Answer a = Ask(m_worker, path(c.name));
        EXPECT_EQ(a.pictures, 0) << c.name;
        EXPECT_EQ(a.errors, 1) << c.name;
        EXPECT_EQ(a.error.toStdString(), c.error) << c.name;
    }
    Answer missing = Ask(m_worker, path("none.prn"));
    EXPECT_EQ(missing.error.toStdString(), "找不到文件");
}

// A line of 1, 2 or 3 pixels lies in one byte, whatever depth the file says
// it has: its pixels are read at two bits, as the engine reads a line that
// holds Width / 4 bytes, and shown every one. Two rows, four planes, one
// byte a line: row 0 yellow 0xE4 (99, 66, 33 %); row 1 magenta 99 % in pixel
// 0, cyan 66 % in pixel 1, black 33 % in pixel 2.
TEST_F(PrnPreview, ALineOfFewerThanFourPixelsIsShownPixelByPixel)
{
    const QRgb sampled[2][3] = {{qRgb(255, 255, 2), qRgb(255, 255, 86), qRgb(255, 255, 170)},
                                {qRgb(255, 2, 255), qRgb(86, 255, 255), qRgb(170, 170, 170)}};
    const struct {
        uint32_t width;
        uint16_t bits; // the head's word: 0 one bit a pixel, 1 two bits
        QSize size;    // the picture sent for w × 2 sampled pixels
    } cases[] = {
        // 1 × 2 into the box 550 × 1100; 2 × 2 and 3 × 2 (2 goes into 3
        // once) into 550 × 550, the last at 550 × 366.
        {1, 0, QSize(550, 1100)}, {1, 1, QSize(550, 1100)}, {2, 0, QSize(550, 550)},
        {2, 1, QSize(550, 550)},  {3, 0, QSize(550, 366)},  {3, 1, QSize(550, 366)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " px, bits word " + std::to_string(c.bits));
        Head h;
        h.width = c.width;
        h.bytesPerLine = 1;
        h.height = 2;
        std::string bytes = HeadBytes(h);
        bytes[30] = static_cast<char>(c.bits);
        std::string raster(2 * 4, '\0');
        raster[0] = static_cast<char>(0xE4);
        raster[4 + 1] = static_cast<char>(0xC0);
        raster[4 + 2] = static_cast<char>(0x20);
        raster[4 + 3] = static_cast<char>(0x04);
        const std::string name = "narrow" + std::to_string(c.width) + "_" + std::to_string(c.bits) + ".prn";
        Write(path(name), bytes + raster);
        Answer a = Ask(m_worker, path(name));
        ASSERT_EQ(a.errors, 0) << a.error.toStdString();
        ASSERT_EQ(a.pictures, 1);
        ASSERT_EQ(a.picture.size(), c.size);
        const QImage rgb = a.picture.convertToFormat(QImage::Format_RGB32);
        // Pixel (x, y) shows the sampled pixel it covers.
        int wrong = 0;
        for (int y = 0; y < rgb.height(); ++y) {
            for (int x = 0; x < rgb.width(); ++x) {
                const QRgb want = sampled[y * 2 / rgb.height()][x * int(c.width) / rgb.width()];
                if ((rgb.pixel(x, y) & 0xffffff) != (want & 0xffffff) && ++wrong < 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << rgb.pixel(x, y) << " not "
                                  << want;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(PrnPreview, HeadsWithoutPixelsEndWithoutDividingByZero)
{
    Head h;
    h.width = 0;
    Write(path("narrow.prn"), HeadBytes(h) + std::string(16, '\0'));
    Answer a = Ask(m_worker, path("narrow.prn"));
    EXPECT_EQ(a.pictures, 1);
    EXPECT_TRUE(a.picture.isNull());
    h.width = 8;
    h.height = 0;
    Write(path("flat.prn"), HeadBytes(h));
    a = Ask(m_worker, path("flat.prn"));
    EXPECT_EQ(a.pictures, 1);
    EXPECT_TRUE(a.picture.isNull());
}

TEST_F(PrnPreview, JsonKindStartsItsRasterAfterTheText)
{
    std::string text = R"({"Repeat":{"Type":0}})";
    std::string bytes = HeadBytes(Head{kPrnSignatureJson});
    std::string size(4, '\0');
    PutLe32(size, 0, static_cast<uint32_t>(text.size()));
    bytes += size + text + SmallRaster().substr(48);
    // The raster has five planes; the head says so.
    bytes[28] = 5;
    Write(path("json.prn"), bytes);
    Answer a = Ask(m_worker, path("json.prn"));
    ASSERT_EQ(a.pictures, 1) << a.error.toStdString();
    EXPECT_EQ(a.picture.convertToFormat(QImage::Format_RGB32).pixel(10, 10) & 0xffffff, 0xffff02u);
}

// Bytes the process read through read() so far.
uint64_t ReadChars()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    uint64_t value = 0;
    while (io >> key >> value) {
        if (key == "rchar:")
            return value;
    }
    return 0;
}

TEST_F(PrnPreview, FileTooLargeToReadIsSampledRowByRow)
{
    // 80000 rows of 65536 bytes: about 5 GB, a sparse file with ink only at the
    // first and the last sampled rows (step 23 above 1500 MiB), the last ones
    // beyond 4 GiB.
    const std::string prn = path("big.prn");
    Head h;
    h.colors = 1;
    h.bytesPerLine = 65536;
    h.width = 65536 * 4;
    h.height = 80000;
    {
        std::ofstream out(prn, std::ios::binary | std::ios::trunc);
        const std::string head = HeadBytes(h);
        out.write(head.data(), 48);
        const std::string ink(65536, static_cast<char>(0xFF));
        auto inkRow = [&](uint64_t row) {
            out.seekp(static_cast<std::streamoff>(48 + row * 65536));
            out.write(ink.data(), static_cast<std::streamsize>(ink.size()));
        };
        for (uint64_t k = 0; k < 16; ++k)
            inkRow(k * 23);
        for (uint64_t k = 3462; k < 3479; ++k)
            inkRow(k * 23);
        out.seekp(static_cast<std::streamoff>(48 + uint64_t(80000) * 65536 - 1));
        out.put('\0');
    }
    ASSERT_GT(fs::file_size(prn), uint64_t(4) << 30);

    const uint64_t before = ReadChars();
    Answer a = Ask(m_worker, prn);
    const uint64_t read = ReadChars() - before;
    ASSERT_EQ(a.pictures, 1) << a.error.toStdString();
    EXPECT_LT(read, uint64_t(64) << 20) << "the raster is mapped, not read";
    // 2850 sampled bytes (11400 pixels) by 3479 rows, into the box 1650 × 550.
    ASSERT_EQ(a.picture.size(), QSize(1650, 503));
    EXPECT_EQ(m_worker.lastRender().built, QSize(1650, 503));
    EXPECT_LE(m_worker.lastRender().mappings, 503) << "no more mappings than rows shown";
    const QImage rgb = a.picture.convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(rgb.pixel(800, 0) & 0xffffff, 0xffff02u);
    EXPECT_EQ(rgb.pixel(800, 250) & 0xffffff, 0xffffffu);
    EXPECT_EQ(rgb.pixel(800, 502) & 0xffffff, 0xffff02u);
}

TEST_F(PrnPreview, RelayPassesTheAnswersOn)
{
    EkPrnToRgb relay;
    QObject::connect(&relay, &EkPrnToRgb::ToThread, &m_worker, &EkPrnToBmp::readPrn);
    QObject::connect(&m_worker, &EkPrnToBmp::getPic, &relay, &EkPrnToRgb::onGetPic);
    QObject::connect(&m_worker, &EkPrnToBmp::erroCode, &relay, &EkPrnToRgb::onErroCode);
    int pictures = 0;
    QString error;
    QObject::connect(&relay, &EkPrnToRgb::gotPic, [&pictures](QImage, QString) { ++pictures; });
    QObject::connect(&relay, &EkPrnToRgb::gotErroCode, [&error](QString text) { error = text; });
    Write(path("relay.prn"), SmallRaster());
    emit relay.ToThread(QString::fromStdString(path("relay.prn")));
    emit relay.ToThread(QString::fromStdString(path("gone.prn")));
    EXPECT_EQ(pictures, 1);
    EXPECT_EQ(error.toStdString(), "找不到文件");
}

} // namespace
