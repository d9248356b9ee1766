/*
 * Builds the text forms of run-time values: cGetInfo chooses a form by the value's type and
 * delegates to cValToChar and strN for the text itself.
 */
#include "core/valtext.h"

#include "rt/valhelp.h"

namespace ctb::core {

std::string cValToChar(const Value& v) { return CVALTOCHAR(v); }

char valTypeLetter(const Value& v) { return v.typeLetter(); }

std::string cGetInfo(const Value& v) {
    switch (v.type()) {
        case ValueType::Text: return "\"" + v.asText() + "\"";
        case ValueType::Object: return "Class: " + cValToChar(v);
        case ValueType::Array: return "Len: " + strN(long(v.asArray().size()), 4);
        default: return cValToChar(v);
    }
}

std::string strN(long long n, int width) {
    std::string s = std::to_string(n);
    // A number wider than the field becomes all stars: strN(12345, 4) gives "****", while strN(42,
    // 4) pads to "  42".
    if (int(s.size()) > width) return std::string(size_t(width), '*');
    return std::string(size_t(width) - s.size(), ' ') + s;
}

std::string ntrim(long long n) { return std::to_string(n); }

}  // namespace ctb::core
