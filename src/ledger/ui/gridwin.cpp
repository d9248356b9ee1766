/*
 * Builds an MDI window holding a toolbar and a grid browse whose cells are drawn on demand from
 * the owner's callbacks, plus small helpers shared by the ledger screens. openGridWindow creates
 * the window, the buttons, one grid column per GridCol spec and a placeholder array of rows; each
 * cell asks its spec's text function for the row at current(), so the owner's data is never copied
 * into the grid. setRows swaps the array when the count changes, refresh redraws the footers and
 * goRow moves the cursor; each does nothing without a grid. The window keeps the GridWindow alive
 * until it closes, then runs onClose once.
 */
#include "ledger/ui/gridwin.h"

#include <algorithm>

#include "controls/bar.h"
#include "core/controls.h"
#include "core/mainframe.h"
#include "core/resources.h"
#include "registers/dialogs.h"
#include "registers/register.h"
#include "rt/globals.h"

namespace ctb::ledger::ui {

// A lone carriage return gets a line feed added, so "A\rB" becomes "A\r\nB", while "A\r\nB" is
// left as it is.
std::string gridLines(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 2);
    for (size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        if (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n')) out += '\n';
    }
    return out;
}

// nArrayAt is 1-based and is clamped into 1..size before being made 0-based. It gives 0 when there
// is no grid or no rows.
size_t GridWindow::current() const {
    if (!grid || !rows_ || rows_->empty()) return 0;
    const long at = std::clamp<long>(grid->nArrayAt, 1, long(rows_->size()));
    return size_t(at - 1);
}

void GridWindow::setRows(size_t n) {
    if (!grid) return;
    // The array always has at least one row. With zero data the text callbacks are still asked for
    // index 0, so they must cope with an empty list.
    auto rows = std::make_shared<Array>(std::max<size_t>(n, 1));
    rows_ = rows;
    grid->SetArray(rows);
    for (size_t i = 0; i < cols.size() && i < spec_.size(); ++i)
        cols[i]->cFooter = spec_[i].footer ? spec_[i].footer() : std::string();
    grid->Refresh(true);
}

void GridWindow::goRow(size_t n) {
    if (!grid || !rows_ || rows_->empty()) return;
    // The target is clamped to the last row and turned 1-based. When bKeyNo is set, it moves the
    // grid's own position instead of the raw field.
    const long row = long(std::min(n, rows_->size() - 1)) + 1;
    if (grid->bKeyNo) (void)grid->bKeyNo(row);
    else grid->nArrayAt = row;
    grid->Refresh();
}

void GridWindow::refresh() {
    if (!grid) return;
    for (size_t i = 0; i < cols.size() && i < spec_.size(); ++i)
        cols[i]->cFooter = spec_[i].footer ? spec_[i].footer() : std::string();
    grid->Refresh();
}

// The window counts as closed when it was never made, has no handle, or its handle is no longer a
// valid window.
bool GridWindow::closed() const { return !win || !win->hWnd || !kit::IsWindow(win->hWnd); }

std::shared_ptr<GridWindow> openGridWindow(const GridWindowArgs& a, size_t rows, std::vector<GridCol> cols) {
    auto gw = std::make_shared<GridWindow>();
    gw->spec_ = std::move(cols);

    core::TWindow::NewArgs wa;
    wa.lPixel = true;
    wa.nTop = 0;
    wa.nLeft = 0;
    wa.nRight = registers::listColumnWidth(100) - 20;
    wa.nBottom = std::max(core::mainClientHeight() - 10, 300);
    wa.cTitle = a.title;
    wa.oIcon = core::TIcon::New(a.icon);
    gw->win = registers::mdiChildOrWindow(wa);
    core::TWindow* win = gw->win.get();

    auto bar = controls::TBar::New({.oWnd = win, .nBtnWidth = 70, .nBtnHeight = 60, .cMode = "TOP", .l2007 = true});
    bar->lNoMenu = true;
    for (const BarButton& b : a.buttons) {
        auto act = b.action;
        controls::TBtnBmp::NewBar({.cResName1 = b.bitmap,
                                   .bAction = [act](controls::TBtnBmp&) {
                                       if (act) act();
                                       return Value();
                                   },
                                   .lGroup = b.gapBefore, .oBar = bar.get(), .cToolTip = b.tooltip,
                                   .cCaption = b.caption});
    }

    const kit::RECT r = win->GetCliRect();
    // The grid is at least 400 pixels wide, and its bottom lies at least 50 pixels below the bar.
    const int width = std::max(int(wa.nRight - wa.nLeft) - 12, 400);
    auto g = grid::TXBrowse::New(win);
    g->nTop = bar->nHeight();
    g->nLeft = 0;
    g->nBottom = bar->nHeight() + std::max(r.height() - bar->nHeight(), 50) - 1;
    g->nRight = width - 1;
    g->lHeader = true;
    g->lFooter = true;
    g->lHScroll = false;
    g->lVScroll = true;
    g->lRecordSelector = false;
    g->lColDividerComplete = true;
    g->nMarqueeStyle = 5;
    g->nColDividerStyle = 4;
    g->nRowDividerStyle = a.rowDividers ? 4 : 0;
    g->nHeaderLines = a.headerLines;
    g->nDataLines = a.dataLines;
    g->nFooterLines = 1;
    g->nFreeze = a.frozen;
    g->oFont = core::TFont::New("Lucida Console", 0, a.fontHeight);
    // The column callbacks live in the grid, which the GridWindow owns. They therefore hold only a
    // weak pointer, so that no cycle keeps the window alive.
    std::weak_ptr<GridWindow> w = gw;
    for (size_t i = 0; i < gw->spec_.size(); ++i) {
        const GridCol& s = gw->spec_[i];
        auto c = g->AddCol();
        c->cHeader = gridLines(s.header);
        c->cFooter = s.footer ? s.footer() : std::string();
        // Each column takes its share of the width less 24, with a minimum of 8. For example, a
        // share of 0.25 of 800 gives 194.
        c->nWidth = std::max(int(s.share * (width - 24)), 8);
        c->nDataStrAlign = s.align;
        // A negative headAlign means the heading uses the data's alignment.
        c->nHeadStrAlign = s.headAlign < 0 ? s.align : s.headAlign;
        c->nFootStrAlign = s.align;
        c->bStrData = [w, i]() -> Value {
            auto gp = w.lock();
            // An expired window, or a spec list shorter than the column index, gives an empty cell
            // instead of a call.
            if (!gp || i >= gp->spec_.size() || !gp->spec_[i].text) return Value(std::string());
            return Value(gridLines(gp->spec_[i].text(gp->current())));
        };
        if (s.colors) {
            auto pick = [w, i](bool selected) {
                auto gp = w.lock();
                if (!gp || !gp->spec_[i].colors) return grid::Colors{};
                return gp->spec_[i].colors(gp->current(), selected);
            };
            c->bClrStd = [pick] { return pick(false); };
            c->bClrSel = [pick] { return pick(true); };
            // A selected row with focus uses the same colours as a selected row without it.
            c->bClrSelFocus = c->bClrSel;
        }
        gw->cols.push_back(c);
    }
    // The columns are ours: the rows are bound once they exist.
    gw->rows_ = std::make_shared<Array>(std::max<size_t>(rows, 1));
    g->SetArray(gw->rows_);
    // The grid is created only after its columns and array are in place.
    g->CreateFromCode();
    gw->grid = g;
    win->oClient = g;

    auto onKey = a.onKey;
    g->bKeyDown = [onKey](int key, unsigned) {
        // The value is 0 when the owner's handler took the key, and an empty value otherwise.
        if (onKey && onKey(key)) return Value(0);
        return Value();
    };
    if (a.onDblClick) {
        auto fn = a.onDblClick;
        g->bLDblClick = [fn](int, int, unsigned, core::TWindow&) {
            fn();
            return Value();
        };
    }
    if (a.onRClick) {
        auto fn = a.onRClick;
        g->bRClicked = [fn](int row, int col, unsigned, core::TWindow&) {
            fn(row, col);
            return Value();
        };
    }
    // The window keeps its rows and what its owner holds until it closes;
    // then both are let go (the owner usually holds the window in turn).
    auto keep = std::make_shared<std::shared_ptr<GridWindow>>(gw);
    auto onClose = std::make_shared<std::function<void()>>(a.onClose);
    win->bValid = [keep, onClose](core::TWindow&) {
        if (*keep) {
            keep->reset();
            std::function<void()> fn = std::move(*onClose);
            *onClose = nullptr;
            if (fn) fn();
        }
        return true;
    };
    registers::showChild(*win);
    (void)win->ReSize(0, r.width(), r.height());
    g->Refresh(true);
    g->SetFocus();
    return gw;
}

}  // namespace ctb::ledger::ui

