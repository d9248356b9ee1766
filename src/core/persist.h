// Saved forms: the binary form text of windows, arrays and fonts, and its
// reader.
//
// Format: a window or object is "O" + total length + class-name length +
// class name + item count + items, each item being name length + name +
// value; an array is "A" + (2 + body length) + element count + elements.
// Lengths and counts are 16-bit little-endian signed integers.  A value that
// is neither array nor object is its type letter, the length of its text
// form and the text form.
//
// Reading restores properties only: event names read from a form are kept
// as inert text (never bound to a method), and the only objects built are
// the font and menu of the properties that hold them.
#pragma once

#include <string>
#include <string_view>

#include "rt/value.h"

namespace ctb::core {

class TWindow;

std::string ASAVE(const Value& array);
// Reads an array written by ASAVE (from its "A" on); a damaged text gives
// what could be read.
Value AREAD(std::string_view data);
// Reads an object written by Save (from its "O" on): only TFONT and TMENU
// objects are made; any other class gives nil.
Value OREAD(std::string_view data);

// Value and header helpers shared by the writers.
std::string saveValue(const Value& v);
std::string int16le(int n);

}  // namespace ctb::core
