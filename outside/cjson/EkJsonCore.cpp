/*
 * Turns JSON text into a tree of reference-counted items, prints such trees back as text, and
 * offers edits and typed reads on them. Parsing, printing and freeing walk the tree with their own
 * heap stacks, so nesting depth does not use up the call stack. A container owns one reference to
 * each child, and a child carries its own member name. Parsing gathers finished values in a
 * pending list and hands them over when their container closes. Printing writes through a raw
 * cursor into the caller's string, whose length is settled only when that cursor object is
 * destroyed.
 */
#include "cjson/EkJsonCore.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace ekjson {

// ---------------------------------------------------------------- items

Item* NewItem(Kind kind)
{
    // A failed allocation gives null here instead of an exception. The other New functions pass
    // the null on, and in the parser Attach turns it into a parse failure.
    Item* item = new (std::nothrow) Item;
    if (item)
        item->kind = kind;
    return item;
}

Item* NewBool(bool value)
{
    return NewItem(value ? kTrue : kFalse);
}

Item* NewString(const std::string& value)
{
    Item* item = NewItem(kString);
    if (item)
        item->str = value;
    return item;
}

// A sign of -1 means that bits holds a two's complement value, not that the number is negative: 5
// made here also has sign -1. The copy in real lets ReadDouble and ReadFloat serve integers
// without a conversion, rounded once the value needs more than 53 bits.
Item* NewSignedInt(int64_t value)
{
    Item* item = NewItem(kInt);
    if (item) {
        item->bits = static_cast<uint64_t>(value);
        item->sign = -1;
        item->real = static_cast<double>(value);
    }
    return item;
}

// A sign of 1 makes WriteInteger print bits as unsigned, which values from 2^63 up need in order
// not to come out negative.
Item* NewUnsignedInt(uint64_t value)
{
    Item* item = NewItem(kInt);
    if (item) {
        item->bits = value;
        item->sign = 1;
        item->real = static_cast<double>(value);
    }
    return item;
}

// Only real is filled in, so code must look at kind before it uses bits or sign.
Item* NewReal(double value)
{
    Item* item = NewItem(kReal);
    if (item)
        item->real = value;
    return item;
}

void Retain(Item* item)
{
    if (item)
        ++item->refs;
}

// Gives up one reference; when the last one goes, the item is deleted and each child loses the one
// reference its container held. Null is accepted. A child that is still held elsewhere survives
// its parent.
void Release(Item* item)
{
    if (!item || --item->refs != 0)
        return;
    // A leaf is the common case and is freed without allocating the worklist.
    if (item->children.empty()) {
        delete item;
        return;
    }
    // A worklist instead of recursion: a deep tree must not exhaust the stack.
    std::vector<Item*> pending{item};
    while (!pending.empty()) {
        Item* current = pending.back();
        pending.pop_back();
        // The children must be visited before the delete, because the list of them lives inside
        // current. Only those whose count reaches zero are queued, so each item is deleted once.
        for (Item* child : current->children) {
            if (--child->refs == 0)
                pending.push_back(child);
        }
        delete current;
    }
}

// ---------------------------------------------------------------- parser

