/*
 * Turns a job parameter block into a run of records and back, and sends that run in as many frames
 * as it needs. Each record is a head (key, offset, piece length, total length) followed by its
 * data. Keys that JobRawSlotIndex maps to a slot are copied as plain bytes; typed keys go row by
 * row through unpackTyped and applyRow when read, and through packTyped and RecordWriter when
 * written. CMD_SaveParams_FillSend packs once, on the call with contFlag 0, then cuts fragments
 * from the bytes kept in the caller's JobParamPackState, so the same state must come back for
 * every following frame.
 */
#include "EkJobParams.h"

#include "EkCmdItems.h"
#include "EkCmdItemsDetail.h"

#include <algorithm>

using plat::loadLe16;
using plat::loadLe32;
using plat::storeLe16;
using plat::storeLe32;

// Maps a key to its index in the block's raw slots, or gives -1 when the key has none. Callers
// test the result before indexing.
int JobRawSlotIndex(std::uint16_t key)
{
    // Key 15 has always shared key 6's slot; boards and stored blocks rely
    // on reading one through the other.
    if (key == 15)
        return 5;
    // Keys 1 to 24 take slots 0 to 23. Key 15 must be caught before this test, or it would get
    // slot 14 instead of 5.
    if (key >= 1 && key <= 24)
        return key - 1;
    // Key 25 has no slot, so the offset grows by one here: key 24 gives 23 and key 26 gives 24,
    // which keeps the slots contiguous up to key 37 at 35.
    if (key >= 26 && key <= 37)
        return key - 2;
    return -1;
}

