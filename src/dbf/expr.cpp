// Expression compiler: tokenizer, parser (precedence climbing) and the nodes
// of the compiled tree.
#include "dbf/expr.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <variant>

#include "dbf/expr_internal.h"
#include "rt/globals.h"
#include "rt/routines.h"
#include "rt/text.h"

namespace ctb::dbf {

using namespace detail;

namespace detail {

// Every compile-time and evaluation error goes through here. The message begins with the
// expression text in quotes, and the ExprError also carries that text on its own, so a handler can
// name the expression without parsing the message.
void fail(const std::string& exprText, const std::string& what) {
    throw ExprError("Espressione \"" + exprText + "\": " + what, exprText);
}

// Maps a runtime value's kind to the parser's static type. Kinds with no static counterpart become
// Any, which defers every check on them to evaluation.
SType staticTypeOf(ValueType t) {
    switch (t) {
    case ValueType::Nil: return SType::Nil;
    case ValueType::Logical: return SType::Logical;
    case ValueType::Number: return SType::Number;
    case ValueType::Text: return SType::Text;
    case ValueType::Date: return SType::Date;
    case ValueType::Timestamp: return SType::Timestamp;
    default: return SType::Any;
    }
}

// Type names in the language of the error messages, used only inside those messages. Any, and any
// other static type, reads as the generic "qualsiasi".
const char* typeName(SType t) {
    switch (t) {
    case SType::Logical: return "logico";
    case SType::Number: return "numerico";
    case SType::Text: return "carattere";
    case SType::Date: return "data";
    case SType::Timestamp: return "data e ora";
    case SType::Nil: return "nullo";
    default: return "qualsiasi";
    }
}

}  // namespace detail

namespace {

// ---------------------------------------------------------------- tokens

enum class T {
    // Hash has two roles: between operands it means "not equal", and in primary position it
    // prefixes a field name or stands for the alias. Not covers both ".NOT." and "!".
    End, Ident, Number, String, DateLit, Param, LParen, RParen, Comma, Arrow,
    Plus, Minus, Star, Slash, Percent, Power, Eq, EqEq, Ne, Hash, Lt, Le, Gt, Ge,
    Dollar, And, Or, Not, True, False
};

// The End token comes last and only once. Its pos is one past the last character of the text.
struct Token {
    T kind = T::End;
    std::string text;   // identifier (upper case), literal contents, operator spelling
    size_t pos = 0;     // 1-based column in the text
};

// Turns the whole text into a token vector in one pass. The first bad character stops lexing with
// an ExprError at the column where that token begins.
class Lexer {
public:
    explicit Lexer(std::string_view s) : s_(s) {}

    // The vector always ends with the End token. Because of that, the parser's peek and take can
    // clamp to the last element instead of checking bounds.
    std::vector<Token> run() {
        std::vector<Token> out;
        for (;;) {
            Token t = next();
            out.push_back(t);
            if (t.kind == T::End) break;
        }
        return out;
    }

private:
    // Columns are 1-based, as Token::pos stores them.
    [[noreturn]] void syntax(size_t pos, const std::string& what) {
        fail(std::string(s_), "errore di sintassi alla posizione " + std::to_string(pos) + " (" + what + ")");
    }

    // Characters are cast to unsigned char because the <cctype> tests are undefined for negative
    // values, which bytes above 127 become in a plain char.
    static bool identStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
    static bool identChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

    // ".AND." style words, or .T. .F.; i points at the first dot.
    bool dotWord(Token& t) {
        // j scans the letters after the dot. A dot word needs at least one letter and a closing
        // dot. For example ".and." gives w = "AND", the spelling ".AND.", and i_ just past the
        // closing dot.
        size_t j = i_ + 1;
        while (j < s_.size() && std::isalpha(static_cast<unsigned char>(s_[j]))) ++j;
        // With no letters, no closing dot, or the text ending, i_ is left where it was. The caller
        // then reports the dot itself as the unexpected symbol.
        if (j == i_ + 1 || j >= s_.size() || s_[j] != '.') return false;
        std::string w = upper(std::string(s_.substr(i_ + 1, j - i_ - 1)));
        T k;
        if (w == "AND") k = T::And;
        else if (w == "OR") k = T::Or;
        else if (w == "NOT") k = T::Not;
        else if (w == "T" || w == "Y") k = T::True;
        else if (w == "F" || w == "N") k = T::False;
        else return false;
        t.kind = k;
        t.text = "." + w + ".";
        i_ = j + 1;
        return true;
    }

