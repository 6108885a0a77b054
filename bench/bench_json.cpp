// Parse + compact print + formatted print of a ~1 MB print-parameter-like
// document: neb::CJsonObject against RapidJSON's own DOM and writers, on the
// same text in the same run.
//
//   bench_json [iterations]
#include "CJsonObject.hpp"

#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Deterministic pseudo-random numbers so every run measures the same text.
struct Lcg {
    // The fixed seed makes each generator start the same sequence, so BuildDocument returns the
    // same text for the same target size.
    uint64_t state = 0x9E3779B97F4A7C15ull;
    uint32_t Next()
    {
        // Unsigned arithmetic wraps modulo 2^64, which is the generator's modulus. The low bits of
        // such a generator repeat early, so the shift keeps the upper 31 bits, and results stay
        // below 2^31.
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(state >> 33);
    }
};

void AppendF(std::string& out, const char* format, double value)
{
    // snprintf returns the full length even when it truncates, so a caller's format and value must
    // give fewer than 64 characters.
    char buffer[64];
    int n = std::snprintf(buffer, sizeof buffer, format, value);
    out.append(buffer, static_cast<std::size_t>(n));
}

void AppendI(std::string& out, long long value)
{
    out += std::to_string(value);
}

// Settings blocks per print mode, heads with per-colour arrays of numbers.
std::string BuildDocument(std::size_t targetBytes)
{
    // One name per head: the head loop below indexes this table and must not run past its eight
    // entries.
    static const char* const kColors[] = {"C", "M", "Y", "K", "LC", "LM", "W", "V"};
    Lcg rng;
    // The serial number is 2^64 - 1, which fits an unsigned 64-bit integer but not a signed one.
    std::string text = "{\"Version\":\"1.20\",\"Machine\":{\"Name\":\"UV flatbed\",\"Serial\":18446744073709551615,"
                       "\"Width\":2500.5,\"Height\":1300.25,\"Heads\":16},\"Modes\":[";
    // The size is tested only before a mode begins, so the text ends up somewhat longer than the
    // target. A target of 0 leaves the Modes array empty.
    for (int mode = 0; text.size() < targetBytes; ++mode) {
        if (mode > 0)
            text += ',';
        text += "{\"Name\":\"Mode ";
        AppendI(text, mode);
        text += "\",\"PrintPara\":{\"Resolution\":{\"X\":";
        // The settings cycle with the mode number: mode 5 gets X = 360 * 2 = 720, Y = 600 + 300 *
        // 2 = 1200, 6 passes and Bidirection true.
        AppendI(text, 360 * (1 + mode % 4));
        text += ",\"Y\":";
        AppendI(text, 600 + 300 * (mode % 3));
        text += "},\"Pass\":";
        AppendI(text, 1 + mode % 8);
        text += ",\"Bidirection\":";
        text += mode % 2 ? "true" : "false";
        text += ",\"Speed\":";
        AppendF(text, "%.3f", 0.5 + (rng.Next() % 1000) / 400.0);
        text += ",\"Feather\":{\"Enable\":true,\"Percent\":";
        AppendI(text, rng.Next() % 100);
        text += ",\"Curve\":\"gauss\"},\"Offset\":";
        // The cast comes before the subtraction because unsigned arithmetic would wrap below zero.
        // The result lies between -1000 and 999.
        AppendI(text, static_cast<int>(rng.Next() % 2000) - 1000);
        // The doubled backslashes put the escape sequences themselves into the text, so both
        // parsers have to decode Unicode, quote and newline escapes.
        text += ",\"Note\":null,\"Comment\":\"\\u9ad8\\u8d28\\u91cf \\\"fine\\\"\\n\"},\"Heads\":[";
        for (int head = 0; head < 8; ++head) {
            if (head > 0)
                text += ',';
            text += "{\"Id\":";
            AppendI(text, head);
            text += ",\"Color\":\"";
            text += kColors[head];
            text += "\",\"Voltage\":[";
            for (int i = 0; i < 8; ++i) {
                if (i > 0)
                    text += ',';
                // Gives 18.00 to 25.99, always with two decimals, so the parsers also meet
                // trailing zeros.
                AppendF(text, "%.2f", 18.0 + (rng.Next() % 800) / 100.0);
            }
            text += "],\"Delay\":[";
            for (int i = 0; i < 16; ++i) {
                if (i > 0)
                    text += ',';
                AppendI(text, static_cast<int>(rng.Next() % 20000) - 10000);
            }
            text += "],\"Gray\":[";
            for (int i = 0; i < 4; ++i) {
                if (i > 0)
                    text += ',';
                AppendI(text, rng.Next() % 256);
            }
            text += "],\"Temperature\":";
            AppendF(text, "%.1f", 30.0 + (rng.Next() % 200) / 10.0);
            text += ",\"Enabled\":true}";
        }
        text += "]}";
    }
    text += "]}";
    return text;
}