namespace {

// Upper limit on the index columns a typed record may declare. Row keeps the first four; further
// columns only count towards the row's length.
constexpr int kMaxIndexColumns = 20;
constexpr std::size_t kMaxRecordData = 0xFFFF;

// One typed row: its index bytes (0 for missing or empty columns) and its
// value bytes.
struct Row {
    int index[4] = {0, 0, 0, 0};
    // Points into the record being read and owns nothing, so a Row is usable only while those
    // bytes exist.
    const std::uint8_t* value = nullptr;
    std::size_t width = 0;
};

// Dimensions left at their default of 1 demand index 0, so a row with a non-zero index in a column
// the table lacks is refused. Indexes come from single bytes and cannot be negative, hence no
// lower bound check.
bool inRange(const Row& r, int d1, int d2 = 1, int d3 = 1, int d4 = 1)
{
    return r.index[0] < d1 && r.index[1] < d2 && r.index[2] < d3 && r.index[3] < d4;
}

// Applies one row of a typed record to the block. Rows whose value is
// narrower than the field, or whose indexes lie outside the table, are
// passed over: a board's table never reaches past the block's.
void applyRow(std::uint16_t key, const Row& r, JobParamBlock* b)
{
    const std::uint8_t* v = r.value;
    const std::size_t w = r.width;
    switch (key) {
    case 1001:
        // Single parameters are stored as a one-row table, so only index 0 is accepted. The nine
        // bytes are 2 + 1 + 1 + 1 + 2 + 2, in the order packTyped writes them.
        if (r.index[0] == 0 && w >= 9) {
            b->p1001.v0 = loadLe16(v);
            b->p1001.dim1013 = v[2];
            b->p1001.v2 = v[3];
            b->p1001.v3 = v[4];
            b->p1001.v4 = loadLe16(v + 5);
            b->p1001.v5 = loadLe16(v + 7);
        }
        break;
    case 1002:
        if (r.index[0] == 0 && w >= 2)
            b->p1002 = loadLe16(v);
        break;
    case 1003:
    case 1004:
    case 1005:
        if (r.index[0] == 0 && w >= 2) {
            std::uint8_t* dst = key == 1003 ? b->p1003 : key == 1004 ? b->p1004 : b->p1005;
            dst[0] = v[0];
            dst[1] = v[1];
        }
        break;
    case 1006:
        if (r.index[0] == 0 && w >= 1)
            b->p1006 = v[0];
        break;
    case 1007:
        if (r.index[0] == 0 && w >= 1)
            b->p1007 = v[0];
        break;
    case 1008:
        if (r.index[0] == 0 && w >= 4)
            b->p1008 = loadLe32(v);
        break;
    case 1009:
        if (w >= 4 && inRange(r, JOB_T1009_D1, JOB_T1009_D2, JOB_T1009_D3))
            b->t1009[r.index[0]][r.index[1]][r.index[2]] = loadLe32(v);
        break;
    case 1010:
    case 1011:
        if (w >= 4 && inRange(r, JOB_T1010_D1))
            (key == 1010 ? b->t1010 : b->t1011)[r.index[0]] = loadLe32(v);
        break;
    case 1012:
        if (w >= 2 && inRange(r, JOB_T1012_D1, JOB_T1012_D2, JOB_T1012_D3))
            b->t1012[r.index[0]][r.index[1]][r.index[2]] = loadLe16(v);
        break;
    case 1013:
        if (w >= 2 && inRange(r, JOB_T1013_D1, JOB_T1013_D2, JOB_T1013_D3, JOB_T1013_D4))
            b->t1013[r.index[0]][r.index[1]][r.index[2]][r.index[3]] = loadLe16(v);
        break;
    case 1014:
        // Each entry is a pair of 16-bit values sharing one four-byte row value, so the pair is a
        // fixed last dimension and not an index column.
        if (w >= 4 && inRange(r, JOB_T1014_D1, JOB_T1014_D2)) {
            b->t1014[r.index[0]][r.index[1]][0] = loadLe16(v);
            b->t1014[r.index[0]][r.index[1]][1] = loadLe16(v + 2);
        }
        break;
    case 1015:
        if (r.index[0] == 0 && w >= 5)
            std::memcpy(b->p1015, v, 5);
        break;
    default: break;
    }
}

// Data starts with the value width w, the column count c and c column widths; the rows follow.
// Only entries named by a row are written, so the rest of the table keeps what the block held
// before.
void unpackTyped(std::uint16_t key, const std::uint8_t* d, std::size_t total, JobParamBlock* b)
{
    if (total < 2)
        return;
    const std::size_t w = d[0];
    const std::size_t c = d[1];
    if (c == 0 || c > kMaxIndexColumns || total < 2 + c)
        return;
    // A row is its index columns followed by its value. With w = 4 and three one-byte columns, r
    // is 7 and the rows start at bytes 5, 12, 19 and so on.
    std::size_t r = w;
    for (std::size_t j = 0; j < c; ++j)
        r += d[2 + j];
    // A zero row length would never advance the loop below.
    if (r == 0)
        return;
    // Comparing the bytes left with r drops an incomplete last row, and the subtraction cannot
    // wrap because row never passes total.
    for (std::size_t row = 2 + c; row <= total && total - row >= r; row += r) {
        Row x;
        std::size_t col = row;
        for (std::size_t j = 0; j < c; ++j) {
            const std::size_t width = d[2 + j];
            // Only the first byte of a column is taken as the index, whatever the column's width;
            // a zero-width column has no byte to read and leaves the index at 0.
            if (j < 4 && width > 0)
                x.index[j] = d[col];
            col += width;
        }
        // The value is the last w bytes of the row, so it is located from the row's end.
        x.value = d + row + r - w;
        x.width = w;
        applyRow(key, x, b);
    }
}

// ---- encoding ---------------------------------------------------------------

class RecordWriter {
public:
    // Reserves a zeroed head at the end of the buffer and writes the key. The lengths are known
    // only after the data is in, so close() must be called once the record is complete and before
    // the next one starts.
    explicit RecordWriter(std::vector<std::uint8_t>* out, std::uint16_t key) : m_out(out), m_head(out->size())
    {
        out->resize(m_head + JOB_RECORD_HEAD_SIZE, 0);
        storeLe16(out->data() + m_head, key);
    }
    // Typed tables: w, c and the column widths, each column one byte wide.
    void tableHead(std::uint8_t w, std::uint8_t c)
    {
        m_out->push_back(w);
        m_out->push_back(c);
        for (std::uint8_t j = 0; j < c; ++j)
            m_out->push_back(1);
    }
    // A row goes in whole or not at all: a record's data stays within its
    // 16-bit length.
    bool row(std::initializer_list<int> index, const std::uint8_t* value, std::size_t w)
    {
        // For key 1013 the table head takes 6 bytes and each row 6, so 10921 rows fit (65532
        // bytes) and the next is refused.
        if (dataLength() + index.size() + w > kMaxRecordData)
            return false;
        for (int i : index)
            m_out->push_back(static_cast<std::uint8_t>(i));
        m_out->insert(m_out->end(), value, value + w);
        return true;
    }
    void bytes(const std::uint8_t* p, std::size_t n) { m_out->insert(m_out->end(), p, p + n); }
    std::size_t dataLength() const { return m_out->size() - m_head - JOB_RECORD_HEAD_SIZE; }
    void close()
    {
        const auto n = static_cast<std::uint16_t>(dataLength());
        // A stored record is a single piece: offset 0, with piece length and total length equal.
        storeLe16(m_out->data() + m_head + 2, 0);
        storeLe16(m_out->data() + m_head + 4, n);
        storeLe16(m_out->data() + m_head + 6, n);
    }

private:
    std::vector<std::uint8_t>* m_out;
    // An offset and not a pointer, because the vector may move its storage as it grows.
    std::size_t m_head;
};

// Table extents come from other parameters in the same block, capped at the array sizes, so those
// counts must be set before a table is packed. An extent of 0 yields a table head with no rows.
// When row() refuses a row, packing stops there and the rows already written stay.
void packTyped(RecordWriter& rw, std::uint16_t key, const JobParamBlock& b)
{
    std::uint8_t v[9] = {};
    auto single = [&](std::uint8_t w) {
        rw.tableHead(w, 1);
        rw.row({0}, v, w);
    };
    const int n1002 = b.p1002;
    const int n1001 = b.p1001.dim1013;
    switch (key) {
    case 1001:
        storeLe16(v, b.p1001.v0);
        v[2] = b.p1001.dim1013;
        v[3] = b.p1001.v2;
        v[4] = b.p1001.v3;
        storeLe16(v + 5, b.p1001.v4);
        storeLe16(v + 7, b.p1001.v5);
        single(9);
        break;
    case 1002:
        storeLe16(v, b.p1002);
        single(2);
        break;
    case 1003:
    case 1004:
    case 1005: {
        const std::uint8_t* src = key == 1003 ? b.p1003 : key == 1004 ? b.p1004 : b.p1005;
        v[0] = src[0];
        v[1] = src[1];
        single(2);
        break;
    }
    case 1006:
    case 1007:
        v[0] = key == 1006 ? b.p1006 : b.p1007;
        single(1);
        break;
    case 1008:
        storeLe32(v, b.p1008);
        single(4);
        break;
    case 1009: {
        rw.tableHead(4, 3);
        // This table is sized by the second bytes of 1004 and 1005 and by 1007, unlike the tables
        // below, which follow 1002, 1006 and dim1013.
        const int ni = std::min<int>(b.p1004[1], JOB_T1009_D1);
        const int nj = std::min<int>(b.p1007, JOB_T1009_D2);
        const int nk = std::min<int>(b.p1005[1], JOB_T1009_D3);
        for (int i = 0; i < ni; ++i)
            for (int j = 0; j < nj; ++j)
                for (int k = 0; k < nk; ++k) {
                    storeLe32(v, b.t1009[i][j][k]);
                    if (!rw.row({i, j, k}, v, 4))
                        return;
                }
        break;
    }
    case 1010:
    case 1011: {
        rw.tableHead(4, 1);
        const std::uint32_t* t = key == 1010 ? b.t1010 : b.t1011;
        for (int i = 0; i < std::min(n1002, JOB_T1010_D1); ++i) {
            storeLe32(v, t[i]);
            if (!rw.row({i}, v, 4))
                return;
        }
        break;
    }
    case 1012: {
        rw.tableHead(2, 3);
        const int nj = std::min<int>(b.p1006, JOB_T1012_D2);
        for (int i = 0; i < std::min(n1002, JOB_T1012_D1); ++i)
            for (int j = 0; j < nj; ++j)
                for (int k = 0; k < JOB_T1012_D3; ++k) {
                    storeLe16(v, b.t1012[i][j][k]);
                    if (!rw.row({i, j, k}, v, 2))
                        return;
                }
        break;
    }
    case 1013: {
        rw.tableHead(2, 4);
        const int nj = std::min(n1001, JOB_T1013_D2);
        const int nk = std::min<int>(b.p1006, JOB_T1013_D3);
        for (int i = 0; i < std::min(n1002, JOB_T1013_D1); ++i)
            for (int j = 0; j < nj; ++j)
                for (int k = 0; k < nk; ++k)
                    for (int l = 0; l < JOB_T1013_D4; ++l) {
                        storeLe16(v, b.t1013[i][j][k][l]);
                        if (!rw.row({i, j, k, l}, v, 2))
                            return;
                    }
        break;
    }
    case 1014: {
        rw.tableHead(4, 2);
        const int nj = std::min(n1001, JOB_T1014_D2);
        for (int i = 0; i < std::min(n1002, JOB_T1014_D1); ++i)
            for (int j = 0; j < nj; ++j) {
                storeLe16(v, b.t1014[i][j][0]);
                storeLe16(v + 2, b.t1014[i][j][1]);
                if (!rw.row({i, j}, v, 4))
                    return;
            }
        break;
    }
    case 1015:
        std::memcpy(v, b.p1015, 5);
        single(5);
        break;
    default: break;
    }
}

} // namespace

