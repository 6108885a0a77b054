#include "EkInkTiles.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace EkInkTiles {
namespace {

// splitmix64: small, portable and the same on every compiler, so the tables
// never change between builds.
class Dealer {
public:
    explicit Dealer(uint64_t seed) : m_state(seed) {}
    uint64_t Next()
    {
        uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // 0 .. n-1; the bias of the modulo is far below anything a print shows.
    unsigned Below(unsigned n) { return static_cast<unsigned>(Next() % n); }

private:
    uint64_t m_state;
};

// How often each 2-bit mask value turns up in a tile, in 1/10000. The share
// of set bits is (p01 + p10) / 2 + p11: about 6, 15, 25, 34, 37, 44, 57, 74
// and 91 % from 10 % up. The lightest tile keeps only the low bit of a pixel
// (mask 01), the mid tile mostly that bit too, the darkest mostly the whole
// pixel (11).
struct Mix {
    int percent;
    unsigned p01, p10, p11;
};
constexpr Mix kMixes[] = {
    {10, 1200, 0, 0},       {20, 2000, 400, 300},  {30, 2200, 600, 1100},
    {40, 2400, 800, 1800},  {50, 5000, 400, 1000}, {60, 3000, 1000, 2400},
    {70, 2000, 1400, 4000}, {80, 1200, 1200, 6200}, {90, 400, 1000, 8400},
};

// Row 0 of three tiles begins with these bytes; the dealt values follow them.
constexpr uint8_t kRow0Of10[] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x01,
                                 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x40};
constexpr uint8_t kRow0Of50[] = {0x15, 0x55, 0x55, 0x55, 0x55, 0x55};
constexpr uint8_t kRow0Of90[] = {0xff, 0xff, 0xfb, 0xff, 0xbf, 0xef, 0xfe, 0xff};

void DealTile(Tile& tile, const Mix& mix)
{
    Dealer dealer(0x56414E5452454C00ull + static_cast<uint64_t>(mix.percent));
    const unsigned to01 = mix.p01, to10 = to01 + mix.p10, to11 = to10 + mix.p11;
    for (auto& row : tile.rows) {
        for (uint8_t& byte : row) {
            unsigned value = 0;
            for (int pixel = 0; pixel < 4; ++pixel) {
                const unsigned draw = dealer.Below(10000);
                const unsigned v = draw < to01 ? 1u : draw < to10 ? 2u : draw < to11 ? 3u : 0u;
                value = (value << 2) | v;
            }
            byte = static_cast<uint8_t>(value);
        }
    }
    const uint8_t* head = nullptr;
    std::size_t size = 0;
    if (mix.percent == 10) head = kRow0Of10, size = sizeof kRow0Of10;
    if (mix.percent == 50) head = kRow0Of50, size = sizeof kRow0Of50;
    if (mix.percent == 90) head = kRow0Of90, size = sizeof kRow0Of90;
    if (head)
        std::memcpy(tile.rows[0], head, size);
}

struct Tiles {
    Tile zero{};
    Tile byStep[9];
    PercentTable task;
    PercentTable receiver;
    Tiles()
    {
        for (int i = 0; i < 9; ++i) {
            DealTile(byStep[i], kMixes[i]);
            task[kMixes[i].percent] = &byStep[i];
            receiver[kMixes[i].percent] = &byStep[i];
        }
        task[0] = &zero;
    }
};

const Tiles& AllTiles()
{
    // About 1.2 MB; on the heap and made once, on first use.
    static const std::unique_ptr<const Tiles> tiles = std::make_unique<const Tiles>();
    return *tiles;
}

// ---- high pass -----------------------------------------------------------------

void MovePixel(HighPassTable& table, int row, int pixel)
{
    uint8_t& byte = table.rows[row][pixel / 4];
    byte = static_cast<uint8_t>(byte & ~(0xC0u >> (2 * (pixel % 4))));
}

struct HighPassTables {
    HighPassTable t[5];
    HighPassTables()
    {
        for (auto& table : t)
            std::memset(table.rows, 0xff, sizeof table.rows);
        Dealer dealer(0x48494748504153ull);
        constexpr int kPixels = kHighPassRowBytes * 4;
        HighPassTable& a = t[static_cast<int>(HighPass::A)];
        HighPassTable& b = t[static_cast<int>(HighPass::B)];
        // 2-to-3: in every cell of three pixels A moves one, B another one.
        for (int row = 0; row < kHighPassRows; ++row) {
            for (int cell = 0; cell < kPixels; cell += 3) {
                const unsigned movedByA = dealer.Below(3);
                const unsigned movedByB = (movedByA + 1 + dealer.Below(2)) % 3;
                MovePixel(a, row, cell + static_cast<int>(movedByA));
                MovePixel(b, row, cell + static_cast<int>(movedByB));
            }
        }
        // 3-to-4: cells of four pixels; A', B', C' each move a different one,
        // and A' of a row never moves the pixel C' of the row before moved.
        HighPassTable& a3 = t[static_cast<int>(HighPass::A3)];
        HighPassTable& b3 = t[static_cast<int>(HighPass::B3)];
        HighPassTable& c3 = t[static_cast<int>(HighPass::C3)];
        constexpr int kCells = kPixels / 4;
        int firstA[kCells] = {};
        int lastC[kCells] = {};
        for (int row = 0; row < kHighPassRows; ++row) {
            for (int cell = 0; cell < kCells; ++cell) {
                int order[4];
                for (;;) {
                    for (int i = 0; i < 4; ++i)
                        order[i] = i;
                    for (int i = 3; i > 0; --i)
                        std::swap(order[i], order[dealer.Below(static_cast<unsigned>(i + 1))]);
                    const bool clearOfRowBefore = row == 0 || order[0] != lastC[cell];
                    const bool clearOfRowZero = row != kHighPassRows - 1 || order[2] != firstA[cell];
                    if (clearOfRowBefore && clearOfRowZero)
                        break;
                }
                if (row == 0)
                    firstA[cell] = order[0];
                lastC[cell] = order[2];
                MovePixel(a3, row, 4 * cell + order[0]);
                MovePixel(b3, row, 4 * cell + order[1]);
                MovePixel(c3, row, 4 * cell + order[2]);
            }
        }
    }
};

}  // namespace

const Tile* TileForPercent(int percent)
{
    if (percent < 10 || percent > 90 || percent % 10 != 0)
        return nullptr;
    return &AllTiles().byStep[percent / 10 - 1];
}

const Tile& ZeroTile() { return AllTiles().zero; }

const PercentTable& PrintTaskTable() { return AllTiles().task; }

const PercentTable& ReceiverTable() { return AllTiles().receiver; }

const Tile* Find(const PercentTable& table, int percent)
{
    const auto it = table.find(percent);
    return it == table.end() ? nullptr : it->second;
}

void ApplyTile(uint8_t* line, std::size_t length, const Tile& tile, int64_t lineIndex)
{
    const uint8_t* row = tile.rows[lineIndex % kTileRows];
    for (std::size_t x = 0; x < length; x += kTileRowBytes) {
        const std::size_t n = std::min<std::size_t>(kTileRowBytes, length - x);
        uint8_t* out = line + x;
        for (std::size_t i = 0; i < n; ++i)
            out[i] &= row[i];
    }
}

const HighPassTable& HighPassTableFor(HighPass which)
{
    static const std::unique_ptr<const HighPassTables> tables = std::make_unique<const HighPassTables>();
    return tables->t[static_cast<int>(which)];
}

}  // namespace EkInkTiles
