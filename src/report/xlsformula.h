// The formula compiler of the spreadsheet writer: formula texts to BIFF2
// formula tokens (reverse Polish order).
//
// A formula is program text: numbers, + - * / ^, parentheses, the
// spreadsheet functions whose names begin with "_" (_SUM, _CELL, _ROUND ...)
// and names of program values.  A program value is looked up in a fixed
// table the caller fills (XlsValues); a name the table does not hold is
// refused.  No text is ever evaluated as an expression.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "rt/error.h"

namespace ctb::report {

class XlsValues {
public:
    using Function = std::function<double(std::span<const double>)>;
    // Names are case-blind.
    void set(std::string_view name, double value);
    void setFunction(std::string_view name, Function f);
    void clear();
    // A number literal, ".T."/".F.", a name of the table, or NAME(args)
    // with the function of that name over resolved arguments.
    std::optional<double> resolve(std::string_view text) const;

private:
    std::map<std::string, double, std::less<>> values_;
    std::map<std::string, Function, std::less<>> functions_;
};

// Thrown by the compiler after it raised its error (through XLSGENERROR).
struct XlsFormulaRefused {
    int code;
};

// Compiles the formula text; raises the writer's error and throws
// XlsFormulaRefused on a syntax error, an unknown function or a value the
// table does not hold.
std::string compileXlsFormula(std::string_view text, const XlsValues& values);

}  // namespace ctb::report
