// Small value routines of the window classes: the one text form of any value
// (error log, grids, window persistence, report exports), the blank value of
// a type, the first non-nil value, lookup by key pairs, colour channels and
// the program text of colours.
// Routine codes: KT_DECODE -> decodeValue.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>

#include "rt/value.h"

namespace ctb {

// text -> itself; date -> "dd-mm-yyyy"; timestamp -> date and time (time only
// for an empty date); logical -> ".T."/".F."; number -> its default text
// without blanks ("12.50"); callable -> "{|| ... }"; array -> "{ ... }";
// object -> its class name; nil -> "".
std::string CVALTOCHAR(const Value& v);

// The blank value of the same type: blanks as long as the text, zero with the
// number's width and decimals, false, the empty date or timestamp, else nil.
Value UVALBLANK(const Value& v);

// The first argument that is not nil; a single array argument is searched
// instead of the argument list; nil when all are nil.
Value IFNIL(std::span<const Value> args);
inline Value IFNIL(std::initializer_list<Value> args) { return IFNIL(std::span<const Value>(args.begin(), args.size())); }

// (value, key1, result1, key2, result2, ..., [default]): the result paired
// with the first key equal to the value (same type, exact comparison), else
// the default, else nil.  Also (value, {key1, result1, ...}, [default]) and a
// single array holding the whole argument list.
Value decodeValue(std::span<const Value> args);
inline Value decodeValue(std::initializer_list<Value> args) { return decodeValue(std::span<const Value>(args.begin(), args.size())); }

// Colours are RGB numbers: red + 256 * green + 65536 * blue.
// The colour with the given channels replaced (missing ones kept), each clamped to 0-255.
int64_t NRGBRESET(int64_t colour, std::optional<int64_t> red = {}, std::optional<int64_t> green = {},
                  std::optional<int64_t> blue = {});
// The colour with the amounts added to its channels, each clamped to 0-255.
int64_t NRGBADD(int64_t colour, int64_t red = 0, int64_t green = 0, int64_t blue = 0);

// Program text of a colour description: a number (named colour or
// "RGB(   r,   g,   b )"), an array of one, two or three (fraction, colour,
// colour) elements, an array of gradient steps, or a callable answering a
// colour for true and for false.
std::string CCLRTOCODE(const Value& colour);

// The text without its trailing "0" characters.
std::string TRIMZERO(std::string_view text);

}  // namespace ctb