    // Skips blanks, tabs, CR and LF, then tries the token classes in this order: identifiers,
    // numbers, dot words, quoted texts, dates, parameters and operators.
    Token next() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\r' || s_[i_] == '\n')) ++i_;
        Token t;
        // pos is set after the whitespace is skipped, so it points at the token's first character.
        t.pos = i_ + 1;
        if (i_ >= s_.size()) return t;
        char c = s_[i_];
        char d = i_ + 1 < s_.size() ? s_[i_ + 1] : '\0';
        // Identifiers are upper-cased here, so field, function and alias names later match without
        // regard to case. "A->B" is lexed as Ident, Arrow, Ident.
        if (identStart(c)) {
            size_t j = i_;
            while (j < s_.size() && identChar(s_[j])) ++j;
            t.kind = T::Ident;
            t.text = upper(std::string(s_.substr(i_, j - i_)));
            i_ = j;
            return t;
        }
        // A number may begin with a dot only when a digit follows (".5"). The fraction is taken
        // only when a digit follows the dot. So "1.AND." lexes as Number "1" and then the dot word
        // ".AND.". There is no sign or exponent.
        if (std::isdigit(static_cast<unsigned char>(c)) || (c == '.' && std::isdigit(static_cast<unsigned char>(d)))) {
            size_t j = i_;
            while (j < s_.size() && std::isdigit(static_cast<unsigned char>(s_[j]))) ++j;
            if (j < s_.size() && s_[j] == '.' && j + 1 < s_.size() && std::isdigit(static_cast<unsigned char>(s_[j + 1]))) {
                ++j;
                while (j < s_.size() && std::isdigit(static_cast<unsigned char>(s_[j]))) ++j;
            }
            t.kind = T::Number;
            t.text = std::string(s_.substr(i_, j - i_));
            i_ = j;
            return t;
        }
        if (c == '.') {
            if (dotWord(t)) return t;
            syntax(t.pos, "simbolo inatteso '.'");
        }
        // A text literal sits in "..", '..' or [..]. There are no escapes: it ends at the first
        // matching closer, so that closer cannot appear inside. The contents are kept byte for
        // byte, case included.
        if (c == '"' || c == '\'' || c == '[') {
            char close = c == '[' ? ']' : c;
            size_t j = s_.find(close, i_ + 1);
            if (j == std::string_view::npos) syntax(t.pos, "testo non chiuso");
            t.kind = T::String;
            t.text = std::string(s_.substr(i_ + 1, j - i_ - 1));
            i_ = j + 1;
            return t;
        }
        // The contents between the braces are kept raw and checked only by dateLiteral during
        // parsing.
        if (c == '{') {
            size_t j = s_.find('}', i_ + 1);
            if (j == std::string_view::npos) syntax(t.pos, "data non chiusa");
            t.kind = T::DateLit;
            t.text = std::string(s_.substr(i_ + 1, j - i_ - 1));
            i_ = j + 1;
            return t;
        }
        // "?n" is a bound parameter. Digits must follow the question mark, and the number is
        // checked against the supplied parameters in parsePrimary.
        if (c == '?') {
            size_t j = i_ + 1;
            while (j < s_.size() && std::isdigit(static_cast<unsigned char>(s_[j]))) ++j;
            if (j == i_ + 1) syntax(t.pos, "numero di parametro mancante dopo '?'");
            t.kind = T::Param;
            t.text = std::string(s_.substr(i_ + 1, j - i_ - 1));
            i_ = j;
            return t;
        }
        // These lambdas set the token's kind and spelling, advance past one or two characters, and
        // return a copy of t.
        auto two = [&](T k, const char* txt) {
            t.kind = k;
            t.text = txt;
            i_ += 2;
            return t;
        };
        auto one = [&](T k) {
            t.kind = k;
            t.text = std::string(1, c);
            i_ += 1;
            return t;
        };
        switch (c) {
        case '(': return one(T::LParen);
        case ')': return one(T::RParen);
        case ',': return one(T::Comma);
        case '+': return one(T::Plus);
        // Two-character operators are recognised by looking at d, the next character, which is
        // '\0' at the end of the text.
        case '-': return d == '>' ? two(T::Arrow, "->") : one(T::Minus);
        case '*': return d == '*' ? two(T::Power, "**") : one(T::Star);
        case '/': return one(T::Slash);
        case '%': return one(T::Percent);
        // '^' and "**" both lex as Power.
        case '^': return one(T::Power);
        case '=': return d == '=' ? two(T::EqEq, "==") : one(T::Eq);
        // "!" alone is Not, and "!=" is not-equal.
        case '!': return d == '=' ? two(T::Ne, "!=") : one(T::Not);
        case '#': return one(T::Hash);
        case '<':
            if (d == '=') return two(T::Le, "<=");
            // "<>" is the same token as "!=". The parser also maps '#' to the same not-equal
            // operator.
            if (d == '>') return two(T::Ne, "<>");
            return one(T::Lt);
        case '>': return d == '=' ? two(T::Ge, ">=") : one(T::Gt);
        case '$': return one(T::Dollar);
        default: break;
        }
        // Any other character, including any byte outside ASCII, is a syntax error that names the
        // character.
        syntax(t.pos, std::string("simbolo inatteso '") + c + "'");
    }

