/*
 * Evaluates formulas with muParser, which asks for a variable's address when it meets an unknown
 * name. Resolve answers from a shared cache, or reads the dictionary and, for a text value, runs a
 * nested parser over the same cache and name sets, so inner variables settle before the formula
 * that uses them. A cached value is returned without another look at the dictionary, and copies of
 * a parser share that cache: only a parser built from the dictionary handle starts afresh.
 */
#include "FormulaParser.h"

#include "EkModule/EkModLog.h"
#include "EkmDict.h"

#include <muParser.h>

#include <cmath>
#include <cstdint>

namespace {

using ValueCache = std::map<std::string, std::shared_ptr<double>>;
using NameSet = std::set<std::string>;

// muParser's priority scale: 6 is the level of "*" and "/".
constexpr unsigned kIntOperatorPriority = 6;

// Halves round away from zero: 2.5 becomes 3 and -2.5 becomes -3.
std::int32_t roundToInt(double v)
{
    return static_cast<std::int32_t>(std::lround(v));
}

// The divisor of the integer operators; anything below 2 divides by 1.
std::int32_t divisorOf(double v)
{
    const std::int32_t b = roundToInt(v);
    // A divisor of at least 1 rules out division by zero and the overflow of the smallest int32
    // divided by -1.
    return b < 2 ? 1 : b;
}

// Both sides are rounded first: 7.6 % 3 is 8 % 3 = 2. The sign follows the left side, so -7 % 3 is
// -1, and a divisor of 0 gives 0.
double intModulo(double a, double b)
{
    return static_cast<double>(roundToInt(a) % divisorOf(b));
}

// The quotient is cut toward zero after the rounding: 7.5 // 2 is 8 / 2 = 4, and -7 // 2 is -3.
double intDivide(double a, double b)
{
    return static_cast<double>(roundToInt(a) / divisorOf(b));
}

} // namespace

struct FormulaParser::sImp : public mu::Parser {
    sImp(const std::shared_ptr<EkmDict>& dict, std::shared_ptr<ValueCache> cache, std::shared_ptr<NameSet> referenced,
         std::shared_ptr<NameSet> evaluating, int xDpi, int yDpi)
        : dict(dict)
        , cache(std::move(cache))
        , referenced(std::move(referenced))
        , evaluating(std::move(evaluating))
        , xDpi(xDpi)
        , yDpi(yDpi)
    {
        SetUp();
    }

    // Shares the other's tables; the muParser state is a fresh one (a copy
    // of it would call back into the other object).
    explicit sImp(const sImp& other)
        : sImp(other.dict, other.cache, other.referenced, other.evaluating, other.xDpi, other.yDpi)
    {
    }

    void SetUp()
    {
        SetVarFactory(&sImp::VarFactory, this);
        // The final true lets muParser fold calls with constant arguments while parsing, which
        // fits because the resolutions stay fixed. "var" passes false, since its result comes from
        // the dictionary.
        DefineFunUserData("Xmm", &sImp::Xmm, this, true);
        DefineFunUserData("Xcm", &sImp::Xcm, this, true);
        DefineFunUserData("Xinch", &sImp::Xinch, this, true);
        DefineFunUserData("Ymm", &sImp::Ymm, this, true);
        DefineFunUserData("Ycm", &sImp::Ycm, this, true);
        DefineFunUserData("Yinch", &sImp::Yinch, this, true);
        DefineFunUserData("var", &sImp::Var, this, false);
        DefineOprt("%", &intModulo, kIntOperatorPriority, mu::oaLEFT, false);
        DefineOprt("//", &intDivide, kIntOperatorPriority, mu::oaLEFT, false);
    }

    double* Resolve(const std::string& name)
    {
        // Recorded before the lookup, so a name is listed even when the dictionary lacks it or its
        // formula fails.
        referenced->insert(name);
        auto it = cache->find(name);
        if (it != cache->end())
            return it->second.get();

        // With a = "b+1" and b = "a+1", resolving a starts b, which meets a again and caches it as
        // 0. So b becomes 1, a becomes 2, and the store below replaces the interim 0.
        const double value = Lookup(name);
        // A nested evaluation may have left an entry for this name; the
        // parsers that bound it are gone by now.
        auto slot = std::make_shared<double>(value);
        (*cache)[name] = slot;
        // muParser keeps this address and reads it on later evaluations, so the slot has to stay
        // in the cache while a parser binds it.
        return slot.get();
    }

