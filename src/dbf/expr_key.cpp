// Index key bytes from evaluated values.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include "dbf/expr_internal.h"

namespace ctb::dbf {

namespace {

// The CDX form of a number: the IEEE double big-endian, sign bit flipped for
// positives and every bit inverted for negatives, so that comparing the bytes
// orders the numbers (negatives first).
void putOrderedDouble(double d, std::string& out) {
    if (d == 0.0) d = 0.0;   // -0 sorts as 0
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    if (bits & 0x8000000000000000ull) bits = ~bits;
    else bits |= 0x8000000000000000ull;
    out.resize(8);
    for (int i = 0; i < 8; ++i) out[static_cast<size_t>(i)] = static_cast<char>((bits >> (56 - 8 * i)) & 0xFF);
}

}  // namespace

void makeKey(const Value& v, KeyType type, int len, std::string& out, bool pad) {
    static const char* const kNames[] = {"carattere", "numerica", "data", "logica", "intera"};
    auto wrong = [&](int kind) {
        throw ExprError(std::string("Valore di tipo ") + detail::typeName(detail::staticTypeOf(v.type())) +
                            " non adatto a una chiave " + kNames[kind],
                        std::string());
    };
    switch (type) {
    case KeyType::Character: if (!v.isText()) wrong(0); break;
    case KeyType::Numeric: if (!v.isNumber()) wrong(1); break;
    case KeyType::Date: if (!v.isDate() && !v.isTimestamp()) wrong(2); break;
    case KeyType::Logical: if (!v.isLogical()) wrong(3); break;
    case KeyType::Integer: if (!v.isNumber()) wrong(4); break;
    }
    switch (type) {
    case KeyType::Character: {
        const std::string& s = v.asText();
        size_t n = static_cast<size_t>(len);
        if (s.size() >= n) out.assign(s, 0, n);
        else {
            out.assign(s);
            if (pad) out.append(n - s.size(), ' ');
        }
        return;
    }
    case KeyType::Numeric: putOrderedDouble(v.asDecimal().toDouble(), out); return;
    case KeyType::Date: {
        Date d = v.isTimestamp() ? v.asTimestamp().date : v.asDate();
        putOrderedDouble(static_cast<double>(d.julian()), out);
        return;
    }
    case KeyType::Logical: out.assign(1, v.asBool() ? 'T' : 'F'); return;
    case KeyType::Integer: {
        // big-endian with the sign bit flipped
        int64_t n = v.asDecimal().toInt64();
        uint32_t u = static_cast<uint32_t>(static_cast<int32_t>(std::clamp<int64_t>(n, INT32_MIN, INT32_MAX))) ^ 0x80000000u;
        out.resize(4);
        for (int i = 0; i < 4; ++i) out[static_cast<size_t>(i)] = static_cast<char>((u >> (24 - 8 * i)) & 0xFF);
        return;
    }
    }
}

}  // namespace ctb::dbf