namespace {

inline bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Subtracting one lets a single unsigned comparison do both jobs: a space (32) becomes 31 and is
// skipped, while NUL wraps to 255 and stops the loop.
inline const char* SkipSpace(const char* p)
{
    // Every byte from 1 to 32 counts as white space; NUL ends the text.
    while (static_cast<unsigned char>(*p - 1) < 32)
        ++p;
    return p;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads exactly four hex digits; 00e9 gives 14 * 16 + 9 = 233. The terminating NUL is not a hex
// digit, so the loop stops there and does not read past the end of the text. On failure out is
// left as it was.
bool ReadHex4(const char* p, unsigned& out)
{
    unsigned value = 0;
    for (int i = 0; i < 4; ++i) {
        int digit = HexValue(p[i]);
        if (digit < 0)
            return false;
        value = value * 16 + static_cast<unsigned>(digit);
    }
    out = value;
    return true;
}

// Picks the length from the size of the code point: 0xE9 is below 0x800 and becomes C3 A9, while
// 0x20AC takes three bytes, E2 82 AC. The caller must have refused lone surrogates already. Zero
// is appended as a real NUL byte, which std::string can hold.
void AppendUtf8(unsigned code, std::string& out)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// from_chars leaves the value alone when it is out of range; decide between
// overflow and underflow from the decimal exponent of the first significant
// digit, as strtod would round.
double OutOfRangeReal(const char* begin, const char* end)
{
    bool negative = *begin == '-';
    const char* p = begin + (negative ? 1 : 0);
    // For 250e400 the first significant digit stands at 10^2, so position is 2 and the sum with
    // the exponent is 402, giving infinity. For 0.001e-400 it is -3, the sum is -403, and the
    // result is zero. Comparing with zero is enough, because only numbers far outside the range of
    // double get here.
    long long position = 0;  // decimal exponent of the first significant digit
    bool found = false;
    long long intDigits = 0;
    for (; p != end && IsDigit(*p); ++p) {
        if (!found && *p != '0') {
            found = true;
            position = -1;
        }
        if (found)
            ++intDigits;
    }
    if (found)
        position = intDigits - 1;
    if (p != end && *p == '.') {
        ++p;
        long long offset = 0;
        for (; p != end && IsDigit(*p); ++p) {
            ++offset;
            if (!found && *p != '0') {
                found = true;
                position = -offset;
            }
        }
    }
    long long exponent = 0;
    if (p != end && (*p == 'e' || *p == 'E')) {
        ++p;
        bool negExp = false;
        if (*p == '+' || *p == '-')
            negExp = *p++ == '-';
        for (; p != end && IsDigit(*p); ++p) {
            // Digits stop being added once the exponent reaches 100000000, so a very long exponent
            // cannot overflow; the value stays below 10^9.
            if (exponent < 100000000)
                exponent = exponent * 10 + (*p - '0');
        }
        if (negExp)
            exponent = -exponent;
    }
    double magnitude = (found && position + exponent > 0) ? HUGE_VAL : 0.0;
    // The sign is kept in both cases, so an underflowing negative number becomes -0.0.
    return negative ? -magnitude : magnitude;
}

// Builds the tree without recursion. For [1,[2,3]] the pending list grows to outer, 1, inner, 2,
// 3; closing the inner array moves 2 and 3 into it and leaves outer, 1, inner; closing the outer
// one leaves only the root. Each item is therefore owned either by the pending list or by a closed
// container, never by both.
class Parser {
public:
    explicit Parser(const char* text) : m_p(text) {}

    Item* Run(const char** stop);

private:
    struct Frame {
        Item* container;
        std::size_t first;  // index in m_pending of its first child
    };

    Item* Fail(const char** stop);
    bool Attach(Item* item);
    void CloseFrame();
    bool ParseString(std::string& out);
    bool ReadMemberName();
    Item* ParseNumber();
    Item* ParseLiteral(const char* word, std::size_t length, Kind kind);

    // Read position in the NUL-terminated text. When a helper fails, it leaves this where Fail
    // should report the error.
    const char* m_p;
    std::vector<Item*> m_pending;  // made, not yet handed to their container
    std::vector<Frame> m_frames;
    std::string m_name;            // name of the member being read
};

// Common exit for every error: frees what was built, reports the position and returns the null
// that Run passes on.
Item* Parser::Fail(const char** stop)
{
    // Containers in m_pending hold only children of already closed frames;
    // the rest of their children are still pending on their own.
    for (Item* item : m_pending)
        Release(item);
    m_pending.clear();
    if (stop)
        *stop = m_p;
    return nullptr;
}

// Takes over the item. Null is refused here, so callers can pass the result of a New or Parse
// function straight in and test once.
bool Parser::Attach(Item* item)
{
    if (!item)
        return false;
    // The name belongs to the enclosing object, so a new container must be attached before its own
    // frame is pushed. Swapping moves the text without a copy; the next ReadMemberName clears
    // whatever m_name received in exchange.
    if (!m_frames.empty() && m_frames.back().container->kind == kObject)
        item->name.swap(m_name);
    m_pending.push_back(item);
    return true;
}

// Moves everything pending since the frame was opened into its container, in text order. The
// container itself sits just before that range and stays pending as a child of the next frame out,
// or as the root.
void Parser::CloseFrame()
{
    Frame frame = m_frames.back();
    m_frames.pop_back();
    frame.container->children.assign(m_pending.begin() + static_cast<std::ptrdiff_t>(frame.first),
                                      m_pending.end());
    m_pending.resize(frame.first);
}

// Copies plain stretches in bulk: run marks where the current stretch began, and it is flushed at
// an escape or at the closing quote. Any byte except the quote, the backslash and NUL is taken as
// it is, control characters included. After a failure out may hold part of the string.
bool Parser::ParseString(std::string& out)
{
    // m_p is on the opening quote; on failure it stays on the quote, or on the
    // backslash of a broken escape.
    const char* q = m_p + 1;
    const char* run = q;
    out.clear();
    for (;;) {
        char c = *q;
        if (c == '"') {
            out.append(run, q);
            m_p = q + 1;
            return true;
        }
        if (c == '\0')
            return false;
        if (c != '\\') {
            ++q;
            continue;
        }
        out.append(run, q);
        const char* escape = q;
        switch (q[1]) {
        case '"': out += '"'; q += 2; break;
        case '\\': out += '\\'; q += 2; break;
        case '/': out += '/'; q += 2; break;
        case 'b': out += '\b'; q += 2; break;
        case 'f': out += '\f'; q += 2; break;
        case 'n': out += '\n'; q += 2; break;
        case 'r': out += '\r'; q += 2; break;
        case 't': out += '\t'; q += 2; break;
        case 'u': {
            unsigned code = 0;
            if (!ReadHex4(q + 2, code)) {
                m_p = escape;
                return false;
            }
            q += 6;
            // A low surrogate is valid only as the second half of a pair, which the branch below
            // consumes, so one met here stands alone and is refused.
            if (code >= 0xDC00 && code <= 0xDFFF) {
                m_p = escape;
                return false;
            }
            if (code >= 0xD800 && code <= 0xDBFF) {
                unsigned low = 0;
                // The tests run left to right and stop at the first mismatch, so a text that ends
                // after the first half is not read beyond its NUL.
                if (q[0] != '\\' || q[1] != 'u' || !ReadHex4(q + 2, low) || low < 0xDC00 ||
                    low > 0xDFFF) {
                    m_p = escape;
                    return false;
                }
                q += 6;
                // Each half carries ten bits: D83D followed by DE00 gives 0x10000 + 0xF400 + 0x200
                // = 0x1F600. The largest pair gives 0x10FFFF, which fits the four-byte form in
                // AppendUtf8.
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            }
            AppendUtf8(code, out);
            break;
        }
        default:
            m_p = escape;
            return false;
        }
        run = q;
    }
}

// Reads the quoted name and the colon, and leaves m_p on the first byte of the value. It also runs
// after each comma in an object, so a trailing comma fails here because a brace is not a quote.
bool Parser::ReadMemberName()
{
    if (*m_p != '"' || !ParseString(m_name))
        return false;
    m_p = SkipSpace(m_p);
    if (*m_p != ':')
        return false;
    m_p = SkipSpace(m_p + 1);
    return true;
}

Item* Parser::ParseLiteral(const char* word, std::size_t length, Kind kind)
{
    // strncmp stops at the NUL of a shorter text, so a word cut off at the end is refused without
    // reading beyond it.
    if (std::strncmp(m_p, word, length) != 0)
        return nullptr;
    Item* item = NewItem(kind);
    if (item)
        m_p += length;
    return item;
}

// Checks the grammar first and converts afterwards. Whole numbers that fit 64 bits become kInt and
// the rest become kReal. A grammar error leaves m_p on the byte that broke the rule.
Item* Parser::ParseNumber()
{
    const char* begin = m_p;
    const char* p = begin;
    bool negative = *p == '-';
    if (negative)
        ++p;
    const char* digits = p;
    // A leading zero must stand alone. In [012] the number ends after the 0, and Run then finds a
    // 1 where it needs a comma or a bracket.
    if (*p == '0') {
        ++p;
    } else if (IsDigit(*p)) {
        while (IsDigit(*p))
            ++p;
    } else {
        m_p = p;
        return nullptr;
    }
    const char* digitsEnd = p;
    bool real = false;
    if (*p == '.') {
        ++p;
        if (!IsDigit(*p)) {
            m_p = p;
            return nullptr;
        }
        while (IsDigit(*p))
            ++p;
        real = true;
    }
    if (*p == 'e' || *p == 'E') {
        ++p;
        if (*p == '+' || *p == '-')
            ++p;
        if (!IsDigit(*p)) {
            m_p = p;
            return nullptr;
        }
        // An exponent made only of zeros does not change the value, so 5e0 stays an integer, while
        // 5e1 becomes the real 50.
        for (; IsDigit(*p); ++p) {
            if (*p != '0')
                real = true;
        }
    }
    m_p = p;

    if (!real) {
        uint64_t magnitude = 0;
        bool fits = true;
        for (const char* d = digits; d != digitsEnd; ++d) {
            uint64_t digit = static_cast<uint64_t>(*d - '0');
            // Tests before multiplying that the next step still fits. After 1844674407370955161 a
            // final 5 passes and gives 2^64-1; a final 6 lowers the limit to 1844674407370955160
            // and is refused.
            if (magnitude > (std::numeric_limits<uint64_t>::max() - digit) / 10) {
                fits = false;
                break;
            }
            magnitude = magnitude * 10 + digit;
        }
        // Subtracting from zero in unsigned arithmetic yields the two's complement bits even for
        // 2^63, whose positive value has no int64_t form. The text -0 ends up as the integer 0,
        // without its sign.
        if (fits && negative && magnitude <= (uint64_t{1} << 63))
            return NewSignedInt(static_cast<int64_t>(0 - magnitude));
        if (fits && !negative)
            return NewUnsignedInt(magnitude);
        // Beyond -2^63 .. 2^64-1: kept as a real of the same value.
    }

    double value = 0.0;
    // from_chars ignores the locale, so the decimal point is a dot whatever the program has set.
    // The end pointer must match the range checked above, or the number is refused.
    auto result = std::from_chars(begin, p, value);
    if (result.ec == std::errc::result_out_of_range)
        value = OutOfRangeReal(begin, p);
    else if (result.ec != std::errc() || result.ptr != p) {
        m_p = begin;
        return nullptr;
    }
    return NewReal(value);
}

// Alternates between two steps: the switch reads one value or opens a container, and the inner
// loop then closes containers until a comma asks for another value or no frame is left.
Item* Parser::Run(const char** stop)
{
    m_p = SkipSpace(m_p);
    for (;;) {
        // m_p is on the first byte of a value.
        switch (*m_p) {
        case '{':
        case '[': {
            if (m_frames.size() >= kMaxParseDepth)
                return Fail(stop);
            Item* container = NewItem(*m_p == '{' ? kObject : kArray);
            if (!Attach(container))
                return Fail(stop);
            // The start index is taken after the container has been attached, so its range begins
            // with its first child and does not include the container.
            m_frames.push_back({container, m_pending.size()});
            m_p = SkipSpace(m_p + 1);
            char close = container->kind == kObject ? '}' : ']';
            if (*m_p == close) {
                ++m_p;
                CloseFrame();
                // An empty container is already a finished value and goes on to the closing loop;
                // a non-empty one uses continue to read its first child.
                break;
            }
            if (container->kind == kObject && !ReadMemberName())
                return Fail(stop);
            continue;
        }
        case '"': {
            Item* item = NewItem(kString);
            // The string item is attached before its text is parsed, so that Fail can release it
            // if the text is broken.
            if (!Attach(item) || !ParseString(item->str))
                return Fail(stop);
            break;
        }
        case 'n':
            if (!Attach(ParseLiteral("null", 4, kNull)))
                return Fail(stop);
            break;
        case 't':
            if (!Attach(ParseLiteral("true", 4, kTrue)))
                return Fail(stop);
            break;
        case 'f':
            if (!Attach(ParseLiteral("false", 5, kFalse)))
                return Fail(stop);
            break;
        default:
            if (*m_p != '-' && !IsDigit(*m_p))
                return Fail(stop);
            if (!Attach(ParseNumber()))
                return Fail(stop);
            break;
        }

        // After a value: close containers or move to the next value.
        for (;;) {
            if (m_frames.empty()) {
                // With no frame open, the root is the only pending item. Clearing the list hands
                // it to the caller. Text after the root is not looked at, and stop is not written
                // on success.
                Item* root = m_pending.front();
                m_pending.clear();
                return root;
            }
            m_p = SkipSpace(m_p);
            bool object = m_frames.back().container->kind == kObject;
            if (*m_p == ',') {
                // After a comma in an array the switch must find a value, so a closing bracket
                // there fails in its default case.
                m_p = SkipSpace(m_p + 1);
                if (object && !ReadMemberName())
                    return Fail(stop);
                break;
            }
            if (*m_p != (object ? '}' : ']'))
                return Fail(stop);
            ++m_p;
            CloseFrame();
        }
    }
}

}  // namespace

// Text must be a non-null, NUL-terminated string; stop may be null and is written only on failure.
// The caller gives up the returned tree with Release.
Item* Parse(const char* text, const char** stop)
{
    Parser parser(text);
    return parser.Run(stop);
}

// ---------------------------------------------------------------- printer

namespace {

// Appends into a std::string through a raw cursor: one capacity check per
// token instead of one per append call.
class Sink {
public:
    // While a Sink exists, the string may be longer than its real content: m_used is the true
    // length and the bytes beyond it are scratch. The destructor cuts the string back, so the
    // caller must not rely on its size before then.
    explicit Sink(std::string& out) : m_out(out), m_used(out.size()) {}
    ~Sink() { m_out.resize(m_used); }

