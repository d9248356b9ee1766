// The open editor of one grid cell (xbrwedit.cpp): the editor window and
// what it edits.  A column holds one while its editor is open.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "rt/decimal.h"
#include "rt/value.h"

namespace ctb::core {
class TControl;
}

namespace ctb::grid {

struct CellEditor {
    enum Kind { Field, Multi, List, Date, Time };
    Kind kind = Field;
    std::shared_ptr<core::TControl> ctl;    // the field, multi-line edit or picker
    std::shared_ptr<core::TControl> btn;    // the list or "..." button beside a field (types 4 and 5)
    std::shared_ptr<core::TControl> list;   // the drop-down list (type 2, or opened from the button of type 4)
    Value held;                             // what the field edits
    Value start;                            // the column's value when the editor opened
    int lastKey = 0;
    int listAt = 0;                         // the list's current entry, 1-based (0 none)
    bool formula = false;                   // "=" typed into a numeric cell
    bool closing = false;                   // closed: its focus loss posts nothing
    bool dropTyping = false;                // the column's value was put back (cancelled)
    bool cancelling = false;                // closed by a navigation: it never stays open
    bool listReady = false;                 // the list is filled: its selection changes are the user's
    bool keyMove = false;                   // the list's selection is moving by a key
    bool trimBack = false;                  // a text widened for typing gives its blanks back
};

// An arithmetic formula of numbers, + - * /, parentheses and "%" (hundredths);
// nothing when the text is not one (a name, a function, a division by zero).
// The text is data: nothing in it is looked up or run.
std::optional<Decimal> evalFormula(std::string_view text);

}  // namespace ctb::grid