#include "dbf/engine.h"
#include "dbf/helpers.h"
#include "rt/prompt.h"
#include "rt/routines.h"

namespace ctb::ledger::ui {

bool openJournalEntry(int entry, int mode, const std::string& title) {
    // Entry numbers below 1 are refused without opening anything. A missing PNOTA_GET shows an
    // information box instead.
    if (entry <= 0) return false;
    if (!findRoutine("PNOTA_GET")) {
        msgInfo(kNoEntryDialog);
        return false;
    }
    const std::string alias = dbf::openTableAlias("PRINOTA");
    dbf::Area a = dbf::area(alias);
    if (!a) return false;
    // An entry not found in order 2 opens no dialog, and the result is false.
    const bool found = a.setOrder(2) && a.seek(Value(entry), false);
    Value saved;
    if (found) {
        Array args{Value(), Value(alias), Value(), Value(), Value("PNOTA_"), Value("PNOTA_STA"), Value("PNOTA_SRC"),
                   Value("Prima Nota"), Value("Prima Nota")};
        std::vector<Value> call{Value(mode), Value(title), Value(), Value(std::move(args))};
        saved = callRoutine("PNOTA_GET", call);
    }
    a = dbf::area(alias);   // the dialog may have closed it
    if (a) a.close();
    // Only a logical true returned by the dialog counts as saved.
    return saved.isLogical() && saved.asBool();
}

}  // namespace ctb::ledger::ui

