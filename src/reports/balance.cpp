#include "reports/balance.h"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "company/fields.h"
#include "reports/twocolumns.h"
#include "rt/text.h"
#include "journal/readview.h"

namespace ctb::reports {

namespace {

bool isGroupCode(const std::string& code) { return code.size() >= 6 && code.compare(3, 3, "000") == 0; }

// +1 when a debit row raises the category's balance.
bool debitAdds(const std::string& category) { return !(category == "P" || category == "R"); }

void apply(AccountTotal& t, bool debit, const Decimal& amount) {
    if (debit == debitAdds(t.category)) t.amount += amount;
    else t.amount -= amount;
}

}  // namespace

std::string printedCode(const std::string& code) {
    const std::string c = padTo(code, 6);
    return c.substr(0, 1) + "." + c.substr(1, 2) + "." + c.substr(3, 3);
}

Result<BalanceFigures> sumBalance(const Period& period, Share share, const Progress& progress) {
    const journal::JournalView view;   // on a shared folder: one view, whole entries
    std::vector<AccountTotal> totals;
    std::unordered_map<std::string, size_t> byCode;
    {
        auto opened = openForReading("PIACON", "l'archivio del Piano dei Conti");
        if (!opened) return opened.status();
        dbf::Area& a = *opened;
        if (!a.setOrder(1)) (void)a.setOrder(0);   // code order; record order sorted below when the index is missing
        const int iCod = a.fieldIndex("CODCON"), iCat = a.fieldIndex("CATBIL"), iCon = a.fieldIndex("DESCON"),
                  iGru = a.fieldIndex("DESGRU"),
                  iPct = a.fieldIndex(share == Share::Irap ? "IRAP" : "IRPEF");
        for (a.goTop(); !a.eof(); a.skip()) {
            AccountTotal t;
            t.code = fText(a, iCod);
            t.category = upper(alltrim(fText(a, iCat)));
            t.text = rtrim(fText(a, isGroupCode(t.code) ? iGru : iCon));
            t.percent = iPct >= 0 ? fInt(a, iPct) : 100;
            totals.push_back(std::move(t));
        }
        a.close();
        std::stable_sort(totals.begin(), totals.end(),
                         [](const AccountTotal& x, const AccountTotal& y) { return x.code < y.code; });
        for (size_t i = 0; i < totals.size(); ++i) byCode.emplace(totals[i].code, i);
    }

    {
        auto opened = openForReading("PRINOTA2", "l'archivio delle righe di Prima Nota");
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
                if (share != Share::Whole) amount = (amount * Decimal(t.percent) / Decimal(100)).round(2);
                apply(t, debit, amount);
            }
            group = padTo(conto, 6).substr(0, 3) + "000";
            if (group == conto) continue;   // a row on a group code counts once
            if (auto g = byCode.find(group); g != byCode.end()) apply(totals[g->second], debit, amount);
        }
        a.close();
        if (progress) progress(100);
    }

    BalanceFigures f;
    for (AccountTotal& t : totals) {
        std::vector<AccountTotal>* list = nullptr;
        Decimal* total = nullptr;
        if (t.category == "A") list = &f.assets, total = &f.TATT;
        else if (t.category == "P") list = &f.liabilities, total = &f.TPAS;
        else if (t.category == "C") list = &f.costs, total = &f.TCOS;
        else if (t.category == "R") list = &f.revenues, total = &f.TRIC;
        else if (t.category == "O") total = &f.TMEM;
        if (total && isGroupCode(t.code)) *total += t.amount;
        if (list) list->push_back(std::move(t));
    }
    return f;
}

std::string balanceTitle(const BalanceRequest& r) {
    if (r.NPER == 2) return "BILANCIO CONTABILE DAL " + r.AINIZ.toString() + " AL " + r.AFINE.toString();
    return "BILANCIO CONTABILE AL " + r.ADATA.toString();
}

Period balancePeriod(const BalanceRequest& r) {
    if (r.NPER == 2) return {r.AINIZ, r.AFINE};
    return {Date(), r.ADATA};
}

Decimal balanceImbalance(const BalanceFigures& f) {
    if (f.TCOS > f.TRIC) return f.TATT + (f.TCOS - f.TRIC) - f.TPAS;
    if (f.TRIC > f.TCOS) return f.TPAS + (f.TRIC - f.TCOS) - f.TATT;
    return f.TATT - f.TPAS;
}

Result<std::vector<std::string>> balanceErrors(const Period& period, const Progress& progress) {
    const journal::JournalView view;   // on a shared folder: one view, whole entries
    std::unordered_map<std::string, bool> codes;
    {
        auto opened = openForReading("PIACON", "l'archivio del Piano dei Conti");
        if (!opened) return opened.status();
        dbf::Area& a = *opened;
        const int iCod = a.fieldIndex("CODCON");
        for (a.goTop(); !a.eof(); a.skip()) codes.emplace(fText(a, iCod), true);
        a.close();
    }
    auto opened = openForReading("PRINOTA2", "l'archivio delle righe di Prima Nota");
    if (!opened) return opened.status();
    dbf::Area& a = *opened;
    const int iDel = a.fieldIndex("PNTDEL"), iNum = a.fieldIndex("PNTNUM"), iCon = a.fieldIndex("CONTO"),
              iSeg = a.fieldIndex("SEGNO"), iImp = a.fieldIndex("IMPORTO");
    // Each entry's rows, in order of date and number (the journal's order 1).
    struct Entry {
        std::vector<std::string> missing;
        Decimal debit, credit;
    };
    std::map<std::pair<Date, int>, Entry> entries;
    Meter meter(progress, a.recCount());
    for (a.goTop(); !a.eof(); a.skip()) {
        meter.step();
        const Date d = fDate(a, iDel);
        if (!period.holds(d)) continue;
        const int n = fInt(a, iNum);
        Entry& e = entries[{d, n}];
        const std::string conto = fText(a, iCon);
        if (!codes.count(conto)) e.missing.push_back(entryLabel(n, d) + " - conto " + conto + " inesistente !");
        const std::string seg = fText(a, iSeg);
        if (sameText(seg, "D")) e.debit += fNum(a, iImp);
        else if (sameText(seg, "A")) e.credit += fNum(a, iImp);
    }
    a.close();
    std::vector<std::string> lines;
    for (auto& [key, e] : entries) {
        for (auto& m : e.missing) lines.push_back(std::move(m));
        if (e.debit.round(2) != e.credit.round(2))
            lines.push_back(entryLabel(key.second, key.first) + " - dare: " + vat::amountField(e.debit) +
                            " - avere: " + vat::amountField(e.credit));
    }
    if (progress) progress(100);
    return lines;
}

