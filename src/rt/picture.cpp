/*
 * Formats values through pictures (an optional "@" function list, then a space and a template) and
 * runs the picture buffer, a Get that edits one bound value key by key. format is the shared path:
 * a fast case for whole numbers, otherwise PictureMask::parse, then effectiveTemplate, then a
 * formatter for the value's type. A Get reads its value through the binding on SetFocus and lays
 * it out with bufferForm. It edits Buffer through type, Delete and the movement methods, and
 * writes back through UnTransform on Assign or KillFocus. readAmount drives a Get with no window
 * to parse typed amounts.
 */
#include "rt/picture.h"

#include "rt/text.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <optional>
#include <vector>

namespace ctb {

namespace {

bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool isSlot(char c) { return c == '9' || c == '#'; }
bool isEditableChar(char c) {
    return c == '9' || c == '#' || c == 'A' || c == 'N' || c == 'X' || c == '!' || c == 'L' || c == 'Y';
}

// The template a value is laid out in: the given one, or the default of
// its type (a number: ten integer digits and its decimals; a date: the
// date format with digit places; a text: its own width).
std::string effectiveTemplate(const Value& v, const PictureMask& m) {
    // A template of blanks counts as none, so "@E" alone falls back to the default for the value's
    // type.
    bool blank = m.tmpl.find_first_not_of(' ') == std::string::npos;
    if (v.isDate() || m.has('D')) return "99-99-9999";
    if (!blank) return m.tmpl;
    if (v.isNumber()) {
        int dec = std::clamp(v.decimals(), 0, 18);
        // The default has at least ten integer places, more for a wider value, plus one for a
        // minus sign: -12345678901 gets twelve nines.
        int intDigits = std::max(10, v.asDecimal().integerDigits() + (v.asDecimal().sign() < 0 ? 1 : 0));
        std::string t(size_t(intDigits), '9');
        if (dec > 0) t += "." + std::string(size_t(dec), '9');
        return t;
    }
    if (v.isLogical()) return "L";
    if (v.isText()) return std::string(v.asText().size(), 'X');
    return std::string();
}

int templateDecimals(const std::string& t) {
    size_t p = t.find('.');
    if (p == std::string::npos) return 0;
    int n = 0;
    for (size_t i = p + 1; i < t.size() && isSlot(t[i]); ++i) ++n;
    return n;
}

std::string stars(size_t n) { return std::string(n, '*'); }

// Why a thousands dot typed in an amount cannot be read.
const char* const kDotMisplaced =
    "Il punto separa le migliaia: dopo ogni punto vanno tre cifre (1.000,00).\r"
    "Per i decimali si usa la virgola.";

// Lays the digits right-aligned into the integer slots and the fraction after the point. With
// comma (the E function), a template ',' shows as '.' and its '.' as ',', so 1234.5 in "9,999.99"
// reads "1.234,50". Too many digits fill the whole width with stars and set an error text.
PictureText formatNumber(const Decimal& d, const std::string& t, bool comma, std::string_view picture) {
    size_t point = t.find('.');
    int dec = templateDecimals(t);
    Decimal r = d.round(dec);
    bool neg = r.sign() < 0;
    std::string plain = r.abs().toString(dec);   // "1234.50"
    size_t dot = plain.find('.');
    std::string intPart = dot == std::string::npos ? plain : plain.substr(0, dot);
    std::string frac = dot == std::string::npos ? std::string() : plain.substr(dot + 1);
    size_t intEnd = point == std::string::npos ? t.size() : point;
    // The places of the integer digits, in a buffer of the stack for any
    // usual template (a book formats two numbers a row).
    size_t onStack[64];
    std::vector<size_t> onHeap;
    size_t* slots = onStack;
    if (intEnd > std::size(onStack)) {
        onHeap.resize(intEnd);
        slots = onHeap.data();
    }
    size_t slotCount = 0;
    for (size_t i = 0; i < intEnd; ++i)
        if (isSlot(t[i])) slots[slotCount++] = i;
    // An integer part of 0 shows its 0 only when there is a place for it.
    if (intPart == "0" && slotCount == 0) intPart.clear();
    size_t need = intPart.size() + (neg ? 1 : 0);
    if (need > slotCount) {
        PictureText out;
        out.text = stars(t.size());
        out.error = "Il valore " + std::string(neg ? "-" : "") + plain + " non entra nel formato \"" +
                    std::string(picture) + "\"";
        return out;
    }
    std::string out(t.size(), ' ');
    // Literals (and the separators decided below).
    for (size_t i = 0; i < t.size(); ++i)
        if (!isSlot(t[i])) out[i] = t[i];
    size_t k = slotCount;
    size_t firstDigit = t.size();
    // Digits go from the rightmost slot leftward; firstDigit ends on the leftmost slot filled, and
    // the minus takes the next free slot to its left.
    for (size_t j = intPart.size(); j-- > 0;) {
        size_t at = slots[--k];
        out[at] = intPart[j];
        firstDigit = at;
    }
    if (neg) out[slots[--k]] = '-';
    for (size_t i = 0; i < intEnd; ++i)
        if (t[i] == ',') out[i] = i > firstDigit && firstDigit < t.size() ? (comma ? '.' : ',') : ' ';
    if (point != std::string::npos) {
        out[point] = comma ? ',' : '.';
        size_t f = 0;
        for (size_t i = point + 1; i < t.size() && isSlot(t[i]); ++i) out[i] = f < frac.size() ? frac[f++] : '0';
    }
    return PictureText{out, {}};
}

// Without a template, the text is returned whole (upper-cased for "!"). With one, each editable
// slot takes the next character; without R a literal also uses up a character, overwriting it,
// while with R literals are inserted between the characters.
PictureText formatText(const std::string& s, const PictureMask& m, const std::string& t) {
    bool up = m.has('!');
    auto conv = [&](unsigned char c, char slot) {
        // The '!' function upper-cases every character; a '!' slot upper-cases only its own.
        return char((up || slot == '!') ? upperAnsi(c) : c);
    };
    if (m.tmpl.find_first_not_of(' ') == std::string::npos) {
        std::string out = s;
        if (up)
            for (auto& c : out) c = char(upperAnsi(static_cast<unsigned char>(c)));
        return PictureText{out, {}};
    }
    std::string out(t.size(), ' ');
    size_t k = 0;
    for (size_t i = 0; i < t.size(); ++i) {
        if (isEditableChar(t[i])) {
            out[i] = k < s.size() ? conv(static_cast<unsigned char>(s[k]), t[i]) : ' ';
            ++k;
        } else {
            out[i] = t[i];
            if (!m.has('R')) ++k;   // the literal stands in the value's place
        }
    }
    return PictureText{out, {}};
}

// The common picture of a whole number, a template of nines alone with the
// functions E and Z at most ("999999", "@E 999999", "@Z 999"): laid out at
// once (a ledger formats two such numbers a row).  Nothing for any other
// picture, or a value that does not fit (the general path says why).
std::optional<PictureText> wholeNumber(const Decimal& d, std::string_view picture, bool zeroBlank) {
    // Any function other than E or Z, or a function list with no space after it, sends the picture
    // to the general path.
    bool zero = false;
    if (!picture.empty() && picture[0] == '@') {
        const size_t sp = picture.find(' ');
        if (sp == std::string_view::npos) return std::nullopt;
        for (char c : picture.substr(1, sp - 1)) {
            const char f = char(std::toupper(static_cast<unsigned char>(c)));
            if (f == 'Z') zero = true;
            else if (f != 'E') return std::nullopt;
        }
        picture.remove_prefix(sp + 1);
    }
    if (picture.empty() || picture.find_first_not_of('9') != std::string_view::npos) return std::nullopt;
    // Z blanks a zero only for display; the edit buffer (zeroBlank false) keeps the digits.
    if (zeroBlank && zero && d.isZero()) return PictureText{std::string(picture.size(), ' '), {}};
    const Decimal r = d.round(0);
    const std::string digits = r.abs().toString(0);
    const bool neg = r.sign() < 0;
    const size_t need = digits.size() + (neg ? 1 : 0);
    // Example: -45 needs three places and fits "999" as "-45", while -450 needs four and falls
    // through, so formatNumber can build the stars and the error text.
    if (need > picture.size()) return std::nullopt;
    std::string out(picture.size() - need, ' ');
    if (neg) out += '-';
    out += digits;
    return PictureText{std::move(out), {}};
}

// E can be ignored in the fast case, because a template of nines alone has no separators to swap.
PictureText format(const Value& v, std::string_view picture, bool zeroBlank) {
    if (v.isNumber())
        if (auto fast = wholeNumber(v.asDecimal(), picture, zeroBlank)) return std::move(*fast);
    PictureMask m = PictureMask::parse(picture);
    std::string t = effectiveTemplate(v, m);
    if (v.isNumber()) {
        if (zeroBlank && m.has('Z') && v.asDecimal().isZero()) return PictureText{std::string(t.size(), ' '), {}};
        return formatNumber(v.asDecimal(), t, m.has('E'), picture);
    }
    if (v.isDate()) {
        if (zeroBlank && m.has('Z') && v.asDate().empty()) return PictureText{std::string(t.size(), ' '), {}};
        // The template only sets the width here; the date shows in its own text form.
        return PictureText{v.asDate().toString(), {}};
    }
    if (v.isLogical()) {
        bool yn = t.find('Y') != std::string::npos;
        return PictureText{std::string(1, v.asBool() ? (yn ? 'Y' : 'T') : (yn ? 'N' : 'F')), {}};
    }
    if (v.isText()) return formatText(v.asText(), m, t);
    return PictureText{};
}

}  // namespace

unsigned char upperAnsi(unsigned char c) { return upperChar(c); }

bool isAnsiLetter(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c != 0xD7 && c != 0xF7) ||
           c == 0x8A || c == 0x8C || c == 0x8E || c == 0x9A || c == 0x9C || c == 0x9E || c == 0x9F;
}