    // The lexer only views the text. Tokens copy what they need, so the token vector stays valid
    // after the lexer is gone.
    std::string_view s_;
    size_t i_ = 0;
};

// ---------------------------------------------------------------- nodes

struct ConstNode : Node {
    Value v;
    // A constant's static type follows its value, so a nil constant is typed Nil.
    explicit ConstNode(Value val) : v(std::move(val)) { type = staticTypeOf(v.type()); }
    Value eval(const EvalCtx&) const override { return v; }
};

struct FieldNode : Node {
    int idx;
    FieldNode(int i, SType t) : idx(i) { type = t; }
    // The field index was resolved at compile time against the field list given to the parser. The
    // record view must therefore present fields in that same layout.
    Value eval(const EvalCtx& cx) const override { return cx.rec.field(idx); }
};

struct GlobalNode : Node {
    std::string name;
    // The variable is looked up by name at each evaluation, so it reads the current value.
    // Compilation only checked that the variable existed.
    explicit GlobalNode(std::string n) : name(std::move(n)) {}
    Value eval(const EvalCtx&) const override { return globals().get(name); }
};

// Reports the runtime kinds of both operands. It is reached when static types were Any or when a
// combination is refused only at evaluation.
[[noreturn]] void typeError(const EvalCtx& cx, const char* op, const Value& a, const Value& b) {
    fail(cx, std::string("tipi non compatibili per l'operatore ") + op + " (" + typeName(staticTypeOf(a.type())) +
                 " e " + typeName(staticTypeOf(b.type())) + ")");
}

// This is the runtime check for operands whose static type was Any. A non-logical value fails the
// evaluation; it is never converted to a logical.
bool needBool(const EvalCtx& cx, const Value& v, const char* op) {
    if (v.type() != ValueType::Logical)
        fail(cx, std::string("l'operatore ") + op + " richiede un valore logico, trovato " +
                     typeName(staticTypeOf(v.type())));
    return v.asBool();
}

struct NotNode : Node {
    NodeP a;
    explicit NotNode(NodeP x) : a(std::move(x)) { type = SType::Logical; }
    Value eval(const EvalCtx& cx) const override { return Value(!needBool(cx, a->eval(cx), ".NOT.")); }
};

struct NegNode : Node {
    NodeP a;
    explicit NegNode(NodeP x) : a(std::move(x)) { type = SType::Number; }
    // Negation keeps the operand's decimals, so -x of 1.50 stays at two decimals. Numeric
    // constants never reach this node, because parseUnary folds them.
    Value eval(const EvalCtx& cx) const override {
        Value v = a->eval(cx);
        if (v.type() != ValueType::Number)
            fail(cx, std::string("il segno - richiede un numero, trovato ") + typeName(staticTypeOf(v.type())));
        return makeNumber(-v.asDecimal(), numDecimals(v));
    }
};

struct AndNode : Node {
    NodeP a, b;
    AndNode(NodeP x, NodeP y) : a(std::move(x)), b(std::move(y)) { type = SType::Logical; }
    // Short-circuits: b is not evaluated when a is false. Any type error or routine b would raise
    // does not happen in that case.
    Value eval(const EvalCtx& cx) const override {
        if (!needBool(cx, a->eval(cx), ".AND.")) return Value(false);
        return Value(needBool(cx, b->eval(cx), ".AND."));
    }
};

struct OrNode : Node {
    NodeP a, b;
    OrNode(NodeP x, NodeP y) : a(std::move(x)), b(std::move(y)) { type = SType::Logical; }
    // Short-circuits like AndNode: b is evaluated only when a is false.
    Value eval(const EvalCtx& cx) const override {
        if (needBool(cx, a->eval(cx), ".OR.")) return Value(true);
        return Value(needBool(cx, b->eval(cx), ".OR."));
    }
};

// In is the "$" operator, a substring test.
enum class Op { Add, Sub, Mul, Div, Mod, Pow, Eq, EqEq, Ne, Lt, Le, Gt, Ge, In };

// Gives operator spellings for messages. Ne always prints as "<>" and Pow as "**", whichever
// spelling the text used.
const char* opName(Op op) {
    switch (op) {
    case Op::Add: return "+";
    case Op::Sub: return "-";
    case Op::Mul: return "*";
    case Op::Div: return "/";
    case Op::Mod: return "%";
    case Op::Pow: return "**";
    case Op::Eq: return "=";
    case Op::EqEq: return "==";
    case Op::Ne: return "<>";
    case Op::Lt: return "<";
    case Op::Le: return "<=";
    case Op::Gt: return ">";
    case Op::Ge: return ">=";
    case Op::In: return "$";
    }
    return "?";
}

// Result type of a binary operator on operand types, Any when unknown,
// Nil when the combination is refused.
SType binaryType(Op op, SType a, SType b) {
    // When either operand's type is unknown, Add and Sub cannot tell text from number from date
    // until evaluation, so their result is Any.
    bool unknown = a == SType::Any || b == SType::Any;
    switch (op) {
    case Op::Add:
        if (unknown) return SType::Any;
        if (a == SType::Number && b == SType::Number) return SType::Number;
        if (a == SType::Text && b == SType::Text) return SType::Text;
        if ((a == SType::Date && b == SType::Number) || (a == SType::Number && b == SType::Date)) return SType::Date;
        return SType::Nil;
    case Op::Sub:
        if (unknown) return SType::Any;
        if (a == SType::Number && b == SType::Number) return SType::Number;
        if (a == SType::Text && b == SType::Text) return SType::Text;
        if (a == SType::Date && b == SType::Number) return SType::Date;
        // The date cases are asymmetric. Date - Date is a number of days, and Date - Number is a
        // date. Number - Date is refused at compile time (Nil).
        if (a == SType::Date && b == SType::Date) return SType::Number;
        return SType::Nil;
    case Op::Mul: case Op::Div: case Op::Mod: case Op::Pow:
        // Any is not refused here: an operand typed Any is assumed numeric, and apply checks its
        // real kind at evaluation.
        if ((a != SType::Any && a != SType::Number) || (b != SType::Any && b != SType::Number)) return SType::Nil;
        return SType::Number;
    case Op::In:
        if ((a != SType::Any && a != SType::Text) || (b != SType::Any && b != SType::Text)) return SType::Nil;
        return SType::Logical;
    default:   // comparisons
        // A comparison passes when both types match, either is unknown, or either is Nil (compare
        // handles nil). Number = Text is refused at compile time.
        if (!unknown && a != b && a != SType::Nil && b != SType::Nil) return SType::Nil;
        return SType::Logical;
    }
}

// Integral exponents up to 64 in size use repeated Decimal multiplication. For example, 2 ** -2
// gives r = 4 and then 1/4 = 0.25. A zero base with a negative exponent gives 0 instead of
// dividing by zero.
Value powerOf(const EvalCtx& cx, const Decimal& base, const Decimal& ex) {
    // Integral exponents are exact; others go through double.
    if (ex == ex.trunc(0) && ex.abs() <= Decimal(64)) {
        int64_t n = ex.toInt64();
        Decimal r(1);
        Decimal b = base;
        bool neg = n < 0;
        for (int64_t k = neg ? -n : n; k > 0; --k) r = r * b;
        if (neg) {
            if (r.isZero()) return makeNumber(Decimal(0));
            r = Decimal(1) / r;
        }
        // A product longer than kDivScale decimals is rounded to kDivScale.
        return makeNumber(r.scale() > Decimal::kDivScale ? r.round(Decimal::kDivScale) : r);
    }
    // A fractional exponent, or an integral one beyond 64, goes through double. The result is read
    // back with kDivScale digits and carries 2 display decimals.
    return makeNumber(Decimal::fromDouble(std::pow(base.toDouble(), ex.toDouble()), Decimal::kDivScale), 2);
}

struct BinNode : Node {
    Op op;
    NodeP a, b;
    BinNode(Op o, NodeP x, NodeP y, SType t) : op(o), a(std::move(x)), b(std::move(y)) { type = t; }

    // Both operands are always evaluated, left before right. Unlike .AND. and .OR., nothing is
    // short-circuited.
    Value eval(const EvalCtx& cx) const override {
        Value x = a->eval(cx);
        Value y = b->eval(cx);
        return apply(cx, x, y);
    }

    // Sets the result's decimals: the larger of the two for + - %, the sum for *, at least 2 for
    // /. So 1.5 * 0.25 gives 0.375 with 3 decimals, and 10 / 4 gives 2.50. Dividing or taking a
    // remainder by zero yields 0, not an error.
    Value arith(const EvalCtx& cx, const Value& x, const Value& y) const {
        const Decimal& p = x.asDecimal();
        const Decimal& q = y.asDecimal();
        int dx = numDecimals(x), dy = numDecimals(y);
        switch (op) {
        case Op::Add: return makeNumber(p + q, std::max(dx, dy));
        case Op::Sub: return makeNumber(p - q, std::max(dx, dy));
        case Op::Mul: return makeNumber(p * q, dx + dy);
        case Op::Div:
            if (q.isZero()) return makeNumber(Decimal(0), std::max(dx, dy));
            return makeNumber(p / q, std::max({2, dx, dy}));
        case Op::Mod:
            if (q.isZero()) return makeNumber(Decimal(0), std::max(dx, dy));
            return makeNumber(p % q, std::max(dx, dy));
        case Op::Pow: return powerOf(cx, p, q);
        default: break;
        }
        typeError(cx, opName(op), x, y);
    }

