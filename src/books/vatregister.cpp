/*
 * Builds a VAT register print from the journal and draws it as pages. collectRegister reads the
 * entries of one register type and number in a date range and turns each kept row into a line. It
 * totals the lines per VAT code and names their parties, accounts and rates, then sorts them and
 * splits them into numbered page spans. drawRegister walks those spans through RegisterPages,
 * which owns the headings and column lines, handing each finished batch of pages to the sink. A
 * ventilated sales-receipts register ends with a settlement run in place of the per-code summary.
 */
#include "books/vatregister.h"

#include <algorithm>
#include <map>
#include <set>

#include "books/journalread.h"
#include "rt/text.h"
#include "vat/settle.h"

namespace ctb::books {

using vat::Align;
using vat::PageWriter;

// Parallel arrays: the letter at index i selects the type name at the same index, e.g. "V" gives
// "VENDITE".
const std::array<const char*, 3> kRegisterTypes = {"ACQUISTI", "VENDITE", "CORRISPETTIVI"};
const std::array<const char*, 3> kRegisterLetters = {"A", "V", "C"};

// Rejects a choice whose type letter maps to no name or whose register number is zero or negative,
// returning the message shown to the user.
Status checkRegisterChoice(const RegisterChoice& c) {
    if (registerTypeText(c.AREGTIP).empty()) return Status::failed(Fail::Invalid, "Tipo di Registro IVA non selezionato !");
    if (c.AREGNUM <= 0) return Status::failed(Fail::Invalid, "Registro IVA Numero non selezionato !");
    return Status::done();
}

// Trims the letter and compares it through sameText with each of the three letters; any other
// input, empty included, yields an empty string.
std::string registerTypeText(const std::string& letter) {
    for (size_t i = 0; i < kRegisterLetters.size(); ++i)
        if (sameText(alltrim(letter), kRegisterLetters[i])) return kRegisterTypes[i];
    return "";
}

std::string registerTitle(const RegisterChoice& c) {
    return "REGISTRO IVA " + registerTypeText(c.AREGTIP) + " N. " + std::to_string(c.AREGNUM) + " DAL " +
           dateText(c.D_INI) + " AL " + dateText(c.D_FIN);
}

// The last argument of w.text picks from this list: 1 for the register title, 2 for the summary
// page, 3 for the closing run of '='. Built once, on first call.
const std::vector<FontSpec>& registerFonts() {
    static const std::vector<FontSpec> f{
        {"Lucida Console", 6, false}, {"Arial", 10, true}, {"Lucida Console", 9, false}, {"Arial", 10, false}};
    return f;
}

Result<RegisterPrint> collectRegister(const company::Company& co, const RegisterChoice& c,
                                      const std::function<void(int)>& progress) {
    RegisterPrint out;
    out.choice = c;
    out.TMSG = registerTitle(c);
    out.company = companyLines(co.settings());
    const std::string tip = upper(alltrim(c.AREGTIP));
    // Ventilation applies only to the "C" register and only when the settlement settings enable
    // it; it changes both the kept rows and the page layout.
    out.ventilated = tip == "C" && vat::SettlementSettings::of(co.settings()).ventilation;
    out.tip = tip;
    const bool purchases = tip == "A", sales = tip == "V";
    // Maps a VAT code to its row in out.summary, so each code is added up in one row and the
    // summary keeps the order in which codes first appear.
    std::map<int, size_t> rateIdx;
    std::vector<std::pair<Date, int>> withoutProtocol;
    Status st = readEntries(
        co, c.D_INI, c.D_FIN,
        [&](const journal::HeaderRecord& h, const std::vector<journal::RowRecord>& rows) {
            // Stays true until a row of this entry is kept, so only the first kept row carries the
            // document total and is marked first; skipped rows never use it up.
            bool first = true;
            for (const journal::RowRecord& r : rows) {
                RegisterLine l;
                l.protocol = h.PROTNUM;
                l.date = h.PNTDEL;
                l.docNum = alltrim(h.DOCNUM);
                l.docDate = h.DOCDEL;
                l.entry = h.PNTNUM;
                l.account = alltrim(r.CONTO);
                if (out.ventilated) {
                    // Only rows on accounts whose code begins with 3 or 4 are listed, each with
                    // its own amount as total and no taxable or VAT.
                    if (!l.account.starts_with("3") && !l.account.starts_with("4")) continue;
                    l.total = r.IMPORTO;
                    l.note = "C/da Vent.";
                } else {
                    // Rows without a VAT code are left out of both the lines and the summary.
                    if (r.CODIVA == 0) continue;
                    l.party = h.CLIFOR;
                    l.total = first ? h.DOCTOT : Decimal();
                    // The non-deductible VAT moved onto the cost account
                    // ("Z" row) keeps its line, for its VAT; its amount is
                    // that VAT, not a taxable amount, and counts as none
                    // (as in the settlement).
                    l.taxable = sameText(r.POS, "Z") ? Decimal() : r.IMPORTO;
                    l.vatCode = r.CODIVA;
                    l.vat = r.IMPOSTA;
                    l.nonDeduct = r.IVANON;
                    // Rows on the opposite side for the register (sign "A" on purchases, "D" on
                    // sales) are negated before they reach the summary, e.g. a sales row of 100
                    // with "D" adds -100 taxable.
                    if ((purchases && sameText(r.SEGNO, "A")) || (sales && sameText(r.SEGNO, "D"))) {
                        l.total = -l.total;
                        l.taxable = -l.taxable;
                        l.vat = -l.vat;
                        l.nonDeduct = -l.nonDeduct;
                    }
                    // try_emplace inserts only on a code's first appearance, taking the summary's
                    // current size as its index; ALIIVA holds the rate until a loaded rate
                    // replaces it.
                    auto [it, added] = rateIdx.try_emplace(r.CODIVA, out.summary.size());
                    if (added) out.summary.push_back({r.CODIVA, r.ALIIVA, "", {}, {}, {}});
                    RateRow& s = out.summary[it->second];
                    s.taxable += l.taxable;
                    s.vat += l.vat;
                    s.nonDeduct += l.nonDeduct;
                }
                l.first = first;
                first = false;
                out.lines.push_back(std::move(l));
            }
            // An entry counts as missing a protocol only if it gave at least one line.
            if (!first && h.PROTNUM == 0) withoutProtocol.push_back({h.PNTDEL, h.PNTNUM});
            return true;
        },
        [&](const journal::HeaderRecord& h) {
            // Entry filter: the header's trimmed register type must match the chosen letter and
            // its register number the chosen number.
            return sameText(alltrim(h.REGTIP), tip) && h.REGNUM == c.AREGNUM;
        },
        progress);
    if (!st) return st;

    // Parties are looked up among suppliers for purchases and among customers for the other types;
    // a ventilated register prints no party, so it loads neither.
    const Result<Names> loaded = Names::load(co, Names::Accounts | Names::Rates |
                                                      (out.ventilated ? 0 : purchases ? Names::Suppliers : Names::Customers));
    if (!loaded) return loaded.status();
    const Names& n = *loaded;
    for (RegisterLine& l : out.lines) {
        if (!out.ventilated) {
            const std::string* name = purchases ? n.supplier(l.party) : n.customer(l.party);
            if (name) l.name = *name;
        }
        // The account code is replaced by its description when one is found; otherwise the trimmed
        // code is printed.
        if (const std::string* d = n.account(l.account)) l.account = *d;
    }
    for (RateRow& s : out.summary) {
        auto it = n.rates.find(s.code);
        // A code missing from the rate table keeps its row's ALIIVA and an empty description.
        if (it != n.rates.end()) {
            s.rate = it->second.rate;
            s.des = it->second.des;
        }
    }
    // By date and protocol; an entry's lines stay together with the line
    // that carries the document total first, whatever its sign (a credit
    // note's total is negative), and entries without a protocol are kept
    // apart by their entry number.
    std::stable_sort(out.lines.begin(), out.lines.end(), [](const RegisterLine& a, const RegisterLine& b) {
        if (a.date != b.date) return a.date < b.date;
        if (a.protocol != b.protocol) return a.protocol < b.protocol;
        if (a.entry != b.entry) return a.entry < b.entry;
        return a.first && !b.first;
    });
    if (!withoutProtocol.empty()) {
        std::string w = "ATTENZIONE: registrazioni del registro senza numero di protocollo:";
        size_t shown = 0;
        for (auto& [d, num] : withoutProtocol) {
            // At most 20 entries are listed; the 21st ends the list with the full count, e.g. 25
            // entries give 20 lines and "... (25 in tutto)".
            if (++shown > 20) {
                w += "\r... (" + std::to_string(withoutProtocol.size()) + " in tutto)";
                break;
            }
            w += "\rn. " + std::to_string(num) + " del " + dateText(d);
        }
        out.warnings.push_back(w);
    }
    // The general totals and the summary's.
    for (const RegisterLine& l : out.lines) {
        out.totTotal += l.total;
        out.totTaxable += l.taxable;
        out.totVat += l.vat;
    }
    // Summary totals come from the rate rows, so for a ventilated register, which fills no
    // summary, they stay zero.
    for (const RateRow& s : out.summary) {
        out.sumTaxable += s.taxable;
        out.sumVat += s.vat;
        out.sumNonDeduct += s.nonDeduct;
    }
    // The pages: a line a row from under the column headings; a page ends
    // when a row and two more would pass row 60, and the next opens even for
    // the totals alone.
    const double top = firstLineRow(out.company.size());
    // Numbering starts at the chosen N_PAG; the first span opens empty and is closed by the loop
    // or just after it.
    int number = c.N_PAG;
    out.pages.push_back({number++, 0, 0});
    double row = top;
    for (size_t i = 0; i < out.lines.size(); ++i) {
        row += 1;
        // The line that crosses the limit stays on the current page. With top at 10, the 49th line
        // brings row to 59, 59 + 2 > 60, so the page holds 49 lines and the next span starts at
        // index 49; if that was the last line, the new span is empty and carries only the totals.
        if (row + 2 > 60) {
            out.pages.back().end = i + 1;
            out.pages.push_back({number++, i + 1, i + 1});
            row = top;
        }
    }
    out.pages.back().end = out.lines.size();
    // The summary page takes a number only when a summary is drawn; nextPage is where a ventilated
    // register's settlement goes on numbering.
    if (!out.ventilated) out.summaryPage = number++;
    out.nextPage = number;
    return out;
}

namespace {

// Columns of the vertical lines drawn over the whole listing, the totals row included.
constexpr double kColsAll[] = {2, 45.7, 52.8, 59.3, 62.1, 67.8, 78};
// Columns of the vertical lines between protocol, dates, document and party fields; these stop
// above the totals row, whose label runs across them.
constexpr double kColsHead[] = {5.7, 11.2, 18.2, 23.9, 27.3};

struct RegisterPages {
    const RegisterPrint& r;
    int page = 0;   // the writer's counter; the numbers are the register's
    PageWriter w;
    // Set for the summary page so header draws only the page heading and title.
    bool noProsp = false;
    // Top row of the vertical column lines, set by each header that draws column headings and read
    // by footer.
    double LL1 = 0;