// Function letters are upper-cased; without a space there is no template, so "@!" gives the
// function "!" and an empty template.
PictureMask PictureMask::parse(std::string_view picture) {
    PictureMask m;
    if (!picture.empty() && picture[0] == '@') {
        size_t sp = picture.find(' ');
        std::string_view fn = picture.substr(1, sp == std::string_view::npos ? std::string_view::npos : sp - 1);
        for (char c : fn) m.functions.push_back(char(std::toupper(static_cast<unsigned char>(c))));
        if (sp != std::string_view::npos) m.tmpl = std::string(picture.substr(sp + 1));
    } else {
        m.tmpl = std::string(picture);
    }
    return m;
}

PictureText formatPicture(const Value& v, std::string_view picture) { return format(v, picture, true); }
PictureText bufferForm(const Value& v, std::string_view picture) { return format(v, picture, false); }
std::string transform(const Value& v, std::string_view picture) { return formatPicture(v, picture).text; }

// Grouping commas are removed so that the edit buffer has no fixed separator between digit places,
// and the functions are kept: "@E 9,999.99" gives "@E 9999.99".
std::string editingPicture(std::string_view picture) {
    PictureMask m = PictureMask::parse(picture);
    std::string t;
    for (char c : m.tmpl)
        if (c != ',') t.push_back(c);
    if (m.functions.empty() && picture.empty()) return std::string();
    if (!picture.empty() && picture[0] == '@') return "@" + m.functions + (t.empty() ? "" : " " + t);
    return t;
}

