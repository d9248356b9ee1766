#include "books/journalbook.h"

#include <algorithm>

#include "books/journalread.h"
#include "company/fields.h"
#include "company/locking.h"
#include "rt/codepage.h"
#include "rt/text.h"
#include "rt/value.h"

namespace ctb::books {

using vat::Align;
using vat::PageWriter;

std::string bookTitle(const BookChoice& c) {
    return std::string(c.kind == BookKind::Journal ? "LIBRO GIORNALE DAL " : "COSTI E RICAVI DAL ") +
           dateText(c.D_INI) + " AL " + dateText(c.D_FIN);
}

const std::vector<FontSpec>& bookFonts(BookKind k) {
    static const std::vector<FontSpec> journal{
        {"Lucida Console", 7, false}, {"Arial", 10, true}, {"Lucida Console", 8, true}, {"Arial", 10, false}};
    static const std::vector<FontSpec> costs{
        {"Arial", 10, false}, {"Arial", 12, true}, {"Arial", 11, true}, {"Arial", 10, false}};
    return k == BookKind::Journal ? journal : costs;
}

Result<bool> journalNumbered(Date upTo, const std::function<void(int)>& progress) {
    dbf::Area r = company::openTable("PRINOTA2", false, company::RetryRule{false, 2.0, 0.05});
    if (!r.used())
        return Result<bool>::failed(Fail::Io, "ATTENZIONE: impossibile leggere l'archivio PRINOTA2 (" +
                                                  cp1252(company::lastOpenFailure().text()) + ")");
    if (!r.setOrder(1)) {
        r.close();
        return Result<bool>::failed(Fail::Io, "ATTENZIONE: l'indice dell'archivio PRINOTA2 e' danneggiato "
                                              "(eseguire Verifica Archivi)");
    }
    const int iDel = r.fieldIndex("PNTDEL"), iProg = r.fieldIndex("PROGNUM");
    const uint32_t total = std::max<uint32_t>(r.recCount(), 1);
    int expected = 0;
    bool ok = true;
    int lastPct = -1;
    for (r.goTop(); !r.eof(); r.skip()) {
        if (!upTo.empty() && company::fDate(r, iDel) > upTo) break;
        ++expected;
        if (progress) {
            const int pct = int(uint64_t(expected) * 100 / total);
            if (pct != lastPct) progress(lastPct = pct);
        }
        if (company::fInt(r, iProg) != expected) {
            ok = false;
            break;
        }
    }
    r.close();
    return ok;
}

namespace {

const char* const kDayPic = "@ZE 999,999,999.99";

struct BookPrinter {
    const BookChoice& c;
    const bool journal;
    std::string TMSG;
    PageWriter w;
    const PageSink& sink;
    double LL1 = 0;
    int NSALTI = 0;
    Decimal G_DA, G_AV, P_DA, P_AV, T_DA, T_AV;
    Date NDATA;
    double row = 0;

    BookPrinter(const BookChoice& c, int& page, const PageSink& sink)
        : c(c), journal(c.kind == BookKind::Journal), TMSG(bookTitle(c)), w(page, c.N_ANNO, {}), sink(sink) {}

    std::string riporto(const char* label, const char* gap) const {
        return std::string(label) + gap + "-" + gap + "Totale DARE:  " + pic(P_DA, kDayPic, true) + gap + "-" + gap +
               "Totale AVERE:  " + pic(P_AV, kDayPic, true);
    }

    // INT_LBGIO / INT_CSGIO
    void header() {
        w.pages.emplace_back();
        row = vat::pageHeaderBlock(w, 0.8) + 1;
        w.text(row, 40, TMSG, Align::Center, 1);
        row += 1.5;
        LL1 = row + 1.5;
        row = vat::columnHeadings(w, row, {{3.2, "Riga"},
                                           {7.4, "Data Doc."},
                                           {14.5, "Num.Doc."},
                                           {21.6, "Descr.Conto"},
                                           {33.6, "Descr.Causale"},
                                           {45.6, "Descr.Supp./Cli.For."},
                                           {62, "D/A"},
                                           {70.5, "IMPORTO"}});
        if (journal && NSALTI == 1) {
            w.text(row, 77.5, riporto("Riporto progressivo da pagina precedente", "   "), Align::Right);
            row += 1.5;
        }
    }

