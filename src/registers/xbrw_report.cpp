// The generic table window's list print.
#include "registers/xbrw.h"

#include <algorithm>
#include <cmath>

#include "core/resources.h"
#include "core/window.h"
#include "grid/xbrowse.h"
#include "print/printer.h"
#include "registers/listprint.h"
#include "registers/xbrw_internal.h"
#include "report/rptcmds.h"
#include "rt/globals.h"
#include "rt/picture.h"
#include "rt/settings.h"
#include "rt/text.h"
#include "rt/valhelp.h"

namespace ctb::registers {



// ---- list print ------------------------------------------------------------------------------

namespace {

// Picture of a total column: quantities print as integers when the total is one.
std::string xbrwTotalPicture(bool quantity, const Decimal& total) {
    // Quantity totals with no fractional part get a nine-digit integer picture. For example, a
    // total of 12 equals Decimal(12) and takes "999999999", while 12.5 differs from Decimal(12)
    // and takes the quantity picture from the settings. Amount totals always take the amount
    // picture.
    if (quantity) return total == Decimal(total.toInt64()) ? std::string("999999999") : programSettings().pictures.quantity;
    return programSettings().pictures.amount;
}

// One printed column: its title, its width in report characters, its alignment word, which kind of
// total it sums and which grid column supplies it.
struct PrintCol {
    std::string header;
    int chars = 1;
    std::string align;
    int total = 0;          // 1 quantity (QT), 2 amount (IMP)
    size_t col = 0;         // grid column (0-based)
};

// A blank header becomes a single space, so a column title is never an empty text.
std::string XTITLECOL(const PrintCol& c) { return c.header.empty() ? std::string(" ") : c.header; }

// Cell i of line at among the lines read in advance. Past the end of either it yields an empty
// text instead of indexing out of range.
Value XDATACOL(const std::vector<std::vector<Value>>& rows, size_t at, size_t i) {
    if (at >= rows.size() || i >= rows[at].size()) return Value(std::string());
    return rows[at][i];
}

}  // namespace

// Builds and runs a list report of the chosen columns, given as 1-based numbers into aCols. An
// empty list means all columns, and out-of-range numbers are dropped. Returns false without a grid
// or area, without any valid column, or when the report is not created.
bool xbrwPrint(const XbrwPtr& p, bool lPreview, const std::vector<int>& aRptCols) {
    auto* g = p->grid();
    dbf::Area a = p->area();
    if (!g || !a) return false;
    std::vector<int> cols = aRptCols;
    if (cols.empty())
        for (size_t i = 1; i <= p->aCols.size(); ++i) cols.push_back(int(i));
    cols.erase(std::remove_if(cols.begin(), cols.end(), [&](int c) { return c < 1 || c > int(p->aCols.size()); }),
               cols.end());
    if (cols.empty()) return false;
    // Column widths are shared out in proportion to their grid pixel widths. sumCh, the characters
    // the columns need, only chooses the page density.
    double sumPx = 0;
    int sumCh = 0;
    for (int c : cols) {
        const auto& gc = g->aCols[size_t(c - 1)];
        sumPx += std::max(gc->nWidth, 1);
        sumCh += std::max(int(p->aCols[size_t(c - 1)].header.size()), int(std::abs(p->aCols[size_t(c - 1)].width)));
    }
    // More than five columns force the small layout even when their text is narrow.
    if (cols.size() > 5 && sumCh < 100) sumCh = 155;
    const bool small = sumCh > 100;
    // Characters across the page: 155 in the small 8-point layout, 88 otherwise.
    const double scale = small ? 155 : 88;
    std::vector<PrintCol> pcs;
    for (int c : cols) {
        const auto& gc = g->aCols[size_t(c - 1)];
        PrintCol pc;
        pc.col = size_t(c - 1);
        pc.header = p->aCols[pc.col].header;
        // Worked example: scale 88 and grid widths 100 and 300 (sumPx 400) give 88/400*100-0.5 =
        // 21.5, so 21 characters, and 88/400*300-0.5 = 65.5, so 65. Every column keeps at least 1.
        pc.chars = std::max(int(scale / sumPx * std::max(gc->nWidth, 1) - 0.5), 1);
        pc.align = gc->DataAlign() == 1 ? "RIGHT" : gc->DataAlign() == 2 ? "CENTER" : "LEFT";
        const std::string e = upper(alltrim(p->aCols[pc.col].expr));
        // Columns whose expression is exactly XBRWQT(#) or XBRWIMP(#), ignoring case and outer
        // spaces, print the QT or IMP field directly and are totalled by the report.
        if (e == "XBRWQT(#)") pc.total = 1;
        if (e == "XBRWIMP(#)") pc.total = 2;
        pcs.push_back(pc);
    }
    // The lines are read before the report runs: a run again from the
    // preview finds them.
    auto rows = std::make_shared<std::vector<std::vector<Value>>>();
    Decimal qtTotal;
    g->GoTop();
    // The record number is kept so the area returns to it after the scan, which reads every record
    // the current filter lets through.
    const uint32_t rec = a.recNo();
    for ((void)a.goTop(); !a.eof(); (void)a.skip(1)) {
        std::vector<Value> line;
        for (const PrintCol& pc : pcs) {
            if (pc.total == 1) {
                line.push_back(a.get("QT"));
                // Only QT is summed, and only to choose whether the quantity column prints as an
                // integer.
                qtTotal = qtTotal + a.get("QT").asDecimal();
            } else if (pc.total == 2) {
                line.push_back(a.get("IMP"));
            } else {
                line.push_back(Value(xbrwCellText(p, pc.col)));
            }
        }
        rows->push_back(std::move(line));
    }
    (void)a.goTo(rec);
    const std::string balance = p->aSaldo ? upper(xbrwBalanceText(p)) : std::string();

    const std::string title = p->wnd() ? p->wnd()->GetText() : p->cTitle;
    std::string t1, t2;
    listTitles(title, t1, t2);
    auto pos = std::make_shared<size_t>(0);
    // The footer needs the report before it exists. A weak pointer filled after RPTBEGIN lets the
    // footer reach it without the report owning itself.
    auto self = std::make_shared<std::weak_ptr<report::TXReport>>();
    // Each fixed title or header piece becomes a callable returning its text, with a single space
    // in place of an empty one.
    auto text = [](std::string s) { return [s = std::move(s)] { return Value(s.empty() ? std::string(" ") : s); }; };
    auto rep = report::RPTBEGIN({.aTitle = {text(t1), text(t2), text(" ")},
                                 .aHeader = {text(reportDate())},
                                 .aFooter = {[self] {
                                     auto r = self->lock();
                                     std::string n = std::to_string(r ? r->nPage : 0);
                                     // Page numbers are left-padded to four characters, so page 7
                                     // prints as "Pag.    7".
                                     if (n.size() < 4) n = std::string(4 - n.size(), ' ') + n;
                                     return Value("Pag. " + n);
                                 }},
                                 .aFont = {arial(small ? 8 : 9)},
                                 .lPrinter = !lPreview,
                                 .lScreen = lPreview,
                                 .cName = title.empty() ? std::string("Stampa") : title,
                                 .cHAlign = "LEFT",
                                 .cFAlign = "RIGHT"});
    *self = rep;
    // Every column reads its cell through the shared position pos that bSkip advances; i is the
    // column's slot in each stored line.
    for (size_t i = 0; i < pcs.size(); ++i) {
        const PrintCol& pc = pcs[i];
        report::ColArgs ca{.aTitle = {text(XTITLECOL(pc))},
                           .aData = {[rows, pos, i] { return XDATACOL(*rows, *pos, i); }},
                           .nSize = pc.chars,
                           .lTotal = pc.total != 0,
                           .cAlign = pc.align,
                           .lGrid = true};
        if (pc.total) ca.aPicture = {xbrwTotalPicture(pc.total == 1, qtTotal)};
        report::RPTADDCOLUMN(ca);
    }
    report::RPTEND();
    // When the report could not be created, its device (if any) is ended and the grid goes back to
    // its top.
    if (!rep->lCreated) {
        if (rep->oDevice) rep->oDevice->End();
        g->GoTop();
        return false;
    }
    rep->lJoin = true;
    rep->lSeparator = true;
    rep->lPageTotal = false;
    // pos restarts at 0 on every run, so a second run from the preview prints the same lines from
    // the start.
    rep->bPreInit = [pos](report::TReport&) { *pos = 0; };
    // The requested count is ignored: each skip moves one line and answers 1 while lines remain, 0
    // at the end. bWhile stops at the same point.
    rep->bSkip = [pos, rows](long) -> long {
        ++*pos;
        return *pos < rows->size() ? 1 : 0;
    };
    rep->bWhile = [pos, rows] { return *pos < rows->size(); };
    report::ActivateArgs act;
    if (!balance.empty())
        act.bPostEnd = [balance](report::TReport& r) { r.Say(1, Value(balance), 1, report::kPadLeft, r.nRow + 75); };
    rep->Activate(act);
    g->GoTop();
    g->Refresh();
    return true;
}

}  // namespace ctb::registers