// ---- the picture buffer ----------------------------------------------------------------------

bool Get::InsertMode = false;

// The type is taken from the bound value here and again at each rebuild; Buffer stays empty until
// SetFocus.
Get::Get(Binding binding, std::string name, std::string picture)
    : Name(std::move(name)), binding_(std::move(binding)), picture_(std::move(picture)) {
    mask_ = PictureMask::parse(picture_);
    Value v = VarGet();
    Type = v.isNumber() ? 'N' : v.isDate() ? 'D' : v.isLogical() ? 'L' : 'C';
}

void Get::SetPicture(std::string picture) {
    picture_ = std::move(picture);
    mask_ = PictureMask::parse(picture_);
    if (HasFocus) rebuild(VarGet());
}

// One callable serves both directions: a null pointer reads the value, and a pointer to a value
// writes it.
Value Get::VarGet() const { return binding_ ? binding_(nullptr) : Value(); }
void Get::VarPut(const Value& v) {
    if (binding_) binding_(&v);
}

// Order matters: the template must be set before Buffer is padded or cut to its width, and
// computeState needs both. A text with no template gets X slots across the whole buffer.
void Get::rebuild(const Value& v) {
    Type = v.isNumber() ? 'N' : v.isDate() ? 'D' : v.isLogical() ? 'L' : 'C';
    tmpl_ = effectiveTemplate(v, mask_);
    decimals_ = Type == 'N' ? templateDecimals(tmpl_) : 0;
    PictureText t = bufferForm(v, picture_);
    Overflow = t.error;
    Buffer = t.text;
    if (Buffer.size() < tmpl_.size()) Buffer.append(tmpl_.size() - Buffer.size(), ' ');
    if (Type == 'C' && mask_.tmpl.find_first_not_of(' ') == std::string::npos) tmpl_ = std::string(Buffer.size(), 'X');
    if (Buffer.size() > tmpl_.size()) Buffer.resize(tmpl_.size());
    computeState();
}