// Walks the records in order, so a later record for the same slot or table entry replaces an
// earlier one. Keys 6 and 15 replace each other too, since they share a slot. Returns true even
// when the pointers are null or the walk stops early, so the result does not show that everything
// was read.
bool UnpackJobParams(const std::uint8_t* records, std::uint32_t count, JobParamBlock* block)
{
    if (!records || !block)
        return true;
    std::size_t pos = 0;
    while (pos < count) {
        // A record that does not lie whole within the bytes given ends the
        // walk: what follows it cannot be found.
        if (count - pos < JOB_RECORD_HEAD_SIZE)
            break;
        const std::uint8_t* rec = records + pos;
        const std::uint16_t key = loadLe16(rec);
        const std::uint16_t total = loadLe16(rec + 6);
        // Written as a subtraction from what is left, which the check above has shown to be at
        // least a head long, so it cannot wrap.
        if (count - pos - JOB_RECORD_HEAD_SIZE < total)
            break;
        const std::uint8_t* data = rec + JOB_RECORD_HEAD_SIZE;
        const int slot = JobRawSlotIndex(key);
        if (slot >= 0) {
            std::memcpy(block->raw[slot].data, data, total);
            block->raw[slot].length = total;
        } else if (key >= JOB_TYPED_KEY_FIRST && key <= JOB_TYPED_KEY_LAST) {
            unpackTyped(key, data, total, block);
        }
        // Runs for unknown keys as well; their length is enough to step over them.
        pos += JOB_RECORD_HEAD_SIZE + total;
    }
    return true;
}

