// FormulaParser over a real "core.dict" instance: unit functions, the
// integer operators, variables that are formulas, the shared value cache,
// and how expression errors reach the caller or the module log.
#include "EkmDict.h"
#include "FormulaParser.h"
#include "ModuleTestCore.h"

#include <muParserError.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// SetUp gives each case its own dictionary, made through the running core. Its assertions are
// fatal, so a case body does not run with a null core or dictionary.
class FormulaParserTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(modtest::Core(), nullptr);
        dict = EkmDict::Create("");
        ASSERT_NE(dict, nullptr);
    }

    std::shared_ptr<EkmDict> dict;
};

struct ExprCase {
    const char* expr;
    double value;
};

TEST_F(FormulaParserTest, ExpressionsWithUnitsIntegerOperatorsAndDictionaryNumbers)
{
    // An array counts as its first element, so i32 + i16 is -7 + 12 = 5 and the 9 plays no part.
    // An array without elements counts as 0.
    dict->SetArray("i32", std::vector<int32_t>{-7, 9});
    dict->SetArray("i16", std::vector<int16_t>{12});
    dict->SetArray("i64", std::vector<int64_t>{int64_t{1} << 40});
    dict->SetArray("dbl", std::vector<double>{2.5});
    dict->SetArray("print.pass.xDpi", std::vector<int32_t>{600});
    dict->SetArray("empty", std::vector<double>{});
    // 720 is the resolution behind the X functions and 300 the one behind the Y functions: 25.4 mm
    // is one inch, so Xmm(25.4) is 720 and Ymm(25.4) is 300.
    FormulaParser parser(dict, 720, 300);

    // The integer operators round both operands before they work on them: 7.6 // 2 becomes 8 // 2
    // = 4. A zero divisor is replaced by 1 instead of failing, so 7 % 0 is 0 and 7 // 0 is 7. In 1
    // + 2 * 3 % 4 the product comes first: 6 % 4 = 2, plus 1 is 3, while 2 * (3 % 4) would lead to
    // 7.
    const ExprCase cases[] = {
        {"Xmm(25.4)", 720},
        {"Xcm(1)", 283.46456692913387},
        {"Xinch(0.5)", 360},
        {"Ymm(25.4)", 300},
        {"Ycm(2.54)", 300},
        {"Yinch(2)", 600},
        {"7 % 3", 1},
        {"(-7) % 3", -1},
        {"7 // 2", 3},
        {"7.6 // 2", 4},
        {"7 % 0", 0},
        {"7 // 0", 7},
        {"2.5 // 1", 3},
        {"-2.5 // 1", -3},   // halves round away from zero
        {"7 // -3", 7},      // a divisor below 2 divides by 1
        {"7 % 2.5", 1},      // 2.5 rounds to 3
        {"1 + 2 * 3 % 4", 3},  // as strong as * and /, left to right
        {"10 // 3 // 2", 1},
        {"2 ^ 3 % 5", 3},
        {"i32 + i16", 5},
        {"i64 / 1024", 1073741824},
        {"dbl * 2", 5},
        {"empty + 1", 1},
        {"var(\"print.pass.xDpi\") / 2", 300},
        {"Xmm(var(\"dbl\"))", 720 * 2.5 / 25.4},
    };
    for (const ExprCase& c : cases) {
        // EXPECT_EQ compares doubles exactly, so a new row needs the very value the parser
        // computes, with all its digits. TryCalc has to agree with Calc and leave the error text
        // alone on success.
        EXPECT_EQ(parser.Calc(c.expr), c.value) << c.expr;
        std::string err = "untouched";
        EXPECT_EQ(parser.TryCalc(c.expr, &err), c.value) << c.expr;
        EXPECT_EQ(err, "untouched") << c.expr;
    }
}

TEST_F(FormulaParserTest, ATextVariableIsAFormulaOfItsOwn)
{
    // At 600 dpi w is 600 * 10 / 25.4 + 1, about 237.22, and it is doubled as a whole; pasting its
    // text into the expression would double only the 1. The value kept for w is its own, not the
    // outer result.
    dict->SetString("w", "Xmm(10) + 1");
    FormulaParser parser(dict, 600, 100);
    EXPECT_EQ(parser.Calc("w * 2"), 474.4409448818898);
    EXPECT_EQ(parser.GetRelationVars(), (std::set<std::string>{"w"}));
    const std::map<std::string, double> values = parser.GetCalcValues();
    ASSERT_EQ(values.count("w"), 1u);
    EXPECT_EQ(values.at("w"), 237.2204724409449);
}

TEST_F(FormulaParserTest, FormulasReferringToThemselvesSeeZeroInside)
{
    // A reference back to a name still being evaluated reads 0, which ends the recursion: a is 0 +
    // 1, and for b the inner c is 0 + 10, so b is 10 + 1.
    dict->SetString("a", "a + 1");
    dict->SetString("b", "c + 1");
    dict->SetString("c", "b + 10");
    dict->SetString("blank", "");
    FormulaParser parser(dict, 300, 300);
    EXPECT_EQ(parser.Calc("a"), 1);
    EXPECT_EQ(parser.Calc("b"), 11);  // c sees b as 0 while b is evaluated
    EXPECT_EQ(parser.Calc("blank + 2"), 2);
}