// DecPos is 1-based; with no point it lies one past the buffer, so every place counts as whole.
// For "99999.99" the point at index 5 gives 6.
void Get::computeState() {
    DecPos = int(Buffer.size()) + 1;
    if (Type == 'N') {
        size_t p = tmpl_.find('.');
        if (p != std::string::npos) DecPos = int(p) + 1;
    }
    BadDate = false;
    if (Type == 'D') {
        bool blank = true;
        for (int i = 1; i <= int(Buffer.size()); ++i)
            if (IsEditable(i) && Buffer[size_t(i - 1)] != ' ') blank = false;
        // Only a date with something typed that does not read as a date is marked bad; a blank one
        // is not.
        BadDate = !blank && UnTransform().asDate().empty();
    }
}

void Get::SetFocus() {
    Value v = VarGet();
    Original = v;
    HasFocus = true;
    rebuild(v);
    Pos = FirstEditable();
    Changed = Rejected = TypeOut = false;
    // Numbers and the K function start in clear mode: the first key accepted at the first place
    // blanks all editable places.
    Clear = Type == 'N' || mask_.has('K');
    Refusal.clear();
    regroup();
}

void Get::KillFocus() {
    // The value is written back only after an edit, so leaving an untouched field never rewrites
    // the bound value.
    if (HasFocus && Changed) VarPut(UnTransform());
    HasFocus = false;
    Buffer.clear();
    Original = Value();
    Pos = 0;
}

void Get::Assign() {
    if (HasFocus) VarPut(UnTransform());
}

void Get::UpdateBuffer() {
    if (!HasFocus) return;
    rebuild(VarGet());
}

void Get::Reset() {
    if (!HasFocus) return;
    UpdateBuffer();
    Pos = FirstEditable();
}

bool Get::IsEditable(int pos) const {
    return pos >= 1 && pos <= int(tmpl_.size()) && pos <= int(Buffer.size()) && isEditableChar(tmpl_[size_t(pos - 1)]);
}

int Get::FirstEditable() const {
    for (int i = 1; i <= int(Buffer.size()); ++i)
        if (IsEditable(i)) return i;
    // With no editable place this gives 1 while LastEditable gives 0, so type rejects every key.
    return 1;
}

int Get::LastEditable() const {
    for (int i = int(Buffer.size()); i >= 1; --i)
        if (IsEditable(i)) return i;
    return 0;
}

