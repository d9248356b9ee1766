/*
 * Turns a stored SEGNO into a Side and builds and orders AccountCode values. sideOf accepts only
 * "D" or "A" after trailing blanks are cut, and refuses anything else with the bytes shown in the
 * reason. Codes compare byte by byte as if the shorter one went on in blanks.
 */
#include "records/vocabulary.h"

#include "rt/text.h"

namespace ctb::records {

Result<Side> sideOf(std::string_view stored) {
    const std::string s = rtrim(stored);
    if (s == "D") return Side::Debit;
    if (s == "A") return Side::Credit;
    std::string shown;
    // Printable ASCII is shown as it is and any other byte as \x with two upper-case hex digits,
    // so a control byte shows in the message: a tab becomes "\x09". A blank field, already cut to
    // "", shows as ("").
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7F) {
            shown += static_cast<char>(c);
        } else {
            static const char hex[] = "0123456789ABCDEF";
            shown += "\\x";
            shown += hex[c >> 4];
            shown += hex[c & 15];
        }
    }
    return Result<Side>::failed(Fail::Invalid, "segno del rigo non valido (\"" + shown + "\"): deve essere D o A");
}

AccountCode::AccountCode(std::string_view code) : code_(rtrim(code)) {}

std::string AccountCode::padded(std::size_t width) const { return padTo(code_, width); }

std::strong_ordering operator<=>(const AccountCode& a, const AccountCode& b) {
    // As the padded fields compare: a code that ends first goes on in blanks.
    const std::size_t n = std::max(a.code_.size(), b.code_.size());
    // For example, "12" against "12A": at i = 2 the blank (0x20) meets 'A' (0x41), so "12" comes
    // first. Against "12" followed by a byte below 0x20, "12" comes after.
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char x = i < a.code_.size() ? static_cast<unsigned char>(a.code_[i]) : ' ';
        const unsigned char y = i < b.code_.size() ? static_cast<unsigned char>(b.code_[i]) : ' ';
        if (x != y) return x <=> y;
    }
    return std::strong_ordering::equal;
}

}  // namespace ctb::records
