/*
 * Keeps one process-wide map from upper-cased routine name to Callable, and upper-cases the name
 * before every lookup, registration or removal, so "foo" and "FOO" share one entry. callRoutine
 * keeps raising an error until a routine is found under the name or the handler answers Default.
 */
#include "rt/routines.h"

#include <algorithm>
#include <unordered_map>

#include "rt/error.h"

namespace ctb {

namespace {
std::unordered_map<std::string, Callable>& table() {
    // This is a function-local static, so the map is built on first use, before any registration
    // needs it.
    static std::unordered_map<std::string, Callable> t;
    return t;
}
}  // namespace

std::string upperName(std::string_view name) {
    std::string s(name);
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

void registerRoutine(std::string_view name, Callable fn) { table()[upperName(name)] = std::move(fn); }

const Callable* findRoutine(std::string_view name) {
    auto& t = table();
    auto it = t.find(upperName(name));
    // An entry holding an empty Callable counts as absent, so callers get nullptr rather than
    // something they cannot call.
    return it == t.end() || !it->second ? nullptr : &it->second;
}

bool unregisterRoutine(std::string_view name) { return table().erase(upperName(name)) > 0; }

Value callRoutine(std::string_view name, std::span<const Value> args) {
    for (;;) {
        if (const Callable* fn = findRoutine(name)) return (*fn)(args);
        ErrorObject e;
        e.genCode = gencode::kNoFunc;
        e.subSystem = "BASE";
        e.subCode = 1001;
        e.description = "Undefined function";
        e.operation = upperName(name);
        e.canRetry = true;
        e.canDefault = true;
        // Any answer other than Default loops back to the lookup, so a handler that registers the
        // routine makes the retry succeed.
        if (raiseError(e) == ErrorAnswer::Default) return Value();
    }
}

std::vector<std::string> routineNames() {
    std::vector<std::string> names;
    for (auto& [k, v] : table()) names.push_back(k);
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace ctb