    // Different kinds are refused, except nil, which equals only nil and is never ordered: nil < 5
    // is false. For text, "==" is byte equality; "=" and "<>" use textEqualsExact, and ordering
    // uses textCompare.
    Value compare(const EvalCtx& cx, const Value& x, const Value& y) const {
        ValueType tx = x.type(), ty = y.type();
        int c = 0;
        if (tx != ty) {
            if (tx == ValueType::Nil || ty == ValueType::Nil) {
                // nil equals only nil; never ordered
                bool eq = tx == ty;
                if (op == Op::Eq || op == Op::EqEq) return Value(eq);
                if (op == Op::Ne) return Value(!eq);
                return Value(false);
            }
            // Mismatched non-nil kinds can reach this point only when the parser saw an Any
            // operand.
            typeError(cx, opName(op), x, y);
        }
        switch (tx) {
        case ValueType::Text: {
            const std::string& s = x.asText();
            const std::string& t = y.asText();
            if (op == Op::EqEq) return Value(s == t);
            if (op == Op::Eq) return Value(textEqualsExact(s, t));
            if (op == Op::Ne) return Value(!textEqualsExact(s, t));
            c = textCompare(s, t);
            break;
        }
        case ValueType::Number: c = compareDec(x.asDecimal(), y.asDecimal()); break;
        case ValueType::Date: {
            // Dates are ordered by Julian day number.
            int32_t p = x.asDate().julian(), q = y.asDate().julian();
            c = p < q ? -1 : (p > q ? 1 : 0);
            break;
        }
        // For logicals, .F. sorts before .T.
        case ValueType::Logical: c = int(x.asBool()) - int(y.asBool()); break;
        case ValueType::Nil: c = 0; break;
        // Timestamps and other kinds use Value::compare.
        default: c = x.compare(y); break;
        }
        switch (op) {
        case Op::Eq: case Op::EqEq: return Value(c == 0);
        case Op::Ne: return Value(c != 0);
        case Op::Lt: return Value(c < 0);
        case Op::Le: return Value(c <= 0);
        case Op::Gt: return Value(c > 0);
        case Op::Ge: return Value(c >= 0);
        default: break;
        }
        return Value(false);
    }

    static int compareDec(const Decimal& p, const Decimal& q) { return p < q ? -1 : (q < p ? 1 : 0); }

    // Dispatches on runtime kinds because static types may have been Any. Each case returns or
    // calls typeError, which never returns, so no case falls into the next.
    Value apply(const EvalCtx& cx, const Value& x, const Value& y) const {
        ValueType tx = x.type(), ty = y.type();
        switch (op) {
        case Op::Add:
            if (tx == ValueType::Text && ty == ValueType::Text) {
                std::string r;
                r.reserve(x.asText().size() + y.asText().size());
                r += x.asText();
                r += y.asText();
                return Value(std::move(r));
            }
            if (tx == ValueType::Number && ty == ValueType::Number) return arith(cx, x, y);
            // Date plus number moves the date by the number's toInt64 value in days, with the
            // operands in either order.
            if (tx == ValueType::Date && ty == ValueType::Number)
                return Value(x.asDate().addDays(static_cast<int>(y.asDecimal().toInt64())));
            if (tx == ValueType::Number && ty == ValueType::Date)
                return Value(y.asDate().addDays(static_cast<int>(x.asDecimal().toInt64())));
            typeError(cx, "+", x, y);
        case Op::Sub:
            if (tx == ValueType::Text && ty == ValueType::Text) {
                // join, moving the left part's trailing blanks to the end
                const std::string& s = x.asText();
                // For example, "AB  " - "CD": keep = 2, then "CD" is appended, then 2 blanks,
                // giving "ABCD  ". When the left part is all blank, keep = 0 and the result is the
                // right part followed by the left part's length in blanks.
                size_t keep = s.find_last_not_of(' ');
                keep = keep == std::string::npos ? 0 : keep + 1;
                std::string r;
                r.reserve(s.size() + y.asText().size());
                r.append(s, 0, keep);
                r += y.asText();
                r.append(s.size() - keep, ' ');
                return Value(std::move(r));
            }
            if (tx == ValueType::Number && ty == ValueType::Number) return arith(cx, x, y);
            if (tx == ValueType::Date && ty == ValueType::Number)
                return Value(x.asDate().addDays(-static_cast<int>(y.asDecimal().toInt64())));
            if (tx == ValueType::Date && ty == ValueType::Date) {
                // Subtracting dates gives a number of days. If either date is empty, the result is
                // 0.
                if (x.asDate().empty() || y.asDate().empty()) return makeNumber(Decimal(0));
                return makeNumber(Decimal(x.asDate() - y.asDate()));
            }
            typeError(cx, "-", x, y);
        case Op::Mul: case Op::Div: case Op::Mod: case Op::Pow:
            if (tx == ValueType::Number && ty == ValueType::Number) return arith(cx, x, y);
            typeError(cx, opName(op), x, y);
        case Op::In:
            if (tx == ValueType::Text && ty == ValueType::Text) {
                const std::string& n = x.asText();
                // The left text is searched for inside the right one. An empty left text is never
                // contained: "" $ "ABC" is false.
                return Value(!n.empty() && y.asText().find(n) != std::string::npos);
            }
            typeError(cx, "$", x, y);
        default: return compare(cx, x, y);
        }
    }
};

struct IifNode : Node {
    NodeP c, a, b;
    IifNode(NodeP cond, NodeP x, NodeP y) : c(std::move(cond)), a(std::move(x)), b(std::move(y)) {
        // The static type is known only when both branches agree; otherwise it is Any and callers
        // learn the kind at evaluation.
        type = a->type == b->type ? a->type : SType::Any;
    }
    Value eval(const EvalCtx& cx) const override {
        // Only the chosen branch is evaluated, so the other branch can hold an expression that
        // would fail on this record.
        return needBool(cx, c->eval(cx), "IIF") ? a->eval(cx) : b->eval(cx);
    }
};

// Signature letters checked against a runtime kind. 'D' also accepts timestamps, and any other
// letter, such as 'X', accepts every kind.
bool argMatches(char want, ValueType t) {
    switch (want) {
    case 'C': return t == ValueType::Text;
    case 'N': return t == ValueType::Number;
    case 'D': return t == ValueType::Date || t == ValueType::Timestamp;
    case 'L': return t == ValueType::Logical;
    default: return true;
    }
}

// The compile-time form of the same check. An Any operand always passes here, and
// CallNode::checkMask then marks it for the runtime check.
bool argMatches(char want, SType t) {
    if (t == SType::Any) return true;
    switch (want) {
    case 'C': return t == SType::Text;
    case 'N': return t == SType::Number;
    case 'D': return t == SType::Date || t == SType::Timestamp;
    case 'L': return t == SType::Logical;
    default: return true;
    }
}

// A builtin's arguments are evaluated into a fixed array with this many slots.
constexpr size_t kMaxBuiltinArgs = 4;

struct CallNode : Node {
    const Builtin* fn;
    std::vector<NodeP> args;
    // Bit i is set when argument i was typed Any at compile time and its signature letter is not
    // 'X'. Only those arguments are checked at evaluation.
    uint32_t checkMask = 0;   // arguments whose kind is checked at evaluation time

