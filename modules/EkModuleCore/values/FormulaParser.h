#pragma once
// Arithmetic formulas over the variables of a "core.dict" instance, with unit
// functions that turn lengths into dots at a print's resolution. A variable
// that the dictionary holds as text is itself a formula. Values are read from
// the dictionary once per shared cache; a parser made after the dictionary
// changed sees the new values.
//
// Errors of the expression parser are mu::ParserError (muParserError.h):
// Calc lets them through, TryCalc logs them and returns 0.
#include "platform/Export.h"

#include <map>
#include <memory>
#include <set>
#include <string>

class EkmDict;

class EK_EXPORT FormulaParser {
public:
    struct sImp;

    // The handle object itself is kept by reference: the caller keeps it
    // alive, and does not reseat it, while any parser made from it exists.
    FormulaParser(const std::shared_ptr<EkmDict>& dict, int xDpi, int yDpi);
    // Shares the other's dictionary handle, value cache, variable sets and
    // resolutions; the expression state is its own.
    FormulaParser(const FormulaParser& other);
    explicit FormulaParser(const sImp& imp);
    FormulaParser& operator=(const FormulaParser&) = delete;
    virtual ~FormulaParser();

    // 0 for an empty expression.
    double Calc(const std::string& expr);
    // As Calc, but an expression error is logged, its message stored in *err
    // (when err is set) and the result is 0. *err is untouched on success.
    double TryCalc(const std::string& expr, std::string* err);

    // Every variable resolved so far with its value (0 for names that the
    // dictionary lacks).
    std::map<std::string, double> GetCalcValues();
    // Every variable name the expressions asked for.
    std::set<std::string> GetRelationVars();

private:
    sImp* m_imp;
};