    // Makes room for n bytes and returns the write position without advancing it; the caller must
    // follow with Commit or raise m_used. The pointer is good only until the next Reserve, which
    // may move the buffer.
    char* Reserve(std::size_t n)
    {
        if (m_out.size() - m_used < n) {
            std::size_t need = m_used + n;
            std::size_t capacity = m_out.capacity();
            // Spare capacity is used first, which does not move the buffer. Otherwise the size at
            // least doubles, with a minimum of 64, so that many small tokens cause few
            // reallocations.
            m_out.resize(need <= capacity ? capacity : std::max({capacity * 2, need, std::size_t{64}}));
        }
        return &m_out[m_used];
    }
    void Commit(const char* end) { m_used = static_cast<std::size_t>(end - m_out.data()); }
    void Put(char c)
    {
        *Reserve(1) = c;
        ++m_used;
    }
    void Put(const char* s, std::size_t n)
    {
        std::memcpy(Reserve(n), s, n);
        m_used += n;
    }
    void Fill(char c, std::size_t n)
    {
        std::memset(Reserve(n), c, n);
        m_used += n;
    }

private:
    std::string& m_out;
    std::size_t m_used;
};

// 1 for bytes written as an escape.
struct EscapeTable {
    bool needs[256];
    // Filled in at compile time. Bytes from 0x80 up stay false, so UTF-8 text is written
    // unchanged.
    constexpr EscapeTable() : needs()
    {
        for (int c = 0; c < 0x20; ++c)
            needs[c] = true;
        needs[static_cast<unsigned char>('"')] = true;
        needs[static_cast<unsigned char>('\\')] = true;
    }
};
constexpr EscapeTable kEscape;

constexpr std::size_t kRealRoom = 400;  // DBL_MAX: sign, 309 digits, point, 15 decimals

// The sign field decides how bits is read: with all 64 bits set it prints -1 or
// 18446744073709551615. Both forms need at most 20 characters, within the 24 that callers reserve.
char* WriteInteger(const Item& item, char* w)
{
    if (item.sign < 0)
        return std::to_chars(w, w + 24, static_cast<int64_t>(item.bits)).ptr;
    return std::to_chars(w, w + 24, item.bits).ptr;
}

// "%.15f" for |value| < 2^63 without going through a general formatter:
// value = m * 2^e exactly, so the fifteen decimals are the fraction bits
// times 10^15, rounded half to even on the exact value as printf rounds.
char* WriteRealFast(double value, char* w, bool& done)
{
    uint64_t raw;
    std::memcpy(&raw, &value, sizeof raw);
    int biased = static_cast<int>((raw >> 52) & 0x7FF);
    uint64_t m = raw & ((uint64_t{1} << 52) - 1);
    int e;
    // Subnormal numbers have no implicit leading bit and share the exponent of the smallest normal
    // ones, 1 - 1075 = -1074.
    if (biased == 0) {
        e = -1074;
    } else {
        m |= uint64_t{1} << 52;
        e = biased - 1075;
    }
    // m is below 2^53, so a shift of up to 10 keeps the integer part below 2^63. Larger values are
    // left to the caller with nothing written.
    if (e > 10) {
        done = false;
        return w;
    }
    done = true;
    constexpr uint64_t kScale = 1000000000000000ull;  // 10^15
    uint64_t intPart = 0;
    uint64_t frac = 0;
    if (e >= 0) {
        intPart = m << e;
    } else {
        int shift = -e;
        uint64_t fracBits = m;
        // Shifting a 64-bit value by 64 or more is undefined. For such small numbers the integer
        // part is zero and all of m is fraction, which the initial values already say.
        if (shift < 64) {
            intPart = m >> shift;
            fracBits = m & ((uint64_t{1} << shift) - 1);
        }
        if (shift < 128) {
            // For 0.5, m is 2^52 and shift is 53, so the scaled fraction shifts down to
            // 500000000000000 with no remainder. The product stays below 2^103 and so fits in 128
            // bits.
            unsigned __int128 scaled = static_cast<unsigned __int128>(fracBits) * kScale;
            unsigned __int128 q = scaled >> shift;
            unsigned __int128 rem = scaled - (q << shift);
            unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
            if (rem > half || (rem == half && (q & 1)))
                ++q;
            frac = static_cast<uint64_t>(q);
        }
        // shift >= 128: fracBits * 10^15 < 2^103, below half a unit: rounds to 0.
        if (frac == kScale) {
            frac = 0;
            ++intPart;
        }
    }
    // The sign comes from the raw bit and not from a comparison with zero, so -0.0 keeps its
    // minus.
    if (raw >> 63)
        *w++ = '-';
    w = std::to_chars(w, w + 20, intPart).ptr;
    *w++ = '.';
    // Filled from the right so that leading zeros are kept: a frac of 5 is written as fourteen
    // zeros and a 5.
    for (int i = 14; i >= 0; --i) {
        w[i] = static_cast<char>('0' + frac % 10);
        frac /= 10;
    }
    return w + 15;
}

// Infinity and NaN have no JSON spelling and are written as null, so they read back as kNull.
// Finite values always get a point and fifteen decimals: 3.0 prints as 3.000000000000000 and
// parses back as a real, not as an integer.
char* WriteReal(double value, char* w)
{
    if (!std::isfinite(value)) {
        std::memcpy(w, "null", 4);
        return w + 4;
    }
    bool done = false;
    char* end = WriteRealFast(value, w, done);
    if (done)
        return end;
    return std::to_chars(w, w + kRealRoom, value, std::chars_format::fixed, 15).ptr;
}

void PutQuoted(const std::string& bytes, Sink& sink)
{
    static const char kHex[] = "0123456789abcdef";
    char* w = sink.Reserve(bytes.size() * 6 + 2);
    *w++ = '"';
    const char* p = bytes.data();
    const char* end = p + bytes.size();
    const char* run = p;
    for (; p != end; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (!kEscape.needs[c])
            continue;
        std::memcpy(w, run, static_cast<std::size_t>(p - run));
        w += p - run;
        *w++ = '\\';
        switch (c) {
        case '"': *w++ = '"'; break;
        case '\\': *w++ = '\\'; break;
        case '\b': *w++ = 'b'; break;
        case '\f': *w++ = 'f'; break;
        case '\n': *w++ = 'n'; break;
        case '\r': *w++ = 'r'; break;
        case '\t': *w++ = 't'; break;
        default:
            *w++ = 'u';
            *w++ = '0';
            *w++ = '0';
            *w++ = kHex[c >> 4];
            *w++ = kHex[c & 0xF];
            break;
        }
        run = p + 1;
    }
    std::memcpy(w, run, static_cast<std::size_t>(end - run));
    w += end - run;
    *w++ = '"';
    sink.Commit(w);
}

void PutScalar(const Item& item, Sink& sink)
{
    switch (item.kind) {
    case kFalse: sink.Put("false", 5); break;
    case kTrue: sink.Put("true", 4); break;
    case kNull: sink.Put("null", 4); break;
    case kInt: sink.Commit(WriteInteger(item, sink.Reserve(24))); break;
    case kReal: sink.Commit(WriteReal(item.real, sink.Reserve(kRealRoom))); break;
    case kString: PutQuoted(item.str, sink); break;
    case kArray: sink.Put("[]", 2); break;
    case kObject: sink.Put("{}", 2); break;
    }
}

std::size_t DecimalDigits(uint64_t value)
{
    std::size_t digits = 1;
    while (value >= 10) {
        value /= 10;
        ++digits;
    }
    return digits;
}

// Close to the printed size (exact but for string escapes), so that a large
// document is written into one buffer instead of one that keeps regrowing:
// regrowth costs a copy and fresh pages at every step.
std::size_t EstimateSize(const Item& root, bool formatted)
{
    // Only a hint for reserve: if the guess is too low, Sink still grows the string as needed.
    std::size_t total = 0;
    std::vector<std::pair<const Item*, std::size_t>> pending{{&root, 0}};
    while (!pending.empty()) {
        const Item* item = pending.back().first;
        std::size_t depth = pending.back().second;
        pending.pop_back();
        switch (item->kind) {
        case kObject:
            total += formatted ? 3 + depth : 2;
            for (const Item* child : item->children) {
                total += child->name.size() + (formatted ? depth + 6 : 4);
                pending.emplace_back(child, depth + 1);
            }
            break;
        case kArray:
            total += 2;
            for (const Item* child : item->children) {
                total += formatted ? 2 : 1;
                pending.emplace_back(child, depth + 1);
            }
            break;
        case kString:
            total += item->str.size() + 2;
            break;
        case kInt:
            // The extra one leaves room for a minus sign. Negating in unsigned arithmetic gives
            // the right magnitude even for -2^63.
            total += 1 + DecimalDigits(item->sign < 0 && static_cast<int64_t>(item->bits) < 0
                                           ? 0 - item->bits
                                           : item->bits);
            break;
        case kReal: {
            double magnitude = std::fabs(item->real);
            // The 17 covers the sign, the point and fifteen decimals. Below 1e18 the cast to
            // uint64_t is in range; larger values, infinity and NaN fail the comparison and take
            // the full room.
            total += magnitude < 1e18 ? 17 + DecimalDigits(static_cast<uint64_t>(magnitude)) : kRealRoom;
            break;
        }
        default:
            total += 5;
            break;
        }
    }
    return total;
}

// Appends to out and keeps what it already holds. Each frame remembers the next child to print, so
// a parent resumes where it stopped. Formatted, an object with member a holding [1,2] puts the
// member on its own line after one tab, the array as [1, 2] on that same line, and the closing
// brace on the next line.
void Print(const Item& root, std::string& out, bool formatted)
{
    struct Frame {
        const Item* container;
        std::size_t next;
    };
    if (!root.children.empty())
        out.reserve(out.size() + EstimateSize(root, formatted));
    Sink sink(out);
    std::vector<Frame> frames;
    const Item* value = &root;
    for (;;) {
        if (value->kind == kObject) {
            if (formatted)
                sink.Put("{\n", 2);
            else
                sink.Put('{');
            frames.push_back({value, 0});
        } else if (value->kind == kArray) {
            sink.Put('[');
            frames.push_back({value, 0});
        } else {
            PutScalar(*value, sink);
        }

        value = nullptr;
        while (!frames.empty()) {
            Frame& frame = frames.back();
            // The container sits at depth frames.size() - 1, its children one deeper.
            std::size_t depth = frames.size() - 1;
            bool object = frame.container->kind == kObject;
            const std::vector<Item*>& children = frame.container->children;
            if (frame.next < children.size()) {
                if (frame.next > 0) {
                    if (!formatted)
                        sink.Put(',');
                    else if (object)
                        sink.Put(",\n", 2);
                    else
                        sink.Put(", ", 2);
                }
                // The index moves on before the child is printed, so when the child is done the
                // frame is already at its next sibling.
                value = children[frame.next++];
                if (object) {
                    if (formatted)
                        sink.Fill('\t', depth + 1);
                    PutQuoted(value->name, sink);
                    if (formatted)
                        sink.Put(":\t", 2);
                    else
                        sink.Put(':');
                }
                break;
            }
            if (object) {
                if (formatted) {
                    // The opening brace already brought a line break, so an empty object gets no
                    // second one and its closing brace stands on the next line.
                    if (!children.empty())
                        sink.Put('\n');
                    sink.Fill('\t', depth);
                }
                sink.Put('}');
            } else {
                sink.Put(']');
            }
            frames.pop_back();
        }
        // No value was picked, which means that every frame has been closed and the whole tree is
        // written.
        if (!value)
            return;
    }
}

}  // namespace

// The kind is not checked: bits and sign must have been filled in, as the integer constructors do.
void AppendInteger(const Item& item, std::string& out)
{
    Sink sink(out);
    sink.Commit(WriteInteger(item, sink.Reserve(24)));
}

void AppendReal(double value, std::string& out)
{
    Sink sink(out);
    sink.Commit(WriteReal(value, sink.Reserve(kRealRoom)));
}

void AppendQuoted(const std::string& bytes, std::string& out)
{
    Sink sink(out);
    PutQuoted(bytes, sink);
}

void PrintCompact(const Item& item, std::string& out)
{
    Print(item, out, false);
}

void PrintFormatted(const Item& item, std::string& out)
{
    Print(item, out, true);
}

// ---------------------------------------------------------------- members

bool NameEquals(const std::string& a, const std::string& b)
{
    // Only the letters A to Z are folded, so Name matches nAME, while bytes outside ASCII must be
    // identical. Equal lengths are therefore a valid first test.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x == y)
            continue;
        if (x >= 'A' && x <= 'Z')
            x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z')
            y = static_cast<unsigned char>(y + 32);
        if (x != y)
            return false;
    }
    return true;
}