    // Arguments are evaluated left to right. The builtin receives a span over the n filled slots
    // only.
    Value eval(const EvalCtx& cx) const override {
        std::array<Value, kMaxBuiltinArgs> v;
        size_t n = args.size();
        for (size_t i = 0; i < n; ++i) {
            v[i] = args[i]->eval(cx);
            if ((checkMask >> i) & 1u) {
                char want = static_cast<char>(std::toupper(static_cast<unsigned char>(fn->sig[i])));
                if (!argMatches(want, v[i].type()))
                    fail(cx, std::string("tipo di argomento errato per ") + fn->name + " (argomento " +
                                 std::to_string(i + 1) + ": " + typeName(staticTypeOf(v[i].type())) + ")");
            }
        }
        return fn->fn(cx, std::span<const Value>(v.data(), n));
    }
};

// A routine receives the evaluated arguments with no signature check and without the evaluation
// context.
struct RoutineNode : Node {
    std::string name;
    Callable routine;
    std::vector<NodeP> args;
    Value eval(const EvalCtx& cx) const override {
        std::vector<Value> v;
        v.reserve(args.size());
        for (const auto& a : args) v.push_back(a->eval(cx));
        return routine(std::span<const Value>(v));
    }
};

// ---------------------------------------------------------------- parser

class Parser {
public:
    // The alias is upper-cased so it compares directly with the upper-cased identifiers in the
    // tokens.
    Parser(std::string_view text, std::span<const FieldDesc> fields, std::span<const Value> params,
           std::string_view alias)
        : text_(text), fields_(fields), params_(params), alias_(upper(std::string(alias))) {}

    // Whitespace-only or empty text fails with "espressione vuota". The token limit counts the End
    // token. The whole text must be consumed, so "A B" fails at B.
    NodeP parse() {
        toks_ = Lexer(text_).run();
        if (toks_.front().kind == T::End) fail(text_, "espressione vuota");
        // Bounds that keep the compiled tree's depth (and so the recursion of
        // evaluation) small whatever the text.
        if (toks_.size() > kMaxTokens) fail(text_, "espressione troppo lunga");
        NodeP n = parseOr();
        if (cur().kind != T::End) unexpected();
        return n;
    }

private:
    const Token& cur() const { return toks_[p_]; }
    const Token& peek(size_t k = 1) const { return toks_[std::min(p_ + k, toks_.size() - 1)]; }
    // take never moves past the End token, so repeated takes at the end keep returning End.
    Token take() { return toks_[p_ < toks_.size() - 1 ? p_++ : p_]; }

    [[noreturn]] void syntax(size_t pos, const std::string& what) {
        fail(text_, "errore di sintassi alla posizione " + std::to_string(pos) + " (" + what + ")");
    }
    [[noreturn]] void unexpected() {
        if (cur().kind == T::End) syntax(text_.size() + 1, "espressione incompleta");
        syntax(cur().pos, "simbolo inatteso '" + cur().text + "'");
    }
    void expect(T k, const char* what) {
        if (cur().kind != k) {
            if (cur().kind == T::End) syntax(text_.size() + 1, std::string("atteso ") + what);
            syntax(cur().pos, std::string("atteso ") + what + " invece di '" + cur().text + "'");
        }
        ++p_;
    }

    NodeP needType(NodeP n, SType want, const char* op) {
        if (n->type != SType::Any && n->type != want)
            fail(text_, std::string("l'operatore ") + op + " richiede un valore " + typeName(want) + ", trovato " +
                            typeName(n->type));
        return n;
    }

    // Precedence from lowest to highest: .OR., .AND., .NOT., relations, + -, * / %, power, unary
    // signs, primaries. Every binary level is left-associative, power included: 2^3^2 is (2^3)^2 =
    // 64.
    NodeP parseOr() {
        NodeP l = parseAnd();
        while (cur().kind == T::Or) {
            take();
            NodeP r = parseAnd();
            l = std::make_unique<OrNode>(needType(std::move(l), SType::Logical, ".OR."),
                                         needType(std::move(r), SType::Logical, ".OR."));
        }
        return l;
    }

    NodeP parseAnd() {
        NodeP l = parseNot();
        while (cur().kind == T::And) {
            take();
            NodeP r = parseNot();
            l = std::make_unique<AndNode>(needType(std::move(l), SType::Logical, ".AND."),
                                          needType(std::move(r), SType::Logical, ".AND."));
        }
        return l;
    }

    // .NOT. applies to a whole relation, so .NOT. A = B means .NOT. (A = B). Stacked .NOT. words
    // recurse here.
    NodeP parseNot() {
        if (cur().kind == T::Not) {
            take();
            NodeP a = parseNot();
            return std::make_unique<NotNode>(needType(std::move(a), SType::Logical, ".NOT."));
        }
        return parseRel();
    }

    static bool relOp(T k, Op& op) {
        switch (k) {
        case T::Eq: op = Op::Eq; return true;
        case T::EqEq: op = Op::EqEq; return true;
        case T::Ne: case T::Hash: op = Op::Ne; return true;
        case T::Lt: op = Op::Lt; return true;
        case T::Le: op = Op::Le; return true;
        case T::Gt: op = Op::Gt; return true;
        case T::Ge: op = Op::Ge; return true;
        case T::Dollar: op = Op::In; return true;
        default: return false;
        }
    }

    // Refuses a type combination at compile time, naming the operator's position. Otherwise the
    // node takes binaryType's result, which may be Any.
    NodeP binary(Op op, NodeP l, NodeP r, size_t pos) {
        SType t = binaryType(op, l->type, r->type);
        if (t == SType::Nil)
            fail(text_, std::string("tipi non compatibili per l'operatore ") + opName(op) + " alla posizione " +
                            std::to_string(pos) + " (" + typeName(l->type) + " e " + typeName(r->type) + ")");
        return std::make_unique<BinNode>(op, std::move(l), std::move(r), t);
    }

