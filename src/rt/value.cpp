/*
 * Implements the comparisons, emptiness test, number display settings and type letter of Value,
 * each dispatching on the variant's alternative index, which follows the ValueType order. Text
 * equality and ordering go through two free text functions that treat trailing blanks as padding.
 * Arrays, callables and objects compare by reference identity or by address.
 */
#include "rt/value.h"

#include <cstring>

namespace ctb {

namespace {
// Strips trailing spaces only: a trailing tab or newline still counts, so "AB\t" differs from
// "AB".
std::string_view trimRight(std::string_view s) {
    size_t n = s.size();
    while (n > 0 && s[n - 1] == ' ') --n;
    return s.substr(0, n);
}
}  // namespace

bool textEqualsExact(std::string_view a, std::string_view b) { return trimRight(a) == trimRight(b); }

// memcmp orders the common prefix by unsigned bytes; only then does the longer text's tail decide,
// each byte measured against a blank. Example: "AB" against "AB  x" gives a tail of "  x" from b
// and sign -1; 'x' is above a blank, so the result is -1.
int textCompare(std::string_view a, std::string_view b) {
    size_t n = a.size() < b.size() ? a.size() : b.size();
    if (int c = std::memcmp(a.data(), b.data(), n); c != 0) return c < 0 ? -1 : 1;
    std::string_view rest = a.size() > n ? a.substr(n) : b.substr(n);
    int sign = a.size() > n ? 1 : -1;
    for (char ch : rest) {
        auto u = static_cast<unsigned char>(ch);
        // A byte below a blank, such as a tab, makes the longer text sort first: "AB\t" against
        // "AB" gives -1.
        if (u != ' ') return u < ' ' ? -sign : sign;
    }
    return 0;
}

int Value::width() const { return asNumber().width; }

int Value::decimals() const {
    const Number& n = asNumber();
    // A negative set decimals means the default, so the Decimal's own scale is shown.
    return n.decimals >= 0 ? n.decimals : n.value.scale();
}

bool Value::exactEquals(const Value& o) const {
    // Different alternatives are never equal, so nil never equals zero or an empty text.
    if (v_.index() != o.v_.index()) return false;
    switch (type()) {
    case ValueType::Nil: return true;
    case ValueType::Logical: return asBool() == o.asBool();
    case ValueType::Number: return asDecimal() == o.asDecimal();
    case ValueType::Text: return textEqualsExact(asText(), o.asText());
    case ValueType::Date: return asDate() == o.asDate();
    case ValueType::Timestamp: return asTimestamp() == o.asTimestamp();
    // Compares the shared pointers: two arrays with equal elements but separate storage are not
    // equal.
    case ValueType::Array: return arrayRef() == o.arrayRef();
    case ValueType::Callable:
        return std::get<std::shared_ptr<const Callable>>(v_) == std::get<std::shared_ptr<const Callable>>(o.v_);
    case ValueType::Object: return asObject() == o.asObject();
    }
    return false;
}

int Value::compare(const Value& o) const {
    // Values of different types order by alternative index: Nil, Logical, Number, Text, Date,
    // Timestamp, Array, Callable, Object.
    if (v_.index() != o.v_.index()) return v_.index() < o.v_.index() ? -1 : 1;
    auto cmp = [](auto a, auto b) { return a < b ? -1 : (b < a ? 1 : 0); };
    switch (type()) {
    case ValueType::Nil: return 0;
    case ValueType::Logical: return cmp(asBool(), o.asBool());
    case ValueType::Number: return ctb::compare(asDecimal(), o.asDecimal());
    case ValueType::Text: return textCompare(asText(), o.asText());
    case ValueType::Date: return cmp(asDate(), o.asDate());
    case ValueType::Timestamp: return cmp(asTimestamp(), o.asTimestamp());
    // Reference types order by address, which gives a consistent order only while the objects
    // live.
    case ValueType::Array: return cmp(arrayRef().get(), o.arrayRef().get());
    case ValueType::Callable:
        return cmp(std::get<std::shared_ptr<const Callable>>(v_).get(),
                   std::get<std::shared_ptr<const Callable>>(o.v_).get());
    case ValueType::Object: return cmp(asObject().get(), o.asObject().get());
    }
    return 0;
}

bool Value::isEmpty() const {
    switch (type()) {
    case ValueType::Nil: return true;
    case ValueType::Logical: return !asBool();
    case ValueType::Number: return asDecimal().isZero();
    case ValueType::Text:
        // Unlike textEqualsExact, tabs, carriage returns and line feeds count as blank here; a
        // text of length zero is empty too.
        for (char c : asText())
            if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
        return true;
    case ValueType::Date: return asDate().empty();
    case ValueType::Timestamp: return asTimestamp().empty();
    case ValueType::Array: return asArray().empty();
    // A callable is never empty, whatever it wraps.
    case ValueType::Callable: return false;
    case ValueType::Object: return asObject() == nullptr;
    }
    return true;
}

char Value::typeLetter() const {
    static constexpr char kLetters[] = {'U', 'L', 'N', 'C', 'D', 'T', 'A', 'B', 'O'};
    // Indexed by the alternative index, so the table needs one letter per alternative in the
    // variant's order; nil gives 'U'.
    return kLetters[v_.index()];
}

}  // namespace ctb