    // PIE_LBGIO / PIE_CSGIO; `close` draws the stroke through the rest of the last page.
    void footer(bool close) {
        if (journal) {
            w.line(LL1, 2, 58.2, 2);
            w.line(LL1, 78, 58.2, 78);
            if (close) w.line(row, 2.5, 57.8, 77.5);
            else w.text(57.4, 77.5, riporto("Progressivo da riportare", "     "), Align::Right);
            w.rule(58.2, 2, 78);
        } else {
            if (close) w.line(row, 2.5, 58, 78);
            w.text(58, 2, std::string(107, '='), Align::Left, 3);
        }
    }

    // PAG_LBGIO / PAG_CSGIO
    void pageBreak() {
        double limit = 60;
        if (journal) {
            if (NSALTI == 0) NSALTI = 1;
            else limit = 58;
        }
        if (row + 2 <= limit) return;
        footer(false);
        header();
        flushPages(w, sink);
    }

    void dayTotal() {
        w.text(row, 77.5,
               "Totale Movimenti del " + dateText(NDATA) + "     -     Totale DARE:  " + pic(G_DA, kDayPic, true) +
                   "     -     Totale AVERE:  " + pic(G_AV, kDayPic, true),
               Align::Right);
        row += 1;
        G_DA = G_AV = Decimal();
        w.rule(row - 0.25, 2, 78);
    }

    void put(const BookLine& l, const BookEntry& e) {
        if (l.date != NDATA) {
            if (journal) {
                if (!NDATA.empty()) dayTotal();
                pageBreak();
            }
            NDATA = l.date;
            w.text(row, 3, "Movimenti del " + dateText(l.date), Align::Left, 2);
            row += 1;
            if (journal) pageBreak();
        }
        const size_t width = journal ? 17 : 13, nameWidth = journal ? 24 : 20;
        const std::string& who = (l.name && !l.name->empty()) ? *l.name : e.note;
        w.text(row, 6, pic(l.prognum, "@ZE 999999"), Align::Right);
        if (!e.docDate.empty()) w.text(row, 7, dateText(e.docDate));
        if (journal) {
            w.text(row, 14.4, e.docNum);
            if (l.accountDes) w.text(row, 21.6, l.accountDes->substr(0, width));
            if (l.reasonDes) w.text(row, 33.6, l.reasonDes->substr(0, width));
            w.text(row, 45.6, who.substr(0, nameWidth));
            w.text(row, 62.7, l.debit ? "D" : "A");
        } else {
            // The proportional face is wider than the fixed one the columns
            // were laid out for: a date fills 7 to 14.3, capitals take some
            // 1.4 columns each.  Each text stops short of the next column,
            // and the sign stands left of an amount in the tens of millions.
            w.clippedText(row, 14.4, e.docNum, 21.6 - 14.4 - 0.3);
            if (l.accountDes) w.clippedText(row, 21.6, l.accountDes->substr(0, width), 33.6 - 21.6 - 0.3);
            if (l.reasonDes) w.clippedText(row, 33.6, l.reasonDes->substr(0, width), 45.6 - 33.6 - 0.3);
            w.clippedText(row, 45.6, who.substr(0, nameWidth), 61.6 - 45.6 - 0.3);
            w.text(row, 61.6, l.debit ? "D" : "A");
        }
        const std::string amount = pic(l.amount, journal ? "@E 999,999,999.99" : "@ZE 999,999,999.99");
        if (l.debit) {
            w.text(row, 72.2, amount, Align::Right);
            G_DA += l.amount;
            P_DA += l.amount;
            T_DA += l.amount;
        } else {
            w.text(row, 77.5, amount, Align::Right);
            G_AV += l.amount;
            P_AV += l.amount;
            T_AV += l.amount;
        }
        row += 1;
        pageBreak();
    }