TEST_F(FormulaParserTest, NamesTheDictionaryLacksAreZeroAndStillListed)
{
    FormulaParser parser(dict, 300, 300);
    EXPECT_EQ(parser.Calc("missing + 4"), 4);
    // var() takes the name as a string, which lets a formula use keys with dots in them.
    EXPECT_EQ(parser.Calc("var(\"not.an.identifier\")"), 0);
    EXPECT_EQ(parser.GetRelationVars(), (std::set<std::string>{"missing", "not.an.identifier"}));
    EXPECT_EQ(parser.GetCalcValues(), (std::map<std::string, double>{{"missing", 0}, {"not.an.identifier", 0}}));

    // A null dictionary is accepted too: x reads as 0 and the unit function still gives its 300.
    std::shared_ptr<EkmDict> none;
    FormulaParser withoutDictionary(none, 300, 300);
    EXPECT_EQ(withoutDictionary.Calc("x + Xinch(1)"), 300);
}

TEST_F(FormulaParserTest, ValuesAreReadOncePerSharedCache)
{
    dict->SetArray("v", std::vector<double>{1.5});
    FormulaParser parser(dict, 300, 300);
    EXPECT_EQ(parser.Calc("v"), 1.5);

    dict->SetArray("v", std::vector<double>{9});
    // The first value read stays in use: 1.5 * 2 = 3, where a new read would give 18.
    EXPECT_EQ(parser.Calc("v * 2"), 3);
    FormulaParser copy(parser);
    EXPECT_EQ(copy.Calc("v"), 1.5);

    // The copy shares the cache both ways.
    dict->SetArray("u", std::vector<double>{4});
    EXPECT_EQ(copy.Calc("u"), 4);
    EXPECT_EQ(parser.GetCalcValues().count("u"), 1u);
    EXPECT_EQ(parser.GetRelationVars().count("u"), 1u);

    // A parser that is constructed, not copied, starts with a cache of its own and so reads the
    // current 9.
    FormulaParser fresh(dict, 300, 300);
    EXPECT_EQ(fresh.Calc("v"), 9);
}

TEST_F(FormulaParserTest, EmptyExpressionsAreZero)
{
    FormulaParser parser(dict, 300, 300);
    EXPECT_EQ(parser.Calc(""), 0);
    std::string err = "untouched";
    EXPECT_EQ(parser.TryCalc("", &err), 0);
    EXPECT_EQ(err, "untouched");
    EXPECT_EQ(parser.TryCalc("", nullptr), 0);
}

// An error in a variable's formula is the outer expression's error, and the
// variable is not cached, so the next reference evaluates it again.
TEST_F(FormulaParserTest, ErrorsInsideAVariableReachTheOuterExpression)
{
    dict->SetString("bad", "1 +");
    FormulaParser parser(dict, 300, 300);
    EXPECT_THROW(parser.Calc("bad * 2"), mu::ParserError);
    EXPECT_EQ(parser.GetCalcValues().count("bad"), 0u);
    // The name is listed although its formula failed, so this set can hold names that have no
    // entry among the values.
    EXPECT_EQ(parser.GetRelationVars().count("bad"), 1u);

    dict->SetString("bad", "3");
    EXPECT_EQ(parser.Calc("bad * 2"), 6);
    EXPECT_THROW(parser.Calc("nofunc(1)"), mu::ParserError);
    EXPECT_THROW(parser.Calc("(1"), mu::ParserError);
}

// This case shuts the core down to read its log and does not start it again, so a case that needs
// a running core should not be placed after it.
TEST_F(FormulaParserTest, TryCalcReportsTheErrorAndLogsOneWarning)
{
    FormulaParser parser(dict, 300, 300);
    std::string err;
    EXPECT_EQ(parser.TryCalc("1 +", &err), 0);
    EXPECT_FALSE(err.empty());
    try {
        parser.Calc("1 +");
        FAIL() << "no error";
    } catch (const mu::ParserError& e) {
        EXPECT_EQ(err, e.GetMsg());
    }
    // Without an error string the result is still 0 and the warning is still logged, as the search
    // for 2 * below confirms.
    EXPECT_EQ(parser.TryCalc("2 *", nullptr), 0);

    // Shutting the log down writes out what the worker holds.
    modtest::Core()->Fini();
    std::string text;
    for (const auto& entry : std::filesystem::directory_iterator(modtest::WorkFolder() + "/log")) {
        std::ifstream in(entry.path());
        text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Calc failed on the same expression with the same message, so a count of exactly 1 also shows
    // that Calc itself logs nothing.
    const std::string line = "FormulaParser 【1 +】 error '" + err + "'";
    size_t count = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
        ++count;
    EXPECT_EQ(count, 1u) << text;
    EXPECT_NE(text.find("FormulaParser 【2 *】 error"), std::string::npos);
    EXPECT_NE(text.find("WARNING"), std::string::npos);
}

} // namespace