// Writes one record per listed key, in list order and with repeats kept. A key that is neither raw
// nor typed still gets a record, with no data.
bool PackJobParams(std::vector<std::uint8_t>* out, JobParamPackState* state, const JobParamBlock& block,
                   const CmdKeyList* keys)
{
    if (!out)
        return true;
    out->clear();
    if (keys) {
        for (std::uint32_t k : keys->keys) {
            const auto key = static_cast<std::uint16_t>(k);
            RecordWriter rw(out, key);
            const int slot = JobRawSlotIndex(key);
            if (slot >= 0)
                rw.bytes(block.raw[slot].data, block.raw[slot].length);
            else if (key >= JOB_TYPED_KEY_FIRST && key <= JOB_TYPED_KEY_LAST)
                packTyped(rw, key, block);
            rw.close();
        }
    }
    // This count is in bytes, not records; the sender uses it as the end of the run.
    if (state)
        state->count = static_cast<std::uint32_t>(out->size());
    return true;
}

bool CMD_SaveParams_FillSend(E_CMDStateCode* state, const CmdKeyList* keys, const JobParamBlock* block,
                             std::uint8_t* frame, std::uint32_t bufSize, JobParamPackState* pack, int contFlag,
                             std::uint16_t sn, std::uint16_t headId, const std::uint8_t* devAddr, bool* complete,
                             std::uint32_t* frameLen)
{
    CmdFrameWriter w(frame, bufSize);
    if (!(w.header(CMD_SAVE_PARAM, keys ? 2 : 1, sn, headId, devAddr) && w.beginItem(1) && w.put8(0)
          && w.endItem()))
        return w.finish(state, frameLen);
    // The second header argument above is 2 when the key list brings a second item and 1 when it
    // does not.
    if (!keys) {
        // Nothing to send: the transfer is over with this frame.
        if (complete)
            *complete = true;
        return w.finish(state, frameLen);
    }
    if (!pack || !block)
        return ekcmd::fail(state, E_CMDState_ParamError);
    if (!w.beginItem(2))
        return w.finish(state, frameLen);
    // Only the first frame reads the block's contents. Later frames continue from start (the
    // current record) and cursor (the next data byte to send), so changes made to the block
    // between frames are not sent.
    if (contFlag == 0) {
        PackJobParams(&pack->records, pack, *block, keys);
        pack->start = 0;
        pack->cursor = JOB_RECORD_HEAD_SIZE;
    }
    const std::uint8_t* recs = pack->records.data();
    const std::uint32_t count = std::min<std::uint32_t>(pack->count, static_cast<std::uint32_t>(pack->records.size()));
    // Signed, so that a small bufSize gives a negative room and skips the loop instead of wrapping
    // to a huge value.
    long room = static_cast<long>(bufSize) - 5 - 24;
    // A fragment costs 8 bytes of head, so the loop runs only while at least one data byte could
    // follow it.
    while (room > 8) {
        if (pack->start >= count) {
            if (complete)
                *complete = true;
            break;
        }
        // The packing state is the caller's: a record or cursor that does
        // not lie within the encoded bytes ends the transfer.
        if (count - pack->start < JOB_RECORD_HEAD_SIZE)
            return ekcmd::fail(state, E_CMDState_ParamError);
        const std::uint8_t* rec = recs + pack->start;
        const std::uint16_t key = loadLe16(rec);
        const std::uint16_t total = loadLe16(rec + 6);
        if (count - pack->start - JOB_RECORD_HEAD_SIZE < total || pack->cursor < pack->start + JOB_RECORD_HEAD_SIZE
            || pack->cursor - pack->start - JOB_RECORD_HEAD_SIZE > total)
            return ekcmd::fail(state, E_CMDState_ParamError);
        // How much of this record earlier fragments carried. The checks above keep it between 0
        // and total, so remaining is never negative.
        const std::uint32_t offset = pack->cursor - pack->start - JOB_RECORD_HEAD_SIZE;
        const long remaining = static_cast<long>(total) - static_cast<long>(offset);
        std::uint32_t n;
        // The rest of the record goes only when it leaves room behind it; a
        // rest of exactly the room goes as a partial fragment, and the record is closed
        // by an empty fragment in the next frame.
        const bool whole = remaining < room - 8;
        if (whole) {
            n = static_cast<std::uint32_t>(remaining);
            room -= remaining + 8;
        } else {
            n = static_cast<std::uint32_t>(room - 8);
            room = 0;
        }
        w.put16(key);
        // The fragment's own offset and length replace those in the stored head, while total stays
        // the same in each fragment.
        w.put16(static_cast<std::uint16_t>(offset));
        w.put16(static_cast<std::uint16_t>(n));
        w.put16(total);
        w.putBytes(rec + JOB_RECORD_HEAD_SIZE + offset, n);
        if (whole) {
            // Moves to the next record and puts the cursor just past its head, the position the
            // checks at the top of the loop expect.
            pack->start += JOB_RECORD_HEAD_SIZE + total;
            pack->cursor = pack->start + JOB_RECORD_HEAD_SIZE;
        } else {
            pack->cursor += n;
        }
        // Tested again here because the loop may end for lack of room right after the last record;
        // without it the caller would need one more frame to learn that the transfer is over. The
        // complete flag is never cleared in this function, so the caller must set it to false
        // beforehand.
        if (pack->start >= count) {
            if (complete)
                *complete = true;
            break;
        }
    }
    w.endItem();
    return w.finish(state, frameLen);
}
