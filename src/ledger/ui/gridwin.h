// The window the ledger and the open items share: an MDI child of the main
// window with a 2007-style button bar (70 x 60) and a column grid over rows
// kept in memory.  The columns ask the window's owner for the text of a row
// by its index, so a rebuild only swaps the rows and refreshes.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/window.h"
#include "grid/xbrowse.h"

namespace ctb::ledger::ui {

struct GridCol {
    std::string header;                       // "\r" separates the lines
    double share = 0;                         // part of the grid's width (0.55 = 55 %)
    int align = 0;                            // 0 left, 1 right, 2 centre
    int headAlign = -1;                       // -1: as the data
    std::function<std::string(size_t row)> text;
    std::function<std::string()> footer;      // nothing: an empty footer
    std::function<grid::Colors(size_t row, bool selected)> colors;
};

struct BarButton {
    std::string caption, tooltip, bitmap;
    std::function<void()> action;
    bool gapBefore = false;                   // a separator gap before the button
};

struct GridWindowArgs {
    std::string title, icon;
    std::vector<BarButton> buttons;
    int headerLines = 1, dataLines = 1, fontHeight = 20, frozen = 4;
    bool rowDividers = false;
    // Keys the grid does not keep for itself; true when handled.
    std::function<bool(int key)> onKey;
    std::function<void()> onDblClick;
    std::function<void(int row, int col)> onRClick;
    std::function<void()> onClose;
};

class GridWindow {
public:
    std::shared_ptr<core::TWindow> win;
    std::shared_ptr<grid::TXBrowse> grid;
    std::vector<std::shared_ptr<grid::TXBrwColumn>> cols;

    // The row under the cursor (0 first); 0 also when there are none.
    size_t current() const;
    size_t rowCount() const { return rows_ ? rows_->size() : 0; }
    // New rows (at least one: an empty list shows one placeholder row),
    // first row, footers and cells repainted.
    void setRows(size_t n);
    // Back to row `n` (0 first) when it exists, else the last.
    void goRow(size_t n);
    void refresh();
    bool closed() const;

private:
    friend std::shared_ptr<GridWindow> openGridWindow(const GridWindowArgs&, size_t, std::vector<GridCol>);
    std::shared_ptr<Array> rows_;
    std::vector<GridCol> spec_;
};

// Opens the window with `rows` rows (an empty list gets the placeholder).
// The window keeps the returned object alive until it is closed.
std::shared_ptr<GridWindow> openGridWindow(const GridWindowArgs& a, size_t rows, std::vector<GridCol> cols);

// "\r" line breaks as the grid draws them.
std::string gridLines(const std::string& text);

}  // namespace ctb::ledger::ui

namespace ctb::ledger::ui {

// Opens journal entry `entry` in the entry dialog (the routine PNOTA_GET,
// reached through the routine table) in `mode` (2 modify, 3 delete, 4
// show) with the title `title`.  The dialog gets PRINOTA open in order 2
// on the entry (its alias in the fourth argument's second element).  True
// when the dialog saved or deleted
// the entry.  Without the routine the user is told; an entry no longer in
// the journal opens nothing.
bool openJournalEntry(int entry, int mode, const std::string& title);

// The message when the entry dialog is not available.
inline constexpr const char* kNoEntryDialog = "Prima Nota non disponibile: la registrazione non pu\xF2 essere aperta.";

}  // namespace ctb::ledger::ui

#include "controls/get.h"
#include "core/dialog.h"
#include "core/kitctrls.h"
#include "registers/listprint.h"

namespace ctb::ledger::ui {

// Bindings of the dialogs' fields to the caller's values.
controls::TGet::Binding bindInt(int& n);
controls::TGet::Binding bindDecimal(Decimal& d);
core::SetGetFn bindOption(int& n);
core::SetGetFn bindDay(Date& d);

// A customer or supplier code typed in a field: 0 when it is not one.
int codeOf(const std::string& text);

// Prints or previews `lines` (one list of cells each) as report `r`.
bool printLines(registers::ListReport& r, std::vector<std::vector<std::string>> lines, bool preview);

}  // namespace ctb::ledger::ui