    explicit RegisterPages(const RegisterPrint& r) : r(r), w(page, r.choice.N_ANNO, {}) {}

    // INT_RGIVA
    double header(int number) {
        w.pages.emplace_back();
        // The heading shows the register's own page number, not the writer's counter.
        double row = pageHeading(w, number, r.company, 0.8) + 1;
        w.text(row, 40, r.TMSG, Align::Center, 1);
        row += 1.5;
        if (noProsp) return row;
        LL1 = row + 1.5;
        std::vector<vat::Heading> heads{{2.8, "Prot."}, {6.5, "Data Reg."}, {12.5, "Num.Doc."}, {19, "Data.Doc."}};
        // A ventilated register shows the account in place of the party code and name.
        if (r.ventilated) {
            heads.push_back({24.5, "Conto"});
        } else {
            heads.push_back({24.6, "Cod."});
            heads.push_back({27.8, "Nominativo"});
        }
        heads.insert(heads.end(), {{52.4, "Totale Doc. ", Align::Right},
                                   {58.9, "Imponibile ", Align::Right},
                                   {59.4, "C.IVA"},
                                   {67.5, "Imposta ", Align::Right},
                                   {68.4, r.tip == "A" ? "Costo/Note" : r.tip == "V" ? "Ricavo/Note" : "Conto/Note"}});
        row = vat::columnHeadings(w, row, heads);
        w.rule(row - 0.3, 2, 78);
        return row;
    }