Value Get::UnTransform() const {
    switch (Type) {
        case 'N': {
            std::string digits;
            bool neg = false, point = false;
            bool comma = mask_.has('E');
            // Reads from the first editable place to the decimal position or beyond. It keeps the
            // digits, one decimal separator (the DecPos place or a typed one), and a minus or '('
            // that comes before any digit.
            int first = FirstEditable(), last = std::max(LastEditable(), DecPos);
            for (int i = first; i <= last && i <= int(Buffer.size()); ++i) {
                unsigned char c = static_cast<unsigned char>(Buffer[size_t(i - 1)]);
                if (i == DecPos) {
                    if (!point) digits.push_back('.');
                    point = true;
                } else if (isDigit(c)) {
                    digits.push_back(char(c));
                } else if (c == (comma ? ',' : '.') && !point) {
                    digits.push_back('.');
                    point = true;
                } else if ((c == '-' || c == '(') && digits.find_first_of("0123456789") == std::string::npos) {
                    neg = true;
                }
            }
            Decimal d;
            // "12." and ".5" become "12" and "0.5" before parsing; a buffer without digits reads
            // as zero.
            if (digits.find_first_of("0123456789") != std::string::npos) {
                if (digits.back() == '.') digits.pop_back();
                if (digits.front() == '.') digits.insert(digits.begin(), '0');
                if (auto p = Decimal::parse(digits)) d = *p;
            }
            if (neg) d = -d;
            // Rounding to the template's decimals keeps extra typed precision out of the value.
            return Value::number(d.round(decimals_), -1, decimals_);
        }
        case 'D': {
            // Editable runs split at literals into day, month and year: "05-03-24" gives 5, 3 and
            // 2024, because a year of two digits or fewer counts as 20xx.
            std::vector<std::string> parts(1);
            for (int i = 1; i <= int(Buffer.size()); ++i) {
                if (IsEditable(i))
                    parts.back().push_back(Buffer[size_t(i - 1)]);
                else if (!parts.back().empty() || parts.size() < 3)
                    parts.emplace_back();
            }
            auto trim = [](std::string s) {
                while (!s.empty() && s.back() == ' ') s.pop_back();
                while (!s.empty() && s.front() == ' ') s.erase(s.begin());
                return s;
            };
            bool blank = true;
            for (auto& p : parts) {
                p = trim(p);
                if (!p.empty()) blank = false;
            }
            if (blank || parts.size() < 3) return Value(Date());
            for (size_t k = 0; k < 3; ++k)
                if (parts[k].empty() || parts[k].find_first_not_of("0123456789") != std::string::npos)
                    return Value(Date());
            int d = std::stoi(parts[0]), m = std::stoi(parts[1]), y = std::stoi(parts[2]);
            if (parts[2].size() <= 2) y += 2000;
            return Value(Date::fromYmd(y, m, d));
        }
        case 'L': {
            for (char c : Buffer) {
                unsigned char u = upperAnsi(static_cast<unsigned char>(c));
                // A T, Y or S anywhere in the buffer reads as true.
                if (u == 'T' || u == 'Y' || u == 'S') return Value(true);
            }
            return Value(false);
        }
        default: {
            // Without R the whole buffer, literals included, is the value; with R only the
            // editable places are kept.
            if (!mask_.has('R')) return Value(Buffer);
            std::string out;
            for (int i = 1; i <= int(Buffer.size()); ++i)
                if (IsEditable(i)) out.push_back(Buffer[size_t(i - 1)]);
            return Value(out);
        }
    }
}

void Get::Home() {
    Clear = false;
    TypeOut = false;
    Pos = FirstEditable();
    regroup();
}

// Goes to the first editable place after the last non-blank one, or to the last editable place
// when none follows; a blank field goes to its start.
void Get::End() {
    Clear = false;
    TypeOut = false;
    int last = 0;
    for (int i = 1; i <= int(Buffer.size()); ++i)
        if (IsEditable(i) && Buffer[size_t(i - 1)] != ' ') last = i;
    if (!last) {
        Pos = FirstEditable();
    } else {
        Pos = LastEditable();
        for (int i = last + 1; i <= int(Buffer.size()); ++i)
            if (IsEditable(i)) {
                Pos = i;
                break;
            }
    }
    regroup();
}

