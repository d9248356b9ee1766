/*
 * Converts between two single-byte code pages and UTF-8. Bytes below 0x80 map to themselves, and
 * higher bytes go through a table for each page to a code point. A reverse table, built on first
 * use, maps code points below 0x2600 back to bytes. The toUtf8 and fromUtf8 templates pair a
 * per-byte mapping with a UTF-8 encoder or decoder. oemToAnsi and ansiToOem convert byte to byte
 * through Unicode, with a best fit one way and '?' the other.
 */
#include "rt/codepage.h"

#include <array>

namespace ctb {

namespace {

// Code point of each 850 byte from 0x80 to 0xFF, indexed by the byte minus 0x80.
constexpr char16_t kCp850High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0,
    0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4,
    0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE,
    0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580,
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4,
    0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8,
    0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,
};

// 0x81, 0x8D, 0x8F, 0x90 and 0x9D have no character: they map to the C1
// control of the same number so that every byte survives a round trip.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Reverse lookup from code point to byte for both pages; -1 marks a code point that has no byte.
struct Reverse {
    // Code points below 0x2600 are enough for both pages.
    std::array<int16_t, 0x2600> cp850{}, cp1252{};
    Reverse() {
        cp850.fill(-1);
        cp1252.fill(-1);
        for (int b = 0; b < 0x80; ++b) cp850[b] = cp1252[b] = static_cast<int16_t>(b);
        for (int b = 0x80; b < 0x100; ++b) {
            cp850[kCp850High[b - 0x80]] = static_cast<int16_t>(b);
            // In 1252 only bytes 0x80–0x9F need the table; bytes from 0xA0 up equal their code
            // point.
            char32_t u = b < 0xA0 ? kCp1252High[b - 0x80] : static_cast<char32_t>(b);
            cp1252[u] = static_cast<int16_t>(b);
        }
    }
};
const Reverse& reverse() {
    // Built once on first use; initialising a function-local static is thread-safe in C++11 and
    // later.
    static const Reverse r;
    return r;
}

// Encodes one code point as one to four bytes, chosen by range; for example U+00E9 is below 0x800
// and gives 0xC3 0xA9.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Decodes one UTF-8 sequence at s[i]; an invalid byte counts as one
// character U+FFFD.
char32_t nextUtf8(std::string_view s, size_t& i) {
    auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    // Sequence length comes from the lead byte; a continuation byte, 0xC0 or 0xC1 gives 0 and is
    // treated as invalid.
    int len = b0 >= 0xF0 && b0 < 0xF5 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC2 && b0 < 0xE0 ? 2 : 0;
    // A sequence cut off at the end also consumes only its lead byte, so the bytes after it are
    // decoded on their own.
    if (len == 0 || i + static_cast<size_t>(len) > s.size()) {
        ++i;
        return 0xFFFD;
    }
    // Keeps the payload bits of the lead byte: the mask is 0x1F for length 2, 0x0F for 3 and 0x07
    // for 4.
    char32_t c = b0 & (0x7F >> len);
    for (int k = 1; k < len; ++k) {
        auto b = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
        // A bad continuation byte skips only the lead byte, so decoding resynchronises at the next
        // byte.
        if ((b & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        c = (c << 6) | (b & 0x3F);
    }
    i += static_cast<size_t>(len);
    return c;
}

template <char32_t (*ToUni)(unsigned char)>
std::string toUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    for (char ch : bytes) appendUtf8(out, ToUni(static_cast<unsigned char>(ch)));
    return out;
}

template <int (*FromUni)(char32_t)>
std::string fromUtf8(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        // Each decoded character, valid or U+FFFD, yields exactly one output byte; a code point
        // with no byte becomes '?'.
        int b = FromUni(nextUtf8(utf8, i));
        out.push_back(b < 0 ? '?' : static_cast<char>(b));
    }
    return out;
}

// Best fit for characters of 850 that 1252 lacks.
char bestFit(char32_t u) {
    // A few specific code points get a chosen ASCII character. Any other code point in
    // U+2500–U+257F gets '+', and everything else gets '?'.
    switch (u) {
    case 0x2500: case 0x2550: return '-';
    case 0x2502: case 0x2551: return '|';
    case 0x2017: return '_';
    case 0x0131: return 'i';
    default: break;
    }
    if (u >= 0x2500 && u <= 0x257F) return '+';   // corners, tees, crosses
    return '?';
}

}  // namespace

char32_t cp850ToUnicode(unsigned char b) { return b < 0x80 ? b : kCp850High[b - 0x80]; }
char32_t cp1252ToUnicode(unsigned char b) { return b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : b; }
// Code points at or above 0x2600 lie outside the reverse table and have no byte.
int unicodeToCp850(char32_t c) { return c < 0x2600 ? reverse().cp850[c] : -1; }
int unicodeToCp1252(char32_t c) { return c < 0x2600 ? reverse().cp1252[c] : -1; }

std::string cp850ToUtf8(std::string_view b) { return toUtf8<cp850ToUnicode>(b); }
std::string cp1252ToUtf8(std::string_view b) { return toUtf8<cp1252ToUnicode>(b); }
std::string utf8ToCp850(std::string_view s) { return fromUtf8<unicodeToCp850>(s); }
std::string utf8ToCp1252(std::string_view s) { return fromUtf8<unicodeToCp1252>(s); }

std::string fileNameText(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const size_t at = i;
        char32_t c = nextUtf8(s, i);
        // Only a single invalid byte of 0x80 or above is copied through. A U+FFFD actually encoded
        // in the input consumes three bytes, so it is converted and becomes '?'.
        if (c == 0xFFFD && i == at + 1 && static_cast<unsigned char>(s[at]) >= 0x80) {
            out.push_back(s[at]);   // not UTF-8: already the program's bytes
            continue;
        }
        int b = unicodeToCp1252(c);
        out.push_back(b < 0 ? '?' : static_cast<char>(b));
    }
    return out;
}

// Every 1252 byte has a code point, so this conversion loses nothing.
std::string textFileName(std::string_view cp1252Text) { return cp1252ToUtf8(cp1252Text); }

std::string oemToAnsi(std::string_view bytes) {
    std::string out(bytes);
    for (char& ch : out) {
        auto b = static_cast<unsigned char>(ch);
        if (b < 0x80) continue;
        // Each high byte goes to its 850 code point, then to the 1252 byte when that page has one,
        // otherwise to the best-fit ASCII character.
        char32_t u = kCp850High[b - 0x80];
        int r = unicodeToCp1252(u);
        ch = r < 0 ? bestFit(u) : static_cast<char>(r);
    }
    return out;
}

std::string ansiToOem(std::string_view bytes) {
    std::string out(bytes);
    for (char& ch : out) {
        auto b = static_cast<unsigned char>(ch);
        if (b < 0x80) continue;
        // This direction has no best fit: a 1252 character missing from 850 becomes '?'.
        int r = unicodeToCp850(cp1252ToUnicode(b));
        ch = r < 0 ? '?' : static_cast<char>(r);
    }
    return out;
}

}  // namespace ctb
