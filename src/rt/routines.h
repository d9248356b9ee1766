// The table from routine name to routine: registers enter their routines
// under the names the register machinery builds at run time.  Names are
// case-insensitive.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "rt/value.h"

namespace ctb {

void registerRoutine(std::string_view name, Callable fn);
// The routine, or nullptr when none has that name.
const Callable* findRoutine(std::string_view name);
bool unregisterRoutine(std::string_view name);
// Calls the routine; throws RuntimeError (no such routine) through raiseError
// when it is missing and the handler does not retry successfully.
Value callRoutine(std::string_view name, std::span<const Value> args = {});
std::vector<std::string> routineNames();   // upper case, sorted

// Upper-cases ASCII letters (names of routines and globals).
std::string upperName(std::string_view name);

}  // namespace ctb