    void end() {
        if (journal) {
            if (!NDATA.empty()) dayTotal();
            row += 0.1;
            w.rule(row, 2, 78);
            row += 0.4;
            w.text(row, 3.5, "TOTALE PROGRESSIVO:");
            w.text(row, 67.5, pic(T_DA, kDayPic), Align::Right);
            w.text(row, 77.5, pic(T_AV, kDayPic), Align::Right);
        } else {
            row += 0.2;
            w.rule(row, 2, 78);
            row += 0.2;
            w.text(row, 3, "TOTALE PROGRESSIVO:");
            w.text(row, 68.2, pic(T_DA, kDayPic), Align::Right);
            w.text(row, 78, pic(T_AV, kDayPic), Align::Right);
        }
        row += 1;
        w.rule(row, 2, 78);
        row += 0.2;
        footer(true);
        flushPages(w, sink, true);
    }
};

}  // namespace

Result<BookTotals> printBook(const BookChoice& c, const PageSink& sink, const std::function<void(int)>& progress) {
    const bool journal = c.kind == BookKind::Journal;
    const Names n = Names::load(Names::Customers | Names::Suppliers | Names::Accounts | Names::Reasons);
    const std::string cli = customersAccount(), sup = suppliersAccount();
    std::vector<BookLine> lines;
    std::vector<BookEntry> entries;
    BookTotals out;
    // A journal book that continues the year carries the year's rows before
    // its first day: read from the first of January, counted, not printed.
    const Date yearStart = c.D_INI.empty() ? Date() : Date::fromYmd(c.D_INI.year(), 1, 1);
    const Date readFrom = journal ? yearStart : c.D_INI;
    Status st = readEntries(
        readFrom, c.D_FIN,
        [&](const journal::HeaderRecord& h, const std::vector<journal::RowRecord>& rows) {
            const bool before = !c.D_INI.empty() && h.PNTDEL < c.D_INI;
            if (!before) entries.push_back({alltrim(h.DOCNUM), h.DOCDEL, alltrim(h.NOTE)});
            for (const journal::RowRecord& r : rows) {
                const std::string acc = alltrim(r.CONTO);
                if (acc.empty()) continue;
                const bool debit = sameText(r.SEGNO, "D");
                if (before) {
                    (debit ? out.carriedDebit : out.carriedCredit) += r.IMPORTO;
                    continue;
                }
                BookLine l;
                l.date = h.PNTDEL;
                l.prognum = r.PROGNUM;
                l.entry = static_cast<uint32_t>(entries.size() - 1);
                l.accountDes = n.account(acc);
                l.reasonDes = n.reason(r.CODCAU);
                if (!sup.empty() && acc == sup) l.name = n.supplier(r.CLIFOR);
                else if (!cli.empty() && acc == cli) l.name = n.customer(r.CLIFOR);
                l.debit = debit;
                l.amount = r.IMPORTO;
                lines.push_back(std::move(l));
            }
            return true;
        },
        journal ? std::function<bool(const journal::HeaderRecord&)>{}
                : [](const journal::HeaderRecord& h) { return h.REGNUM == 0; },
        // Reading is the first fifth of the run; drawing the pages the rest.
        progress ? std::function<void(int)>([&progress](int pct) { progress(pct / 5); }) : std::function<void(int)>{});
    if (!st) return st;

    int page = c.N_PAG;
    BookPrinter p(c, page, sink);
    p.P_DA = p.T_DA = out.carriedDebit;
    p.P_AV = p.T_AV = out.carriedCredit;
    // A print that continues the year opens with what it carries.
    if (journal && (!out.carriedDebit.isZero() || !out.carriedCredit.isZero())) p.NSALTI = 1;
    p.header();
    int lastPct = -1;
    for (size_t i = 0; i < lines.size(); ++i) {
        p.put(lines[i], entries[lines[i].entry]);
        if (progress && (i % 1024) == 0) {
            const int pct = 20 + int(uint64_t(i) * 80 / lines.size());
            if (pct != lastPct) progress(lastPct = pct);
        }
    }
    if (progress) progress(100);
    p.end();
    out.debit = p.T_DA;
    out.credit = p.T_AV;
    out.pages = page - c.N_PAG;
    out.lines = lines.size();
    return out;
}

}  // namespace ctb::books
