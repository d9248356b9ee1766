// The one expression compiler of the table engine: index keys, tag FOR
// conditions, filters and grid column expressions.
//
// A program text is compiled once against a record layout into a tree of
// nodes and evaluated many times, once per record.  Everything that can be
// checked is checked at compile time: unknown fields, unknown functions,
// syntax errors, wrong argument counts and type mismatches that are visible
// from the text raise ExprError naming the expression.
//
// Language (case-insensitive names):
//   fields         NAME, ALIAS->NAME, FIELD->NAME, #NAME (the table of a column
//                  expression); "#" alone gives the alias of the table as text,
//                  so "PNOTA_INF(#)" passes the alias to a routine
//   global values  a name that is no field but a named global value at compile
//                  time, or M->NAME / MEMVAR->NAME; read at evaluation time
//   literals       "text" 'text' [text], 123 1.50 .5, .T. .F. .Y. .N.,
//                  {dd-mm-yyyy} {^yyyy-mm-dd} {} (the empty date)
//   parameters     ?1 ?2 ... : the bound values given to compileExpr, 1-based.
//                  Text typed by a user reaches an expression only this way;
//                  it is data and never becomes part of the program text.
//   operators      by precedence, loosest first:
//                    .OR.   .AND.   .NOT. / !
//                    = == <> # != < <= > >= $   (left to right)
//                    + -    * / %    ** ^    unary - +
//   "+" joins texts, adds numbers, adds days to a date; "-" on texts joins after
//   moving the left part's trailing blanks to the end ("A  " - "B" = "AB  ").
//   "=" on texts: equal when they agree once trailing blanks are disregarded
//   (never a longer text that merely begins with the other); "==" identical.
//   "<" ">" on texts compare bytes, the shorter one padded with blanks.
//   A division by zero yields 0.
//   Functions: see the table in expr_functions.cpp; a name that is no built-in
//   function is looked up in the routine table (rt/routines.h) at compile time.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "rt/value.h"

namespace ctb::dbf {

// One field of the record layout, in table order.  type is the DBF type
// letter: 'C' 'N' 'F' 'D' 'L' 'M', and the FoxPro 'I' 'Y' 'B' 'T'.
struct FieldDesc {
    std::string name;
    char type = 'C';
    int len = 0;
    int dec = 0;
};

// The record an expression is evaluated against; the engine implements it
// over its record buffer.  field(idx) is the decoded value of the field at
// position idx of the FieldDesc span given to compileExpr: C and M texts as
// stored (bytes, blank-padded), N/F/I/Y/B numbers with the field's width and
// decimals, D dates (empty date for blanks), L logicals, T timestamps.
class RecordView {
public:
    virtual ~RecordView() = default;
    virtual Value field(int idx) const = 0;
    virtual bool deleted() const = 0;
    virtual uint32_t recno() const = 0;
};

// A blank record of a layout: every field blank (texts of blanks, zero,
// empty date, false).  Used for key lengths; handy in tests.
class BlankRecord : public RecordView {
public:
    explicit BlankRecord(std::span<const FieldDesc> fields) : fields_(fields) {}
    Value field(int idx) const override;
    bool deleted() const override { return false; }
    uint32_t recno() const override { return 0; }

private:
    std::span<const FieldDesc> fields_;
};

// Raised at compile time (and for type errors only visible at run time, e.g.
// a routine returning a value of the wrong kind).  what() is an Italian message
// naming the expression; expression() is the program text.
class ExprError : public std::runtime_error {
public:
    ExprError(const std::string& message, std::string expression)
        : std::runtime_error(message), expression_(std::move(expression)) {}
    const std::string& expression() const { return expression_; }

private:
    std::string expression_;
};

// Kind of an index key built from an expression's value.  Integer: a key
// that is just a 4-byte integer field of another tool's table (4-byte keys).
enum class KeyType : char { Character = 'C', Numeric = 'N', Date = 'D', Logical = 'L', Integer = 'I' };

namespace detail {
struct Program;
}

class CompiledExpr {
public:
    CompiledExpr() = default;   // empty: eval gives nil

    Value eval(const RecordView& rec) const;
    // For FOR conditions and filters: the result as a logical.  A result of
    // another kind raises ExprError.
    bool evalBool(const RecordView& rec) const;

    // The type of the result: known from the text when it is, else the type
    // of the value on a blank record.
    ValueType resultType() const;
    // Length of a character result on a blank record (the key length of a
    // character key); 8 for numbers and dates, 1 for logicals.
    int resultLen() const;

    // Index key support.  keyType() raises ExprError when the result cannot
    // be an index key (nil, array...); keyLength() too when a character key
    // is empty or longer than 240 bytes.
    KeyType keyType() const;
    int keyLength() const;
    // Evaluates on rec and writes the key bytes into out (replacing its
    // content): character keys padded with blanks or cut to keyLength(),
    // numbers and dates in the CDX order-preserving 8-byte form, logicals
    // "T"/"F".
    void buildKey(const RecordView& rec, std::string& out) const;

    bool empty() const { return prog_ == nullptr; }
    const std::string& text() const;

    explicit CompiledExpr(std::shared_ptr<const detail::Program> p) : prog_(std::move(p)) {}

private:
    std::shared_ptr<const detail::Program> prog_;
};

// Compiles text against the layout.  params are the bound values ?1, ?2 ...
// (copied).  alias is the alias of the table's work area: ALIAS->NAME is
// accepted for it (any alias when none is given) and "#" alone evaluates to
// it.  Raises ExprError on any error.
CompiledExpr compileExpr(std::string_view text, std::span<const FieldDesc> fields,
                         std::span<const Value> params = {}, std::string_view alias = {});

// As compileExpr, for a FOR condition or a filter: the result must be a
// logical (raises ExprError naming the expression when the text shows
// otherwise).
CompiledExpr compileCondition(std::string_view text, std::span<const FieldDesc> fields,
                              std::span<const Value> params = {}, std::string_view alias = {});

// Key bytes of a value of the given key type (see buildKey); len is the key
// length for character keys.  For seeks: with pad false a text is only cut to
// len, not padded, so a shorter text seeks the keys that begin with it.
// A value of the wrong kind raises ExprError.
void makeKey(const Value& v, KeyType type, int len, std::string& out, bool pad = true);

}  // namespace ctb::dbf