    NodeP parseRel() {
        NodeP l = parseAdd();
        Op op;
        // Relations chain to the left. "A < B < C" becomes (A < B) < C, which fails at compile
        // time as logical against number whenever C is typed.
        while (relOp(cur().kind, op)) {
            size_t pos = take().pos;
            NodeP r = parseAdd();
            l = binary(op, std::move(l), std::move(r), pos);
        }
        return l;
    }

    NodeP parseAdd() {
        NodeP l = parseMul();
        while (cur().kind == T::Plus || cur().kind == T::Minus) {
            Token t = take();
            NodeP r = parseMul();
            l = binary(t.kind == T::Plus ? Op::Add : Op::Sub, std::move(l), std::move(r), t.pos);
        }
        return l;
    }

    NodeP parseMul() {
        NodeP l = parsePow();
        while (cur().kind == T::Star || cur().kind == T::Slash || cur().kind == T::Percent) {
            Token t = take();
            NodeP r = parsePow();
            Op op = t.kind == T::Star ? Op::Mul : (t.kind == T::Slash ? Op::Div : Op::Mod);
            l = binary(op, std::move(l), std::move(r), t.pos);
        }
        return l;
    }

    NodeP parsePow() {
        NodeP l = parseUnary();
        while (cur().kind == T::Power) {
            size_t pos = take().pos;
            NodeP r = parseUnary();
            l = binary(Op::Pow, std::move(l), std::move(r), pos);
        }
        return l;
    }

    // The guard counts every nesting through this level, including parentheses, which come back
    // here through parsePrimary and parseOr. Past 200 the parse fails before recursion grows deep.
    // The destructor undoes the count even when an error is thrown.
    NodeP parseUnary() {
        struct Depth {
            int& d;
            explicit Depth(int& x) : d(x) { ++d; }
            ~Depth() { --d; }
        } guard(depth_);
        if (depth_ > kMaxNesting) fail(text_, "espressione troppo annidata");
        if (cur().kind == T::Minus) {
            take();
            NodeP a = parseUnary();
            // A minus before a numeric constant is folded into a new constant with the same
            // decimals. Signs bind tighter than power: -2^2 is (-2)^2 = 4.
            if (auto* c = dynamic_cast<ConstNode*>(a.get()); c && c->v.type() == ValueType::Number)
                return std::make_unique<ConstNode>(makeNumber(-c->v.asDecimal(), numDecimals(c->v)));
            return std::make_unique<NegNode>(needType(std::move(a), SType::Number, "-"));
        }
        if (cur().kind == T::Plus) {
            take();
            // Unary plus builds no node; it only requires a number.
            return needType(parseUnary(), SType::Number, "+");
        }
        if (cur().kind == T::Not) {   // "!" binds like .NOT. but may follow an operator
            take();
            return std::make_unique<NotNode>(needType(parseUnary(), SType::Logical, ".NOT."));
        }
        return parsePrimary();
    }

    // Linear, case-insensitive search of the field list. With duplicate names, the first field
    // wins.
    int fieldIndex(const std::string& upperName) const {
        for (size_t i = 0; i < fields_.size(); ++i)
            if (upper(fields_[i].name) == upperName) return static_cast<int>(i);
        return -1;
    }

    // Maps DBF field type letters to static types. M and G are text. An unknown letter is Any, so
    // its checks wait for evaluation.
    static SType fieldType(char t) {
        switch (std::toupper(static_cast<unsigned char>(t))) {
        case 'C': case 'M': case 'G': case 'V': case 'Q': return SType::Text;
        case 'N': case 'F': case 'I': case 'Y': case 'B': return SType::Number;
        case 'D': return SType::Date;
        case 'L': return SType::Logical;
        case 'T': return SType::Timestamp;
        default: return SType::Any;
        }
    }

    NodeP fieldNode(const std::string& name, size_t pos) {
        int i = fieldIndex(name);
        if (i < 0) fail(text_, "campo sconosciuto " + name + " alla posizione " + std::to_string(pos));
        return std::make_unique<FieldNode>(i, fieldType(fields_[static_cast<size_t>(i)].type));
    }

    // A field takes precedence over a variable of the same name. "M->NAME" reaches the variable in
    // that case.
    NodeP nameNode(const std::string& name, size_t pos) {
        if (fieldIndex(name) >= 0) return fieldNode(name, pos);
        if (globals().has(name)) return std::make_unique<GlobalNode>(name);
        fail(text_, "campo o variabile sconosciuta " + name + " alla posizione " + std::to_string(pos));
    }

    NodeP parsePrimary() {
        Token t = take();
        switch (t.kind) {
        case T::Number: {
            auto d = Decimal::parse(t.text);
            if (!d) syntax(t.pos, "numero non valido " + t.text);
            size_t dot = t.text.find('.');
            // A number's decimals are the digits after its dot, so "3.50" gives a constant with 2
            // decimals.
            int dec = dot == std::string::npos ? 0 : static_cast<int>(t.text.size() - dot - 1);
            return std::make_unique<ConstNode>(makeNumber(*d, dec));
        }
        case T::String: return std::make_unique<ConstNode>(Value(t.text));
        case T::True: return std::make_unique<ConstNode>(Value(true));
        case T::False: return std::make_unique<ConstNode>(Value(false));
        case T::DateLit: return std::make_unique<ConstNode>(Value(dateLiteral(t)));
        case T::Param: {
            size_t n = 0;
            // A number too large leaves n at 0, so it is refused like "?0". The parameter's value
            // is copied into a constant now: other values need a new compile.
            std::from_chars(t.text.data(), t.text.data() + t.text.size(), n);
            if (n < 1 || n > params_.size())
                fail(text_, "parametro ?" + t.text + " non fornito");
            return std::make_unique<ConstNode>(params_[n - 1]);
        }
        case T::LParen: {
            NodeP n = parseOr();
            expect(T::RParen, "')'");
            return n;
        }
        case T::Hash: {
            // "#NAME": a field of the table; "#" alone: the table's alias as text
            if (cur().kind == T::Ident && cur().pos == t.pos + 1) {
                Token f = take();
                return fieldNode(f.text, f.pos);
            }
            // This is the alias text as given to the compiler, upper-cased; it is empty when none
            // was given.
            return std::make_unique<ConstNode>(Value(alias_));
        }
        case T::Ident: {
            if (cur().kind == T::LParen) return call(t);
            if (cur().kind == T::Arrow) {
                take();
                Token f = take();
                if (f.kind != T::Ident) syntax(f.pos, "atteso un nome dopo '->'");
                // M-> and MEMVAR-> name variables, and FIELD-> and _FIELD-> name fields. Any other
                // prefix must equal the alias, but when the alias is empty every prefix is
                // accepted.
                if (t.text == "M" || t.text == "MEMVAR") {
                    if (!globals().has(f.text))
                        fail(text_, "variabile sconosciuta " + f.text + " alla posizione " + std::to_string(f.pos));
                    return std::make_unique<GlobalNode>(f.text);
                }
                if (t.text != "FIELD" && t.text != "_FIELD" && !alias_.empty() && t.text != alias_)
                    fail(text_, "alias sconosciuto " + t.text + " alla posizione " + std::to_string(t.pos));
                return fieldNode(f.text, f.pos);
            }
            return nameNode(t.text, t.pos);
        }
        case T::End: syntax(text_.size() + 1, "espressione incompleta");
        default: break;
        }
        syntax(t.pos, "simbolo inatteso '" + t.text + "'");
    }

