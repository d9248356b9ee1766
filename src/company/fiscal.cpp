/*
 * Checks and builds Italian identifiers and writes amounts in words. The fiscal code check sums
 * the first 15 characters, using a value table for odd positions and the character's rank for even
 * ones, and turns the sum modulo 26 into a letter. makeFiscalCode builds the surname, given-name,
 * date/sex and town parts and appends that letter. The VAT check doubles every second one of the
 * first ten digits and compares the sum's complement to 10 with the eleventh digit. NUM2TXT splits
 * an amount into three-digit groups written by groupText and reads its decimals as a second whole
 * number.
 */
#include "company/fiscal.h"

#include <array>
#include <cctype>
#include <cstdio>

#include "company/comuni.h"
#include "rt/text.h"

namespace ctb::company {

namespace {

// Only these characters count in the check: lowercase letters are outside it, and "*" belongs to
// it but is worth 0 in both tables.
constexpr std::string_view kAlphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ*";

// Values of a character in an odd position (1, 3, ... 15): the table of the
// fiscal code's check character; "*" is worth 0.
int oddValue(char c) {
    // Indexed by c - 'A'; the digit table repeats the first ten entries of the letter table.
    static constexpr std::array<int, 26> letters = {1, 0, 5, 7, 9, 13, 15, 17, 19, 21, 2, 4, 18,
                                                    20, 11, 3, 6, 8, 12, 14, 16, 10, 22, 25, 24, 23};
    static constexpr std::array<int, 10> digits = {1, 0, 5, 7, 9, 13, 15, 17, 19, 21};
    if (c >= '0' && c <= '9') return digits[c - '0'];
    if (c >= 'A' && c <= 'Z') return letters[c - 'A'];
    return 0;
}

// In even positions a digit is worth its value and a letter its rank from A = 0, so "7" and "H"
// are both worth 7.
int evenValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'Z') return c - 'A';
    return 0;
}

bool inAlphabet(char c) { return kAlphabet.find(c) != std::string_view::npos; }

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

bool isVowel(char c) { return c == 'A' || c == 'E' || c == 'I' || c == 'O' || c == 'U'; }