    double Lookup(const std::string& name)
    {
        IEkModDict* d = dict ? dict->Get() : nullptr;
        if (d == nullptr || !d->Exists(name.c_str()))
            return 0.0;
        if (!d->IsString(name.c_str()))
            return d->GetDouble(name.c_str());

        std::string text;
        IEkModDict::ResizerString reader(&text);
        if (!d->GetArray(IEkModDict::kString, name.c_str(), &reader))
            text.clear();
        // A variable met again inside its own formula counts as 0 there.
        if (text.empty() || evaluating->count(name) != 0)
            return 0.0;

        // Takes the name out again on return and on an exception; a name left behind would read as
        // 0 in later formulas.
        struct Evaluating {
            NameSet& set;
            const std::string& name;
            ~Evaluating() { set.erase(name); }
        } mark{*evaluating, name};
        evaluating->insert(name);
        FormulaParser nested(*this);
        // Calc, not TryCalc: an error in a variable's text reaches the outermost caller instead of
        // turning into a 0.
        return nested.Calc(text);
    }

    static double* VarFactory(const mu::char_type* name, void* user)
    {
        return static_cast<sImp*>(user)->Resolve(name);
    }

    // Takes the name as a string argument, so it also reaches keys that muParser would not accept
    // as identifiers, such as one with a dot.
    static double Var(void* user, const mu::char_type* name)
    {
        return *static_cast<sImp*>(user)->Resolve(name);
    }

    // The multiplication comes first, then the division.
    static double Xmm(void* user, double x) { return static_cast<double>(static_cast<sImp*>(user)->xDpi) * x / 25.4; }
    // At 300 dpi, 5.08 cm gives 300 * 5.08 / 2.54 = 600 dots.
    static double Xcm(void* user, double x) { return static_cast<double>(static_cast<sImp*>(user)->xDpi) * x / 2.54; }
    static double Xinch(void* user, double x) { return static_cast<double>(static_cast<sImp*>(user)->xDpi) * x; }
    static double Ymm(void* user, double x) { return static_cast<double>(static_cast<sImp*>(user)->yDpi) * x / 25.4; }
    static double Ycm(void* user, double x) { return static_cast<double>(static_cast<sImp*>(user)->yDpi) * x / 2.54; }
    static double Yinch(void* user, double x) { return static_cast<double>(static_cast<sImp*>(user)->yDpi) * x; }

    const std::shared_ptr<EkmDict>& dict;
    std::shared_ptr<ValueCache> cache;
    std::shared_ptr<NameSet> referenced;
    std::shared_ptr<NameSet> evaluating;
    int xDpi;
    int yDpi;
    // The expression last set on this muParser state: evaluating it again
    // needs no new parse (every variable it binds is cached for good).
    std::string expression;
};

FormulaParser::FormulaParser(const std::shared_ptr<EkmDict>& dict, int xDpi, int yDpi)
    : m_imp(new sImp(dict, std::make_shared<ValueCache>(), std::make_shared<NameSet>(), std::make_shared<NameSet>(),
                     xDpi, yDpi))
{
}

FormulaParser::FormulaParser(const FormulaParser& other)
    : m_imp(new sImp(*other.m_imp))
{
}

FormulaParser::FormulaParser(const sImp& imp)
    : m_imp(new sImp(imp))
{
}

FormulaParser::~FormulaParser()
{
    delete m_imp;
}

double FormulaParser::Calc(const std::string& expr)
{
    if (expr.empty())
        return 0.0;
    if (expr != m_imp->expression) {
        // Cleared first, so that if SetExpr throws, the next call with the old text sets it again
        // rather than trusting the parser's state.
        m_imp->expression.clear();
        m_imp->SetExpr(expr);
        m_imp->expression = expr;
    }
    return m_imp->Eval();
}

double FormulaParser::TryCalc(const std::string& expr, std::string* err)
{
    if (expr.empty())
        return 0.0;
    // Catches parser errors only; other exceptions, such as a failed allocation, still reach the
    // caller.
    try {
        return Calc(expr);
    } catch (const mu::ParserError& e) {
        EKMOD_WARNING("FormulaParser 【{}】 error '{}'", expr, e.GetMsg());
        if (err != nullptr)
            *err = e.GetMsg();
        return 0.0;
    }
}

// Returns copies, which stay valid after the parser is gone. The cache is shared, so values
// resolved by nested or copied parsers appear too.
std::map<std::string, double> FormulaParser::GetCalcValues()
{
    std::map<std::string, double> values;
    for (const auto& [name, value] : *m_imp->cache)
        values.emplace(name, *value);
    return values;
}

std::set<std::string> FormulaParser::GetRelationVars()
{
    return *m_imp->referenced;
}
