// Built-in functions of the expression language and the number helpers.
//
// | function | arguments | result |
// |---|---|---|
// | DTOS(d) | date | "YYYYMMDD", 8 blanks for the empty date |
// | DTOC(d) | date | "dd-mm-yyyy" |
// | CTOD(c) | text | date ("dd-mm-yyyy", "dd-mm-yy"); invalid -> empty date |
// | DATE() | | today (the runtime's clock) |
// | YEAR MONTH DAY DOW (d) | date | number, 0 for the empty date |
// | STR(n [,len [,dec]]) | number | right-aligned, rounded half away from zero, "*" when too wide |
// | STRZERO(n [,len [,dec]]) | number | as STR with leading zeros |
// | VAL(c) | text | the number the text begins with (0 when none) |
// | IIF / IF (l, a, b) | | a or b, only the chosen one is evaluated |
// | EMPTY(x) | any | blank text, 0, empty date, false, nil |
// | UPPER LOWER (c) | text | ASCII letters only, so keys do not depend on a code page |
// | SUBSTR(c, start [,len]) LEFT(c,n) RIGHT(c,n) | | byte positions from 1; a negative start counts from the end |
// | TRIM RTRIM LTRIM ALLTRIM (c) | text | blanks removed |
// | PADL PADR PADC (x, n [,fill]) | any | x as text, padded or cut to n |
// | SPACE(n) REPLICATE(c, n) LEN(c) | | |
// | AT(s, c) RAT(s, c) | | position from 1, 0 when absent |
// | TRANSFORM(x, picture) | any | the picture formatter of rt/picture.h, "*" when too wide |
// | CHR(n) ASC(c) STUFF(c, start, del, ins) | | |
// | ABS INT (n) ROUND(n, dec) MOD(a, b) MAX MIN (a, b) BETWEEN(x, lo, hi) | | |
// | DELETED() RECNO() | | of the record being evaluated |
// | ISALPHA ISDIGIT ISUPPER ISLOWER (c) | text | test of the first character |
#include <algorithm>
#include <cstring>

#include "dbf/expr_internal.h"
#include "rt/picture.h"
#include "rt/text.h"

