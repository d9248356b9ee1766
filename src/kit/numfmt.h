// The kit's number format: how the window classes show numbers that carry
// no picture of their own.  One process-wide setting, read by whoever makes
// a default numeric picture (grid columns over fields, spreadsheet formats).
//
//   style 'E' (European, the start value): "." groups thousands, "," marks
//             the decimals; the pictures made carry the "@E" function;
//   style 'A' (American): "," groups thousands, "." marks the decimals;
//   thousands: whether the default pictures group thousands (start: yes).
#pragma once

#include <optional>
#include <string>

namespace ctb::kit {

struct NumberFormat {
    char style = 'E';         // 'E' or 'A'
    bool thousands = true;

    char decimalPoint() const { return style == 'A' ? '.' : ','; }
    char thousandsSep() const { return style == 'A' ? ',' : '.'; }
    bool operator==(const NumberFormat&) const = default;
};

NumberFormat GetNumberFormat();
// Sets what is given and answers the setting it replaced.  A style is read
// from its first letter without regard to case ("E", "European", "a" ...);
// any other letter leaves the style as it was.
NumberFormat SetNumberFormat(std::optional<char> style, std::optional<bool> thousands = {});

// The numeric picture of a field of that width and decimals in the kit's
// format: as many "9" as the width leaves for the integer part (at least
// one), "." and the decimals, "," between thousands when grouping (the
// setting's unless `thousands` is given), "@E " in front for style 'E'.
//   (12, 2) -> "@E 999,999,999.99" (E, grouping); (12, 2) -> "999999999.99" (A, none)
std::string NumPicture(int len, int dec, std::optional<bool> thousands = {});

}  // namespace ctb::kit
