// The words the bookkeeping domain shares, as types: the side of a journal
// row and an account code.  The tables keep them as bytes (SEGNO "D"/"A",
// CONTO six characters padded with blanks); the domain works with these and
// meets the stored form only where a record is read or written.
#pragma once

#include <compare>
#include <cstddef>
#include <string>
#include <string_view>

#include "rt/decimal.h"
#include "rt/result.h"

namespace ctb::records {

// The side of a row: debit ("D", dare) or credit ("A", avere).
enum class Side : char { Debit = 'D', Credit = 'A' };

// The byte the journal stores for a side, and the same as a text.
constexpr char sideByte(Side s) { return static_cast<char>(s); }
inline std::string sideText(Side s) { return std::string(1, sideByte(s)); }
constexpr Side opposite(Side s) { return s == Side::Debit ? Side::Credit : Side::Debit; }

// The side of a stored SEGNO: "D" or "A", trailing blanks disregarded.  Any
// other content (blank, lower case, another letter) is refused with
// Fail::Invalid and the byte in the reason: never taken for either side.
[[nodiscard]] Result<Side> sideOf(std::string_view stored);

// The amount as it moves a balance kept debit less credit: + on the debit
// side, - on the credit side.
inline Decimal signedAmount(Side s, const Decimal& amount) { return s == Side::Debit ? amount : -amount; }

// An account code as the user and the domain see it: the code without the
// blanks the table pads it with ("301002", "1", "" for none).  Two codes are
// equal and ordered as the stored, blank-padded fields compare: "12" equals
// "12    " and comes before "12A".  The record layouts pad it to the field
// (`padded`).
// The width of an account field (CONTO, CODCON and the settings' accounts).
inline constexpr std::size_t kAccountCodeWidth = 6;

class AccountCode {
public:
    AccountCode() = default;
    // From what a field, a setting or the user holds: trailing blanks dropped.
    explicit AccountCode(std::string_view code);

    const std::string& text() const { return code_; }
    bool empty() const { return code_.empty(); }
    // Blank-padded (or cut) to a field's width: for the record layouts.
    std::string padded(std::size_t width) const;

    friend bool operator==(const AccountCode& a, const AccountCode& b) { return a.code_ == b.code_; }
    friend std::strong_ordering operator<=>(const AccountCode& a, const AccountCode& b);

private:
    std::string code_;
};

}  // namespace ctb::records
