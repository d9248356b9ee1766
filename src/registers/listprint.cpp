#include "registers/listprint.h"

#include <algorithm>
#include <filesystem>

#include "browse/listreport.h"
#include "browse/wbrowse.h"
#include "core/resources.h"
#include "core/window.h"
#include "kit/gdi.h"
#include "print/printer.h"
#include "rt/clock.h"
#include "rt/date.h"
#include "rt/globals.h"
#include "rt/paths.h"
#include "rt/settings.h"
#include "rt/text.h"

namespace ctb::registers {

namespace {
ListPrinter& installed() {
    static ListPrinter p;
    return p;
}

std::string fit(const std::string& s, int chars, bool right) {
    std::string t = right ? alltrim(s) : rtrim(s);
    if (int(t.size()) > chars) t.resize(size_t(std::max(chars, 0)));
    return right ? std::string(size_t(chars) - t.size(), ' ') + t : t;
}
}  // namespace

ListPrinter setListPrinter(ListPrinter p) {
    ListPrinter old = std::move(installed());
    installed() = std::move(p);
    return old;
}

bool printList(const ListReport& r, bool preview) {
    if (installed()) return installed()(r, preview);
    return drawList(r, preview);
}

std::string reportDate() { return "Data: " + Date::today().toString(); }

std::string pageFooter(int page) {
    std::string n = std::to_string(page);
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
    title1 = alltrim(alltrim(rag1) + " " + alltrim(rag2));
    title2 = windowTitle;
}

// Pages of rows under the titles and the column headers, each cell boxed,
// "Pag. nnn" at the foot of each page.
bool drawList(const ListReport& r, bool preview) {
    auto prn = print::PRINTBEGIN(r.name.empty() ? "Stampa" : r.name, false, preview);
    if (!prn || !prn->hDC) {
        if (prn) print::PRINTEND();
        return false;
    }
    int total = 0;
    for (const auto& c : r.columns) total += c.chars + 1;
    total = std::max(total, 40);
    // The characters of a line fill the page's width.
    const int width = prn->nHorzRes(), height = prn->nVertRes();
    const int margin = width / 20;
    double points = 72.0 * (width - 2 * margin) / prn->nLogPixelX() / (total * 0.6);
    points = std::clamp(points, 5.0, 11.0);
    auto font = prn->Font("Courier New", points);
    auto bold = prn->Font("Courier New", points + 2, true);
    const int ch = std::max(prn->GetTextWidth("B", font), 1);
    const int lh = std::max(prn->GetTextHeight("B", font) * 13 / 10, 1);
    int page = 0, y = 0;
    std::vector<int> lefts;
    int x = margin;
    for (const auto& c : r.columns) {
        lefts.push_back(x);
        x += (c.chars + 1) * ch;
    }
    const int right = x;
    auto row = [&](const std::vector<std::string>& cells, bool header) {
        for (size_t i = 0; i < r.columns.size(); ++i) {
            const auto& c = r.columns[i];
            std::string t = i < cells.size() ? cells[i] : "";
            prn->Say(y + lh / 8, lefts[i] + ch / 2, fit(t, c.chars, c.right && !header), font);
            prn->Box(y, lefts[i], y + lh, i + 1 < lefts.size() ? lefts[i + 1] : right);
        }
        y += lh;
    };
    auto startPage = [&] {
        print::PAGEBEGIN();
        ++page;
        y = margin;
        prn->Say(y, margin, r.headerLeft, font);
        y += lh;
        prn->Say(y, margin, r.title1, bold);
        y += lh * 3 / 2;
        if (!r.title2.empty()) {
            prn->Say(y, margin, r.title2, bold);
            y += lh * 3 / 2;
        }
        std::vector<std::string> heads;
        for (const auto& c : r.columns) heads.push_back(c.header);
        row(heads, true);
    };
    auto endPage = [&] {
        const std::string f = pageFooter(page);
        prn->Say(height - margin, right - prn->GetTextWidth(f, font), f, font);
        print::PAGEEND();
    };
    std::vector<std::string> cells;
    startPage();
    while (r.nextLine && r.nextLine(cells)) {
        if (y + lh > height - margin - 2 * lh) {
            endPage();
            startPage();
        }
        row(cells, false);
        cells.clear();
    }
    endPage();
    print::PRINTEND();
    return true;
}

bool BRW_REPORT(const DescPtr& d, bool lPreview, const std::vector<int>& aColumns) {
    auto* w = d->wnd();
    auto* b = d->brw();
    if (!b || !b->bLine) return false;
    dbf::Area a = d->area();
    const bool isTable = a && b->cAlias != "ARRAY";
    const uint32_t rec = isTable ? a.recNo() : 0;
    auto cellsOf = [b]() {
        std::vector<std::string> out;
        for (const Value& v : b->bLine(*b)) out.push_back(v.isText() ? v.asText() : v.isNumber() ? v.asDecimal().toString() : "");
        return out;
    };
    const std::vector<std::string> first = cellsOf();
    int bWidth = 8;
    if (b->hWnd) {
        kit::HDC dc = b->GetDC();
        if (b->oFont && b->oFont->hFont) kit::SelectObject(dc, b->oFont->hFont);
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
    r.nextLine = [&](std::vector<std::string>& out) {
        if (b->nLen <= 0 && !isTable) return false;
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
    const bool ok = printList(r, lPreview);
    if (isTable) (void)a.goTo(rec);
    b->UpStable();
    b->Display();
    return ok;
}

}  // namespace ctb::registers
