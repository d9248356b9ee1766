// Exact decimal numbers: a signed 128-bit mantissa and a scale (number of
// decimals, 0..30).  Addition, subtraction and multiplication are exact;
// division keeps at least 12 decimals; rounding is half away from zero.
#pragma once

#include <compare>
#include <concepts>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace ctb {

class Decimal {
public:
    using Int = __int128;
    static constexpr int kMaxScale = 30;
    static constexpr int kDivScale = 12;   // decimals kept at least by a division

    constexpr Decimal() = default;
    // Any integer converts implicitly (bool excluded).
    template <std::integral T>
        requires(!std::same_as<T, bool>)
    constexpr Decimal(T v) : m_(static_cast<Int>(v)), s_(0) {}  // NOLINT: implicit on purpose

    // The number mantissa / 10^scale.  Scales beyond kMaxScale are rounded.
    static Decimal fromParts(Int mantissa, int scale);
    // "-123.45", surrounding blanks allowed, all blanks = 0; anything else
    // (including a number too large to hold) = nullopt.
    static std::optional<Decimal> parse(std::string_view text);
    // The double's shortest decimal form rounded to `decimals` (half away).
    static Decimal fromDouble(double v, int decimals);

    double toDouble() const;
    int64_t toInt64() const;          // truncates toward zero (saturates)
    Int mantissa() const { return m_; }
    int scale() const { return s_; }
    int sign() const { return m_ > 0 ? 1 : (m_ < 0 ? -1 : 0); }
    bool isZero() const { return m_ == 0; }

    Decimal round(int decimals) const;   // half away from zero; decimals may be negative
    Decimal trunc(int decimals) const;   // toward zero
    Decimal abs() const { return m_ < 0 ? fromRaw(-m_, s_) : *this; }
    Decimal normalized() const;          // trailing zero decimals removed
    Decimal withScale(int decimals) const { return round(decimals).rescaledUp(decimals); }

    std::string toString() const;               // minimal form: "12.5", "-3", "0.001"
    std::string toString(int decimals) const;   // rounded, fixed decimals: "12.50"
    // Right-aligned in `width` like a DBF N field; all '*' when it does not fit.
    std::string toField(int width, int decimals) const;
    // Digits left of the point in the plain form (at least 1; the sign not counted).
    int integerDigits() const;

    Decimal operator-() const { return fromRaw(-m_, s_); }
    friend Decimal operator+(const Decimal& a, const Decimal& b);
    friend Decimal operator-(const Decimal& a, const Decimal& b);
    friend Decimal operator*(const Decimal& a, const Decimal& b);
    // Division by zero throws std::domain_error.
    friend Decimal operator/(const Decimal& a, const Decimal& b);
    // Remainder with the sign of the dividend (a - b * trunc(a / b)).
    friend Decimal operator%(const Decimal& a, const Decimal& b);
    Decimal& operator+=(const Decimal& o) { return *this = *this + o; }
    Decimal& operator-=(const Decimal& o) { return *this = *this - o; }
    Decimal& operator*=(const Decimal& o) { return *this = *this * o; }
    Decimal& operator/=(const Decimal& o) { return *this = *this / o; }

    friend int compare(const Decimal& a, const Decimal& b);
    friend bool operator==(const Decimal& a, const Decimal& b) { return compare(a, b) == 0; }
    friend std::strong_ordering operator<=>(const Decimal& a, const Decimal& b) {
        int c = compare(a, b);
        return c < 0 ? std::strong_ordering::less
                     : (c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal);
    }

    static Int pow10(int n);   // 0 <= n <= 38

private:
    static constexpr Decimal fromRaw(Int m, int s) {
        Decimal d;
        d.m_ = m;
        d.s_ = static_cast<int8_t>(s);
        return d;
    }
    Decimal rescaledUp(int decimals) const;   // adds trailing zeros (no rounding)

    Int m_ = 0;
    int8_t s_ = 0;
};

// Three-way comparison by value: -1, 0 or 1.
int compare(const Decimal& a, const Decimal& b);

// Writes the minimal form ("12.5", "-3"); test failures print amounts this way.
std::ostream& operator<<(std::ostream& os, const Decimal& d);

}  // namespace ctb