// Drops blanks and apostrophes and upper-cases ASCII letters only: "D'Amico" gives "DAMICO".
// Accented letters pass through unchanged.
std::string upperNoBlanks(std::string_view s) {
    std::string out;
    for (char c : s) {
        if (c == ' ' || c == '\'') continue;
        out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return out;
}

// Consonants in order, then vowels, then "XXX" as padding so that three characters always exist.
// "ROSSI" gives "RSSOIXXX" and so "RSS"; "FO" gives "FOXXX" and so "FOX". Every non-vowel counts
// as a consonant.
std::string consonantsThenVowels(const std::string& s) {
    std::string cons, vows;
    for (char c : s) (isVowel(c) ? vows : cons) += c;
    return cons + vows + "XXX";
}

std::string surnameCode(const std::string& s) { return consonantsThenVowels(s).substr(0, 3); }

// With more than three consonants the 1st, 3rd and 4th are taken: "GIANFRANCO" has GNFRNC, giving
// "GFR". Otherwise the surname rule applies, and an empty name gives "XXX".
std::string givenNameCode(const std::string& s) {
    std::string cons;
    for (char c : s)
        if (!isVowel(c)) cons += c;
    if (cons.size() > 3) return std::string{cons[0], cons[2], cons[3]};
    return consonantsThenVowels(s).substr(0, 3);
}

// Word tables of the amounts.
constexpr std::array<std::string_view, 10> kUnits = {"uno", "due", "tre", "quattro", "cinque",
                                                     "sei", "sette", "otto", "nove", "dieci"};
constexpr std::array<std::string_view, 9> kTeens = {"undici", "dodici", "tredici", "quattordici",
                                                    "quindici", "sedici", "diciassette",
                                                    "diciotto", "diciannove"};
constexpr std::array<std::string_view, 10> kTens = {"dieci", "venti", "trenta", "quaranta",
                                                    "cinquanta", "sessanta", "settanta",
                                                    "ottanta", "novanta", "cento"};

void dropLast(std::string& s) {
    if (!s.empty()) s.pop_back();
}

// Writes g (0-999) in words, eliding vowels before "otto" and before "uno"/"otto" units. For 281:
// "duecento" loses its last letter before "ottanta", and "ottanta" loses its own before "uno",
// giving "duecentottantuno". 0 gives "".
std::string groupText(int g) {
    int h = g / 100, t = g / 10 % 10, u = g % 10;
    std::string hundreds, tens, units;
    if (h > 1) hundreds = std::string(kUnits[h - 1]) + "cento";
    else if (h == 1) hundreds = "cento";
    if (h > 0 && t == 8) dropLast(hundreds);
    if (t > 1) tens = kTens[t - 1];
    else if (t == 1 && u == 0) tens = "dieci";
    else if (t == 1) tens = kTeens[u - 1];
    if (u > 0 && t != 1) {
        units = kUnits[u - 1];
        if ((u == 1 || u == 8) && t > 1) dropLast(tens);
    }
    return hundreds + tens + units;
}

// Words of a whole number below a trillion, with the first letter upper-cased.
std::string integerWords(long long n) {
    // The number is split into three-digit groups from the top. For 2001000: millions 2 gives
    // "duemilioni", thousands 1 gives "mille" and units give "", so the result is
    // "Duemilionimille".
    int billions = static_cast<int>(n / 1000000000LL % 1000);
    int millions = static_cast<int>(n / 1000000 % 1000);
    int thousands = static_cast<int>(n / 1000 % 1000);
    int units = static_cast<int>(n % 1000);
    std::string w;
    // A group worth exactly one is written "unmiliardo", "unmilione" or "mille" rather than
    // through groupText.
    if (billions == 1) w += "unmiliardo";
    else if (billions > 0) w += groupText(billions) + "miliardi";
    if (millions == 1) w += "unmilione";
    else if (millions > 0) w += groupText(millions) + "milioni";
    if (thousands == 1) w += "mille";
    else if (thousands > 0) w += groupText(thousands) + "mila";
    w += groupText(units);
    // When every group is zero, w stays empty, so "zero" is set and then capitalised to "Zero".
    if (w.empty()) w = "zero";
    w[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(w[0])));
    return w;
}

}  // namespace

// i counts from 0, so an even i is an odd position (1st, 3rd...). A skipped character still takes
// up its position, and characters after the 15th are ignored.
char fiscalCodeCheckChar(std::string_view first15) {
    int sum = 0;
    for (size_t i = 0; i < first15.size() && i < 15; ++i) {
        char c = first15[i];
        if (!inAlphabet(c)) continue;
        sum += (i % 2 == 0) ? oddValue(c) : evenValue(c);
    }
    return static_cast<char>('A' + sum % 26);
}

// Trimmed first, so surrounding blanks are allowed; lowercase letters fail the alphabet test.
bool fiscalCodeValid(std::string_view code) {
    code = trimmed(code);
    if (code.size() != 16) return false;
    for (size_t i = 0; i < 15; ++i)
        if (!inAlphabet(code[i])) return false;
    return code[15] == fiscalCodeCheckChar(code.substr(0, 15));
}

// Digits at indexes 1, 3 ... 9 are doubled, minus 9 when the result reaches 10 (7 becomes 14, then
// 5). The check digit is (10 - sum % 10) % 10, so a sum of 40 needs a final 0.
bool vatNumberValid(std::string_view vat) {
    vat = trimmed(vat);
    if (vat.size() != 11) return false;
    // A VAT number is eleven digits: a letter or a sign makes it wrong, as
    // a wrong check digit does (never a digit worth 0).
    for (char c : vat)
        if (c < '0' || c > '9') return false;
    auto digit = [&](size_t i) { return vat[i] - '0'; };
    int sum = 0;
    for (size_t i = 0; i < 10; ++i) {
        int d = digit(i);
        if (i % 2 == 1) {
            d *= 2;
            if (d >= 10) d -= 9;
        }
        sum += d;
    }
    int check = (10 - sum % 10) % 10;
    return check == digit(10);
}

