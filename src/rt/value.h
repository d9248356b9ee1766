// The dynamic value of the program: nil, logical, number, text (bytes),
// date, timestamp, array, callable or object reference.  Arrays, callables
// and objects are shared references: copying a Value copies the reference.
#pragma once

#include <concepts>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "rt/date.h"
#include "rt/decimal.h"

namespace ctb {

class Value;
using Array = std::vector<Value>;
using Callable = std::function<Value(std::span<const Value>)>;

// Base of every object a Value can refer to.
class Object {
public:
    virtual ~Object() = default;
    virtual std::string className() const = 0;
};

enum class ValueType { Nil, Logical, Number, Text, Date, Timestamp, Array, Callable, Object };

// A number with the width and decimals it is shown with (-1 = default: the
// width it needs and the decimals of the Decimal).
struct Number {
    Decimal value;
    int16_t width = -1;
    int16_t decimals = -1;
};

class Value {
public:
    Value() = default;
    // Only a bool makes a logical: a pointer (other than a C string) or any
    // other type convertible to bool does not compile.
    template <class B>
        requires std::same_as<B, bool>
    Value(B b) : v_(b) {}                                      // NOLINT
    Value(Decimal d) : v_(Number{d}) {}                        // NOLINT
    template <std::integral T>
        requires(!std::same_as<T, bool>)
    Value(T n) : v_(Number{Decimal(n)}) {}                     // NOLINT
    Value(double) = delete;   // amounts never travel as binary floats: use fromDouble
    Value(std::string s) : v_(std::move(s)) {}                 // NOLINT
    Value(std::string_view s) : v_(std::string(s)) {}          // NOLINT
    Value(const char* s) : v_(std::string(s)) {}               // NOLINT
    Value(ctb::Date d) : v_(d) {}                              // NOLINT
    Value(ctb::Timestamp t) : v_(t) {}                         // NOLINT
    Value(ctb::Array a) : v_(std::make_shared<ctb::Array>(std::move(a))) {}       // NOLINT
    Value(std::shared_ptr<ctb::Array> a) : v_(std::move(a)) {}                    // NOLINT
    Value(ctb::Callable f) : v_(std::make_shared<const ctb::Callable>(std::move(f))) {}  // NOLINT
    Value(std::shared_ptr<ctb::Object> o) : v_(std::move(o)) {}                   // NOLINT
    Value(std::nullptr_t) {}                                   // NOLINT: nil
    // Any function object taking the argument span becomes a callable.
    template <class F>
        requires(!std::same_as<std::remove_cvref_t<F>, Value> &&
                 !std::same_as<std::remove_cvref_t<F>, ctb::Callable> &&
                 std::is_invocable_r_v<Value, F&, std::span<const Value>>)
    Value(F&& f) : Value(ctb::Callable(std::forward<F>(f))) {}  // NOLINT

    static Value number(Decimal d, int width = -1, int decimals = -1) {
        Value v;
        v.v_ = Number{d, static_cast<int16_t>(width), static_cast<int16_t>(decimals)};
        return v;
    }
    static Value fromDouble(double d, int decimals) {
        return number(Decimal::fromDouble(d, decimals), -1, decimals);
    }
    static Value array(size_t n = 0) { return Value(ctb::Array(n)); }

    ValueType type() const { return static_cast<ValueType>(v_.index()); }
    bool isNil() const { return v_.index() == 0; }
    bool isLogical() const { return type() == ValueType::Logical; }
    bool isNumber() const { return type() == ValueType::Number; }
    bool isText() const { return type() == ValueType::Text; }
    bool isDate() const { return type() == ValueType::Date; }
    bool isTimestamp() const { return type() == ValueType::Timestamp; }
    bool isArray() const { return type() == ValueType::Array; }
    bool isCallable() const { return type() == ValueType::Callable; }
    bool isObject() const { return type() == ValueType::Object; }

    // Accessors; a wrong type throws std::bad_variant_access.
    bool asBool() const { return std::get<bool>(v_); }
    const Decimal& asDecimal() const { return std::get<Number>(v_).value; }
    const ctb::Number& asNumber() const { return std::get<Number>(v_); }
    const std::string& asText() const { return std::get<std::string>(v_); }
    std::string& asText() { return std::get<std::string>(v_); }
    ctb::Date asDate() const { return std::get<ctb::Date>(v_); }
    ctb::Timestamp asTimestamp() const { return std::get<ctb::Timestamp>(v_); }
    ctb::Array& asArray() const { return *std::get<std::shared_ptr<ctb::Array>>(v_); }
    const std::shared_ptr<ctb::Array>& arrayRef() const { return std::get<std::shared_ptr<ctb::Array>>(v_); }
    const ctb::Callable& asCallable() const { return *std::get<std::shared_ptr<const ctb::Callable>>(v_); }
    const std::shared_ptr<ctb::Object>& asObject() const { return std::get<std::shared_ptr<ctb::Object>>(v_); }

    // Number display: the width and decimals set, else the defaults.
    int width() const;      // -1 for the default width
    int decimals() const;   // decimals shown: the set ones, else the Decimal's scale

    // Calls a callable with the arguments; a non-callable throws.
    Value operator()(std::span<const Value> args = {}) const { return asCallable()(args); }

    // The program's comparison: same type and equal.  Texts are equal when
    // they agree once trailing blanks are disregarded ("AB" == "AB   ",
    // never "ABC"); numbers by value; arrays, callables and objects when they
    // are the same reference.
    bool exactEquals(const Value& o) const;
    // Ordering: values of one type by value (texts as if blank-padded to the
    // same length); values of different types by type.
    int compare(const Value& o) const;
    friend bool operator==(const Value& a, const Value& b) { return a.exactEquals(b); }

    // Nil, false, zero, an all-blank text, the empty date, an empty array.
    bool isEmpty() const;
    // One-letter type code: U L N C D T A B O.
    char typeLetter() const;

private:
    std::variant<std::monostate, bool, ctb::Number, std::string, ctb::Date, ctb::Timestamp,
                 std::shared_ptr<ctb::Array>, std::shared_ptr<const ctb::Callable>,
                 std::shared_ptr<ctb::Object>>
        v_;
};

// Text equality with trailing blanks disregarded (the exact comparison).
bool textEqualsExact(std::string_view a, std::string_view b);
// Text ordering as if the shorter were padded with blanks.
int textCompare(std::string_view a, std::string_view b);

}  // namespace ctb