    // Braces holding only blanks give an empty date. The caret form reads year, month and day
    // separated by '-', '/' or '.'. Other forms go to Date::parse. A date that fails either way is
    // an error.
    Date dateLiteral(const Token& t) {
        std::string s = t.text;
        size_t b = s.find_first_not_of(' ');
        if (b == std::string::npos) return Date();
        s = s.substr(b, s.find_last_not_of(' ') - b + 1);
        if (!s.empty() && s[0] == '^') {
            // {^yyyy-mm-dd}
            int y = 0, m = 0, d = 0;
            if (std::sscanf(s.c_str() + 1, "%d%*[-/.]%d%*[-/.]%d", &y, &m, &d) == 3) {
                Date r = Date::fromYmd(y, m, d);
                if (!r.empty()) return r;
            }
        } else if (auto r = Date::parse(s)) {
            return *r;
        }
        fail(text_, "data non valida {" + t.text + "} alla posizione " + std::to_string(t.pos));
    }

    // An empty list "()" is allowed. A trailing comma, as in "F(A,)", fails when parseOr meets the
    // ')'.
    std::vector<NodeP> arguments() {
        expect(T::LParen, "'('");
        std::vector<NodeP> args;
        if (cur().kind == T::RParen) {
            take();
            return args;
        }
        for (;;) {
            args.push_back(parseOr());
            if (cur().kind == T::Comma) {
                take();
                continue;
            }
            expect(T::RParen, "')' o ','");
            return args;
        }
    }

    // Lookup order: a builtin by exact name, then a routine, then a builtin by abbreviation. A
    // routine can therefore override only an abbreviated builtin name.
    NodeP call(const Token& name) {
        const Builtin* b = findBuiltin(name.text);
        Callable routine;
        if (!b) {
            if (auto r = findRoutine(name.text)) routine = *r;
            else b = findBuiltinAbbrev(name.text);
        }
        std::vector<NodeP> args = arguments();
        if (routine) {
            auto n = std::make_unique<RoutineNode>();
            n->name = name.text;
            n->routine = std::move(routine);
            n->args = std::move(args);
            return n;
        }
        if (!b) fail(text_, "funzione sconosciuta " + name.text + " alla posizione " + std::to_string(name.pos));
        std::string_view sig = b->sig;
        // Upper-case letters in the signature mark required arguments, and the signature's length
        // is the most allowed. A signature "Cn" would accept one or two arguments.
        size_t required = static_cast<size_t>(std::count_if(sig.begin(), sig.end(), [](char c) { return std::isupper(static_cast<unsigned char>(c)); }));
        if (args.size() < required || args.size() > sig.size())
            fail(text_, std::string("numero di argomenti errato per ") + b->name + " alla posizione " +
                            std::to_string(name.pos));
        // IIF and IF become an IifNode, so only one branch is evaluated.
        if (std::string_view(b->name) == "IIF" || std::string_view(b->name) == "IF") {
            NodeP c = needType(std::move(args[0]), SType::Logical, "IIF");
            return std::make_unique<IifNode>(std::move(c), std::move(args[1]), std::move(args[2]));
        }
        auto n = std::make_unique<CallNode>();
        n->fn = b;
        for (size_t i = 0; i < args.size(); ++i) {
            char want = static_cast<char>(std::toupper(static_cast<unsigned char>(sig[i])));
            if (!argMatches(want, args[i]->type))
                fail(text_, std::string("tipo di argomento errato per ") + b->name + " (argomento " +
                                std::to_string(i + 1) + ": " + typeName(args[i]->type) + ")");
            // Arguments whose static type matched still get a runtime check when their type was
            // Any.
            if (want != 'X' && args[i]->type == SType::Any) n->checkMask |= 1u << i;
        }
        n->type = b->result;
        // When sameAsArg names an argument that was supplied, the call takes that argument's
        // static type instead of the builtin's fixed result.
        if (b->sameAsArg >= 0 && static_cast<size_t>(b->sameAsArg) < args.size())
            n->type = args[static_cast<size_t>(b->sameAsArg)]->type;
        n->args = std::move(args);
        return n;
    }

    std::string text_;
    std::span<const FieldDesc> fields_;
    std::span<const Value> params_;
    std::string alias_;
    std::vector<Token> toks_;
    size_t p_ = 0;
    // Nesting count kept by the guard in parseUnary.
    int depth_ = 0;
    static constexpr size_t kMaxTokens = 4096;
    static constexpr int kMaxNesting = 200;
};

}  // namespace

// ---------------------------------------------------------------- public