// Searches in order and returns the first match, so among duplicate names, or names that differ
// only in case, the earliest wins. Anything that is not an object gives npos.
std::size_t FindMember(const Item& object, const std::string& name)
{
    if (object.kind != kObject)
        return npos;
    for (std::size_t i = 0; i < object.children.size(); ++i) {
        if (NameEquals(object.children[i]->name, name))
            return i;
    }
    return npos;
}

// The returned pointer is borrowed: no reference is added, so the caller must Retain it to keep it
// beyond the life of the container.
Item* GetMember(const Item& object, const std::string& name)
{
    std::size_t index = FindMember(object, name);
    return index == npos ? nullptr : object.children[index];
}

// The caller's reference passes to the object without a Retain. The value must not be null, and an
// existing member of the same name is not looked for. An item has a single name, so adding one
// item to two objects renames it in both.
void AppendMember(Item& object, const std::string& name, Item* value)
{
    value->name = name;
    object.children.push_back(value);
}

// Removes only the first match; later duplicates stay and become visible to FindMember.
bool RemoveMember(Item& object, const std::string& name)
{
    std::size_t index = FindMember(object, name);
    if (index == npos)
        return false;
    return ArrayRemove(object, index);
}

bool ReplaceMember(Item& object, const std::string& name, Item* value)
{
    std::size_t index = FindMember(object, name);
    if (index == npos)
        return false;
    // The name is copied before the old item is released, so it may refer to the old item's own
    // name. The member takes the new spelling, so replacing ID by id leaves id. If nothing
    // matches, the value is untouched and still belongs to the caller.
    value->name = name;
    return ArrayReplace(object, index, value);
}

