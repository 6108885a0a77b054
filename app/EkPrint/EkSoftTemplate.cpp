// Soft templates: the dither canvas and its error diffusion, the two template
// generators, and the soft zone of an image job's passes.
#include "EkSoftTemplate.h"

#include "EkBandweaveParams.h"
#include "EkParamAccess.h"
#include "EkPrintMod.h"
#include "EkPrintPro.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

// The template's pixels lie 30 rows below the top of the canvas and 30
// columns in from its left edge; the margins let the diffusion settle before
// it reaches the template and give the kernel room on both sides.
constexpr int kLeadRows = 30;
constexpr int kLeadColumns = 30;
constexpr int kExtraColumns = 50;
constexpr int kPixelsPerByte = 4;

class Canvas {
public:
    Canvas(int rows, int columns)
        : m_rows(rows), m_columns(columns), m_values(static_cast<size_t>(rows) * static_cast<size_t>(columns), 0.0f)
    {
    }

    int Rows() const { return m_rows; }
    int Columns() const { return m_columns; }

    float& At(int row, int column)
    {
        return m_values[static_cast<size_t>(row) * static_cast<size_t>(m_columns) + static_cast<size_t>(column)];
    }

    void FillRow(int row, float value)
    {
        std::fill_n(m_values.begin() + static_cast<std::ptrdiff_t>(row) * m_columns, m_columns, value);
    }

    // Adds to a place of the canvas; places outside it take nothing.
    void Add(int row, int column, float amount)
    {
        if (row < 0 || row >= m_rows || column < 0 || column >= m_columns)
            return;
        At(row, column) += amount;
    }

private:
    int m_rows;
    int m_columns;
    std::vector<float> m_values;
};

// Two draws a pixel: the size of the noise and its sign.
float DrawNoise()
{
    float d = static_cast<float>((std::rand() % 3) * 4);
    if (std::rand() % 2 == 1)
        d = -d;
    return d;
}

// Spreads the error e of pixel (row, x) over the 12 neighbours below and to
// the right (weights out of 42), each share nudged by the noise d with a
// fixed sign pattern that keeps the dither from settling into stripes.
void SpreadError(Canvas& canvas, int row, int x, float e, float d)
{
    canvas.Add(row, x + 1, 8 * e / 42 + d);
    canvas.Add(row, x + 2, 4 * e / 42 + d);

    canvas.Add(row + 1, x - 2, 2 * e / 42 + d);
    canvas.Add(row + 1, x - 1, 4 * e / 42 - d);
    canvas.Add(row + 1, x, 8 * e / 42 - d);
    canvas.Add(row + 1, x + 1, 4 * e / 42 - d);
    canvas.Add(row + 1, x + 2, 2 * e / 42 - d);

    canvas.Add(row + 2, x - 2, e / 42 + d);
    canvas.Add(row + 2, x - 1, 2 * e / 42 - d);
    canvas.Add(row + 2, x, 4 * e / 42 + d);
    canvas.Add(row + 2, x + 1, 2 * e / 42 + d);
    canvas.Add(row + 2, x + 2, e / 42 - d);
}

// Thresholds one pixel at 255 and returns its error.
float Quantise(float& value)
{
    const float v = value;
    value = v >= 255.0f ? 255.0f : 0.0f;
    return v - value;
}

void DiffuseRow(Canvas& canvas, int row, float minError)
{
    for (int x = 0; x < canvas.Columns(); ++x) {
        const float e = Quantise(canvas.At(row, x));
        const float d = DrawNoise();
        if (std::fabs(e) < minError)
            continue;
        SpreadError(canvas, row, x, e, d);
    }
}

void SetPixel(uint8_t* row, int pixel)
{
    row[pixel / kPixelsPerByte] |= static_cast<uint8_t>(3u << (6 - 2 * (pixel % kPixelsPerByte)));
}

double NormalCdf(double z)
{
    return (std::erf(z / std::sqrt(2.0)) + 1.0) / 2.0;
}

// The normal-curve ramp: the standard normal distribution over -1.5 .. 1.5,
// stretched to run from 0 to 1.
double NormalRamp(double p)
{
    constexpr double kSpread = 1.5;
    const double low = NormalCdf(-kSpread);
    const double high = NormalCdf(kSpread);
    return (NormalCdf((p - 0.5) * 2 * kSpread) - low) / (high - low);
}

} // namespace

