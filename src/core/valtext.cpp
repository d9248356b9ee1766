#include "core/valtext.h"

#include <cstdio>

namespace ctb::core {

namespace {
std::string timeOfDay(int64_t ms) {
    int64_t s = ms / 1000;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", int(s / 3600 % 24), int(s / 60 % 60), int(s % 60));
    return buf;
}
}  // namespace

std::string cValToChar(const Value& v) {
    switch (v.type()) {
        case ValueType::Nil: return "";
        case ValueType::Logical: return v.asBool() ? ".T." : ".F.";
        case ValueType::Number: {
            int dec = v.decimals();
            return dec >= 0 ? v.asDecimal().toString(dec) : v.asDecimal().toString();
        }
        case ValueType::Text: return v.asText();
        case ValueType::Date: return v.asDate().toString();
        case ValueType::Timestamp: {
            auto t = v.asTimestamp();
            if (t.date.empty() || t.date.year() == 0) return timeOfDay(t.msOfDay);
            return t.date.toString() + " " + timeOfDay(t.msOfDay);
        }
        case ValueType::Callable: return "{|| ... }";
        case ValueType::Array: return "{ ... }";
        case ValueType::Object: {
            const auto& o = v.asObject();
            return o ? o->className() : std::string();
        }
    }
    return "";
}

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
    if (int(s.size()) > width) return std::string(size_t(width), '*');
    return std::string(size_t(width) - s.size(), ' ') + s;
}

std::string ntrim(long long n) { return std::to_string(n); }

}  // namespace ctb::core