const BlankFacts& Program::facts() const {
    // Computed once per program, even across threads, by evaluating the tree on a blank record;
    // this gives the result kind and the key's type and length. A throwing evaluation records the
    // error and a Nil result type; keyOk is not set on that path.
    std::call_once(once_, [this] {
        BlankFacts& f = facts_;
        BlankRecord blank(fields);
        Value v;
        try {
            v = root->eval(EvalCtx{blank, *this});
        } catch (const std::exception& e) {
            f.resultType = ValueType::Nil;
            f.keyError = std::string("errore nella valutazione su un record vuoto: ") + e.what();
            return;
        }
        f.resultType = v.type();
        switch (v.type()) {
        case ValueType::Text:
            // A text key is as long as the blank record's result and must be 1 to 240 bytes. A
            // C(10) field gives a 10-byte key. An expression giving empty text on a blank record
            // is refused.
            f.resultLen = f.keyLen = static_cast<int>(v.asText().size());
            f.keyType = KeyType::Character;
            f.keyOk = f.keyLen > 0 && f.keyLen <= 240;
            if (!f.keyOk) f.keyError = "lunghezza della chiave non valida (" + std::to_string(f.keyLen) + ")";
            break;
        case ValueType::Number:
            if (auto* fn = dynamic_cast<const FieldNode*>(root.get());
                fn && std::toupper(static_cast<unsigned char>(fields[static_cast<size_t>(fn->idx)].type)) == 'I') {
                f.resultLen = f.keyLen = 4;
                f.keyType = KeyType::Integer;
                f.keyOk = true;
                break;
            }
            [[fallthrough]];
        case ValueType::Date:
            f.resultLen = f.keyLen = 8;
            f.keyType = v.type() == ValueType::Number ? KeyType::Numeric : KeyType::Date;
            f.keyOk = true;
            break;
        case ValueType::Logical:
            f.resultLen = f.keyLen = 1;
            f.keyType = KeyType::Logical;
            f.keyOk = true;
            break;
        default:
            f.keyError = std::string("tipo non valido per una chiave di indice (") +
                         typeName(staticTypeOf(v.type())) + ")";
            break;
        }
    });
    return facts_;
}

// Blank values by field type. N and F keep the field's width and decimals, Y has 4 decimals, and B
// keeps its decimals. Any other type is text of the field's length in blanks, or empty text when
// that length is negative.
Value BlankRecord::field(int idx) const {
    const FieldDesc& f = fields_[static_cast<size_t>(idx)];
    switch (std::toupper(static_cast<unsigned char>(f.type))) {
    case 'N': case 'F': return Value::number(Decimal(0), f.len, f.dec);
    case 'I': return Value::number(Decimal(0));
    case 'Y': return Value::number(Decimal(0), -1, 4);
    case 'B': return Value::number(Decimal(0), -1, f.dec);
    case 'D': return Value(Date());
    case 'T': return Value(Timestamp{});
    case 'L': return Value(false);
    case 'M': case 'G': return Value(std::string());
    default: return Value(std::string(static_cast<size_t>(std::max(f.len, 0)), ' '));
    }
}

namespace {

// A parse error throws before the program is returned. The program keeps its text and its own copy
// of the field list, which facts() evaluates against.
std::shared_ptr<Program> build(std::string_view text, std::span<const FieldDesc> fields, std::span<const Value> params,
                               std::string_view alias) {
    auto prog = std::make_shared<Program>();
    prog->text = std::string(text);
    Parser parser(text, fields, params, alias);
    prog->root = parser.parse();
    prog->fields.assign(fields.begin(), fields.end());
    return prog;
}

}  // namespace

CompiledExpr compileExpr(std::string_view text, std::span<const FieldDesc> fields, std::span<const Value> params,
                         std::string_view alias) {
    return CompiledExpr(build(text, fields, params, alias));
}

// Refuses only a static type known not to be logical. An Any result is accepted here and checked
// on each evaluation by evalBool.
CompiledExpr compileCondition(std::string_view text, std::span<const FieldDesc> fields,
                              std::span<const Value> params, std::string_view alias) {
    auto prog = build(text, fields, params, alias);
    if (prog->root->type != SType::Logical && prog->root->type != SType::Any)
        fail(prog->text, "la condizione non restituisce un valore logico");
    return CompiledExpr(std::move(prog));
}

namespace {

// Evaluates the tree; arithmetic faults (a number too large) and values of an
// unexpected kind become ExprError naming the expression.  Errors raised by
// routines pass through as they are.
Value run(const Program& p, const RecordView& rec) {
    // Overflow, domain errors and bad_variant_access are turned into an ExprError naming the
    // expression. Every other exception passes through unchanged.
    try {
        return p.root->eval(EvalCtx{rec, p});
    } catch (const std::overflow_error& e) {
        fail(p.text, std::string("errore di calcolo (") + e.what() + ")");
    } catch (const std::domain_error& e) {
        fail(p.text, std::string("errore di calcolo (") + e.what() + ")");
    } catch (const std::bad_variant_access&) {
        fail(p.text, "valore di tipo inatteso");
    }
}

}  // namespace

Value CompiledExpr::eval(const RecordView& rec) const {
    // An empty CompiledExpr evaluates to nil without an error. evalBool fails instead.
    if (!prog_) return Value();
    return run(*prog_, rec);
}

bool CompiledExpr::evalBool(const RecordView& rec) const {
    if (!prog_) fail(std::string(), "espressione vuota");
    Value v = run(*prog_, rec);
    if (v.type() != ValueType::Logical) fail(prog_->text, "la condizione non restituisce un valore logico");
    return v.asBool();
}

ValueType CompiledExpr::resultType() const {
    if (!prog_) return ValueType::Nil;
    // Known logical, number, date and timestamp types answer directly. Text, Nil and Any fall back
    // to the blank-record evaluation.
    switch (prog_->root->type) {
    case SType::Logical: return ValueType::Logical;
    case SType::Number: return ValueType::Number;
    case SType::Date: return ValueType::Date;
    case SType::Timestamp: return ValueType::Timestamp;
    default: return prog_->facts().resultType;
    }
}

// The length of the blank record's result, or 0 for an empty CompiledExpr.
int CompiledExpr::resultLen() const { return prog_ ? prog_->facts().resultLen : 0; }

const std::string& CompiledExpr::text() const {
    static const std::string none;
    return prog_ ? prog_->text : none;
}

// Fails for an empty CompiledExpr and for an expression the blank evaluation found unfit as a key,
// with the reason stored there.
KeyType CompiledExpr::keyType() const {
    if (!prog_) fail(std::string(), "espressione vuota");
    const BlankFacts& f = prog_->facts();
    if (!f.keyOk) fail(prog_->text, f.keyError);
    return f.keyType;
}

int CompiledExpr::keyLength() const {
    // Called only for its checks, so an unfit key fails before its length is read.
    keyType();
    return prog_->facts().keyLen;
}

// The value for this record must keep the kind it had on the blank record. An IIF giving a number
// or text depending on a field fails here; otherwise makeKey builds a key of keyLen bytes.
void CompiledExpr::buildKey(const RecordView& rec, std::string& out) const {
    KeyType kt = keyType();
    const BlankFacts& f = prog_->facts();
    Value v = run(*prog_, rec);
    if (v.type() != f.resultType)
        fail(prog_->text, std::string("la chiave ha cambiato tipo (") + typeName(staticTypeOf(v.type())) + ")");
    makeKey(v, kt, f.keyLen, out);
}

}  // namespace ctb::dbf