void MakeSoftenTemplatePair(int rows, int bytesPerRow, uint8_t* first, uint8_t* second, double from, double to,
                            bool curve)
{
    if (rows <= 0 || bytesPerRow <= 0 || first == nullptr || second == nullptr)
        return;
    const int width = bytesPerRow * kPixelsPerByte;
    Canvas canvas(rows + kLeadRows, width + kExtraColumns);

    // A light 5 % lead-in above the template and on its first row.
    for (int row = 0; row <= kLeadRows && row < canvas.Rows(); ++row)
        canvas.FillRow(row, 12.75f);
    for (int t = 1; t < rows; ++t) {
        const double p = static_cast<double>(t) / (rows - 1);
        const double f = curve ? NormalRamp(p) : p;
        canvas.FillRow(kLeadRows + t, static_cast<float>(2.55 * (from + (to - from) * f)));
    }

    for (int row = 0; row < canvas.Rows(); ++row)
        DiffuseRow(canvas, row, 0.0f);

    const size_t bytes = static_cast<size_t>(rows) * static_cast<size_t>(bytesPerRow);
    std::memset(first, 0, bytes);
    std::memset(second, 0, bytes);
    for (int r = 0; r < rows; ++r) {
        uint8_t* firstRow = first + static_cast<size_t>(r) * bytesPerRow;
        uint8_t* secondRow = second + static_cast<size_t>(r) * bytesPerRow;
        for (int c = 0; c < width; ++c) {
            const float v = canvas.At(kLeadRows + r, kLeadColumns + c);
            if (v > 250.0f)
                SetPixel(firstRow, c);
            if (v < 250.0f)
                SetPixel(secondRow, c);
        }
    }
}

void MakeSoftenTemplate(int softRows, int bytesPerRow, int coverRows, uint8_t* out, double power)
{
    if (coverRows <= 0 || bytesPerRow <= 0 || out == nullptr)
        return;
    const int s = std::clamp(softRows, 0, coverRows);
    const int cover = coverRows;
    const int period = cover - s; // rows between a row and the next of its class
    const int half = s / 2;
    const int width = bytesPerRow * kPixelsPerByte;

    auto ramp = [&](int x) {
        if (half == 0)
            return x > 0 ? 1.0 : 0.0;
        return std::pow(static_cast<double>(x) / half, power);
    };
    auto up = [&](int i) {
        if (i < half)
            return 0.5 * ramp(i);
        if (i < s)
            return 1.0 - 0.5 * ramp(s - 1 - i);
        return 1.0;
    };
    auto down = [&](int i) {
        if (i < period)
            return 0.0;
        if (i < period + half)
            return 0.5 * ramp(i - period);
        return 1.0 - 0.5 * ramp(cover - 1 - i);
    };

    Canvas canvas(cover + kLeadRows, width + kExtraColumns);
    for (int row = 0; row < kLeadRows; ++row)
        canvas.FillRow(row, 13.515f);
    for (int i = 0; i < cover; ++i)
        canvas.FillRow(kLeadRows + i, 2.55f + 247.35f * static_cast<float>(up(i) - down(i)));

    constexpr float kMinError = 2.22e-16f;
    for (int row = 0; row < kLeadRows; ++row)
        DiffuseRow(canvas, row, kMinError);

    // printed[class][x]: a row of the class has already printed column x.
    std::vector<std::vector<bool>> printed(static_cast<size_t>(std::max(period, 0)),
                                           std::vector<bool>(static_cast<size_t>(canvas.Columns()), false));
    for (int i = 0; i < cover; ++i) {
        const int row = kLeadRows + i;
        if (period <= 0) {
            DiffuseRow(canvas, row, kMinError);
            continue;
        }
        std::vector<bool>& classPrinted = printed[static_cast<size_t>(i % period)];
        const bool classRow = i >= period;
        const bool lastOfClass = i + period >= cover;
        for (int x = 0; x < canvas.Columns(); ++x) {
            float& value = canvas.At(row, x);
            const float d = DrawNoise();
            if (classRow && lastOfClass) {
                // The class's last row fills in whatever its class left open.
                value = classPrinted[static_cast<size_t>(x)] ? 0.0f : 255.0f;
                classPrinted[static_cast<size_t>(x)] = true;
                continue;
            }
            float e = 0.0f;
            if (classRow && classPrinted[static_cast<size_t>(x)]) {
                e = value;
                value = 0.0f;
            } else {
                e = Quantise(value);
            }
            if (value >= 255.0f)
                classPrinted[static_cast<size_t>(x)] = true;
            if (std::fabs(e) >= kMinError)
                SpreadError(canvas, row, x, e, d);
        }
    }

    std::memset(out, 0, static_cast<size_t>(cover) * static_cast<size_t>(bytesPerRow));
    for (int r = 0; r < cover; ++r) {
        uint8_t* outRow = out + static_cast<size_t>(r) * bytesPerRow;
        for (int c = 0; c < width; ++c) {
            if (canvas.At(kLeadRows + r, kLeadColumns + c) >= 250.0f)
                SetPixel(outRow, c);
        }
    }
}

// ---- the soft zone of an image job -----------------------------------------

double EkPrintPro::GetRoundBottleSplitFactor()
{
    // Overlapping heads share the whole cover range; splitting it as well
    // would leave part of every pass unprinted.
    if (GetTempParamInt("tmp.head.overlay") == 1)
        return 1.0;
    switch (GetParamInt("round.bottle.split")) {
    case 1:
        return 0.5;
    case 2:
        return 0.25;
    case 3:
        return 0.125;
    default:
        return 1.0;
    }
}

