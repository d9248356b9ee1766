/*
 * Compiles a formula text into a BIFF formula token string, with every name replaced by a number
 * taken from the program. compileXlsFormula first removes whitespace and uppercases the text.
 * Compiler::run then reads it left to right, writing operands at once and holding operators and
 * open parentheses on a stack, so the output comes out in postfix order. Plain names and program
 * calls are resolved by XlsValues, which holds the values and functions given to set and
 * setFunction and resolves them recursively. Names starting with '_' become sheet functions or
 * cell and area references. Any error is reported through XLSGENERROR and thrown as
 * XlsFormulaRefused, so no partial result is returned.
 */
#include "report/xlsformula.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

#include "report/biff.h"
#include "report/filexls.h"

namespace ctb::report {

namespace {

// Whitespace is dropped everywhere, even inside names, and letters are uppercased, so "sum a" and
// "SUMA" are one key for set, setFunction and resolve.
std::string normalized(std::string_view text) {
    std::string s;
    s.reserve(text.size());
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
        s += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return s;
}

bool isNameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool isNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.'; }

// Only digits and dots are taken, with no sign or exponent; "1.2.3" fails because from_chars stops
// after "1.2".
std::optional<double> parseNumber(std::string_view s) {
    if (s.empty()) return std::nullopt;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c)) && c != '.') return std::nullopt;
    double v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

// The top-level arguments of a call's inner text, split at "," or ";".
std::vector<std::string> splitArgs(std::string_view inner) {
    std::vector<std::string> args;
    // Empty inner text has no arguments; "1," gives "1" and an empty argument.
    if (inner.empty()) return args;
    int depth = 0;
    std::string cur;
    for (char c : inner) {
        if (c == '(') ++depth;
        if (c == ')') --depth;
        // A separator inside nested parentheses stays in its argument: "F(1,2);3" splits into
        // "F(1,2)" and "3".
        if ((c == ',' || c == ';') && depth == 0) {
            args.push_back(cur);
            cur.clear();
            continue;
        }
        cur += c;
    }
    args.push_back(cur);
    return args;
}

// Position of the parenthesis closing the one at `open`, npos when none.
size_t matchingParen(std::string_view t, size_t open) {
    int depth = 0;
    for (size_t i = open; i < t.size(); ++i) {
        if (t[i] == '(') ++depth;
        if (t[i] == ')' && --depth == 0) return i;
    }
    return std::string_view::npos;
}

// Reports the error, then throws.
[[noreturn]] void refuse(int code, const std::string& operation) {
    XLSGENERROR(code, operation);
    throw XlsFormulaRefused{code};
}

using biff::putDouble;
using biff::putWord;

void putNumber(std::string& o, double v) {
    // Whole numbers from 0 to 65535 take a tag and a 16-bit word; -1 or 2.5 take a tag and a
    // double.
    if (v >= 0 && v <= 65535 && v == std::floor(v)) {
        o += '\x1E';
        putWord(o, static_cast<unsigned>(v));
    } else {
        o += '\x1F';
        putDouble(o, v);
    }
}

struct FunctionCode {
    const char* name;
    int args;
    unsigned char number;
};
// Each entry holds the name, the exact argument count and the number written after the call tag.
constexpr FunctionCode kFunctions[] = {
    {"_ABS", 1, 0x18},  {"_INTE", 1, 0x19}, {"_SIGN", 1, 0x1A}, {"_SQRT", 1, 0x14}, {"_EXP", 1, 0x15},
    {"_LN", 1, 0x16},   {"_LOG", 1, 0x17},  {"_SIN", 1, 0x0F},  {"_COS", 1, 0x10},  {"_TAN", 1, 0x11},
    {"_ASIN", 1, 0x62}, {"_ACOS", 1, 0x63}, {"_ATAN", 1, 0x12}, {"_MOD", 2, 0x27},  {"_ROUND", 2, 0x1B},
    {"_PI", 0, 0x13},   {"_RANDOM", 0, 0x3F},
};

// The loop in run pops operators of equal priority too, so every operator is left-associative:
// 2^3^2 is (2^3)^2.
int priority(char op) { return op == '^' ? 3 : (op == '*' || op == '/') ? 2 : 1; }
char opToken(char op) {
    switch (op) {
    case '+': return 0x03;
    case '-': return 0x04;
    case '*': return 0x05;
    case '/': return 0x06;
    default: return 0x07;   // ^
    }
}

class Compiler {
public:
    explicit Compiler(const XlsValues& values) : values_(values) {}