// ---------------------------------------------------------------- elements

std::size_t ArraySize(const Item& array)
{
    return array.children.size();
}

Item* ArrayAt(const Item& array, std::size_t index)
{
    return index < array.children.size() ? array.children[index] : nullptr;
}

// Takes over the caller's reference. The name is cleared because the item may have been a member
// of an object before.
void ArrayAppend(Item& array, Item* value)
{
    value->name.clear();
    array.children.push_back(value);
}

// All existing elements shift by one place, so each insertion costs time in proportion to the
// length.
void ArrayInsertHead(Item& array, Item* value)
{
    value->name.clear();
    array.children.insert(array.children.begin(), value);
}

bool ArrayRemove(Item& array, std::size_t index)
{
    if (index >= array.children.size())
        return false;
    Item* removed = array.children[index];
    // The slot goes before the release, so the array does not hold a pointer to a deleted item.
    array.children.erase(array.children.begin() + static_cast<std::ptrdiff_t>(index));
    Release(removed);
    return true;
}

// Takes over the caller's reference only when it returns true. The value's name is left alone,
// because ReplaceMember sets it just before this call.
bool ArrayReplace(Item& array, std::size_t index, Item* value)
{
    if (index >= array.children.size())
        return false;
    Item* old = array.children[index];
    array.children[index] = value;
    Release(old);
    return true;
}