bool checkFiscalCodeDigit(std::string_view text, const Confirm& confirm) {
    std::string_view t = trimmed(text);
    // Only a trimmed 16-character text without inner blanks is checked; shorter, longer or
    // blank-containing texts pass.
    if (t.size() != 16 || t.find(' ') != std::string_view::npos) return true;
    if (fiscalCodeValid(t)) return true;
    // An empty callback counts as No, so a wrong code is refused.
    return confirm && confirm("Attenzione: Codice Fiscale " + std::string(t) + " Errato !\rConfermi ugualmente ?");
}

bool checkVatNumberDigit(std::string_view text, const Confirm& confirm) {
    std::string_view t = trimmed(text);
    // Only the length is tested here: an 11-character text containing blanks or letters reaches
    // vatNumberValid, fails, and leads to the question.
    if (t.size() != 11) return true;
    if (vatNumberValid(t)) return true;
    return confirm && confirm("Attenzione: Partita IVA " + std::string(t) + " Errata !\rConfermi ugualmente ?");
}

std::string townCodeFromComuni(const std::string& town) {
    // The city lookup's own seek: an exact name only, never the next one.
    const std::optional<ComuneBuffer> c = findCity(town);
    return c ? c->ACODICE : std::string();
}

std::string makeFiscalCode(std::string_view name, std::string_view sex, const Date& birth,
                    std::string_view town, const TownCodeLookup& lookup) {
    std::string_view n = trimmed(name), s = trimmed(sex), c = trimmed(town);
    // Any empty argument yields 16 blanks instead of a partial code.
    if (n.empty() || s.empty() || birth.empty() || c.empty()) return std::string(16, ' ');
    // The surname ends at the first blank found from index 3 on, so a short particle stays in the
    // surname: "DE ROSSI MARIO" gives surname "DEROSSI" and given name "MARIO". A name without
    // such a blank gets no given name, which codes as "XXX".
    size_t blank = n.size() > 3 ? n.find(' ', 3) : std::string_view::npos;
    std::string surname = upperNoBlanks(n.substr(0, blank));
    std::string given = blank == std::string_view::npos ? "" : upperNoBlanks(n.substr(blank + 1));

    static constexpr std::string_view kMonths = "ABCDEHLMPRST";
    // A female birth adds 40 to the day, so the 5th becomes "45". sex must be exactly "F" after
    // trimming, so "f" codes as male.
    int day = birth.day() + (s == "F" ? 40 : 0);
    char yy[12], dd[12];
    // Two-digit year: 1987 gives "87".
    std::snprintf(yy, sizeof yy, "%02d", birth.year() % 100);
    std::snprintf(dd, sizeof dd, "%02d", day);

    std::string townCode = lookup ? lookup(std::string(c)) : std::string{};
    // A missing town code becomes four blanks and a longer one is cut to four. Blanks are outside
    // the alphabet, so they add nothing to the check letter.
    townCode.resize(4, ' ');

    std::string code = surnameCode(surname) + givenNameCode(given) + yy +
                       kMonths[birth.month() - 1] + dd + townCode;
    code += fiscalCodeCheckChar(code);
    return code;
}

std::string NUM2TXT(const Decimal& amount) {
    if (amount.sign() < 0) {
        // -21 gives "Menoventuno". The empty words of an amount beyond the limit stay empty.
        std::string w = NUM2TXT(amount.abs());
        return w.empty() ? w : "Meno" + lower(w);
    }
    Decimal whole = amount.trunc(0);
    // Checked after truncation, so 999999999999.99 still has words.
    if (whole >= Decimal(1000000000000LL)) return {};
    std::string words = integerWords(whole.toInt64());
    Decimal fraction = amount - whole;
    if (fraction.isZero()) return words;
    // The decimal digits as the amount shows them (at least the two of the
    // tables' amounts), read as a whole number.
    int decimals = amount.scale() < 2 ? 2 : amount.scale();
    std::string digits = amount.toString(decimals);
    digits = digits.substr(digits.find('.') + 1);
    long long frac = std::stoll(digits);
    return words + "virgola" + lower(integerWords(frac));
}

}  // namespace ctb::company
