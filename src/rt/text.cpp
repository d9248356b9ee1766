/*
 * Byte-wise text helpers: one case map that touches ASCII only and one that also covers the
 * Windows code page letters, plus trims, pads and a comparison that ignores trailing blanks. Each
 * function copies its input and maps it byte by byte, so case changes never alter the length, and
 * no locale is consulted.
 */
#include "rt/text.h"

namespace ctb {

namespace {
char up(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
char down(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
// These are the six C whitespace bytes, used only by trimSpaces; the other trims strip the space
// byte alone.
bool space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }
}  // namespace

std::string upper(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = up(c);
    return r;
}

std::string lower(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = down(c);
    return r;
}

bool iequals(std::string_view a, std::string_view b) {
    // Lengths are compared first: case mapping keeps the length, so texts of different sizes can
    // never match.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (up(a[i]) != up(b[i])) return false;
    return true;
}

unsigned char upperChar(unsigned char c) {
    if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 32);
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<unsigned char>(c - 32);  // à..þ, not ÷
    if (c == 0x9A || c == 0x9C || c == 0x9E) return static_cast<unsigned char>(c - 16);  // š œ ž
    // This byte's capital fits neither offset rule, so it is mapped directly.
    if (c == 0xFF) return 0x9F;                                                           // ÿ
    return c;
}

// This undoes upperChar for every byte that upperChar changes, so lowerChar(upperChar(c)) gives c
// back for those letters.
unsigned char lowerChar(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 32);
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<unsigned char>(c + 32);  // À..Þ, not ×
    if (c == 0x8A || c == 0x8C || c == 0x8E) return static_cast<unsigned char>(c + 16);  // Š Œ Ž
    if (c == 0x9F) return 0xFF;                                                           // Ÿ
    return c;
}

std::string upperText(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = static_cast<char>(upperChar(static_cast<unsigned char>(c)));
    return r;
}

std::string lowerText(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = static_cast<char>(lowerChar(static_cast<unsigned char>(c)));
    return r;
}

bool containsNoCase(std::string_view text, std::string_view part) {
    // Both sides go through upperText, so the search ignores case; an empty part is always found,
    // at position 0.
    return upperText(text).find(upperText(part)) != std::string::npos;
}

bool startsNoCase(std::string_view text, std::string_view start) {
    // Only the prefix of text is mapped, and the size check keeps the substring from coming out
    // shorter than start.
    return text.size() >= start.size() && upperText(text.substr(0, start.size())) == upperText(start);
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && upperText(a) == upperText(b);
}

bool isBlank(std::string_view s) { return s.find_first_not_of(' ') == std::string_view::npos; }

std::string rtrim(std::string_view s) {
    const size_t e = s.find_last_not_of(' ');
    return e == std::string_view::npos ? std::string() : std::string(s.substr(0, e + 1));
}

std::string ltrim(std::string_view s) {
    const size_t b = s.find_first_not_of(' ');
    return b == std::string_view::npos ? std::string() : std::string(s.substr(b));
}

std::string alltrim(std::string_view s) {
    const size_t b = s.find_first_not_of(' ');
    if (b == std::string_view::npos) return {};
    // find_last_not_of cannot fail here, since b proves a non-blank exists: "  ab " gives b=2,
    // last=3 and a length of 2.
    return std::string(s.substr(b, s.find_last_not_of(' ') - b + 1));
}

std::string trimSpaces(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && space(s[b])) ++b;
    while (e > b && space(s[e - 1])) --e;
    return std::string(s.substr(b, e - b));
}

std::string padTo(std::string_view s, size_t width) {
    // The text is cut first, then padded: "abc" at width 2 gives "ab", and at width 5 gives "abc
    // ".
    std::string r(s.substr(0, width));
    r.resize(width, ' ');
    return r;
}

std::string padRight(std::string_view s, size_t width) {
    std::string r(s);
    if (r.size() < width) r.resize(width, ' ');
    return r;
}

bool sameText(std::string_view a, std::string_view b) {
    const size_t ea = a.find_last_not_of(' '), eb = b.find_last_not_of(' ');
    const size_t la = ea == std::string_view::npos ? 0 : ea + 1;
    const size_t lb = eb == std::string_view::npos ? 0 : eb + 1;
    // Only trailing blanks are ignored: "ab  " equals "ab" but " ab" does not, and all-blank and
    // empty texts are equal.
    return a.substr(0, la) == b.substr(0, lb);
}

}  // namespace ctb