    // PIE_RGIVA
    void footer(double row, const std::string& mode) {
        // Empty mode closes a full listing page, "line" the last listing page with totals, "riep"
        // the summary page, which gets no column lines.
        if (mode.empty() || mode == "line") {
            for (double c : kColsAll) w.line(LL1, c, row - 0.2, c);
            // In "line" mode the field-column lines stop 1.2 rows higher, above the TOTALI
            // GENERALI label.
            const double end = mode == "line" ? row - 0.2 - 1.2 : row - 0.2;
            for (double c : kColsHead) {
                // Column 27.3 parts the party code from the name, neither of which a ventilated
                // register prints.
                if (c == 27.3 && r.ventilated) continue;
                w.line(LL1, c, end, c);
            }
        }
        if (mode == "line" || mode == "riep") {
            // A line from the current row at column 2 to row 58 at column 78, then 105 '=' at row
            // 58 in font 3; on the summary the line starts one row higher.
            if (mode == "line") w.line(row, 2, 58, 78);
            else w.line(row - 1, 3, 58, 78);
            w.text(58, 2, std::string(105, '='), Align::Left, 3);
        }
    }
};

}  // namespace

Status drawRegister(const company::Company& co, const RegisterPrint& r, const PageSink& sink) {
    RegisterPages p(r);
    PageWriter& w = p.w;
    const char* amountPic = "@ZE 999,999,999.99";
    // Amounts in the tens of millions fill their columns in the line font:
    // the taxable ends a little right of the document total's column so the
    // two never read as one run of digits, and the VAT code stands clear of
    // a VAT in the millions.
    const double taxableCol = 59.2, codeCol = 60.8;
    double row = 0;
    for (size_t k = 0; k < r.pages.size(); ++k) {
        const RegisterPageSpan& span = r.pages[k];
        row = p.header(span.number);
        // Reset on each page, so the first line of every page prints its protocol again.
        const RegisterLine* prev = nullptr;
        for (size_t i = span.first; i < span.end; ++i) {
            const RegisterLine& l = r.lines[i];
            // A document is a run of lines sharing protocol and entry number; the sort keeps each
            // run together.
            const bool newDoc = !prev || prev->protocol != l.protocol || prev->entry != l.entry;
            if (prev && newDoc) w.rule(row - 0.3, 2, 78);
            if (newDoc) w.text(row, 5.2, pic(l.protocol, "@ZE 99999"), Align::Right);
            if (!l.date.empty()) w.text(row, 5.9, dateText(l.date));
            w.text(row, 11.5, l.docNum);
            if (!l.docDate.empty()) w.text(row, 18.5, dateText(l.docDate));
            if (r.ventilated) {
                w.text(row, 24.4, l.account.substr(0, 25));
            } else {
                w.text(row, 26.9, pic(l.party, "@ZE 99999"), Align::Right);
                w.text(row, 27.7, l.name.substr(0, 35));
            }
            w.text(row, 52.4, pic(l.total, amountPic), Align::Right);
            w.text(row, taxableCol, pic(l.taxable, amountPic), Align::Right);
            w.text(row, codeCol, pic(l.vatCode, "@ZE 999"), Align::Right);
            w.text(row, 67.5, pic(l.vat, amountPic), Align::Right);
            w.text(row, 68.2, (r.ventilated ? l.note : l.account).substr(0, 19));
            row += 1;
            prev = &l;
        }
        // Every page but the last is closed and flushed here; the last stays open so the general
        // totals follow its lines.
        if (k + 1 < r.pages.size()) {
            w.rule(row - 0.3, 2, 78);
            w.rule(row - 0.2, 2, 78);
            p.footer(row, "");
            flushPages(w, sink, true);
        }
    }
    // The general totals.
    row += 0.2;
    w.rule(row - 0.1, 2, 78);
    w.rule(row, 2, 78);
    row += 0.2;
    w.text(row + 0.15, 3, "TOTALI GENERALI:");
    w.text(row + 0.15, 52.4, pic(r.totTotal, amountPic), Align::Right);
    w.text(row + 0.15, taxableCol, pic(r.totTaxable, amountPic), Align::Right);
    w.text(row + 0.15, 67.5, pic(r.totVat, amountPic), Align::Right);
    row += 1;
    w.rule(row, 2, 78);
    row += 0.2;
    // Draws the column lines down to the totals and the closing marks, then flushes the last
    // listing page.
    p.footer(row, "line");
    flushPages(w, sink, true);

    if (r.ventilated) {
        // The settlement of the range in register mode: its own page header,
        // the page numbers going on; nothing is stored.
        const RegisterChoice& c = r.choice;
        // The settlement goes on from the register's nextPage, on its own writer with the company
        // heading, for period 1 of the start date's year.
        int page = r.nextPage;
        vat::SettlementRun run;
        run.year = c.D_INI.year();
        run.period = vat::regularPeriod(1);
        run.nextPage = page;
        run.pageYear = c.N_ANNO;
        PageWriter sw(page, c.N_ANNO, vat::settlementTriple(vat::companyLines(co.settings())));
        auto done = vat::settleRangeOnPages(co, run, vat::SettlementSettings::of(co.settings()), c.D_INI, c.D_FIN, sw);
        // On failure the listing pages have already gone to the sink; only the settlement is
        // missing.
        if (!done) return done.status();
        sw.finish();
        flushPages(sw, sink, true);
        return Status::done();
    }

    // The summary per VAT code.
    p.noProsp = true;
    row = p.header(r.summaryPage);
    w.text(row, 3, "RIEPILOGO REGISTRO IVA", Align::Left, 2);
    row += 1.2;
    w.box(row, 3, row + 1.5, 77);
    row += 0.5;
    w.text(row, 3.8, "C.IVA", Align::Left, 2);
    w.text(row, 8.8, "Descrizione", Align::Left, 2);
    w.text(row, 46, "IVA %", Align::Right, 2);
    w.text(row, 56, "Imponibile", Align::Right, 2);
    w.text(row, 66, "Imposta", Align::Right, 2);
    w.text(row, 76.2, "Non deducib.", Align::Right, 2);
    row += 1.8;
    const double top = row - 0.2;
    // The frame is one row high per VAT code, so it grows with the summary.
    w.box(top, 3, row + double(r.summary.size()) + 0.1, 77);
    const char* impPic = "@E 999,999,999.99";
    for (const RateRow& s : r.summary) {
        w.text(row, 7.5, pic(s.code, "999999"), Align::Right, 2);
        w.text(row, 8.8, s.des, Align::Left, 2);
        w.text(row, 46, pic(s.rate, "99999") + " %", Align::Right, 2);
        w.text(row, 56, pic(s.taxable, impPic), Align::Right, 2);
        w.text(row, 66, pic(s.vat, impPic), Align::Right, 2);
        w.text(row, 76, pic(s.nonDeduct, impPic), Align::Right, 2);
        w.rule(row + 0.8, 3, 77);
        row += 1;
    }
    const double rowsEnd = row;
    w.box(row, 46.65, row + 1.6, 77);
    row += 0.5;
    w.text(row, 56, pic(r.sumTaxable, impPic), Align::Right, 2);
    w.text(row, 66, pic(r.sumVat, impPic), Align::Right, 2);
    w.text(row, 76, pic(r.sumNonDeduct, impPic), Align::Right, 2);
    row += 1;
    // These separators stop at the last code row; the two between amount columns go on through the
    // totals box.
    for (double col : {8.2, 41.2, 46.7}) w.line(top, col, rowsEnd, col);
    for (double col : {56.7, 66.7}) w.line(top, col, row + 0.1, col);
    // "riep" mode draws only the closing marks, starting one row above the current row.
    p.footer(row, "riep");
    flushPages(w, sink, true);
    return Status::done();
}

}  // namespace ctb::books