void Get::Left() {
    Clear = false;
    // TypeOut stays set when no editable place lies to the left, so the move is reported as
    // leaving the field.
    TypeOut = true;
    for (int i = std::min(Pos, int(Buffer.size()) + 1) - 1; i >= 1; --i)
        if (IsEditable(i)) {
            Pos = i;
            TypeOut = false;
            break;
        }
    regroup();
}

void Get::Right() {
    Clear = false;
    TypeOut = true;
    for (int i = Pos + 1; i <= int(Buffer.size()); ++i)
        if (IsEditable(i)) {
            Pos = i;
            TypeOut = false;
            break;
        }
    regroup();
}

void Get::WordLeft() {
    Clear = false;
    TypeOut = false;
    auto word = [&](int i) { return IsEditable(i) && Buffer[size_t(i - 1)] != ' '; };
    int i = std::min(Pos, int(Buffer.size()) + 1) - 1;
    while (i >= 1 && !word(i)) --i;
    if (i < 1) {
        TypeOut = true;
        return;
    }
    while (i > 1 && word(i - 1)) --i;
    Pos = i;
    regroup();
}

void Get::WordRight() {
    Clear = false;
    TypeOut = false;
    auto word = [&](int i) { return IsEditable(i) && Buffer[size_t(i - 1)] != ' '; };
    int n = int(Buffer.size());
    int i = Pos;
    while (i <= n && word(i)) ++i;
    while (i <= n && !word(i)) ++i;
    if (i > n) {
        TypeOut = true;
        return;
    }
    Pos = i;
    regroup();
}

// Commits the value read so far and redraws it right-aligned in its template. The caret then goes
// to the first decimal place, or past the buffer when there is no point.
void Get::ToDecPos() {
    if (Type != 'N' || !HasFocus) return;
    Value v = UnTransform();
    VarPut(v);
    rebuild(v);
    Clear = false;
    Changed = true;
    Pos = DecPos <= int(Buffer.size()) ? DecPos + 1 : int(Buffer.size()) + 1;
    regroup();
}

std::string Get::Unreadable() const {
    // The amount is unreadable only when a thousands dot is followed by something other than three
    // digits; groupDigits_ counts the digits typed since the last dot.
    if (Type != 'N' || !HasFocus || !grouped_ || groupDigits_ == 3) return {};
    return kDotMisplaced;
}

// The largest amount in display form: "@E 9999.99" gives "9.999,99".
std::string Get::LargestText() const {
    int whole = 0, decimals = 0;
    for (int i = 1; i <= int(Buffer.size()) && i <= int(tmpl_.size()); ++i)
        if (IsEditable(i) && isSlot(tmpl_[size_t(i - 1)])) ++(i < DecPos ? whole : decimals);
    const bool comma = mask_.has('E');
    std::string out;
    for (int i = 0; i < whole; ++i) {
        if (comma && i > 0 && (whole - i) % 3 == 0) out.push_back('.');
        out.push_back('9');
    }
    if (out.empty()) out = "0";
    if (decimals > 0) out += (comma ? "," : ".") + std::string(size_t(decimals), '9');
    return out;
}

// Recounts the whole-part digits just left of the caret as if they were typed since a dot, and
// clears the dot and overflow state; this runs whenever the caret moves or the buffer changes
// other than by typing.
void Get::regroup() {
    grouped_ = flowed_ = false;
    groupDigits_ = 0;
    typedPos_ = Pos;
    if (Type != 'N' || !HasFocus) return;
    const int n = int(Buffer.size());
    if (DecPos <= n && Pos > DecPos) return;
    for (int i = std::min(Pos, n + 1) - 1; i >= 1 && IsEditable(i) && isDigit(static_cast<unsigned char>(Buffer[size_t(i - 1)])); --i)
        ++groupDigits_;
}

void Get::refuse(std::string why) {
    Rejected = true;
    Refusal = std::move(why);
}

