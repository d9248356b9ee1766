/*
 * Builds the Prima Nota listing as report rows. readEntries supplies the entries, and the
 * reason-range filter is applied to headers before their rows are read. The cash/bank filter is
 * applied per entry, looking at its rows. Each kept entry adds a heading, text lines, one row per
 * posting and a separator, and the debit and credit totals are summed as the rows are added.
 * Descriptions are filled in a second pass over the finished rows, and only when there are rows,
 * so an empty listing never loads the name tables. listingCells formats one row's six report
 * cells.
 */
#include "books/listing.h"

#include "books/journalread.h"
#include "rt/picture.h"
#include "rt/settings.h"
#include "journal/entrycalc.h"
#include "rt/text.h"
#include "rt/value.h"

namespace ctb::books {

// The order must follow N_SEL: caption k belongs to N_SEL k+1, and both the dialog's radio menu
// and the title rely on it.
const char* const kListingChoices[5] = {"Tutti i Movimenti", "Prima Nota Cassa-Banca", "Prima Nota Cassa",
                                        "Prima Nota Banca", "Seleziona Causale"};

// Choices 2 to 4 add a fixed suffix. Choice 5 builds its suffix from whichever reason ends are
// nonzero: C_INI 10 with C_FIN 0 gives "... - dalla causale 10 in poi". With both ends at 0 the
// title gets no suffix.
std::string listingTitle(const ListingChoice& c) {
    std::string t = "Stampa Prima Nota dal " + dateText(c.D_INI) + " al " + dateText(c.D_FIN);
    switch (c.N_SEL) {
    case 2: return t + " - CASSA e BANCA";
    case 3: return t + " - CASSA";
    case 4: return t + " - BANCA";
    case 5:
        if (c.C_INI != 0 && c.C_FIN != 0)
            return t + " - dalla causale " + std::to_string(c.C_INI) + " alla " + std::to_string(c.C_FIN);
        if (c.C_INI != 0) return t + " - dalla causale " + std::to_string(c.C_INI) + " in poi";
        if (c.C_FIN != 0) return t + " - fino alla causale " + std::to_string(c.C_FIN);
        return t;
    default: return t;
    }
}

// A blank memo gives no lines at all. CR LF, a lone CR and a lone LF each end a line. A line is
// cut as soon as it reaches `width` characters, without looking for a word boundary, so with width
// 79 a 100-character line becomes 79 + 21. Each line is right-trimmed.
std::vector<std::string> memoLines(const std::string& memo, size_t width) {
    std::vector<std::string> out;
    if (alltrim(memo).empty()) return out;
    std::string line;
    auto flush = [&] {
        out.push_back(rtrim(line));
        line.clear();
    };
    for (size_t i = 0; i < memo.size(); ++i) {
        const char ch = memo[i];
        if (ch == '\r') {
            if (i + 1 < memo.size() && memo[i + 1] == '\n') ++i;
            flush();
        } else if (ch == '\n') {
            flush();
        } else {
            line += ch;
            if (line.size() >= width) flush();
        }
    }
    if (!line.empty()) flush();
    // A memo ends with its last written line.
    while (!out.empty() && out.back().empty()) out.pop_back();
    return out;
}

namespace {

// The first three characters of an account against a group ("" never matches).
bool inGroup(const std::string& account, const std::string& group) {
    // An account shorter than three characters is compared whole against the group's first three
    // characters.
    return !group.empty() && account.substr(0, 3) == group.substr(0, 3);
}

}  // namespace

Result<Listing> buildListing(const company::Company& co, const ListingChoice& c, const std::function<void(int)>& progress) {
    Listing out;
    out.TMSG = listingTitle(c);
    const std::string cash = co.settings().cashGroup, bank = co.settings().bankGroup;
    const std::string cli = customersAccount(co), sup = suppliersAccount(co);
    // The reason range applies only under choice 5; with any other choice the limits are ignored.
    const bool byReason = c.N_SEL == 5;
    // Runs on the header before its rows are read, so rejected entries cost no row reads. A zero
    // limit leaves that end open.
    auto wanted = [&](const journal::HeaderRecord& h) {
        if (byReason && c.C_INI != 0 && h.CODCAU < c.C_INI) return false;
        if (byReason && c.C_FIN != 0 && h.CODCAU > c.C_FIN) return false;
        return true;
    };
    Status st = readEntries(
        co, c.D_INI, c.D_FIN,
        [&](const journal::HeaderRecord& h, const std::vector<journal::RowRecord>& rows) {
            // Under choices 2 to 4, an entry is kept when at least one of its rows falls in the
            // requested group. Returning true for a dropped entry keeps the reading going.
            if (c.N_SEL >= 2 && c.N_SEL <= 4) {
                bool onCash = false, onBank = false;
                for (const auto& r : rows) {
                    const std::string acc = alltrim(r.CONTO);
                    onCash = onCash || inGroup(acc, cash);
                    onBank = onBank || inGroup(acc, bank);
                }
                const bool take = c.N_SEL == 2 ? (onCash || onBank) : c.N_SEL == 3 ? onCash : onBank;
                if (!take) return true;
            }
            ListingRow head;
            head.kind = ListingRow::Kind::Heading;
            head.date = h.PNTDEL;
            head.reason = h.CODCAU;
            out.rows.push_back(std::move(head));
            auto text = [&](std::string s) {
                ListingRow t;
                t.kind = ListingRow::Kind::Text;
                t.description = std::move(s);
                out.rows.push_back(std::move(t));
            };
            // Produces "Doc. <number> del <date>" with either part left out when it is missing;
            // the line appears only when at least one part exists. The whole line is lowercased.
            const std::string num = alltrim(h.DOCNUM);
            if (!num.empty() || !h.DOCDEL.empty()) {
                std::string d = "Doc. ";
                if (!num.empty()) d += num;
                if (!h.DOCDEL.empty()) d += " del " + dateText(h.DOCDEL);
                text(lowerText(alltrim(d)));
            }
            if (!alltrim(h.NOTE).empty()) text(lowerText(alltrim(h.NOTE)));
            for (std::string& m : memoLines(h.APPUNTI)) text(std::move(m));
            for (const auto& r : rows) {
                ListingRow l;
                const std::string acc = alltrim(r.CONTO);
                // The row's CLIFOR counts as a customer or supplier code only when its account is
                // exactly that control account.
                if (!cli.empty() && acc == cli) l.customer = r.CLIFOR;
                if (!sup.empty() && acc == sup) l.supplier = r.CLIFOR;
                (sameText(r.SEGNO, "D") ? l.debit : l.credit) = r.IMPORTO;
                if (!sameText(r.SEGNO, "D") && !sameText(r.SEGNO, "A")) l.credit = Decimal();
                l.account = r.CONTO;
                l.reason = r.CODCAU;
                l.rowDes = r.DESCR;
                out.TDA += l.debit;
                out.TAV += l.credit;
                out.rows.push_back(std::move(l));
            }
            ListingRow sep;
            sep.kind = ListingRow::Kind::Separator;
            // Fifty underscores under the description column; listingCells and the report fill the
            // other columns with their own underscores.
            sep.description = std::string(50, '_');
            out.rows.push_back(std::move(sep));
            return true;
        },
        wanted, progress);
    if (!st) return st;
    // An empty listing returns before Names::load, so a missing description table cannot turn
    // "nothing found" into a failure.
    if (out.rows.empty()) return out;
    // Rates are the only table not needed: headings use reasons, and rows use customers,
    // suppliers, accounts and reasons.
    const Result<Names> loaded = Names::load(co, Names::All & ~Names::Rates);
    if (!loaded) return loaded.status();
    const Names& n = *loaded;
    for (ListingRow& l : out.rows) {
        if (l.kind == ListingRow::Kind::Heading) {
            if (const std::string* d = n.reason(l.reason)) l.description = *d;
            continue;
        }
        if (l.kind != ListingRow::Kind::Row) continue;
        // Only the first matching source fills the description: customer first, then supplier,
        // then the account description. Posting rows start with an empty description, so a named
        // customer or supplier wins over the account.
        if (l.customer != 0 && l.description.empty())
            if (const std::string* d = n.customer(l.customer))
                l.description = alltrim("CLIENTE - [" + std::to_string(l.customer) + "] " + *d);
        if (l.supplier != 0 && l.description.empty())
            if (const std::string* d = n.supplier(l.supplier))
                l.description = alltrim("FORNITORE - [" + std::to_string(l.supplier) + "] " + *d);
        // accountDes is set whenever the account is known, even when an earlier source already
        // filled the description.
        if (const std::string* d = n.account(l.account)) {
            l.accountDes = *d;
            if (l.description.empty()) {
                const std::string rd = alltrim(l.rowDes);
                // A row description is appended to the account name: "Cassa" with "pagamento"
                // gives "Cassa - pagamento".
                l.description = rd.empty() ? *d : *d + " - " + rd;
            }
        }
        if (const std::string* d = n.reason(l.reason)) l.reasonDes = *d;
    }
    return out;
}

// Always returns six cells, in the report's column order.
std::vector<std::string> listingCells(const ListingRow& r) {
    if (r.kind == ListingRow::Kind::Separator) {
        const std::string u(20, '_');
        // A separator becomes 10 underscores, its own 50-underscore description, and 20
        // underscores in each of the four remaining columns.
        return {std::string(10, '_'), r.description, u, u, u, u};
    }
    // Code 0 prints as an empty cell; other codes use the blank-when-zero code picture, trimmed.
    auto code = [](int c) { return c == 0 ? std::string() : alltrim(transform(Value(c), programSettings().pictures.codeOrBlank)); };
    auto amount = [](const Decimal& d) {
        return alltrim(transform(Value(d), programSettings().pictures.amountOrBlank));
    };
    return {r.kind == ListingRow::Kind::Heading ? dateText(r.date) : std::string(),
            r.description,
            code(r.customer),
            code(r.supplier),
            amount(r.debit),
            amount(r.credit)};
}

}  // namespace ctb::books
