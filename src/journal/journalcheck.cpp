/*
 * Runs the journal's checks and list helpers without any window. checkJournal walks PRINOTA2 in
 * order 1 one entry at a time, where an entry is a run of rows sharing PNTNUM and PNTDEL. For each
 * entry it checks every row's account against the chart read from PIACON and compares the entry's
 * debit and credit sums. deferredVatEntries walks the same rows and, for each entry with a row
 * marked IVASOSP, seeks that entry's PRINOTA headers and takes the reason description from CAUCON.
 * Both walks open their tables through openRead, report through Meter, and close what they opened
 * before returning.
 */
#include "journal/journalcheck.h"

#include <unordered_map>

#include "tables/fields.h"
#include "tables/keys.h"
#include "tables/locking.h"
#include "tables/textutil.h"
#include "journal/entrycalc.h"
#include "journal/pnota.h"
#include "rt/globals.h"
#include "rt/picture.h"
#include "rt/settings.h"
#include "journal/readview.h"
#include "records/vocabulary.h"

namespace ctb::journal {

using tables::fBool;
using tables::fDate;
using tables::fInt;
using tables::fNum;
using tables::fText;

namespace {

// Right-aligns n in six columns, so 42 becomes "    42"; a number of six or more digits comes back
// unpadded.
std::string str6(int n) {
    std::string s = std::to_string(n);
    return s.size() >= 6 ? s : std::string(6 - s.size(), ' ') + s;
}

// Opens a table of the company for reading, in an order.
Result<dbf::Area> openRead(const company::Company& company, const char* table, int order, const char* what) {
    // Order 0 leaves the area in its natural order; a requested order that cannot be set closes
    // the area and fails with the hint to run the archive check.
    dbf::Area a = company.open(table, false, tables::RetryRule{});
    if (!a.used()) return tables::openFailed(std::string(what) + " ");
    if (order > 0 && !a.setOrder(order)) {
        a.close();
        return Result<dbf::Area>::failed(Fail::Io, std::string("indice mancante per ") + what +
                                                       ": eseguire Verifica Archivi");
    }
    return a;
}

// Reports the percentage when it moves.
struct Meter {
    // Calls the callback only when the whole percentage changes, so a 1000-record walk gives at
    // most 101 calls; with no callback or a total of 0 it never calls.
    const Progress& progress;
    uint32_t total;
    uint32_t done = 0;
    int last = -1;
    void step() {
        ++done;
        if (!progress || total == 0) return;
        // The product is taken in 64 bits so that done * 100 cannot overflow on a large table.
        const int pct = static_cast<int>(uint64_t(done) * 100 / total);
        if (pct != last) progress(last = std::min(pct, 100));
    }
};

}  // namespace

// ---- integrity check ------------------------------------------------------------

Result<std::vector<std::string>> checkJournal(const company::Company& company, const Progress& progress) {
    const JournalView view(company);   // on a shared folder: one view, whole entries
    // The chart: every code, groups told apart.
    std::unordered_map<std::string, bool> isGroup;   // by the code's text
    {
        auto chart = openRead(company, "PIACON", 0, "l'archivio del Piano dei Conti");
        if (!chart) return chart.status();
        dbf::Area& c = *chart;
        const int fCod = c.fieldIndex("CODCON"), fTip = c.fieldIndex("TIPCON");
        // Maps each code to true when its TIPCON is "0" (a group). Both these codes and the rows'
        // accounts go through AccountCode(...).text(), so the two are compared in the same form.
        for (c.goTop(); !c.eof(); c.skip()) isGroup[records::AccountCode(fText(c, fCod)).text()] = sameText(fText(c, fTip), "0");
        c.close();
    }

    auto opened = openRead(company, "PRINOTA2", 1, "l'archivio delle righe di Prima Nota");
    if (!opened) return opened.status();
    dbf::Area& a = *opened;
    const int fNumE = a.fieldIndex("PNTNUM"), fDel = a.fieldIndex("PNTDEL"), fConto = a.fieldIndex("CONTO"),
              fSegno = a.fieldIndex("SEGNO"), fImp = a.fieldIndex("IMPORTO");
    const std::string amountPic = programSettings().pictures.amount;
    Meter meter{progress, a.recCount()};

    std::vector<std::string> lines;
    a.goTop();
    while (!a.eof()) {
        const int entry = fInt(a, fNumE);
        const Date day = fDate(a, fDel);
        const std::string head = "Reg.N. " + str6(entry) + " del " + day.toString();
        Decimal debit, credit;
        // Consumes one entry's rows and stops on the first row of the next entry, which the outer
        // loop then takes up without skipping or rereading it.
        for (; !a.eof() && fInt(a, fNumE) == entry && fDate(a, fDel) == day; a.skip()) {
            meter.step();
            const std::string conto = fText(a, fConto);
            auto it = isGroup.find(records::AccountCode(conto).text());
            if (it == isGroup.end())
                lines.push_back(head + " - conto " + conto + " inesistente !");
            else if (it->second)
                lines.push_back(head + " - conto " + conto + " \xE8 un gruppo (non movimentabile) !");
            // A SEGNO that sideOf cannot read is reported with its message, and its amount is
            // added to neither side.
            if (auto side = records::sideOf(fText(a, fSegno)))
                (*side == records::Side::Debit ? debit : credit) += fNum(a, fImp);
            else
                lines.push_back(head + " - conto " + conto + ": " + side.message() + " !");
        }
        // Compares the sums rounded to the cent, so a debit of 100.004 against a credit of 100.00
        // is not reported.
        if (debit.round(2) != credit.round(2))
            lines.push_back(head + " - dare: " + transform(Value(debit), amountPic) +
                            " - avere: " + transform(Value(credit), amountPic));
    }
    a.close();
    if (progress) progress(100);
    return lines;
}

// ---- the journal list's search ------------------------------------------------

bool seekJournal(dbf::Area& a, const std::string& text, bool byProtocol) {
    const std::string t = ctb::alltrim(text);
    int64_t n = 0;
    // Reads only the leading digits: "123abc" gives 123, while "abc" gives 0 and is refused. The
    // cap stops the sum before it could overflow.
    for (char c : t) {
        if (c < '0' || c > '9') break;
        n = n * 10 + (c - '0');
        if (n > 999999) return false;   // wider than the field
    }
    if (n <= 0) return false;
    if (!a.setOrder(byProtocol ? 9 : 2)) return false;
    (void)a.seek(Value(n));   // soft: the first equal or greater
    return true;
}

// ---- deferred VAT ------------------------------------------------------------------------

Result<std::vector<DeferredVatLine>> deferredVatEntries(const company::Company& company, const Progress& progress) {
    const JournalView view(company);   // on a shared folder: one view, whole entries
    auto rowsOpened = openRead(company, "PRINOTA2", 1, "l'archivio delle righe di Prima Nota");
    if (!rowsOpened) return rowsOpened.status();
    auto headOpened = openRead(company, "PRINOTA", 1, "l'archivio di Prima Nota");
    if (!headOpened) {
        rowsOpened->close();
        return headOpened.status();
    }
    // The posting reasons' descriptions, the company's own.
    std::unordered_map<int, std::string> reasons;
    {
        auto reasonsOpened = openRead(company, "CAUCON", 0, "l'archivio delle Causali");
        if (!reasonsOpened) {
            rowsOpened->close();
            headOpened->close();
            return reasonsOpened.status();
        }
        dbf::Area& c = *reasonsOpened;
        const int cCode = c.fieldIndex("CODCAU"), cText = c.fieldIndex("DESCAU");
        for (c.goTop(); !c.eof(); c.skip()) reasons.emplace(fInt(c, cCode), ctb::alltrim(fText(c, cText)));
        c.close();
    }
    dbf::Area& r = *rowsOpened;
    dbf::Area& h = *headOpened;
    const int rNum = r.fieldIndex("PNTNUM"), rDel = r.fieldIndex("PNTDEL"), rSosp = r.fieldIndex("IVASOSP");
    const int hNum = h.fieldIndex("PNTNUM"), hDel = h.fieldIndex("PNTDEL"), hCau = h.fieldIndex("CODCAU"),
              hImp = h.fieldIndex("IMPORTO"), hCf = h.fieldIndex("CLIFOR");
    Meter meter{progress, r.recCount()};

    std::vector<DeferredVatLine> out;
    bool listed = false;
    int lastEntry = -1;
    Date lastDay;
    for (r.goTop(); !r.eof(); r.skip()) {
        meter.step();
        const int entry = fInt(r, rNum);
        const Date day = fDate(r, rDel);
        // A new entry resets listed, so an entry with several IVASOSP rows is listed only once.
        if (entry != lastEntry || day != lastDay) {
            lastEntry = entry;
            lastDay = day;
            listed = false;
        }
        if (listed || !fBool(r, rSosp)) continue;
        listed = true;
        // An entry whose header cannot be found under its key gives no line; otherwise each header
        // stored under that key gives one line.
        if (!h.seek(Value(tables::entryKey(day, entry)))) continue;
        for (; !h.eof() && fInt(h, hNum) == entry && fDate(h, hDel) == day; h.skip()) {
            const auto it = reasons.find(fInt(h, hCau));
            out.push_back({day, entry, it == reasons.end() ? std::string() : it->second, fNum(h, hImp), fInt(h, hCf),
                           entryListText(h)});
        }
    }
    r.close();
    h.close();
    if (progress) progress(100);
    return out;
}

std::vector<std::string> deferredVatCells(const DeferredVatLine& l) {
    // An empty date prints as "", while the numbers and the amount go through the program's code
    // and amount pictures.
    return {l.pntdel.empty() ? std::string() : l.pntdel.toString(),
            transform(Value(static_cast<int64_t>(l.entry)), programSettings().pictures.code),
            l.reason,
            transform(Value(l.amount), programSettings().pictures.amount),
            transform(Value(static_cast<int64_t>(l.cliFor)), programSettings().pictures.codeOrBlank),
            l.info};
}

std::vector<ErrorListPage> errorListPages(const std::vector<std::string>& lines, const std::string& heading,
                                          const Date& day) {
    std::vector<ErrorListPage> pages;
    int row = 0;
    // Starts a page and sets the first row for lines: 5 under a heading, 3 without one.
    auto header = [&] {
        pages.emplace_back();
        pages.back().push_back({1, "data report: " + day.toString()});
        if (!heading.empty()) pages.back().push_back({3, heading});
        row = heading.empty() ? 3 : 5;
    };
    header();
    for (size_t i = 0; i < lines.size(); ++i) {
        pages.back().push_back({row++, lines[i]});
        // A new page starts once a line has gone on row 62, and only when more lines remain. A
        // page thus holds 58 lines with a heading (rows 5 to 62) or 60 without one. An empty list
        // still gives one page carrying only its header.
        if (row > 62 && i + 1 < lines.size()) header();
    }
    return pages;
}

}  // namespace ctb::journal
