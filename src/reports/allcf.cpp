/*
 * Builds the annual customer or supplier list for a period and lays it out as pages. annualRows
 * reads the period's journal rows through readJournalRows, sums each entry's VAT lines, credits
 * them to the party code of the entry's first control-account row, then names each code from the
 * register and sorts by name. annualList adds the grand totals, annualPages prints rows, totals
 * and rules with a PageWriter, and computeAnnualPages chains the three, passing any read failure
 * back as its status.
 */
#include "reports/allcf.h"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "tables/fields.h"
#include "rt/picture.h"
#include "rt/text.h"
#include "rt/value.h"

namespace ctb::reports {

namespace {

enum { kText = 0, kBold = 1, kTitle = 2 };

// Any AALLCF that sameText does not match to "F" selects customers, an empty one included.
bool customers(const AnnualRequest& r) { return !sameText(r.AALLCF, "F"); }

// Trimmed, so annualPages can measure the printed width of an amount.
std::string money(const Decimal& d) { return alltrim(transform(Value(d), "@E 999,999,999.99")); }

}  // namespace

std::string annualTitle(const AnnualRequest& r) {
    return std::string("ALLEGATO ") + (customers(r) ? "CLIENTI" : "FORNITORI") + " DAL " + r.D_INI.toString() +
           " AL " + r.D_FIN.toString();
}

Result<std::vector<AnnualRow>> annualRows(const company::Company& c, const AnnualRequest& r,
                                          const Progress& progress) {
    const bool cli = customers(r);
    // When the setting is empty, no row counts as on the control account, every entry keeps code
    // -1 and the list comes out empty.
    const std::string control = (cli ? c.settings().customersAccount : c.settings().suppliersAccount).text();
    const Period period{r.D_INI, r.D_FIN};

    // One record of each entry of the period: its party and its VAT lines' sums.
    struct Entry {
        int code = -1;   // the first row on the control account; -1 none
        Decimal taxable, exempt, vat;
    };
    std::unordered_map<int64_t, Entry> entries;
    Status read = readJournalRows(c, period, progress, [&](const dbf::Area& a, const JournalFields& f, Date d) {
        const bool onControl = !control.empty() && alltrim(fText(a, f.CONTO)) == control;
        // A VAT line is a row in position "C" with a non-zero VAT code.
        const bool vatLine = sameText(fText(a, f.POS), "C") && fInt(a, f.CODIVA) != 0;
        if (!onControl && !vatLine) return;
        // operator[] creates the entry on its first relevant row, so VAT lines seen before the
        // control row still reach the same entry.
        Entry& e = entries[entryId(d, fInt(a, f.PNTNUM))];
        // Only the first control-account row names the party; later ones in the same entry are
        // ignored.
        if (onControl && e.code < 0) e.code = fInt(a, f.CLIFOR);
        if (!vatLine) return;
        // For customers, debit ("D") VAT lines subtract; for suppliers, credit ("A") ones do. A
        // customer's "D" line of 100 at a non-zero rate makes taxable -100.
        const bool minus = sameText(fText(a, f.SEGNO), cli ? "D" : "A");
        const Decimal amount = fNum(a, f.IMPORTO), vat = fNum(a, f.IMPOSTA);
        (fInt(a, f.ALIIVA) != 0 ? e.taxable : e.exempt) += minus ? -amount : amount;
        e.vat += minus ? -vat : vat;
    });
    if (!read) return read;

    // An ordered map, so several entries of one party sum into one row and the rows come out in
    // ascending code order.
    std::map<int, AnnualRow> byCode;
    for (auto& [key, e] : entries) {
        // Entries with VAT lines but no control-account row are dropped.
        if (e.code < 0) continue;
        AnnualRow& row = byCode[e.code];
        row.code = e.code;
        row.taxable += e.taxable;
        row.exempt += e.exempt;
        row.vat += e.vat;
    }

    // Names from the register: first line + " " + second line, trimmed.
    {
        auto opened = openForReading(c, cli ? "CLIENTI" : "FORNITO", cli ? "l'archivio Clienti" : "l'archivio Fornitori");
        if (!opened) return opened.status();
        dbf::Area& a = *opened;
        const int iCod = a.fieldIndex(cli ? "CODCLI" : "CODFOR"), iDes = a.fieldIndex(cli ? "DESCLI" : "DESFOR"),
                  iAgg = a.fieldIndex("DESAGG");
        for (a.goTop(); !a.eof(); a.skip()) {
            auto it = byCode.find(fInt(a, iCod));
            // Codes not in the list are skipped, and once a code has a non-empty name, later
            // records for it are ignored.
            if (it == byCode.end() || !it->second.name.empty()) continue;
            // "ROSSI " and "MARIO" give "ROSSI MARIO"; a blank DESAGG leaves a trailing space that
            // the outer alltrim removes.
            it->second.name = alltrim(alltrim(fText(a, iDes)) + " " + alltrim(fText(a, iAgg)));
        }
        a.close();
    }

    std::vector<AnnualRow> out;
    out.reserve(byCode.size());
    for (auto& [code, row] : byCode) {
        // For example, 1000 taxable + 200 exempt + 220 VAT gives 1420.
        row.total = row.taxable + row.exempt + row.vat;
        out.push_back(std::move(row));
    }
    // Stable, so equal names keep code order. Codes missing from the register have empty names and
    // sort first.
    std::stable_sort(out.begin(), out.end(), [](const AnnualRow& x, const AnnualRow& y) { return x.name < y.name; });
    if (progress) progress(100);
    return out;
}

AnnualList annualList(std::string title, std::vector<std::string> company, std::vector<AnnualRow> rows) {
    AnnualList list{std::move(title), std::move(company), std::move(rows), {}};
    for (const AnnualRow& r : list.rows) {
        const Decimal v[4] = {r.taxable, r.exempt, r.vat, r.total};
        // Column sums in the same order as kCols in annualPages: taxable, exempt, VAT, total.
        for (int k = 0; k < 4; ++k) list.totals[k] += v[k];
    }
    return list;
}

Result<AnnualList> annualList(const company::Company& c, const AnnualRequest& r, const Progress& progress) {
    auto rows = annualRows(c, r, progress);
    if (!rows) return rows.status();
    return annualList(annualTitle(r), companyLines(c.settings()), std::move(*rows));
}

Report annualPages(const AnnualList& list) {
    Report rep;
    rep.title = list.title;
    // Indexed by kText, kBold and kTitle.
    rep.fonts = {{"Arial", 10, false}, {"Arial", 11, true}, {"Arial", 12, true}};
    // Page number 0, so the pages carry no page numbers.
    int noPage = 0;
    PageWriter::Triple t;
    // INT_ALLCF: the company block, the title, the boxed column headings.
    t.header = [&list](PageWriter& w) {
        double row = 0;
        for (const std::string& line : list.company) w.text(++row, 2, line, Align::Left, kText);
        row += 1.5;
        w.text(row, 40, list.title, Align::Center, kTitle);
        row += 1.5;
        w.box(row, 2, row + 1.5, 78);
        row += 0.5;
        w.text(row, 3.2, "Cod.", Align::Left, kBold);
        w.text(row, 7.4, "Nominativo", Align::Left, kBold);
        w.text(row, 41.5, "Imponibile", Align::Left, kBold);
        w.text(row, 53, "Esente", Align::Left, kBold);
        w.text(row, 62.5, "Imposta", Align::Left, kBold);
        w.text(row, 72, "TOTALE", Align::Left, kBold);
        // The first body row. With three company lines: title at 4.5, box from 6 to 7.5, headings
        // at 6.5, body from 7.9.
        return row + 1.4;
    };
    // PIE_ALLCF.
    t.footer = [](PageWriter& w, bool) { w.text(58, 2, std::string(107, '='), Align::Left, kText); };
    // The limit of the page pattern (row + 2 > 60) would print a last row at
    // 57.4, under the footer's rule at 58: a row must end above the footer.
    t.overflows = [](double row, double reserve) { return row + reserve + 1 > 58; };
    PageWriter w(noPage, 0, t);

    // Right edges of the four amount columns.
    static constexpr double kCols[4] = {47.5, 57.5, 67.5, 77.5};
    auto amounts = [&w](double row, const Decimal (&v)[4], int font) {
        for (int k = 0; k < 4; ++k) w.text(row, kCols[k], money(v[k]), Align::Right, font);
    };
    double row = w.start();
    for (const AnnualRow& r : list.rows) {
        // Right-aligned so the code ends at column 6.
        w.text(row, 6, transform(Value(r.code), "@ZE 999999"), Align::Right, kText);
        const Decimal v[4] = {r.taxable, r.exempt, r.vat, r.total};
        // The name (40 characters at most) stops a column short of the
        // first amount (a grid column holds at least one digit).
        w.clippedText(row, 7, r.name.substr(0, std::min<size_t>(40, r.name.size())),
                      kCols[0] - 7 - double(money(v[0]).size()) - 1, kText);
        amounts(row, v, kText);
        // breakTest returns the row to print on next, starting a new page when the overflow test
        // fails.
        row = w.breakTest(row + 1);   // PAG_ALLCF
    }
    // The totals sit between two rules under the last row, without another break test.
    row += 0.2;
    w.rule(row, 2, 78);
    row += 0.2;
    w.text(row, 3, "TOTALI:", Align::Left, kText);
    amounts(row, list.totals, kText);
    row += 1;
    w.rule(row, 2, 78);
    w.finish();
    rep.pages = std::move(w.pages);
    return rep;
}

Result<Report> computeAnnualPages(const company::Company& c, const AnnualRequest& r, const Progress& progress) {
    auto list = annualList(c, r, progress);
    if (!list) return list.status();
    return annualPages(*list);
}

}  // namespace ctb::reports
