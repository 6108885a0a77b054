// Formula evaluations per second through FormulaParser over a "core.dict"
// instance, against muParser evaluating the same expression directly with
// the same functions and variables. One run prints every figure.
#include "EkModule/EkModuleFactoryInterface.h"
#include "EkmDict.h"
#include "FormulaParser.h"

#include <muParser.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

// Evaluates one formula through the module's dictionary and through plain muParser, and times both
// with the same loop, first repeating one expression and then alternating two. The Direct
// functions are the callbacks that muParser calls. EkmDict::Create takes its instances from
// g_core, so main sets and initialises g_core first. Releasing an instance calls g_core again, so
// main drops the dictionary before Fini.
extern "C" EkModuleFactoryInterface* Factory();

namespace {

EkModuleFactoryInterface* g_core = nullptr;

const char* const kExpr = "Xmm(margin) + width // 3 + var(\"print.y\") * 2 - Ycm(1.5) % 7";
// The same with one more term, so that taking turns forces a parse each time.
const char* const kOtherExpr = "Xmm(margin) + width // 3 + var(\"print.y\") * 2 - Ycm(1.5) % 7 + 0";

// The user pointer must point to an int here but to a double in VarDirect. At 720 dpi, 12.5 mm
// gives 720 * 12.5 / 25.4 = 354.33 dots.
double XmmDirect(void* user, double x) { return *static_cast<int*>(user) * x / 25.4; }
double YcmDirect(void* user, double x) { return *static_cast<int*>(user) * x / 2.54; }
double VarDirect(void* user, const char*) { return *static_cast<double*>(user); }
double ModDirect(double a, double b)
{
    // Both operands are rounded to the nearest integer first, and a divisor below 2 becomes 1, so
    // zero never divides: 354.33 % 7 gives 354 % 7 = 4.
    const int d = static_cast<int>(std::lround(b));
    return static_cast<double>(static_cast<int>(std::lround(a)) % (d < 2 ? 1 : d));
}
double DivDirect(double a, double b)
{
    const int d = static_cast<int>(std::lround(b));
    return static_cast<double>(static_cast<int>(std::lround(a)) / (d < 2 ? 1 : d));
}

template <class Step>
double Rate(Step step, double* last)
{
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    long n = 0;
    double sink = 0;
    while (true) {
        // The clock is read once per 1000 steps, which keeps its cost out of the rate. The loop
        // runs for at least one second, and the overshoot counts because the division uses the
        // time really spent.
        for (int i = 0; i < 1000; ++i)
            sink += step();
        n += 1000;
        const std::chrono::duration<double> spent = Clock::now() - start;
        if (spent.count() >= 1.0) {
            *last = sink / static_cast<double>(n);
            return static_cast<double>(n) / spent.count();
        }
    }
}

} // namespace

std::shared_ptr<EkmDict> EkmDict::Create(const std::string& instanceName)
{
    IEkModuleInterface* raw =
        instanceName.empty() ? g_core->CreateInterface("core.dict") : g_core->QueryInterface(instanceName.c_str());
    auto* dict = dynamic_cast<IEkModDict*>(raw);
    if (dict == nullptr)
        return nullptr;
    // The deleter needs the pointer that g_core handed out. The dictionary pointer below shares
    // this ownership, so the last copy releases raw, not the cast pointer.
    std::shared_ptr<IEkModuleInterface> instance(raw, [](IEkModuleInterface* p) { g_core->ReleaseInterface(p); });
    return std::shared_ptr<EkmDict>(new EkmDict(std::shared_ptr<IEkModDict>(instance, dict)));
}

int main()
{
    // The module log writes its folder "log" into the working folder.
    std::string work = (std::filesystem::temp_directory_path() / "bench_formula-XXXXXX").string();
    // mkdtemp replaces the X characters inside work itself, so chdir and the later removal use the
    // final name.
    if (::mkdtemp(work.data()) == nullptr || ::chdir(work.c_str()) != 0)
        return 2;
    g_core = Factory();
    if (!g_core->Init(VANTREL_DIST_DIR, "bench", false)) {
        std::fprintf(stderr, "no module in %s\n", VANTREL_DIST_DIR);
        return 2;
    }
    {
        std::shared_ptr<EkmDict> dict = EkmDict::Create("");
        dict->SetArray("margin", std::vector<double>{12.5});
        dict->SetArray("width", std::vector<int32_t>{1000});
        dict->SetArray("print.y", std::vector<double>{3.25});

        int xDpi = 720, yDpi = 600;
        double margin = 12.5, width = 1000, printY = 3.25;
        mu::Parser direct;
        direct.DefineVar("margin", &margin);
        direct.DefineVar("width", &width);
        // The last argument allows muParser to fold calls with constant arguments while parsing,
        // as with Ycm(1.5); var passes false. muParser keeps the addresses of the variables, which
        // therefore are declared before the parser.
        direct.DefineFunUserData("Xmm", XmmDirect, &xDpi, true);
        direct.DefineFunUserData("Ycm", YcmDirect, &yDpi, true);
        direct.DefineFunUserData("var", VarDirect, &printY, false);
        direct.DefineOprt("%", ModDirect, 6, mu::oaLEFT, false);
        direct.DefineOprt("//", DivDirect, 6, mu::oaLEFT, false);
        direct.SetExpr(kExpr);

        FormulaParser parser(dict, xDpi, yDpi);
        const std::string expr = kExpr;
        double vParser = 0, vDirectParse = 0, vDirectEval = 0;
        const std::string other = kOtherExpr;
        const double parserRate = Rate([&] { return parser.Calc(expr); }, &vParser);
        bool turn = false;
        double vParserParse = 0;
        const double parserParseRate = Rate(
            [&] {
                turn = !turn;
                return parser.Calc(turn ? expr : other);
            },
            &vParserParse);
        const double directParseRate = Rate(
            [&] {
                turn = !turn;
                direct.SetExpr(turn ? expr : other);
                return direct.Eval();
            },
            &vDirectParse);
        // The loop above makes a multiple of 1000 calls, so it ends on the other expression.
        // Setting this one again leaves one parse to the first Eval, and later calls reuse the
        // result.
        direct.SetExpr(expr);
        const double directEvalRate = Rate([&] { return direct.Eval(); }, &vDirectEval);

        std::printf("expression: %s (mean values %.6f, %.6f, %.6f, %.6f)\n", kExpr, vParser,
                    vParserParse, vDirectParse, vDirectEval);
        std::printf("same expression again:    FormulaParser::Calc %12.0f/s, muParser Eval    %12.0f/s, fraction %.3f\n",
                    parserRate, directEvalRate, parserRate / directEvalRate);
        std::printf("two expressions in turn:  FormulaParser::Calc %12.0f/s, muParser SetExpr %12.0f/s, fraction %.3f\n",
                    parserParseRate, directParseRate, parserParseRate / directParseRate);
    }
    // The block above has closed, so the dictionary was released while g_core was still
    // initialised.
    g_core->Fini();
    std::filesystem::remove_all(work);
    return 0;
}
