// Inner workings of the expression compiler, shared by its source files.
#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "dbf/expr.h"
#include "rt/date.h"
#include "rt/decimal.h"
#include "rt/value.h"

namespace ctb::dbf::detail {

// Type of a node's result as far as the text shows it; Any when only the
// evaluation can tell (routines, global values, IIF with branches of two kinds).
enum class SType : uint8_t { Any, Nil, Logical, Number, Text, Date, Timestamp };

SType staticTypeOf(ValueType t);
const char* typeName(SType t);

struct Program;

struct EvalCtx {
    const RecordView& rec;
    const Program& prog;
};

struct Node {
    SType type = SType::Any;
    virtual ~Node() = default;
    virtual Value eval(const EvalCtx& cx) const = 0;
};
using NodeP = std::unique_ptr<Node>;

// Facts about a result taken from an evaluation on a blank record; computed
// the first time they are asked for (column expressions never ask, so their
// routines are not called at compile time).
struct BlankFacts {
    ValueType resultType = ValueType::Nil;
    int resultLen = 0;
    bool keyOk = false;
    KeyType keyType = KeyType::Character;
    int keyLen = 0;
    std::string keyError;   // why the result cannot be a key
};

struct Program {
    std::string text;
    NodeP root;
    std::vector<FieldDesc> fields;
    const BlankFacts& facts() const;

private:
    mutable std::once_flag once_;
    mutable BlankFacts facts_;
};

// Raises ExprError "Espressione "<text>": <what>".
[[noreturn]] void fail(const std::string& exprText, const std::string& what);
[[noreturn]] inline void fail(const EvalCtx& cx, const std::string& what) { fail(cx.prog.text, what); }

// Built-in functions.  sig: one letter per argument, upper case required,
// lower case optional: C text, N number, D date, L logical, X any value.
// result: fixed type, or Any with sameAsArg >= 0 for "the type of that argument".
using BuiltinFn = Value (*)(const EvalCtx& cx, std::span<const Value> args);
struct Builtin {
    const char* name;
    const char* sig;
    SType result;
    BuiltinFn fn;
    int sameAsArg = -1;
};
const Builtin* findBuiltin(std::string_view upperName);
// A unique built-in whose name begins with the (at least 4 letters) text.
const Builtin* findBuiltinAbbrev(std::string_view upperName);

// Number helpers shared by operators and functions.
int numDecimals(const Value& v);                 // display decimals
int numWidth(const Value& v);                    // display width (STR default)
Value makeNumber(const Decimal& d, int dec = -1);
std::string strOf(const Value& v, int width, int dec);   // STR()

bool valueIsEmpty(const Value& v);

}  // namespace ctb::dbf::detail