    std::string run(std::string_view t) {
        struct Entry {
            char op;       // operator, or 0 for a group mark
            char sign;     // a group's sign: 0, '+' or '-'
        };
        // A group mark stands for an open '(' and keeps the sign written before it.
        std::vector<Entry> stack;
        bool expectOperand = true;
        bool minus = false, signSeen = false;
        // Signs before an operand are folded: "--3" gives '+' and "-+3" gives '-'; with no sign
        // seen the result is 0, and the state is cleared.
        auto takeSign = [&]() -> char {
            char s = signSeen ? (minus ? '-' : '+') : 0;
            minus = signSeen = false;
            return s;
        };
        // A sign that can't fold into a number is written as a unary token after its operand.
        auto putSign = [&](char s) {
            if (s == '+') out_ += '\x12';
            if (s == '-') out_ += '\x13';
        };
        size_t i = 0;
        while (i < t.size()) {
            char c = t[i];
            if (expectOperand) {
                if (c == '+' || c == '-') {
                    if (c == '-') minus = !minus;
                    signSeen = true;
                    ++i;
                } else if (std::isdigit(static_cast<unsigned char>(c)) || c == '.') {
                    size_t j = i;
                    while (j < t.size() && (std::isdigit(static_cast<unsigned char>(t[j])) || t[j] == '.')) ++j;
                    auto v = parseNumber(t.substr(i, j - i));
                    if (!v) refuse(kXlsSyntax, "\r\n.");
                    putNumber(out_, takeSign() == '-' ? -*v : *v);
                    i = j;
                    expectOperand = false;
                } else if (isNameStart(c)) {
                    size_t j = i;
                    while (j < t.size() && isNameChar(t[j])) ++j;
                    std::string name(t.substr(i, j - i));
                    char sign = takeSign();
                    // A '_' name with parentheses is a sheet function; any other call, such as
                    // "F(2)", is resolved whole as a program value.
                    if (j < t.size() && t[j] == '(') {
                        size_t close = matchingParen(t, j);
                        if (close == std::string_view::npos) refuse(kXlsSyntax, "\r\n(");
                        std::string_view inner = t.substr(j + 1, close - j - 1);
                        if (name[0] == '_') {
                            function(name, inner);
                            putSign(sign);
                        } else {
                            value(std::string(t.substr(i, close + 1 - i)), sign);
                        }
                        i = close + 1;
                    } else {
                        value(name, sign);
                        i = j;
                    }
                    expectOperand = false;
                } else if (c == '(') {
                    // "-(1+2)*3" compiles to 1, 2, +, the parenthesis token, unary minus, 3, *.
                    stack.push_back({0, takeSign()});
                    ++i;
                } else {
                    refuse(kXlsSyntax, std::string("\r\n") + c);
                }
            } else if (c == '+' || c == '-' || c == '*' || c == '/' || c == '^') {
                // Stacked operators of equal or higher priority are popped, stopping at a group
                // mark.
                while (!stack.empty() && stack.back().op != 0 && priority(stack.back().op) >= priority(c)) {
                    out_ += opToken(stack.back().op);
                    stack.pop_back();
                }
                stack.push_back({c, 0});
                expectOperand = true;
                ++i;
            } else if (c == ')') {
                while (!stack.empty() && stack.back().op != 0) {
                    out_ += opToken(stack.back().op);
                    stack.pop_back();
                }
                // A ')' with no open '(' is refused.
                if (stack.empty()) refuse(kXlsSyntax, "\r\n)");
                out_ += '\x15';
                putSign(stack.back().sign);
                stack.pop_back();
                ++i;
            } else {
                refuse(kXlsSyntax, std::string("\r\n") + c);
            }
        }
        // Empty text, a trailing operator or a lone sign ends here.
        if (expectOperand) refuse(kXlsSyntax, "\r\n");
        // A '(' left open is closed at the end, with its parenthesis token and its sign.
        while (!stack.empty()) {
            if (stack.back().op != 0) {
                out_ += opToken(stack.back().op);
            } else {
                out_ += '\x15';
                putSign(stack.back().sign);
            }
            stack.pop_back();
        }
        return out_;
    }

private:
    // The number is resolved now; a single unknown name refuses the whole formula.
    void value(const std::string& text, char sign) {
        auto v = values_.resolve(text);
        if (!v) refuse(kXlsNoValue, "\r\n" + text);
        putNumber(out_, sign == '-' ? -*v : *v);
    }

    double programValue(const std::string& text, const std::string& function) {
        auto v = values_.resolve(text);
        if (!v) refuse(kXlsNoValue, "\r\n" + text);
        return *v;
    }

    // A row or column reference word: row - 1 with the relative flags.
    unsigned refRow(double row, double col, bool absRow, bool absCol, const std::string& name) {
        // Rows 1 to 16384 and columns 1 to 256, whole numbers only.
        if (row < 1 || row > 16384 || col < 1 || col > 256 || row != std::floor(row) || col != std::floor(col))
            refuse(kXlsOutOfSheet, "\r\nFunction: " + name);
        // Both relative flags start set in the top two bits; an absolute row clears bit 15 and an
        // absolute column bit 14, so row 3 with an absolute row gives 0x4002.
        unsigned w = (static_cast<unsigned>(row) - 1) | 0xC000;
        if (absCol) w -= 0x4000;
        if (absRow) w -= 0x8000;
        return w;
    }