namespace {

enum BalanceFont { kNormal = 0, kBold = 1, kHeader = 2, kListing = 3 };

std::vector<FontSpec> balanceFonts() {
    return {{"Arial", 11, false}, {"Arial", 11, true}, {"Arial", 12, false}, {"Lucida Console", 10, false}};
}

// BILA_ERR's pages: no page number, three heading lines, a line per row.
void errorPages(std::vector<PrintPage>& out, const std::vector<std::string>& lines, const std::string& title) {
    int noPage = 0;
    PageWriter::Triple t;
    t.header = [title](PageWriter& w) {
        w.text(1, 1, "data report: " + Date::today().toString(), Align::Left, kListing);
        w.text(3, 1, title, Align::Left, kListing);
        w.text(4, 1, "Elenco Registrazioni in Prima Nota fuori quadratura", Align::Left, kListing);
        return 6.0;
    };
    t.overflows = [](double row, double) { return row + 2 > 60; };
    PageWriter w(noPage, 0, t);
    double row = w.start();
    for (const std::string& line : lines) {
        row = w.breakTest(row);
        w.text(row, 1, line, Align::Left, kListing);
        row += 1;
    }
    w.finish();
    for (auto& p : w.pages) out.push_back(std::move(p));
}

}  // namespace

Result<Report> BILA2_BRW(const BalanceRequest& r, const Progress& progress) {
    const Period period = balancePeriod(r);
    auto figures = sumBalance(period, Share::Whole, progress);
    if (!figures) return figures.status();
    const BalanceFigures& f = *figures;
    Report rep;
    rep.title = balanceTitle(r);
    rep.fonts = balanceFonts();
    int page = r.N_PAG;
    PageWriter w(page, r.N_ANNO, twoColumnTriple());

    const Decimal imbalance = balanceImbalance(f);
    const bool showImbalance = !r.NSQA && !imbalance.round(2).isZero();

    // The balance sheet: a loss on the assets' side, a profit on the liabilities'.
    TwoColumnPage sheet;
    sheet.title = rep.title;
    sheet.section = "SITUAZIONE PATRIMONIALE";
    sheet.left = {"ATTIVITA'", &f.assets, "TOTALE ATTIVITA'", f.TATT};
    sheet.right = {"PASSIVITA'", &f.liabilities, "TOTALE PASSIVITA'", f.TPAS};
    if (f.TCOS > f.TRIC) sheet.outcome = Outcome{true, "PERDITA D'ESERCIZIO", f.TCOS - f.TRIC, f.TATT + (f.TCOS - f.TRIC)};
    else if (f.TRIC > f.TCOS)
        sheet.outcome = Outcome{false, "UTILE D'ESERCIZIO", f.TRIC - f.TCOS, f.TPAS + (f.TRIC - f.TCOS)};
    if (showImbalance) sheet.closing = "BILANCIO FUORI QUADRATURA: " + vat::amountField(imbalance);
    printTwoColumns(w, sheet);

    // The income statement: a profit on the costs' side, a loss on the revenues'.
    printTwoColumns(w, incomeStatement(rep.title, "CONTO ECONOMICO", f));
    w.finish();
    rep.pages = std::move(w.pages);

    if (showImbalance) {
        auto lines = balanceErrors(period);
        if (!lines) return lines.status();
        if (!lines->empty()) errorPages(rep.pages, *lines, rep.title);
    }
    return rep;
}

Result<Report> RIE2_IRPEF(int kind, const SummaryRequest& r, const Progress& progress) {
    const std::string name = kind == 2 ? "IRAP" : "IRPEF";
    Period period;
    Report rep;
    int year = 0;
    if (r.NPER == 2) {
        rep.title = "RIEPILOGO " + name + " DAL " + r.AINIZ.toString() + " AL " + r.AFINE.toString();
        period = {r.AINIZ, r.AFINE};
        year = r.AINIZ.year();
    } else {
        rep.title = "RIEPILOGO " + name + " AL " + r.ADATA.toString();
        period = {Date(), r.ADATA};
        year = r.ADATA.year();
    }
    auto figures = sumBalance(period, kind == 2 ? Share::Irap : Share::Irpef, progress);
    if (!figures) return figures.status();
    rep.fonts = balanceFonts();
    int page = 1;
    PageWriter w(page, year, twoColumnTriple());
    printTwoColumns(w, incomeStatement(rep.title, "CONTO ECONOMICO - " + name, *figures));
    w.finish();
    rep.pages = std::move(w.pages);
    return rep;
}

}  // namespace ctb::reports