namespace {

std::string MaskBits(unsigned mask)
{
    std::string bits(32, '0');
    for (int i = 0; i < 32; ++i) {
        if ((mask >> (31 - i)) & 1u)
            bits[static_cast<size_t>(i)] = '1';
    }
    return bits;
}

std::unique_ptr<uint8_t[]> NewBuffer(int64_t bytes)
{
    return std::unique_ptr<uint8_t[]>(new uint8_t[static_cast<size_t>(bytes)]());
}

} // namespace

void EkPrintPro::SetSoftTempletDots(BandweaveInputParams& record, std::vector<std::unique_ptr<uint8_t[]>>& buffers,
                                    const int* headCoverDots)
{
    constexpr int kBytesPerRow = 80;
    EkPrintMod* mod = EkPrintMod::GetInstance();
    const int heads = GetTempParamInt("tmp.board.head.count");
    auto coverDots = [&](int head) {
        return headCoverDots != nullptr && head >= 0 && head < kHeadCoverDotsCount ? headCoverDots[head] : 0;
    };

    // A cover range taller than the head would make templates for rows no
    // nozzle prints, and products of it overflow.
    if (!mod->CheckInkGroupYCoverRange())
        return;
    int64_t cover = mod->GetInkGroupYCoverRange();
    if (GetTempParamInt("tmp.head.overlay") == 1) {
        const int height = mod->GetHeadHeight();
        const unsigned mask = static_cast<unsigned>(GetParamInt("print.head.sel"));
        if (mask == 0) {
            for (int i = 0; i < std::min(heads, static_cast<int>(kHeadCoverDotsCount)); ++i)
                cover -= coverDots(i);
        } else {
            qDebug("headSelect: '%s'", MaskBits(mask).c_str());
            cover = 0;
            for (int i = 0; i < heads && i < 32; ++i) {
                if ((mask >> i) & 1u)
                    cover += static_cast<int64_t>(height) - coverDots(i);
            }
        }
        record.inkGroupYCoverRange = cover;
    }

    // Overlapping heads add their ranges up: more rows than an int holds
    // (or than a buffer of 80-byte rows can take) make no template.
    const double range = static_cast<double>(cover) * GetRoundBottleSplitFactor();
    if (range >= static_cast<double>(std::numeric_limits<int>::max() / kBytesPerRow)) {
        qCritical("ERRO--soften cover range %.0f", range);
        return;
    }
    const int coverRange = static_cast<int>(range);

    const int mode = GetParamInt("print.soft.type");
    const int level = GetParamInt("print.soft.level");
    int percent = 0;
    int rows = 0;
    auto overlapRows = [&](int p) { return static_cast<int>(coverRange - coverRange / (p * 2 / 100.0)); };
    // The soft share of the range, in double so that no product overflows;
    // never more rows than the range has.
    auto shareRows = [&](int p) {
        return static_cast<int>(std::clamp(static_cast<double>(coverRange) * p * 0.5 / 100, 0.0,
                                           static_cast<double>(std::max(coverRange, 0))));
    };
    if (mode == 2) {
        static const int kPercent[] = {250, 200, 167};
        if (level < 0 || level > 2)
            return;
        percent = kPercent[level];
        rows = overlapRows(percent);
    } else if (mode == 3) {
        percent = GetParamInt("soft.custom.percent");
        rows = percent <= 100 ? shareRows(percent) : overlapRows(percent);
        // A custom percent of 0 (or below) asks for no soft zone at all.
        if (rows <= 0)
            return;
    } else {
        static const int kPercent[] = {100, 67, 33};
        if (level < 0 || level > 2)
            return;
        percent = kPercent[level];
        rows = shareRows(percent);
    }

    const bool make = !(mode == 3 && level == 3) && rows > 0 && coverRange > 0;
    if (make && percent <= 100) {
        const int64_t bytes = static_cast<int64_t>(rows) * kBytesPerRow;
        buffers.push_back(NewBuffer(bytes));
        uint8_t* first = buffers.back().get();
        buffers.push_back(NewBuffer(bytes));
        uint8_t* second = buffers.back().get();
        MakeSoftenTemplatePair(rows, kBytesPerRow, first, second, 0, 100, mode == 1);
        record.pTopSoftenTemp = first;
        record.pBottomSoftenTemp = second;
        record.softenDots = rows;
        record.softenTempBytes = bytes;
    } else if (make) {
        const int64_t bytes = static_cast<int64_t>(coverRange) * kBytesPerRow;
        buffers.push_back(NewBuffer(bytes));
        MakeSoftenTemplate(rows, kBytesPerRow, coverRange, buffers.back().get(), 1.0);
        record.pTopSoftenTemp = buffers.back().get();
        record.pBottomSoftenTemp = nullptr;
        record.softenDots = rows;
        record.softenTempBytes = bytes;
    }
    qDebug("SetSoftTempletDots==> ink cover_range:%d, head_count:%d, softenDots:%d, bytesPerLine:%d, "
           "inkGroupCoverRange:%d, softenPercent:%d, softenMode:%d",
           coverRange, heads, rows, kBytesPerRow, coverRange, percent, mode);
}
