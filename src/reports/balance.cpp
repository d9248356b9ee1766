/*
 * Computes the "Bilancio Contabile" and the IRPEF/IRAP summaries from the chart of accounts
 * (PIACON) and the journal rows (PRINOTA2). sumBalance loads the chart in code order, adds each
 * row of the period to its account and to its group record, optionally weighted by the account's
 * tax share, then splits the records into category lists and group-level totals. balanceReport
 * builds the balance sheet and the income statement from those figures. When the sides differ and
 * the imbalance is printed, it also lists faulty entries through balanceErrors. balancePages and
 * summaryPages lay the statements out with PageWriter.
 */
#include "reports/balance.h"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "tables/fields.h"
#include "journal/readview.h"
#include "reports/twocolumns.h"
#include "rt/text.h"

namespace ctb::reports {

namespace {

// "101000" is a group code and "101001" is not; a code shorter than six characters is never a
// group.
bool isGroupCode(const std::string& code) { return code.size() >= 6 && code.compare(3, 3, "000") == 0; }

// +1 when a debit row raises the category's balance.
bool debitAdds(const std::string& category) { return !(category == "P" || category == "R"); }

// A debit adds to "A", "C", "O" or any other category, and subtracts from "P" and "R". A credit
// does the opposite. A debit of 50 on a "P" account takes 50 off.
void apply(AccountTotal& t, bool debit, const Decimal& amount) {
    if (debit == debitAdds(t.category)) t.amount += amount;
    else t.amount -= amount;
}

}  // namespace

// Padded first, so the substrings never run past a shorter code.
std::string printedCode(const std::string& code) {
    const std::string c = padTo(code, 6);
    return c.substr(0, 1) + "." + c.substr(1, 2) + "." + c.substr(3, 3);
}

Result<BalanceFigures> sumBalance(const company::Company& c, const Period& period, Share share,
                                  const Progress& progress) {
    const journal::JournalView view(c);   // on a shared folder: one view of its journal, whole entries
    std::vector<AccountTotal> totals;
    std::unordered_map<std::string, size_t> byCode;
    {
        auto opened = openForReading(c, "PIACON", "l'archivio del Piano dei Conti");
        if (!opened) return opened.status();
        dbf::Area& a = *opened;
        // Falls back to record order when index 1 cannot be set; the stable_sort below restores
        // code order either way.
        if (!a.setOrder(1)) (void)a.setOrder(0);   // code order; record order sorted below when the index is missing
        const int iCod = a.fieldIndex("CODCON"), iCat = a.fieldIndex("CATBIL"), iCon = a.fieldIndex("DESCON"),
                  iGru = a.fieldIndex("DESGRU"),
                  iPct = a.fieldIndex(share == Share::Irap ? "IRAP" : "IRPEF");
        for (a.goTop(); !a.eof(); a.skip()) {
            AccountTotal t;
            t.code = fText(a, iCod);
            t.category = upper(alltrim(fText(a, iCat)));
            t.text = rtrim(fText(a, isGroupCode(t.code) ? iGru : iCon));
            // When the chart has no IRPEF/IRAP field, the whole amount counts.
            t.percent = iPct >= 0 ? fInt(a, iPct) : 100;
            totals.push_back(std::move(t));
        }
        a.close();
        std::stable_sort(totals.begin(), totals.end(),
                         [](const AccountTotal& x, const AccountTotal& y) { return x.code < y.code; });
        // With duplicate codes, emplace keeps the first record's index, so later duplicates never
        // receive rows.
        for (size_t i = 0; i < totals.size(); ++i) byCode.emplace(totals[i].code, i);
    }

    {
        auto opened = openForReading(c, "PRINOTA2", "l'archivio delle righe di Prima Nota");
        if (!opened) return opened.status();
        dbf::Area& a = *opened;
        const int iDel = a.fieldIndex("PNTDEL"), iCon = a.fieldIndex("CONTO"), iSeg = a.fieldIndex("SEGNO"),
                  iImp = a.fieldIndex("IMPORTO");
        Meter meter(progress, a.recCount());
        std::string conto, group;
        for (a.goTop(); !a.eof(); a.skip()) {
            meter.step();
            if (!period.holds(fDate(a, iDel))) continue;
            conto = fText(a, iCon);
            const bool debit = sameText(fText(a, iSeg), "D");
            Decimal amount = fNum(a, iImp);
            auto acc = byCode.find(conto);
            if (acc != byCode.end()) {
                AccountTotal& t = totals[acc->second];
                // Weighted per row and rounded before adding; 123.40 at 30% adds 37.02. The
                // weighted amount also reaches the group.
                if (share != Share::Whole) amount = (amount * Decimal(t.percent) / Decimal(100)).round(2);
                apply(t, debit, amount);
            }
            // The group is the first three characters + "000". An account missing from the chart
            // reaches it unweighted, because amount was only scaled inside the branch above.
            group = padTo(conto, 6).substr(0, 3) + "000";
            if (group == conto) continue;   // a row on a group code counts once
            // A group missing from the chart receives nothing.
            if (auto g = byCode.find(group); g != byCode.end()) apply(totals[g->second], debit, amount);
        }
        a.close();
        if (progress) progress(100);
    }

    BalanceFigures f;
    // Records keep code order as they move into the lists.
    for (AccountTotal& t : totals) {
        std::vector<AccountTotal>* list = nullptr;
        Decimal* total = nullptr;
        if (t.category == "A") list = &f.assets, total = &f.TATT;
        else if (t.category == "P") list = &f.liabilities, total = &f.TPAS;
        else if (t.category == "C") list = &f.costs, total = &f.TCOS;
        else if (t.category == "R") list = &f.revenues, total = &f.TRIC;
        else if (t.category == "O") total = &f.TMEM;
        // Only group records feed the totals, since each account's rows are already inside its
        // group's amount. "O" has a total but no list.
        if (total && isGroupCode(t.code)) *total += t.amount;
        // Records with other categories go into no list and no total.
        if (list) list->push_back(std::move(t));
    }
    return f;
}

std::string balanceTitle(const BalanceRequest& r) {
    // Any NPER other than 2 gives the "al" form.
    if (r.NPER == 2) return "BILANCIO CONTABILE DAL " + r.AINIZ.toString() + " AL " + r.AFINE.toString();
    return "BILANCIO CONTABILE AL " + r.ADATA.toString();
}

Period balancePeriod(const BalanceRequest& r) {
    if (r.NPER == 2) return {r.AINIZ, r.AFINE};
    // The "al" kind has an empty start date.
    return {Date(), r.ADATA};
}

Decimal balanceImbalance(const BalanceFigures& f) {
    // Loss case: TATT 1000, TPAS 900, TCOS 300, TRIC 200 adds the loss of 100 to the assets,
    // giving 1000 + 100 - 900 = 200.
    if (f.TCOS > f.TRIC) return f.TATT + (f.TCOS - f.TRIC) - f.TPAS;
    if (f.TRIC > f.TCOS) return f.TPAS + (f.TRIC - f.TCOS) - f.TATT;
    return f.TATT - f.TPAS;
}

TwoColumnPage incomeStatement(const std::string& title, const std::string& section, const BalanceFigures& f) {
    TwoColumnPage p;
    p.title = title;
    p.section = section;
    p.left = {"COSTI", f.costs, "TOTALE COSTI", f.TCOS};
    p.right = {"RICAVI", f.revenues, "TOTALE RICAVI", f.TRIC};
    // The profit stands on the costs' side, so even = TCOS + profit, which equals TRIC; no outcome
    // when TCOS equals TRIC.
    if (f.TRIC > f.TCOS) p.outcome = Outcome{true, "UTILE D'ESERCIZIO", f.TRIC - f.TCOS, f.TCOS + (f.TRIC - f.TCOS)};
    else if (f.TCOS > f.TRIC)
        p.outcome = Outcome{false, "PERDITA D'ESERCIZIO", f.TCOS - f.TRIC, f.TRIC + (f.TCOS - f.TRIC)};
    return p;
}

Result<std::vector<std::string>> balanceErrors(const company::Company& c, const Period& period,
                                               const Progress& progress) {
    const journal::JournalView view(c);   // on a shared folder: one view of its journal, whole entries
    std::unordered_map<std::string, bool> codes;
    {
        auto opened = openForReading(c, "PIACON", "l'archivio del Piano dei Conti");
        if (!opened) return opened.status();
        dbf::Area& a = *opened;
        const int iCod = a.fieldIndex("CODCON");
        for (a.goTop(); !a.eof(); a.skip()) codes.emplace(fText(a, iCod), true);
        a.close();
    }
    auto opened = openForReading(c, "PRINOTA2", "l'archivio delle righe di Prima Nota");
    if (!opened) return opened.status();
    dbf::Area& a = *opened;
    const int iDel = a.fieldIndex("PNTDEL"), iNum = a.fieldIndex("PNTNUM"), iCon = a.fieldIndex("CONTO"),
              iSeg = a.fieldIndex("SEGNO"), iImp = a.fieldIndex("IMPORTO");
    // Each entry's rows, in order of date and number (the journal's order 1).
    struct Entry {
        std::vector<std::string> missing;
        Decimal debit, credit;
    };
    // Keyed by (date, number), so the lines come out by date and then by entry number.
    std::map<std::pair<Date, int>, Entry> entries;
    Meter meter(progress, a.recCount());
    for (a.goTop(); !a.eof(); a.skip()) {
        meter.step();
        const Date d = fDate(a, iDel);
        if (!period.holds(d)) continue;
        const int n = fInt(a, iNum);
        Entry& e = entries[{d, n}];
        const std::string conto = fText(a, iCon);
        // One line per row whose code is missing from the chart, so an entry can report several.
        if (!codes.count(conto)) e.missing.push_back(entryLabel(n, d) + " - conto " + conto + " inesistente !");
        const std::string seg = fText(a, iSeg);
        // Rows with a sign other than "D" or "A" count on neither side.
        if (sameText(seg, "D")) e.debit += fNum(a, iImp);
        else if (sameText(seg, "A")) e.credit += fNum(a, iImp);
    }
    a.close();
    std::vector<std::string> lines;
    for (auto& [key, e] : entries) {
        for (auto& m : e.missing) lines.push_back(std::move(m));
        // Compared at cents, so differences below half a cent are not reported.
        if (e.debit.round(2) != e.credit.round(2))
            lines.push_back(entryLabel(key.second, key.first) + " - dare: " + vat::amountField(e.debit) +
                            " - avere: " + vat::amountField(e.credit));
    }
    if (progress) progress(100);
    return lines;
}

Result<BalanceReport> balanceReport(const company::Company& c, const BalanceRequest& r, const Progress& progress) {
    const Period period = balancePeriod(r);
    auto figures = sumBalance(c, period, Share::Whole, progress);
    if (!figures) return figures.status();
    const BalanceFigures& f = *figures;
    BalanceReport b;
    b.title = balanceTitle(r);
    b.company = companyLines(c.settings());
    b.firstPage = r.N_PAG;
    b.year = r.N_ANNO;
    b.imbalance = balanceImbalance(f);
    // Printed only when NSQA is off and the imbalance is not zero at cents.
    const bool showImbalance = !r.NSQA && !b.imbalance.round(2).isZero();

    // The balance sheet: a loss on the assets' side, a profit on the liabilities'.
    b.sheet.title = b.title;
    b.sheet.section = "SITUAZIONE PATRIMONIALE";
    b.sheet.left = {"ATTIVITA'", f.assets, "TOTALE ATTIVITA'", f.TATT};
    b.sheet.right = {"PASSIVITA'", f.liabilities, "TOTALE PASSIVITA'", f.TPAS};
    // The loss goes on the assets' side and the profit on the liabilities' side, opposite to the
    // income statement.
    if (f.TCOS > f.TRIC)
        b.sheet.outcome = Outcome{true, "PERDITA D'ESERCIZIO", f.TCOS - f.TRIC, f.TATT + (f.TCOS - f.TRIC)};
    else if (f.TRIC > f.TCOS)
        b.sheet.outcome = Outcome{false, "UTILE D'ESERCIZIO", f.TRIC - f.TCOS, f.TPAS + (f.TRIC - f.TCOS)};
    if (showImbalance) b.sheet.closing = "BILANCIO FUORI QUADRATURA: " + vat::amountField(b.imbalance);

    b.income = incomeStatement(b.title, "CONTO ECONOMICO", f);

    if (showImbalance) {
        // Reads the journal a second time, without progress reports.
        auto lines = balanceErrors(c, period);
        if (!lines) return lines.status();
        b.errors = std::move(*lines);
        // Heads the error pages with the day they were computed.
        b.printed = Date::today();
    }
    return b;
}

namespace {

// Indexes into balanceFonts, in the same order.
enum BalanceFont { kNormal = 0, kBold = 1, kHeader = 2, kListing = 3 };

std::vector<FontSpec> balanceFonts() {
    return {{"Arial", 11, false}, {"Arial", 11, true}, {"Arial", 12, false}, {"Lucida Console", 10, false}};
}

// BILA_ERR's pages: no page number, three heading lines, a line per row.
void errorPages(std::vector<PrintPage>& out, const std::vector<std::string>& lines, const std::string& title,
                Date printed) {
    int noPage = 0;
    PageWriter::Triple t;
    t.header = [title, printed](PageWriter& w) {
        w.text(1, 1, "data report: " + printed.toString(), Align::Left, kListing);
        w.text(3, 1, title, Align::Left, kListing);
        w.text(4, 1, "Elenco Registrazioni in Prima Nota fuori quadratura", Align::Left, kListing);
        // The first error line goes on row 6.
        return 6.0;
    };
    // Break when row + 2 exceeds 60, so the last line on a page is row 58.
    t.overflows = [](double row, double) { return row + 2 > 60; };
    PageWriter w(noPage, 0, t);
    double row = w.start();
    for (const std::string& line : lines) {
        // Tested before each line, so a page break never leaves an empty page at the end.
        row = w.breakTest(row);
        w.text(row, 1, line, Align::Left, kListing);
        row += 1;
    }
    w.finish();
    for (auto& p : w.pages) out.push_back(std::move(p));
}

}  // namespace

Report balancePages(const BalanceReport& b) {
    Report rep;
    rep.title = b.title;
    rep.fonts = balanceFonts();
    // One writer and one counter for both statements, so the income statement's pages continue the
    // sheet's numbering.
    int page = b.firstPage;
    PageWriter w(page, b.year, twoColumnTriple(b.company));
    printTwoColumns(w, b.sheet);
    printTwoColumns(w, b.income);
    w.finish();
    rep.pages = std::move(w.pages);
    // Error pages come after the numbered ones, through their own unnumbered writer.
    if (!b.errors.empty()) errorPages(rep.pages, b.errors, b.title, b.printed);
    return rep;
}

Result<Report> computeBalancePages(const company::Company& c, const BalanceRequest& r, const Progress& progress) {
    auto b = balanceReport(c, r, progress);
    if (!b) return b.status();
    return balancePages(*b);
}

Result<SummaryReport> summaryReport(const company::Company& c, int kind, const SummaryRequest& r,
                                    const Progress& progress) {
    // Any kind other than 2 means IRPEF.
    const std::string name = kind == 2 ? "IRAP" : "IRPEF";
    Period period;
    SummaryReport s;
    if (r.NPER == 2) {
        s.title = "RIEPILOGO " + name + " DAL " + r.AINIZ.toString() + " AL " + r.AFINE.toString();
        period = {r.AINIZ, r.AFINE};
        // The page year comes from the first date of the range, or from the single date.
        s.year = r.AINIZ.year();
    } else {
        s.title = "RIEPILOGO " + name + " AL " + r.ADATA.toString();
        period = {Date(), r.ADATA};
        s.year = r.ADATA.year();
    }
    auto figures = sumBalance(c, period, kind == 2 ? Share::Irap : Share::Irpef, progress);
    if (!figures) return figures.status();
    s.company = companyLines(c.settings());
    s.income = incomeStatement(s.title, "CONTO ECONOMICO - " + name, *figures);
    return s;
}

Report summaryPages(const SummaryReport& s) {
    Report rep;
    rep.title = s.title;
    rep.fonts = balanceFonts();
    // Summary pages always start at page 1.
    int page = 1;
    PageWriter w(page, s.year, twoColumnTriple(s.company));
    printTwoColumns(w, s.income);
    w.finish();
    rep.pages = std::move(w.pages);
    return rep;
}

Result<Report> computeSummaryPages(const company::Company& c, int kind, const SummaryRequest& r, const Progress& progress) {
    auto s = summaryReport(c, kind, r, progress);
    if (!s) return s.status();
    return summaryPages(*s);
}

}  // namespace ctb::reports
