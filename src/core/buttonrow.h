// The row of push buttons at the foot (or side) of a dialog: "&CONFERMA" /
// "&ANNULLA", "&SALVA" / "&ESCI", "STAMPA" / "Annulla" ...  One call builds
// the buttons in order and places them: all of one size, the first where
// the dialog wants it, each next one a fixed number of pixels after the one
// before (right of it, or below it in a column); a button may be wider or
// narrower than the others.  Each dialog keeps its own place, size, spacing
// and font through the arguments.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/controls.h"
#include "core/dialog.h"
#include "core/resources.h"

namespace ctb::core {

// One button of a row.
struct RowButton {
    std::string cCaption;
    // Runs on a press, before the dialog ends: false keeps the dialog open
    // (a check refused).  None: the press only ends the dialog.
    std::function<bool()> bAction;
    // What the dialog ends with once the action agreed (kit::IDOK,
    // kit::IDCANCEL ...); 0: the button does not end the dialog.
    int nResult = 0;
    bool lDefault = false;   // pressed by Enter
    bool lCancel = false;    // pressed by Escape
    int nWidth = 0;          // its own width in pixels; 0: the row's
};

struct ButtonRowArgs {
    double nRow = 0, nCol = 0;     // the first button: text cells (row * 18, column * 6) unless lPixel
    int nWidth = 0, nHeight = 0;   // every button's (unless its own), pixels
    int nGap = 0;                  // pixels between one button and the next
    bool lPixel = false;
    bool lVertical = false;        // one under the other
    std::shared_ptr<TFont> oFont;  // none: the dialog's
};

// The buttons of `buttons` made on `d` in order (the tab order), placed as
// `a` says.
std::vector<std::shared_ptr<TButton>> ButtonRow(TDialog* d, const ButtonRowArgs& a, std::vector<RowButton> buttons);

// The usual pair: `ok`, the default button, runs `check` (false keeps the
// dialog open) and ends the dialog with IDOK, `accepted` set once it has
// ended; `cancel` (Escape) ends it with IDCANCEL.
std::vector<std::shared_ptr<TButton>> ConfirmRow(TDialog* d, const ButtonRowArgs& a, bool& accepted,
                                                 const std::string& ok = "&CONFERMA",
                                                 const std::string& cancel = "&ANNULLA",
                                                 std::function<bool()> check = {});

}  // namespace ctb::core