// Seconds spent in each phase of one run, or the medians over several runs.
struct Timing {
    double parse = 0, compact = 0, formatted = 0;
    double Total() const { return parse + compact + formatted; }
};

double Seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

std::size_t g_sink = 0;  // keeps the optimiser from dropping the work

// The timed parse includes constructing the document and checking for errors. Each time point ends
// one phase and starts the next, and the document is destroyed after the last one, so that cost is
// not counted. RunRapid places its time points the same way.
Timing RunOurs(const std::string& text)
{
    Timing t;
    auto t0 = Clock::now();
    neb::CJsonObject doc;
    if (!doc.Parse(text)) {
        std::fprintf(stderr, "CJsonObject parse failed: %.60s\n", doc.GetErrorText().c_str());
        std::exit(1);
    }
    auto t1 = Clock::now();
    std::string compact = doc.ToString();
    auto t2 = Clock::now();
    std::string formatted = doc.ToFormattedString();
    auto t3 = Clock::now();
    // Adding up the sizes after t3 uses both results without adding to a timed phase.
    g_sink += compact.size() + formatted.size();
    t.parse = Seconds(t0, t1);
    t.compact = Seconds(t1, t2);
    t.formatted = Seconds(t2, t3);
    return t;
}

Timing RunRapid(const std::string& text)
{
    Timing t;
    auto t0 = Clock::now();
    rapidjson::Document doc;
    doc.Parse(text.c_str());
    if (doc.HasParseError()) {
        std::fprintf(stderr, "RapidJSON parse failed\n");
        std::exit(1);
    }
    auto t1 = Clock::now();
    rapidjson::StringBuffer compact;
    rapidjson::Writer<rapidjson::StringBuffer> writer(compact);
    doc.Accept(writer);
    auto t2 = Clock::now();
    rapidjson::StringBuffer formatted;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> pretty(formatted);
    doc.Accept(pretty);
    auto t3 = Clock::now();
    g_sink += compact.GetSize() + formatted.GetSize();
    t.parse = Seconds(t0, t1);
    t.compact = Seconds(t1, t2);
    t.formatted = Seconds(t2, t3);
    return t;
}

// Median of each phase over the runs.
Timing Median(std::vector<Timing> runs)
{
    // Copies one field of each run, since nth_element reorders its input. With 30 runs it takes
    // index 15, the upper of the two middle values. The list must not be empty.
    auto pick = [&](double Timing::*field) {
        std::vector<double> v;
        for (const Timing& t : runs)
            v.push_back(t.*field);
        std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    Timing m;
    // Each phase gets its own median, so the three values may come from different runs, and Total
    // on the result is a sum of medians.
    m.parse = pick(&Timing::parse);
    m.compact = pick(&Timing::compact);
    m.formatted = pick(&Timing::formatted);
    return m;
}

}  // namespace

int main(int argc, char** argv)
{
    // atoi gives 0 for text that is not a number, and max raises this to 1, so Median gets at
    // least one run.
    int iterations = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    std::string text = BuildDocument(1 << 20);
    double mb = static_cast<double>(text.size()) / (1024.0 * 1024.0);
    std::printf("document: %zu bytes, %d iterations (median per phase)\n", text.size(), iterations);

    std::vector<Timing> ours, rapid;
    // One unrecorded run of each side first, so that first-use costs such as growing the heap stay
    // out of the medians.
    RunOurs(text);
    RunRapid(text);
    // The two sides take turns, so a slow spell of the machine tends to affect both.
    for (int i = 0; i < iterations; ++i) {
        ours.push_back(RunOurs(text));
        rapid.push_back(RunRapid(text));
    }
    Timing o = Median(ours), r = Median(rapid);

    // Rates relate to the size of the input text, for the printing phases too. The ratio is one of
    // speeds: 0.010 s for ours against 0.005 s for RapidJSON gives 0.50, and above 1 ours is
    // faster.
    auto row = [&](const char* phase, double ourSeconds, double rapidSeconds) {
        std::printf("%-22s ours %8.1f MB/s   rapidjson %8.1f MB/s   ours/rapidjson %.2f\n", phase,
                    mb / ourSeconds, mb / rapidSeconds, rapidSeconds / ourSeconds);
    };
    row("parse", o.parse, r.parse);
    row("compact print", o.compact, r.compact);
    row("formatted print", o.formatted, r.formatted);
    row("parse+compact+format", o.Total(), r.Total());
    // Both sides add their output sizes to the sink, so it is nonzero here and the exit status is
    // 0.
    return g_sink == 0;
}
