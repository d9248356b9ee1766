/*
 * Prints lists either through an installed printer function or through the report engine.
 * printRegister and printListColumns build a ListReport (titles, column layout, a nextLine
 * callback) and hand it to printList. reportList copies every line into a shared vector up front,
 * then drives the report with a shared position: bPreInit resets it, bSkip and bWhile advance and
 * test it. bufferLines makes the same copy for callers that must restore their list before
 * printing. The installed printer is one function-local static, shared by setListPrinter and
 * printList.
 */
#include "registers/listprint.h"

#include <algorithm>
#include <filesystem>

#include "browse/listreport.h"
#include "browse/wbrowse.h"
#include "core/resources.h"
#include "core/window.h"
#include "kit/gdi.h"
#include "print/printer.h"
#include "report/rptcmds.h"
#include "rt/clock.h"
#include "rt/date.h"
#include "rt/globals.h"
#include "rt/paths.h"
#include "rt/settings.h"
#include "rt/text.h"

namespace ctb::registers {

namespace {
// Built on first use and empty until setListPrinter installs a function; printList tests it for
// emptiness.
ListPrinter& installed() {
    static ListPrinter p;
    return p;
}

}  // namespace

// Moves the current printer out before installing the new one, so installing an empty function
// brings back the report engine.
ListPrinter setListPrinter(ListPrinter p) {
    ListPrinter old = std::move(installed());
    installed() = std::move(p);
    return old;
}

namespace {
using Lines = std::vector<std::vector<std::string>>;
// Calls nextLine until it answers false; a report without nextLine gives no lines. cells is
// cleared after each move because a moved-from vector has unspecified contents.
std::shared_ptr<Lines> readLines(const ListReport& r) {
    auto rows = std::make_shared<Lines>();
    std::vector<std::string> cells;
    while (r.nextLine && r.nextLine(cells)) {
        rows->push_back(std::move(cells));
        cells.clear();
    }
    return rows;
}
}  // namespace

// The shared index is never reset, so the buffered lines are handed out only once.
void bufferLines(ListReport& r) {
    auto rows = readLines(r);
    auto next = std::make_shared<size_t>(0);
    r.nextLine = [rows, next](std::vector<std::string>& out) {
        if (*next >= rows->size()) return false;
        out = (*rows)[(*next)++];
        return true;
    };
}

bool printList(const ListReport& r, bool preview) {
    if (installed()) return installed()(r, preview);
    return reportList(r, preview);
}

// The lines are read once, before the report starts: the preview may run the
// report again (an export from its bar), long after the caller's list moved.
bool reportList(const ListReport& r, bool preview) {
    // self is a weak_ptr so the footer block does not keep its own report alive; before it is set,
    // the footer shows page 0.
    auto rows = readLines(r);
    auto pos = std::make_shared<size_t>(0);
    auto self = std::make_shared<std::weak_ptr<report::TXReport>>();
    // An empty text prints as a single space.
    auto text = [](std::string s) { return [s = std::move(s)] { return Value(s.empty() ? std::string(" ") : s); }; };
    std::vector<report::Block> titles{text(r.title1)};
    if (!r.title2.empty()) titles.push_back(text(r.title2));
    titles.push_back(text(" "));
    // Register texts are held in the Windows code page (as typed), so the
    // list prints with a Windows font: the report's own default is OEM and
    // would turn every accented letter into another one.
    auto font = core::TFont::New("ARIAL", 0, -10, false, false, false, false, kit::ANSI_CHARSET);
    auto rep = report::RPTBEGIN({.aTitle = titles,
                                 .aHeader = {text(r.headerLeft)},
                                 .aFooter = {[self] {
                                     auto p = self->lock();
                                     return Value(pageFooter(p ? p->nPage : 0));
                                 }},
                                 .aFont = {font},
                                 .lPrinter = !preview,
                                 .lScreen = preview,
                                 .cName = r.name.empty() ? std::string("Stampa") : r.name,
                                 .cHAlign = "LEFT",
                                 .cFAlign = "RIGHT"});
    *self = rep;
    for (size_t i = 0; i < r.columns.size(); ++i) {
        const auto& c = r.columns[i];
        // A "\r" in a heading starts its next line.
        std::vector<report::Block> heading;
        // Splits the heading at each "\r", for example "Codice\rCliente" becomes "Codice" then
        // "Cliente", and "A\r" becomes "A" then an empty line.
        for (size_t from = 0;;) {
            const size_t cr = c.header.find('\r', from);
            heading.push_back(text(c.header.substr(from, cr == std::string::npos ? std::string::npos : cr - from)));
            if (cr == std::string::npos) break;
            from = cr + 1;
        }
        report::RPTADDCOLUMN({.aTitle = heading,
                              .aData = {[rows, pos, i] {
                                  // Past the last line, or in a row shorter than the column list,
                                  // the cell is empty.
                                  const auto* row = *pos < rows->size() ? &(*rows)[*pos] : nullptr;
                                  return Value(row && i < row->size() ? (*row)[i] : std::string());
                              }},
                              .nSize = std::max(c.chars, 1),
                              .lTotal = !r.total.empty(),
                              .cAlign = c.right ? "RIGHT" : "LEFT",
                              .lGrid = true});
    }
    report::RPTEND();
    font->End();   // the report made its own copy for the printer
    // When the report could not be created, the device it opened is closed and false tells the
    // caller nothing printed.
    if (!rep->lCreated) {
        if (rep->oDevice) rep->oDevice->End();
        return false;
    }
    if (!r.total.empty()) {
        // The total line is the report's own, at the end only: its texts
        // put into the columns' totals.
        rep->lPageTotal = false;
        // Columns beyond the given totals get empty texts.
        rep->bEnd = [total = r.total](report::TReport& t) {
            for (size_t i = 0; i < t.aColumns.size(); ++i)
                t.aColumns[i]->nTotal = Value(i < total.size() ? total[i] : std::string());
        };
    }
    // Rewinding here lets a later run of the same report, such as an export from the preview,
    // start again at the first line.
    rep->bPreInit = [pos](report::TReport&) { *pos = 0; };
    // With 3 lines: pos goes 0 to 1 and 1 to 2, answering 1 each time; the step to 3 answers 0,
    // and bWhile then stops the report.
    rep->bSkip = [pos, rows](long) -> long {
        ++*pos;
        return *pos < rows->size() ? 1 : 0;
    };
    rep->bWhile = [pos, rows] { return *pos < rows->size(); };
    rep->Activate();
    return true;
}

std::string reportDate() { return "Data: " + Date::today().toString(); }

std::string pageFooter(int page) {
    std::string n = std::to_string(page);
    // Pads the number to three characters: 7 gives "Pag.   7", while 1234 gives "Pag. 1234"
    // unchanged.
    if (n.size() < 3) n = std::string(3 - n.size(), ' ') + n;
    return "Pag. " + n;
}

void listTitles(const std::string& windowTitle, std::string& title1, std::string& title2) {
    const std::filesystem::path cfg = resolvePath(programFolder() / "CONFIG.MEM");
    std::error_code ec;
    if (!std::filesystem::exists(cfg, ec)) {
        title1 = windowTitle;
        title2.clear();
        return;
    }
    std::string rag1, rag2;
    for (const MemEntry& e : readMemEntries(cfg)) {
        if (e.name == "C_RAG1" && e.value.isText()) rag1 = e.value.asText();
        if (e.name == "C_RAG2" && e.value.isText()) rag2 = e.value.asText();
    }
    // The last C_RAG1 and C_RAG2 entries win; "A " and " B" give "A B", and both empty give an
    // empty first title.
    title1 = alltrim(alltrim(rag1) + " " + alltrim(rag2));
    title2 = windowTitle;
}

bool printRegister(const DescPtr& d, const records::RegisterDef& def, bool lPreview) {
    dbf::Area a = d->area();
    // No open area: nothing is printed and false is returned.
    if (!a) return false;
    ListReport r;
    r.name = d->wnd() ? d->wnd()->GetText() : "ARCHIVIO " + upper(def.plural);
    r.title1 = r.name;
    r.headerLeft = reportDate();
    for (const records::Column& c : def.columns) r.columns.push_back({c.heading, c.width, c.right});
    auto lines = std::make_shared<std::vector<std::vector<std::string>>>(records::listLines(a, def));
    size_t next = 0;
    // The lines are already in memory, so the table can return to its record below before the
    // print runs.
    r.nextLine = [lines, next](std::vector<std::string>& out) mutable {
        if (next >= lines->size()) return false;
        out = (*lines)[next++];
        return true;
    };
    d->refreshView();   // the table is back on its record
    return printList(r, lPreview);
}

bool printListColumns(const DescPtr& d, bool lPreview, const std::vector<int>& aColumns) {
    auto* w = d->wnd();
    auto* b = d->brw();
    // Only a browse with a line block can be printed.
    if (!b || !b->bLine) return false;
    dbf::Area a = d->area();
    const bool isTable = a && b->cAlias != "ARRAY";
    // The record is saved only for a real table; an "ARRAY" browse has no record number to
    // restore.
    const uint32_t rec = isTable ? a.recNo() : 0;
    auto cellsOf = [b]() {
        std::vector<std::string> out;
        for (const Value& v : b->bLine(*b)) out.push_back(v.isText() ? v.asText() : v.isNumber() ? v.asDecimal().toString() : "");
        return out;
    };
    // Cells of the current line, taken before GoTop, decide which columns are right-aligned.
    const std::vector<std::string> first = cellsOf();
    int bWidth = 8;
    if (b->hWnd) {
        kit::HDC dc = b->GetDC();
        if (b->oFont && b->oFont->hFont) kit::SelectObject(dc, b->oFont->hFont);
        // Character width is the pixel width of "B" in the browse font, 8 without a window; a
        // 100-pixel column at 8 gives 12 characters, and a column without a size gets 10.
        bWidth = std::max(kit::GetTextExtent(dc, "B").cx, 1);
        b->ReleaseDC();
    }
    ListReport r;
    r.name = w ? w->GetText() : d->cPlural;
    listTitles(r.name, r.title1, r.title2);
    r.headerLeft = reportDate();
    for (int c : aColumns) {
        ListReport::Column col;
        col.header = c >= 1 && c <= int(b->aHeaders.size()) ? b->aHeaders[size_t(c - 1)] : "  ";
        const int px = c >= 1 && c <= int(b->aColSizes.size()) ? b->aColSizes[size_t(c - 1)] : bWidth * 10;
        col.chars = std::max(px / bWidth, 1);
        // Read as a number by a numeric parse: a cell text is never evaluated.
        col.right = c >= 1 && c <= int(first.size()) && browse::readsAsNumber(first[size_t(c - 1)]);
        r.columns.push_back(col);
    }
    b->GoTop();
    long printed = 0;
    bool started = false;
    // Captures locals by reference: this works only because bufferLines below reads every line
    // before this function returns.
    r.nextLine = [&](std::vector<std::string>& out) {
        if (b->nLen <= 0 && !isTable) return false;
        // The first call takes the row GoTop left; each later call steps once and stops when the
        // step does not move.
        if (started) {
            if (b->Skip(1) != 1) return false;
        } else if (isTable && a.eof()) {
            return false;
        } else if (!isTable && b->nLen <= 0) {
            return false;
        }
        started = true;
        ++printed;
        std::vector<std::string> all = cellsOf();
        for (int c : aColumns) out.push_back(c >= 1 && c <= int(all.size()) ? all[size_t(c - 1)] : "");
        return true;
    };
    // After buffering, the table goes back to its saved record and the browse redraws before the
    // print or preview starts.
    bufferLines(r);
    if (isTable) (void)a.goTo(rec);
    b->UpStable();
    b->Display();
    return printList(r, lPreview);
}

}  // namespace ctb::registers