// ---------------------------------------------------------- typed reads

namespace {

bool IsNumber(const Item* item)
{
    return item->kind == kInt || item->kind == kReal;
}

// A real outside the target's range saturates at the nearest limit; NaN has
// no integer value and is refused by the callers.
int64_t RealToInt64(double d)
{
    // 2^63 is exact as a double; anything at or above it does not fit.
    if (d >= 9223372036854775808.0)
        return std::numeric_limits<int64_t>::max();
    // The comparison is strict because -2^63 itself fits in int64_t, unlike 2^63 on the upper
    // side.
    if (d < -9223372036854775808.0)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(d);
}

uint64_t RealToUint64(double d)
{
    if (d >= 18446744073709551616.0)
        return std::numeric_limits<uint64_t>::max();
    // Values between -1 and 0 pass on to the cast, which drops the fraction and gives 0.
    if (d <= -1.0)
        return 0;
    return static_cast<uint64_t>(d);
}

int32_t RealToInt32(double d)
{
    if (d >= 2147483648.0)
        return std::numeric_limits<int32_t>::max();
    // The cast truncates toward zero, so -2147483648.9 still becomes the valid minimum; only from
    // -2147483649 down does the result not fit.
    if (d <= -2147483649.0)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(d);
}

}  // namespace

// Integers and reals behave differently out of range: the integer 4294967295 keeps its low 32 bits
// and reads as -1, while the real 4294967295.0 saturates at 2147483647. On false, value is not
// changed.
bool ReadInt32(const Item* item, int32_t& value)
{
    if (!item || !IsNumber(item))
        return false;
    if (item->kind == kInt) {
        value = static_cast<int32_t>(static_cast<uint32_t>(item->bits));
        return true;
    }
    if (std::isnan(item->real))
        return false;
    value = RealToInt32(item->real);
    return true;
}