void Get::thousandsDot() {
    const int n = int(Buffer.size());
    const bool inWhole = DecPos > n || Pos < DecPos;
    // A first dot needs one to three digits before it, and each later dot exactly three:
    // "12.34.567" is refused at its second dot.
    const bool placed = grouped_ ? groupDigits_ == 3 : groupDigits_ >= 1 && groupDigits_ <= 3;
    if (!inWhole || !placed) {
        refuse(kDotMisplaced);
        return;
    }
    grouped_ = true;
    groupDigits_ = 0;
    Clear = false;
    Changed = true;
    typedPos_ = Pos;
}

// May change c, because '!', 'L' and 'Y' slots upper-case it first. A '9' slot takes a minus only
// in a number; '#' also takes a blank, a point or a plus.
bool Get::accepts(int pos, unsigned char& c) const {
    char slot = tmpl_[size_t(pos - 1)];
    switch (slot) {
        case '9': return isDigit(c) || (Type == 'N' && c == '-');
        case '#': return isDigit(c) || c == ' ' || c == '.' || c == '+' || c == '-';
        case 'A': return isAnsiLetter(c);
        case 'N': return isAnsiLetter(c) || isDigit(c);
        case '!': c = upperAnsi(c); return true;
        case 'L':
        case 'Y': c = upperAnsi(c); return c == 'Y' || c == 'N' || c == 'T' || c == 'F' || c == 'S';
        default: return true;
    }
}

void Get::type(unsigned char c, bool insert) {
    Rejected = false;
    TypeOut = false;
    Refusal.clear();
    if (!HasFocus) return;
    int n = int(Buffer.size());
    // In clear mode a number is always typed from its first place, wherever the caret was.
    if (Type == 'N' && !Changed && Clear) Pos = FirstEditable();
    bool inWhole = false;
    if (Type == 'N') {
        if (Pos != typedPos_) regroup();   // the caret was put elsewhere
        inWhole = DecPos > n || Pos < DecPos;
        // With E, the point is always a thousands dot and the comma is the decimal separator.
        if (c == '.' && mask_.has('E')) {
            thousandsDot();
            return;
        }
        // A separator, or a minus among the decimals, ends the whole part and moves to the
        // decimals, unless a dot group is still short.
        if (c == '.' || c == ',' || (c == '-' && DecPos <= n && Pos > DecPos)) {
            if (inWhole && !Unreadable().empty()) return refuse(kDotMisplaced);
            ToDecPos();
            return;
        }
        if (!isDigit(c) && c != '-') {
            Rejected = true;
            return;
        }
        if (flowed_ && isDigit(c)) {
            // One integer digit more than the field holds: the amount is
            // refused whole (never read without its last digit), the field
            // back to the value it had.
            const std::string why = "Importo troppo grande: il campo contiene al massimo " + LargestText() + ".";
            rebuild(Original);
            Pos = FirstEditable();
            Changed = false;
            Clear = true;
            regroup();
            return refuse(why);
        }
        // A fourth digit after a thousands dot is refused at once.
        if (inWhole && isDigit(c) && grouped_ && groupDigits_ >= 3) return refuse(kDotMisplaced);
    }
    while (Pos >= 1 && Pos <= n && !IsEditable(Pos)) ++Pos;
    if (Pos < 1 || Pos > LastEditable()) {
        Rejected = true;
        return;
    }
    if (Type == 'D' && !isDigit(c)) {
        Rejected = true;
        return;
    } else if (Type == 'L') {
        c = upperAnsi(c);
    }
    if (mask_.has('!')) c = upperAnsi(c);
    if (!accepts(Pos, c)) {
        Rejected = true;
        return;
    }
    // Clearing happens only after the key is accepted, so a refused first key leaves the value as
    // it was.
    if (Clear && Pos == FirstEditable()) {
        for (int i = 1; i <= n; ++i)
            if (IsEditable(i)) Buffer[size_t(i - 1)] = ' ';
    }
    Clear = false;
    if (insert) {
        int end = Pos;
        while (end < n && IsEditable(end + 1)) ++end;
        if (Buffer[size_t(end - 1)] != ' ' && end != Pos) {
            // The run is full: a character pushed out would be lost.
            Rejected = true;
            return;
        }
        for (int i = end; i > Pos; --i) Buffer[size_t(i - 1)] = Buffer[size_t(i - 2)];
    }
    Buffer[size_t(Pos - 1)] = char(c);
    Changed = true;
    int next = 0;
    for (int i = Pos + 1; i <= n; ++i)
        if (IsEditable(i)) {
            next = i;
            break;
        }
    if (next) {
        Pos = next;
    } else {
        TypeOut = true;
        Pos = n + 1;
    }
    if (Type == 'N') {
        if (inWhole && isDigit(c)) ++groupDigits_;
        // Reaching the decimal position by typing means every integer place is full, so the next
        // digit is the overflow handled above.
        if (inWhole && DecPos <= n && Pos > DecPos) flowed_ = true;   // the last integer place taken
        typedPos_ = Pos;
    }
    if (Type == 'D') computeState();
}