    void function(const std::string& name, std::string_view inner) {
        std::vector<std::string> args = splitArgs(inner);
        auto badArgs = [&]() { refuse(kXlsSyntax, "\r\nFunction: " + name); };
        // The arguments are row, column, absolute row and absolute column, each a program value
        // that is not compiled; flags left out stay 0, which means relative.
        if (name == "_CELL") {
            if (args.size() < 2 || args.size() > 4) badArgs();
            double v[4] = {0, 0, 0, 0};
            for (size_t k = 0; k < args.size(); ++k) v[k] = programValue(args[k], name);
            out_ += '\x44';
            putWord(out_, refRow(v[0], v[1], v[2] != 0, v[3] != 0, name));
            out_ += static_cast<char>(static_cast<int>(v[1]) - 1);
            return;
        }
        // The arguments are the first row and column, the last row and column, then the absolute
        // row and column flags of the first corner and then of the last.
        if (name == "_SUM" || name == "_MULT") {
            if (args.size() < 4 || args.size() > 8) badArgs();
            double v[8] = {0, 0, 0, 0, 0, 0, 0, 0};
            for (size_t k = 0; k < args.size(); ++k) v[k] = programValue(args[k], name);
            out_ += '\x25';
            putWord(out_, refRow(v[0], v[1], v[4] != 0, v[5] != 0, name));
            putWord(out_, refRow(v[2], v[3], v[6] != 0, v[7] != 0, name));
            out_ += static_cast<char>(static_cast<int>(v[1]) - 1);
            out_ += static_cast<char>(static_cast<int>(v[3]) - 1);
            if (name == "_SUM")
                out_.append("\x19\x10\x00", 3);
            else
                out_.append("\x42\x01\xB7", 3);
            return;
        }
        for (const auto& f : kFunctions) {
            if (name != f.name) continue;
            // The count must match exactly; _PI() passes, because empty inner text has no
            // arguments.
            if (static_cast<int>(args.size()) != f.args) badArgs();
            for (const auto& a : args) {
                if (a.empty()) badArgs();
                // Each argument is a whole expression, compiled by a Compiler of its own and
                // written before the call token.
                Compiler sub(values_);
                out_ += sub.run(a);
            }
            out_ += '\x41';
            out_ += static_cast<char>(f.number);
            return;
        }
        refuse(kXlsNoFunction, "\r\nFunction: " + name);
    }

    const XlsValues& values_;
    std::string out_;
};

}  // namespace

void XlsValues::set(std::string_view name, double value) { values_[normalized(name)] = value; }
void XlsValues::setFunction(std::string_view name, Function f) { functions_[normalized(name)] = std::move(f); }
void XlsValues::clear() {
    values_.clear();
    functions_.clear();
}

// Resolved recursively: a leading sign applies to the rest ("--2" gives 2), .T. and .F. give 1 and
// 0, and a plain name is looked up among the values set.
std::optional<double> XlsValues::resolve(std::string_view rawText) const {
    std::string text = normalized(rawText);
    if (text.empty()) return std::nullopt;
    if (auto n = parseNumber(text)) return n;
    if (text[0] == '-' || text[0] == '+') {
        auto v = resolve(std::string_view(text).substr(1));
        if (!v) return std::nullopt;
        return text[0] == '-' ? -*v : *v;
    }
    if (text == ".T.") return 1.0;
    if (text == ".F.") return 0.0;
    size_t open = text.find('(');
    if (open == std::string::npos) {
        auto it = values_.find(text);
        if (it == values_.end()) return std::nullopt;
        return it->second;
    }
    // A call must be the whole text: the first '(' has to match the last character, so "F(1)+G(2)"
    // resolves to nothing.
    if (text.back() != ')' || matchingParen(text, open) != text.size() - 1) return std::nullopt;
    auto it = functions_.find(std::string_view(text).substr(0, open));
    if (it == functions_.end()) return std::nullopt;
    std::vector<double> args;
    // One argument that fails makes the whole call fail before the function runs.
    for (const auto& a : splitArgs(std::string_view(text).substr(open + 1, text.size() - open - 2))) {
        auto v = resolve(a);
        if (!v) return std::nullopt;
        args.push_back(*v);
    }
    return it->second(args);
}

std::string compileXlsFormula(std::string_view text, const XlsValues& values) {
    Compiler c(values);
    // run expects normalized text, so '_' names match the table whatever case the caller used.
    return c.run(normalized(text));
}

}  // namespace ctb::report