bool ReadUint32(const Item* item, uint32_t& value)
{
    if (!item || !IsNumber(item))
        return false;
    if (item->kind == kInt) {
        value = static_cast<uint32_t>(item->bits);
        return true;
    }
    if (std::isnan(item->real))
        return false;
    // Going through int64_t keeps the low 32 bits of negative reals, so -1.0 gives 4294967295, the
    // same as the integer -1. Saturation happens only at the int64_t limits, so 4294967296.0 gives
    // 0.
    value = static_cast<uint32_t>(static_cast<uint64_t>(RealToInt64(item->real)));
    return true;
}

bool ReadInt64(const Item* item, int64_t& value)
{
    if (!item || !IsNumber(item))
        return false;
    if (item->kind == kInt) {
        // An unsigned integer above 2^63-1 is reinterpreted and not clamped, so 2^64-1 reads as
        // -1.
        value = static_cast<int64_t>(item->bits);
        return true;
    }
    if (std::isnan(item->real))
        return false;
    value = RealToInt64(item->real);
    return true;
}

bool ReadUint64(const Item* item, uint64_t& value)
{
    if (!item || !IsNumber(item))
        return false;
    if (item->kind == kInt) {
        // A negative integer keeps its bit pattern, so -1 reads as 2^64-1, whereas the real -1.0
        // is clamped to 0 below.
        value = item->bits;
        return true;
    }
    if (std::isnan(item->real))
        return false;
    value = RealToUint64(item->real);
    return true;
}

bool ReadDouble(const Item* item, double& value)
{
    if (!item || !IsNumber(item))
        return false;
    // Integers filled in real when they were made, so no test of kind is needed. Large ones come
    // back rounded: 9007199254740993 reads as 9007199254740992.
    value = item->real;
    return true;
}

bool ReadFloat(const Item* item, float& value)
{
    if (!item || !IsNumber(item))
        return false;
    // Plain IEEE narrowing: a double just above the largest float still
    // rounds to it, and only a larger one becomes infinite.
    value = static_cast<float>(item->real);
    return true;
}

// Only true and false count; the numbers 0 and 1 are refused and value stays unchanged.
bool ReadBool(const Item* item, bool& value)
{
    if (!item || (item->kind != kTrue && item->kind != kFalse))
        return false;
    value = item->kind == kTrue;
    return true;
}

// The text is copied, so the result does not depend on how long the item lives. Numbers are not
// converted to text but refused.
bool ReadString(const Item* item, std::string& value)
{
    if (!item || item->kind != kString)
        return false;
    value = item->str;
    return true;
}

}  // namespace ekjson