#include "core/controls.h"
#include "rt/text.h"

namespace ctb::ledger::ui {

controls::TGet::Binding bindInt(int& n) {
    return [&n](const Value* v) -> Value {
        // A null or non-numeric value leaves n unchanged and only reads it back. The binding
        // refers to n, which must outlive the control.
        if (v && v->isNumber()) n = static_cast<int>(v->asDecimal().toInt64());
        return Value(n);
    };
}

controls::TGet::Binding bindDecimal(Decimal& d) {
    return [&d](const Value* v) -> Value {
        if (v && v->isNumber()) d = v->asDecimal();
        return Value(d);
    };
}

core::SetGetFn bindOption(int& n) { return bindInt(n); }

core::SetGetFn bindDay(Date& d) {
    return [&d](const Value* v) -> Value {
        if (v && v->isDate()) d = v->asDate();
        return Value(d);
    };
}

int codeOf(const std::string& text) {
    const std::string t = alltrim(text);
    // Only one to six digits are accepted, which keeps stoi well within range. For example, "12a",
    // "-5" and "1234567" all give 0.
    if (t.empty() || t.size() > 6 || t.find_first_not_of("0123456789") != std::string::npos) return 0;
    return std::stoi(t);
}

bool printLines(registers::ListReport& r, std::vector<std::vector<std::string>> lines, bool preview) {
    size_t next = 0;
    // The callback refers to this call's locals, so it must be used only before printLines
    // returns, as bufferLines and printList are here.
    r.nextLine = [&lines, &next](std::vector<std::string>& out) {
        if (next >= lines.size()) return false;
        out = lines[next++];
        return true;
    };
    registers::bufferLines(r);
    return registers::printList(r, preview);
}

}  // namespace ctb::ledger::ui