namespace ctb::dbf::detail {

namespace {

using Args = std::span<const Value>;

int intArg(const Value& v) {
    int64_t n = v.asDecimal().toInt64();
    if (n > 1'000'000) return 1'000'000;   // no text of the language is longer
    if (n < -1'000'000) return -1'000'000;
    return static_cast<int>(n);
}

// "YYYYMMDD" without going through printf: DTOS is in most date keys and
// runs once per record when a tag is built.
std::string dtosFast(Date d) {
    if (d.empty()) return std::string(8, ' ');
    int y = d.year(), m = d.month(), day = d.day();
    if (y < 0 || y > 9999) return d.dtos();
    char b[8] = {char('0' + y / 1000),     char('0' + y / 100 % 10), char('0' + y / 10 % 10), char('0' + y % 10),
                 char('0' + m / 10),       char('0' + m % 10),       char('0' + day / 10),   char('0' + day % 10)};
    return std::string(b, 8);
}

Value fDtos(const EvalCtx&, Args a) {
    return Value(dtosFast(a[0].isTimestamp() ? a[0].asTimestamp().date : a[0].asDate()));
}
Value fDtoc(const EvalCtx&, Args a) {
    if (a[0].isTimestamp()) return Value(a[0].asTimestamp().date.toString());
    return Value(a[0].asDate().toString());
}
Value fCtod(const EvalCtx&, Args a) {
    auto d = Date::parse(a[0].asText());
    return Value(d ? *d : Date());
}
Value fDate(const EvalCtx&, Args) { return Value(Date::today()); }

Date dateOf(const Value& v) { return v.isTimestamp() ? v.asTimestamp().date : v.asDate(); }
Value fYear(const EvalCtx&, Args a) { Date d = dateOf(a[0]); return makeNumber(Decimal(d.empty() ? 0 : d.year()), 0); }
Value fMonth(const EvalCtx&, Args a) { Date d = dateOf(a[0]); return makeNumber(Decimal(d.empty() ? 0 : d.month()), 0); }
Value fDay(const EvalCtx&, Args a) { Date d = dateOf(a[0]); return makeNumber(Decimal(d.empty() ? 0 : d.day()), 0); }
Value fDow(const EvalCtx&, Args a) { Date d = dateOf(a[0]); return makeNumber(Decimal(d.empty() ? 0 : d.dow()), 0); }

// Width and decimals of STR/STRZERO from the optional arguments.
void strShape(Args a, int& width, int& dec) {
    if (a.size() >= 2) {
        width = intArg(a[1]);
        dec = a.size() >= 3 ? std::max(0, intArg(a[2])) : 0;
        if (width < 1) {
            width = numWidth(a[0]);
            dec = numDecimals(a[0]);
        }
    } else {
        width = numWidth(a[0]);
        dec = numDecimals(a[0]);
    }
}

Value fStr(const EvalCtx&, Args a) {
    int w, d;
    strShape(a, w, d);
    return Value(strOf(a[0], w, d));
}

Value fStrZero(const EvalCtx&, Args a) {
    int w, d;
    strShape(a, w, d);
    std::string s = strOf(a[0], w, d);
    if (s.empty() || s[0] == '*') return Value(std::move(s));
    size_t first = s.find_first_not_of(' ');
    if (first == std::string::npos) return Value(std::move(s));
    bool neg = s[first] == '-';
    for (size_t i = 0; i < first; ++i) s[i] = '0';
    if (neg) {
        s[first] = '0';
        s[0] = '-';
    }
    return Value(std::move(s));
}

Value fVal(const EvalCtx&, Args a) {
    const std::string& s = a[0].asText();
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    size_t start = i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    size_t digits = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    int dec = 0;
    if (i < s.size() && s[i] == '.') {
        size_t j = i + 1;
        while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
        dec = static_cast<int>(j - i - 1);
        i = j;
    }
    std::string num = s.substr(start, i - start);
    if (i == digits || num == "-" || num == "+" || num == "." || num == "-." || num == "+.")
        return makeNumber(Decimal(0), 0);
    if (num.back() == '.') num.pop_back();
    auto d = Decimal::parse(num);
    return makeNumber(d ? *d : Decimal(0), std::min(dec, Decimal::kMaxScale));
}

Value fEmpty(const EvalCtx&, Args a) { return Value(valueIsEmpty(a[0])); }

Value fUpper(const EvalCtx&, Args a) { return Value(upper(a[0].asText())); }
Value fLower(const EvalCtx&, Args a) {
    std::string s = a[0].asText();
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return Value(std::move(s));
}

Value fSubstr(const EvalCtx&, Args a) {
    const std::string& s = a[0].asText();
    int64_t n = static_cast<int64_t>(s.size());
    int64_t start = intArg(a[1]);
    if (start < 0) start = std::max<int64_t>(1, n + start + 1);
    if (start == 0) start = 1;
    if (start > n) return Value(std::string());
    int64_t len = a.size() >= 3 ? intArg(a[2]) : n - start + 1;
    if (len <= 0) return Value(std::string());
    len = std::min(len, n - start + 1);
    return Value(s.substr(static_cast<size_t>(start - 1), static_cast<size_t>(len)));
}

Value fLeft(const EvalCtx&, Args a) {
    const std::string& s = a[0].asText();
    int n = intArg(a[1]);
    if (n <= 0) return Value(std::string());
    return Value(s.substr(0, std::min(static_cast<size_t>(n), s.size())));
}

Value fRight(const EvalCtx&, Args a) {
    const std::string& s = a[0].asText();
    int n = intArg(a[1]);
    if (n <= 0) return Value(std::string());
    size_t k = std::min(static_cast<size_t>(n), s.size());
    return Value(s.substr(s.size() - k));
}

Value fRtrim(const EvalCtx&, Args a) { return Value(rtrim(a[0].asText())); }
Value fLtrim(const EvalCtx&, Args a) { return Value(ltrim(a[0].asText())); }
Value fAlltrim(const EvalCtx&, Args a) { return Value(ltrim(rtrim(a[0].asText()))); }

// A value as text for PADL/PADR/PADC.
std::string asPadText(const Value& v) {
    switch (v.type()) {
    case ValueType::Text: return v.asText();
    case ValueType::Number: return ltrim(strOf(v, numWidth(v), numDecimals(v)));
    case ValueType::Date: return v.asDate().toString();
    case ValueType::Timestamp: return v.asTimestamp().toString();
    case ValueType::Logical: return v.asBool() ? "T" : "F";
    default: return std::string();
    }
}

char fillChar(Args a) {
    if (a.size() >= 3 && a[2].isText() && !a[2].asText().empty()) return a[2].asText()[0];
    return ' ';
}

Value fPadl(const EvalCtx&, Args a) {
    std::string s = asPadText(a[0]);
    int n = std::max(0, intArg(a[1]));
    size_t len = static_cast<size_t>(n);
    if (s.size() >= len) return Value(s.substr(0, len));
    return Value(std::string(len - s.size(), fillChar(a)) + s);
}

Value fPadr(const EvalCtx&, Args a) {
    std::string s = asPadText(a[0]);
    size_t len = static_cast<size_t>(std::max(0, intArg(a[1])));
    if (s.size() >= len) return Value(s.substr(0, len));
    s.append(len - s.size(), fillChar(a));
    return Value(std::move(s));
}

Value fPadc(const EvalCtx&, Args a) {
    std::string s = asPadText(a[0]);
    size_t len = static_cast<size_t>(std::max(0, intArg(a[1])));
    if (s.size() >= len) return Value(s.substr(0, len));
    size_t left = (len - s.size()) / 2;
    char f = fillChar(a);
    return Value(std::string(left, f) + s + std::string(len - s.size() - left, f));
}

Value fSpace(const EvalCtx&, Args a) { return Value(std::string(static_cast<size_t>(std::max(0, intArg(a[0]))), ' ')); }

Value fReplicate(const EvalCtx& cx, Args a) {
    const std::string& s = a[0].asText();
    int n = std::max(0, intArg(a[1]));
    if (s.size() * static_cast<size_t>(n) > 1'000'000) fail(cx, "REPLICATE: testo troppo lungo");
    std::string r;
    r.reserve(s.size() * static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) r += s;
    return Value(std::move(r));
}

Value fLen(const EvalCtx&, Args a) { return makeNumber(Decimal(static_cast<int64_t>(a[0].asText().size())), 0); }

Value fAt(const EvalCtx&, Args a) {
    const std::string& n = a[0].asText();
    size_t p = n.empty() ? std::string::npos : a[1].asText().find(n);
    return makeNumber(Decimal(p == std::string::npos ? 0 : static_cast<int64_t>(p) + 1), 0);
}

Value fRat(const EvalCtx&, Args a) {
    const std::string& n = a[0].asText();
    size_t p = n.empty() ? std::string::npos : a[1].asText().rfind(n);
    return makeNumber(Decimal(p == std::string::npos ? 0 : static_cast<int64_t>(p) + 1), 0);
}

Value fChr(const EvalCtx&, Args a) {
    return Value(std::string(1, static_cast<char>(static_cast<unsigned char>(a[0].asDecimal().toInt64() & 0xFF))));
}

Value fAsc(const EvalCtx&, Args a) {
    const std::string& s = a[0].asText();
    return makeNumber(Decimal(s.empty() ? 0 : static_cast<int>(static_cast<unsigned char>(s[0]))), 0);
}

Value fStuff(const EvalCtx&, Args a) {
    std::string s = a[0].asText();
    int64_t start = std::max(1, intArg(a[1]));
    int64_t del = std::max(0, intArg(a[2]));
    size_t pos = std::min(static_cast<size_t>(start - 1), s.size());
    size_t cnt = std::min(static_cast<size_t>(del), s.size() - pos);
    s.replace(pos, cnt, a[3].asText());
    return Value(std::move(s));
}

Value fAbs(const EvalCtx&, Args a) { return makeNumber(a[0].asDecimal().abs(), numDecimals(a[0])); }
Value fInt(const EvalCtx&, Args a) { return makeNumber(a[0].asDecimal().trunc(0), 0); }
Value fRound(const EvalCtx&, Args a) {
    int d = intArg(a[1]);
    d = std::clamp(d, -30, Decimal::kMaxScale);
    return makeNumber(a[0].asDecimal().round(d), std::max(d, 0));
}
Value fMod(const EvalCtx&, Args a) {
    const Decimal& p = a[0].asDecimal();
    const Decimal& q = a[1].asDecimal();
    int dec = std::max(numDecimals(a[0]), numDecimals(a[1]));
    if (q.isZero()) return makeNumber(Decimal(0), dec);
    // sign of the divisor, as the language's MOD()
    Decimal r = p % q;
    if (!r.isZero() && (r.sign() != q.sign())) r = r + q;
    return makeNumber(r, dec);
}

int orderOf(const EvalCtx& cx, const Value& x, const Value& y, const char* fn) {
    if (x.type() != y.type()) fail(cx, std::string("tipi non compatibili per ") + fn);
    if (x.isText()) return textCompare(x.asText(), y.asText());
    return x.compare(y);
}
Value fMax(const EvalCtx& cx, Args a) { return orderOf(cx, a[0], a[1], "MAX") >= 0 ? a[0] : a[1]; }
Value fMin(const EvalCtx& cx, Args a) { return orderOf(cx, a[0], a[1], "MIN") <= 0 ? a[0] : a[1]; }
Value fBetween(const EvalCtx& cx, Args a) {
    return Value(orderOf(cx, a[0], a[1], "BETWEEN") >= 0 && orderOf(cx, a[0], a[2], "BETWEEN") <= 0);
}

Value fDeleted(const EvalCtx& cx, Args) { return Value(cx.rec.deleted()); }
Value fRecno(const EvalCtx& cx, Args) { return makeNumber(Decimal(static_cast<int64_t>(cx.rec.recno())), 0); }

unsigned char firstChar(Args a) { return a[0].asText().empty() ? 0 : static_cast<unsigned char>(a[0].asText()[0]); }
Value fIsAlpha(const EvalCtx&, Args a) { unsigned char c = firstChar(a); return Value((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')); }
Value fIsDigit(const EvalCtx&, Args a) { unsigned char c = firstChar(a); return Value(c >= '0' && c <= '9'); }
Value fIsUpper(const EvalCtx&, Args a) { unsigned char c = firstChar(a); return Value(c >= 'A' && c <= 'Z'); }
Value fIsLower(const EvalCtx&, Args a) { unsigned char c = firstChar(a); return Value(c >= 'a' && c <= 'z'); }

// The picture formatter shared with the edit fields and the reports.
Value fTransform(const EvalCtx&, Args a) { return Value(transform(a[0], a[1].asText())); }

// IIF is compiled to its own node (only the chosen branch is evaluated);
// the entry here gives its name and argument count.
Value fNone(const EvalCtx& cx, Args) { fail(cx, "funzione non valutabile"); }

// Sorted by name.
const Builtin kBuiltins[] = {
    {"ABS", "N", SType::Number, fAbs},
    {"ALLTRIM", "C", SType::Text, fAlltrim},
    {"ASC", "C", SType::Number, fAsc},
    {"AT", "CC", SType::Number, fAt},
    {"BETWEEN", "XXX", SType::Logical, fBetween},
    {"CHR", "N", SType::Text, fChr},
    {"CTOD", "C", SType::Date, fCtod},
    {"DATE", "", SType::Date, fDate},
    {"DAY", "D", SType::Number, fDay},
    {"DELETED", "", SType::Logical, fDeleted},
    {"DOW", "D", SType::Number, fDow},
    {"DTOC", "D", SType::Text, fDtoc},
    {"DTOS", "D", SType::Text, fDtos},
    {"EMPTY", "X", SType::Logical, fEmpty},
    {"IF", "LXX", SType::Any, fNone},
    {"IIF", "LXX", SType::Any, fNone},
    {"INT", "N", SType::Number, fInt},
    {"ISALPHA", "C", SType::Logical, fIsAlpha},
    {"ISDIGIT", "C", SType::Logical, fIsDigit},
    {"ISLOWER", "C", SType::Logical, fIsLower},
    {"ISUPPER", "C", SType::Logical, fIsUpper},
    {"LEFT", "CN", SType::Text, fLeft},
    {"LEN", "C", SType::Number, fLen},
    {"LOWER", "C", SType::Text, fLower},
    {"LTRIM", "C", SType::Text, fLtrim},
    {"MAX", "XX", SType::Any, fMax, 0},
    {"MIN", "XX", SType::Any, fMin, 0},
    {"MOD", "NN", SType::Number, fMod},
    {"MONTH", "D", SType::Number, fMonth},
    {"PADC", "XNc", SType::Text, fPadc},
    {"PADL", "XNc", SType::Text, fPadl},
    {"PADR", "XNc", SType::Text, fPadr},
    {"RAT", "CC", SType::Number, fRat},
    {"RECNO", "", SType::Number, fRecno},
    {"REPLICATE", "CN", SType::Text, fReplicate},
    {"RIGHT", "CN", SType::Text, fRight},
    {"ROUND", "NN", SType::Number, fRound},
    {"RTRIM", "C", SType::Text, fRtrim},
    {"SPACE", "N", SType::Text, fSpace},
    {"STR", "Nnn", SType::Text, fStr},
    {"STRZERO", "Nnn", SType::Text, fStrZero},
    {"STUFF", "CNNC", SType::Text, fStuff},
    {"SUBSTR", "CNn", SType::Text, fSubstr},
    {"TRANSFORM", "XC", SType::Text, fTransform},
    {"TRIM", "C", SType::Text, fRtrim},
    {"UPPER", "C", SType::Text, fUpper},
    {"VAL", "C", SType::Number, fVal},
    {"YEAR", "D", SType::Number, fYear},
};

}  // namespace

const Builtin* findBuiltin(std::string_view name) {
    auto it = std::lower_bound(std::begin(kBuiltins), std::end(kBuiltins), name,
                               [](const Builtin& b, std::string_view n) { return std::string_view(b.name) < n; });
    if (it != std::end(kBuiltins) && std::string_view(it->name) == name) return &*it;
    return nullptr;
}

const Builtin* findBuiltinAbbrev(std::string_view name) {
    if (name.size() < 4) return nullptr;
    const Builtin* found = nullptr;
    for (const Builtin& b : kBuiltins) {
        if (std::string_view(b.name).starts_with(name)) {
            if (found) return nullptr;   // ambiguous
            found = &b;
        }
    }
    return found;
}

int numDecimals(const Value& v) { return std::clamp(v.decimals(), 0, Decimal::kMaxScale); }

int numWidth(const Value& v) {
    if (v.width() > 0) return v.width();
    int dec = numDecimals(v);
    const Decimal& d = v.asDecimal();
    int intDigits = std::max(10, d.integerDigits() + (d.sign() < 0 ? 1 : 0));
    return intDigits + (dec > 0 ? dec + 1 : 0);
}

Value makeNumber(const Decimal& d, int dec) { return Value::number(d, -1, dec); }

std::string strOf(const Value& v, int width, int dec) {
    if (width <= 0) return std::string();
    return v.asDecimal().toField(width, std::clamp(dec, 0, Decimal::kMaxScale));
}

bool valueIsEmpty(const Value& v) {
    if (v.isText()) {
        for (char c : v.asText())
            if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
        return true;
    }
    return v.isEmpty();
}

}  // namespace ctb::dbf::detail