void Get::Delete() {
    if (!HasFocus || !IsEditable(Pos)) return;
    int n = int(Buffer.size());
    int end = Pos;
    while (end < n && IsEditable(end + 1)) ++end;
    // The rest of the run moves left and its last place is blanked; a literal is never crossed.
    for (int i = Pos; i < end; ++i) Buffer[size_t(i - 1)] = Buffer[size_t(i)];
    Buffer[size_t(end - 1)] = ' ';
    Changed = true;
    Clear = false;
    if (Type == 'D') computeState();
    regroup();
}

void Get::BackSpace() {
    if (!HasFocus) return;
    for (int i = std::min(Pos, int(Buffer.size()) + 1) - 1; i >= 1; --i)
        if (IsEditable(i)) {
            Pos = i;
            Delete();
            return;
        }
}

// The whole places are the width minus the decimals and the point (at least one), grouped every
// three from the right: (10, 2) gives "@E 9,999,999.99".
std::string amountPicture(int width, int decimals) {
    const int whole = std::max(1, width - (decimals > 0 ? decimals + 1 : 0));
    std::string t;
    for (int i = 0; i < whole; ++i) {
        if (i > 0 && (whole - i) % 3 == 0) t += ',';
        t += '9';
    }
    if (decimals > 0) t += '.' + std::string(size_t(decimals), '9');
    return "@E " + t;
}

// An empty picture becomes an amount 18 wide with 2 decimals, a bare template gets "@E " in front,
// and a function list without E gets it added first.
std::string italianPicture(std::string_view picture) {
    if (picture.empty()) return amountPicture(18, 2);
    if (picture[0] != '@') return "@E " + std::string(picture);
    const PictureMask m = PictureMask::parse(picture);
    if (m.has('E')) return std::string(picture);
    return "@E" + std::string(picture.substr(1));
}

Result<Decimal> readAmount(std::string_view text, std::string_view picture) {
    std::string_view t = text;
    while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
    while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
    Value held = Value::number(Decimal());
    // A Get bound to a local value parses the text as if it were typed, with the same refusals as
    // on screen; the picture's grouping commas are dropped first.
    Get field([&held](const Value* v) { return v ? (held = *v) : held; }, {}, editingPicture(picture));
    field.SetFocus();
    // Each character is fed in as a key; a refusal with a reason is returned as given, and a plain
    // rejection becomes a message naming the text.
    for (const char c : t) {
        field.Overstrike(static_cast<unsigned char>(c));
        if (!field.Refusal.empty()) return Result<Decimal>::failed(Fail::Invalid, field.Refusal);
        if (field.Rejected)
            return Result<Decimal>::failed(Fail::Invalid, "\"" + std::string(t) + "\" non \xE8 un importo.");
    }
    // A dot group left short at the end, as in "1.23", still fails here.
    if (const std::string why = field.Unreadable(); !why.empty()) return Result<Decimal>::failed(Fail::Invalid, why);
    field.Assign();
    return held.asDecimal();
}

}  // namespace ctb
