/*
 * Implements the arithmetic, rounding, parsing and formatting of Decimal, the value m_ / 10^s_
 * held as a 128-bit mantissa and a small scale. Every result is built through fromRaw after its
 * scale has been brought into 0..kMaxScale, either by rounding half away from zero (divRoundPow10)
 * or by multiplying by a power of ten (mulPow10); both read the kPow10 table. Addition and
 * remainder first bring both operands to a common scale with align, and comparison scales the
 * coarser operand up. Multiplication and division switch to wider arithmetic when 128 bits cannot
 * hold the exact intermediate value. Overflow throws std::overflow_error, while division by zero
 * and non-finite doubles throw std::domain_error.
 */
#include "rt/decimal.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <ostream>
#include <stdexcept>

namespace ctb {

namespace {

using Int = Decimal::Int;
using UInt = unsigned __int128;

// The largest positive Int, 2^127 - 1: all bits of the unsigned type, shifted right once.
constexpr Int kIntMax = static_cast<Int>(~static_cast<UInt>(0) >> 1);

// Builds the powers of ten 10^0 .. 10^38 at compile time. 10^38 is the largest that fits in 127
// bits, so the loop stops multiplying after it and never forms 10^39.
constexpr auto makePow10() {
    struct Table { Int v[39]; } t{};
    Int p = 1;
    for (int i = 0; i < 39; ++i) {
        t.v[i] = p;
        if (i < 38) p *= 10;
    }
    return t;
}
constexpr auto kPow10 = makePow10();

Int absInt(Int v) { return v < 0 ? -v : v; }

// v / 10^n rounded half away from zero (n >= 0).
Int divRoundPow10(Int v, int n) {
    // The test ar >= p - ar means 2*|r| >= p without doubling r. Example: v = -25, n = 1 gives q =
    // -2 and r = -5; ar = 5 >= 5, so q becomes -3. For n > 38 every Int is below half of 10^39, so
    // the result is 0.
    if (n <= 0) return v;
    if (n > 38) return 0;
    Int p = kPow10.v[n];
    Int q = v / p;
    Int r = v % p;
    Int ar = absInt(r);
    if (ar >= p - ar) q += (v < 0 ? -1 : 1);
    return q;
}

// Multiplies by 10^n; false on overflow.
bool mulPow10(Int v, int n, Int& out) {
    // For n > 38 the power itself does not fit, so only a zero mantissa can succeed. Otherwise the
    // builtin reports whether v * 10^n left the Int range; callers use out only on true.
    if (n <= 0) { out = v; return true; }
    if (n > 38) { out = 0; return v == 0; }
    return !__builtin_mul_overflow(v, kPow10.v[n], &out);
}

// Decimal digits of a non-negative value, most significant first.
int toDigits(UInt v, char* buf) {   // buf of at least 40 chars; returns length
    // Digits come out least significant first into tmp and are reversed into buf at the end. Each
    // 19-digit chunk below the top one is emitted in full, so its inner zeros stay. Only the top
    // chunk stops at its last nonzero digit, and a zero value still yields the single digit "0".
    char tmp[40];
    int n = 0;
    do {
        // Split in 19-digit chunks to keep most divisions in 64 bits.
        uint64_t chunk = static_cast<uint64_t>(v % 10000000000000000000ULL);
        v /= 10000000000000000000ULL;
        for (int i = 0; i < 19; ++i) {
            tmp[n++] = static_cast<char>('0' + chunk % 10);
            chunk /= 10;
            if (v == 0 && chunk == 0) break;
        }
    } while (v != 0);
    for (int i = 0; i < n; ++i) buf[i] = tmp[n - 1 - i];
    return n;
}

[[noreturn]] void overflow() { throw std::overflow_error("Numero troppo grande"); }

}  // namespace

// Out-of-range exponents are clamped to 0..38 rather than rejected.
Int Decimal::pow10(int n) { return kPow10.v[n < 0 ? 0 : (n > 38 ? 38 : n)]; }

Decimal Decimal::fromParts(Int mantissa, int scale) {
    // A negative scale means whole tens: (5, -2) becomes 500 at scale 0, and the call throws if
    // that product overflows. A scale above kMaxScale is rounded instead: (123456, 32) becomes
    // 1235 at scale 30.
    if (scale < 0) {
        Int m;
        if (!mulPow10(mantissa, -scale, m)) overflow();
        return fromRaw(m, 0);
    }
    if (scale > kMaxScale) return fromRaw(divRoundPow10(mantissa, scale - kMaxScale), kMaxScale);
    return fromRaw(mantissa, scale);
}

std::optional<Decimal> Decimal::parse(std::string_view t) {
    // Blanks include tab, CR, LF and NUL at both ends. A text made only of blanks gives zero,
    // while a lone sign or a lone point has no digit and gives nullopt.
    size_t b = 0, e = t.size();
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0'; };
    while (b < e && blank(t[b])) ++b;
    while (e > b && blank(t[e - 1])) --e;
    if (b == e) return Decimal();
    bool neg = false;
    if (t[b] == '-' || t[b] == '+') {
        neg = t[b] == '-';
        ++b;
    }
    // A field of a table holds at most 19 characters after its sign
    // (N 20): its digits fit 64 bits, summed without 128-bit products.
    if (e - b <= 19) {
        // At most 19 digits stay below 10^19 < 2^64, so m cannot wrap, and the scale is at most
        // 19, inside kMaxScale.
        std::uint64_t m = 0;
        int scale = 0;
        bool point = false, any = false;
        for (size_t i = b; i < e; ++i) {
            const char c = t[i];
            if (c == '.') {
                if (point) return std::nullopt;
                point = true;
                continue;
            }
            if (c < '0' || c > '9') return std::nullopt;
            any = true;
            m = m * 10 + std::uint64_t(c - '0');
            scale += point;
        }
        if (!any) return std::nullopt;
        return fromRaw(neg ? -Int(m) : Int(m), scale);
    }
    // Longer texts: digits past kMaxScale decimals are not stored. Only the first of them is kept,
    // in roundDigit, to round the last kept decimal half away from zero. Leading zeros do not
    // count toward the 38 significant digits allowed; a text with more significant digits gives
    // nullopt.
    Int m = 0;
    int scale = 0, digits = 0, extraScale = 0;
    bool point = false, any = false;
    int roundDigit = -1;   // first digit dropped beyond kMaxScale decimals
    for (size_t i = b; i < e; ++i) {
        char c = t[i];
        if (c == '.') {
            if (point) return std::nullopt;
            point = true;
            continue;
        }
        if (c < '0' || c > '9') return std::nullopt;
        any = true;
        if (point && scale >= kMaxScale) {
            if (roundDigit < 0) roundDigit = c - '0';
            ++extraScale;
            continue;
        }
        if (m != 0 || c != '0') ++digits;
        if (digits > 38) return std::nullopt;
        m = m * 10 + (c - '0');
        if (point) ++scale;
    }
    if (!any) return std::nullopt;
    // Example: a text with 31 decimals whose last digit is 5 keeps 30 decimals and adds one to the
    // last. The increment cannot leave Int, because m is below 10^38.
    if (roundDigit >= 5) ++m;
    (void)extraScale;
    return fromRaw(neg ? -m : m, scale);
}

Decimal Decimal::fromDouble(double v, int decimals) {
    if (!std::isfinite(v)) throw std::domain_error("Numero non valido");
    if (std::fabs(v) >= 1e36) overflow();
    // With chars_format::fixed and no precision, to_chars writes the shortest digits that read
    // back as v, in plain notation. Because |v| < 1e36 and even the smallest doubles need only a
    // few hundred places, 512 characters hold the text. parse then cuts it to kMaxScale decimals
    // before the final round.
    char buf[512];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    if (res.ec != std::errc()) overflow();
    auto d = parse(std::string_view(buf, static_cast<size_t>(res.ptr - buf)));
    if (!d) overflow();
    return d->round(decimals);
}

double Decimal::toDouble() const {
    constexpr Int k53 = Int(1) << 53;
    // Below 2^53 the mantissa is an exact double, and 10^0..10^22 are exact doubles, so one
    // division gives the correctly rounded quotient. Any other value goes through its decimal text
    // and strtod.
    if (absInt(m_) < k53 && s_ <= 22) {
        static constexpr double p[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11,
                                       1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
        return static_cast<double>(static_cast<int64_t>(m_)) / p[s_];
    }
    return std::strtod(toString().c_str(), nullptr);
}

int64_t Decimal::toInt64() const {
    // Integer division truncates toward zero; the result is then clamped to the int64_t range.
    Int q = s_ == 0 ? m_ : m_ / kPow10.v[s_];
    if (q > std::numeric_limits<int64_t>::max()) return std::numeric_limits<int64_t>::max();
    if (q < std::numeric_limits<int64_t>::min()) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(q);
}

Decimal Decimal::round(int decimals) const {
    // A value whose scale is already at or below `decimals` is returned unchanged, with no zeros
    // added. Negative decimals round to whole multiples of 10^-decimals: 1234.5 (12345 at scale 1)
    // with decimals -2 divides by 10^3 to 12, then multiplies back to 1200 at scale 0.
    if (decimals >= s_) return *this;
    if (decimals >= 0) return fromRaw(divRoundPow10(m_, s_ - decimals), decimals);
    Int q = divRoundPow10(m_, s_ - decimals);
    Int out;
    if (!mulPow10(q, -decimals, out)) overflow();
    return fromRaw(out, 0);
}

Decimal Decimal::trunc(int decimals) const {
    if (decimals >= s_) return *this;
    // When more than 38 digits are dropped the quotient is 0, since every mantissa is below 10^39.
    // Example: -7.89 with decimals 1 gives -789 / 10 = -78, that is -7.8.
    int n = s_ - decimals;
    Int q = n > 38 ? 0 : m_ / kPow10.v[n];
    if (decimals >= 0) return fromRaw(q, decimals);
    Int out;
    if (!mulPow10(q, -decimals, out)) overflow();
    return fromRaw(out, 0);
}

Decimal Decimal::normalized() const {
    // Zero comes back at scale 0. Other values lose their trailing zero decimals: 12.500 (12500 at
    // scale 3) becomes 125 at scale 1.
    if (m_ == 0) return Decimal();
    Int m = m_;
    int s = s_;
    while (s > 0 && m % 10 == 0) {
        m /= 10;
        --s;
    }
    return fromRaw(m, s);
}

Decimal Decimal::rescaledUp(int decimals) const {
    // Only ever raises the scale, capped at kMaxScale, and throws when the longer mantissa
    // overflows. withScale pairs it with round so that the scale is fixed in both directions.
    if (decimals <= s_) return *this;
    if (decimals > kMaxScale) decimals = kMaxScale;
    Int m;
    if (!mulPow10(m_, decimals - s_, m)) overflow();
    return fromRaw(m, decimals);
}

std::string Decimal::toString() const {
    // Works on the normalized value. Example: 5 at scale 3 has one digit, no more than the scale,
    // so the text is "0." + "00" + "5" = "0.005". -1250 at scale 2 normalizes to -125 at scale 1
    // and gives "-12.5".
    Decimal n = normalized();
    char digits[48];
    int len = toDigits(static_cast<UInt>(absInt(n.m_)), digits);
    std::string out;
    out.reserve(static_cast<size_t>(len + n.s_ + 3));
    if (n.m_ < 0) out.push_back('-');
    if (len <= n.s_) {
        out += "0.";
        out.append(static_cast<size_t>(n.s_ - len), '0');
        out.append(digits, static_cast<size_t>(len));
    } else {
        out.append(digits, static_cast<size_t>(len - n.s_));
        if (n.s_ > 0) {
            out.push_back('.');
            out.append(digits + len - n.s_, static_cast<size_t>(n.s_));
        }
    }
    return out;
}

std::string Decimal::toString(int decimals) const {
    if (decimals < 0) decimals = 0;
    if (decimals > kMaxScale) decimals = kMaxScale;
    // round leaves the scale at most `decimals`, so the zero padding at the end is never negative.
    // Example: 12.5 with decimals 2 keeps 125 at scale 1, prints "12.5" and adds one zero. With
    // decimals 0 no point is written.
    Decimal r = round(decimals);
    Int m = r.m_;
    int s = r.s_;
    char digits[48];
    int len = toDigits(static_cast<UInt>(absInt(m)), digits);
    std::string out;
    out.reserve(static_cast<size_t>(len + decimals + 3));
    if (m < 0) out.push_back('-');
    if (len <= s) {
        out.push_back('0');
        if (decimals > 0) out.push_back('.');
        out.append(static_cast<size_t>(s - len), '0');
        out.append(digits, static_cast<size_t>(len));
    } else {
        out.append(digits, static_cast<size_t>(len - s));
        if (decimals > 0) out.push_back('.');
        out.append(digits + len - s, static_cast<size_t>(s));
    }
    out.append(static_cast<size_t>(decimals - s), '0');
    return out;
}

std::string Decimal::toField(int width, int decimals) const {
    // Example: 1234.5 in width 6 with 2 decimals formats as "1234.50", seven characters, so six
    // asterisks come back. Width 8 gives " 1234.50".
    if (width <= 0) return {};
    std::string s = toString(decimals);
    if (static_cast<int>(s.size()) > width) return std::string(static_cast<size_t>(width), '*');
    return std::string(static_cast<size_t>(width) - s.size(), ' ') + s;
}

int Decimal::integerDigits() const {
    // Counts the digits of the truncated integer part, so 0.75 and -0.75 both give 1 and 123.4
    // gives 3.
    Int q = absInt(s_ == 0 ? m_ : m_ / kPow10.v[s_]);
    int n = 1;
    while (q >= 10) {
        q /= 10;
        ++n;
    }
    return n;
}

namespace {

// Brings a and b to one scale; when the exact common scale overflows, the
// finer operand is rounded to fewer decimals (38 significant digits remain).
void align(Decimal a, Decimal b, Int& ma, Int& mb, int& scale) {
    // Starts from the finer of the two scales. Each time scaling up overflows, it lowers the trial
    // scale by one and rounds whichever operand is finer than it. Example: 10^38 and 0.5 overflow
    // at scale 1 (10^39); at scale 0 the half rounds to 1, and the pair becomes 10^38 and 1.
    // Reaching scale 0 without a fit throws.
    int sa = a.scale(), sb = b.scale();
    for (int s = sa > sb ? sa : sb;; --s) {
        Int ra = a.mantissa(), rb = b.mantissa();
        if (sa > s) ra = divRoundPow10(ra, sa - s);
        if (sb > s) rb = divRoundPow10(rb, sb - s);
        if (mulPow10(ra, s - (sa < s ? sa : s), ma) && mulPow10(rb, s - (sb < s ? sb : s), mb)) {
            scale = s;
            return;
        }
        if (s == 0) overflow();
    }
}

}  // namespace

Decimal operator+(const Decimal& a, const Decimal& b) {
    // Equal scales add directly when the sum fits. Otherwise the aligned sum is tried. If that
    // overflows too, aligning the normalized operands can choose a smaller common scale with
    // smaller mantissas before the call gives up.
    if (a.s_ == b.s_) {
        Int r;
        if (!__builtin_add_overflow(a.m_, b.m_, &r)) return Decimal::fromRaw(r, a.s_);
    }
    Int ma, mb, r;
    int s;
    align(a, b, ma, mb, s);
    if (__builtin_add_overflow(ma, mb, &r)) {
        align(a.normalized(), b.normalized(), ma, mb, s);
        if (__builtin_add_overflow(ma, mb, &r)) overflow();
    }
    return Decimal::fromRaw(r, s);
}

Decimal operator-(const Decimal& a, const Decimal& b) { return a + (-b); }

Decimal operator*(const Decimal& a, const Decimal& b) {
    Int r;
    // The exact product's scale is the sum of both scales; above kMaxScale it is rounded back to
    // kMaxScale.
    if (!__builtin_mul_overflow(a.m_, b.m_, &r)) {
        int s = a.s_ + b.s_;
        if (s > Decimal::kMaxScale) return Decimal::fromRaw(divRoundPow10(r, s - Decimal::kMaxScale), Decimal::kMaxScale);
        return Decimal::fromRaw(r, s);
    }
    // The exact product needs more than 127 bits: form it in 256 bits and
    // drop decimals (rounding half away) until it fits.
    bool neg = (a.m_ < 0) != (b.m_ < 0);
    // The magnitudes are split into 64-bit halves, and the four partial products are summed into
    // four little-endian 64-bit limbs. mid stays below 3 * 2^64, and high is the upper half of a
    // product of two values below 2^127, so neither sum wraps.
    UInt x = static_cast<UInt>(absInt(a.m_)), y = static_cast<UInt>(absInt(b.m_));
    uint64_t x0 = static_cast<uint64_t>(x), x1 = static_cast<uint64_t>(x >> 64);
    uint64_t y0 = static_cast<uint64_t>(y), y1 = static_cast<uint64_t>(y >> 64);
    UInt p00 = static_cast<UInt>(x0) * y0, p01 = static_cast<UInt>(x0) * y1;
    UInt p10 = static_cast<UInt>(x1) * y0, p11 = static_cast<UInt>(x1) * y1;
    uint64_t limb[4];
    limb[0] = static_cast<uint64_t>(p00);
    UInt mid = (p00 >> 64) + static_cast<uint64_t>(p01) + static_cast<uint64_t>(p10);
    limb[1] = static_cast<uint64_t>(mid);
    UInt high = (mid >> 64) + (p01 >> 64) + (p10 >> 64) + p11;
    limb[2] = static_cast<uint64_t>(high);
    limb[3] = static_cast<uint64_t>(high >> 64);
    int scale = a.s_ + b.s_;
    unsigned lastDigit = 0;
    auto fits = [&] { return limb[3] == 0 && limb[2] == 0 && (limb[1] >> 63) == 0; };
    // Each pass divides the 256-bit number by 10, from the top limb down, and lowers the scale by
    // one. It repeats until the number fits in 127 bits and the scale is at most kMaxScale.
    // lastDigit keeps the digit dropped by the final pass for rounding, and running out of
    // decimals first throws.
    while (!fits() || scale > Decimal::kMaxScale) {
        if (scale == 0) overflow();
        UInt rem = 0;
        for (int i = 3; i >= 0; --i) {
            UInt cur = (rem << 64) | limb[i];
            limb[i] = static_cast<uint64_t>(cur / 10);
            rem = cur % 10;
        }
        lastDigit = static_cast<unsigned>(rem);
        --scale;
    }
    UInt q = (static_cast<UInt>(limb[1]) << 64) | limb[0];
    // Rounding up can reach 2^127, one past kIntMax; in that case one more digit is dropped, again
    // rounding half away from zero.
    if (lastDigit >= 5) ++q;
    if (q > static_cast<UInt>(kIntMax)) {
        if (scale == 0) overflow();
        Int m = static_cast<Int>(q / 10 + (q % 10 >= 5 ? 1 : 0));
        return Decimal::fromRaw(neg ? -m : m, scale - 1);
    }
    return Decimal::fromRaw(neg ? -static_cast<Int>(q) : static_cast<Int>(q), scale);
}

Decimal operator/(const Decimal& a, const Decimal& b) {
    if (b.m_ == 0) throw std::domain_error("Divisione per zero");
    // The quotient scale is at least kDivScale and never below either operand's scale. Example: 1
    // / 3 has target 12 and k = 12, so 10^12 / 3 = 333333333333 with remainder 1, below half of 3,
    // giving 0.333333333333.
    int target = Decimal::kDivScale;
    if (a.s_ > target) target = a.s_;
    if (b.s_ > target) target = b.s_;
    // a / b = (ma / mb) * 10^(sb - sa); the quotient at scale `target` is
    // ma * 10^(target - sa + sb) / mb.
    int k = target - a.s_ + b.s_;
    bool neg = (a.m_ < 0) != (b.m_ < 0);
    UInt num = static_cast<UInt>(absInt(a.m_));
    UInt den = static_cast<UInt>(absInt(b.m_));
    UInt q, r;
    int produced = k;
    Int scaledNum;
    if (k <= 38 && mulPow10(static_cast<Int>(num), k, scaledNum)) {
        q = static_cast<UInt>(scaledNum) / den;
        r = static_cast<UInt>(scaledNum) % den;
    } else {
        // Long division digit by digit; stops early when the quotient is full.
        q = num / den;
        r = num % den;
        constexpr UInt qLimit = static_cast<UInt>(kIntMax) / 10;
        produced = 0;
        for (; produced < k; ++produced) {
            if (q > qLimit) break;
            if (r > (~static_cast<UInt>(0)) / 10) overflow();
            UInt r10 = r * 10;
            q = q * 10 + r10 / den;
            r = r10 % den;
        }
    }
    if (r >= den - r) ++q;   // half away from zero
    if (q > static_cast<UInt>(kIntMax)) overflow();
    // target - k equals a.s_ - b.s_, so the scale is that difference plus the digits produced. It
    // is negative when the divisor has more decimals than the quotient got digits; the value is
    // then multiplied into an integer below.
    int scale = target - (k - produced);
    Int m = neg ? -static_cast<Int>(q) : static_cast<Int>(q);
    // Trailing zeros beyond the operands' own decimals carry nothing.
    int keep = a.s_ > b.s_ ? a.s_ : b.s_;
    // Example: 6 / 3 gives 2 * 10^12 at scale 12. With keep = 0, the zeros are stripped down to 2
    // at scale 0.
    while (scale > keep && m % 10 == 0) {
        m /= 10;
        --scale;
    }
    if (scale < 0) {
        Int out;
        if (!mulPow10(m, -scale, out)) overflow();
        return Decimal::fromRaw(out, 0);
    }
    return Decimal::fromRaw(m, scale);
}

Decimal operator%(const Decimal& a, const Decimal& b) {
    if (b.m_ == 0) throw std::domain_error("Divisione per zero");
    // A dividend smaller in magnitude than the divisor is its own remainder and keeps its own
    // scale. Otherwise the aligned mantissas use the C++ remainder, which keeps the dividend's
    // sign: -7.5 % 2 aligns to -75 and 20 at scale 1, giving -15, that is -1.5.
    if (compare(a.abs(), b.abs()) < 0) return a;
    Int ma, mb;
    int s;
    align(a, b, ma, mb, s);
    return Decimal::fromRaw(ma % mb, s);
}

int compare(const Decimal& a, const Decimal& b) {
    if (a.s_ == b.s_) return a.m_ < b.m_ ? -1 : (a.m_ > b.m_ ? 1 : 0);
    // With different scales, the signs decide first, then the coarser operand is scaled up. If
    // that overflows, its magnitude exceeds the other's, which fits, so the answer is a's sign
    // when a is the coarser one and the opposite of b's sign when b is.
    int sa = a.sign(), sb = b.sign();
    if (sa != sb) return sa < sb ? -1 : 1;
    if (sa == 0) return 0;
    Int x = a.m_, y = b.m_;
    if (a.s_ < b.s_) {
        if (!mulPow10(x, b.s_ - a.s_, x)) return sa;   // |a| is the larger
    } else {
        if (!mulPow10(y, a.s_ - b.s_, y)) return -sa;
    }
    return x < y ? -1 : (x > y ? 1 : 0);
}

std::ostream& operator<<(std::ostream& os, const Decimal& d) { return os << d.toString(); }

}  // namespace ctb
