/*
 * Loads the description tables the prints look up and walks the journal's header and row tables
 * together for a date range. Every table is opened read-only through openRead, and a failed open
 * becomes an Italian Status that names the table. Names::load fills one map per requested table.
 * The lookups then hand out pointers into those maps, so the Names object must outlive them.
 * readEntries keeps both tables in index order 1 and advances the row cursor alongside the header
 * cursor, so each table is read in a single forward pass.
 */
#include "books/journalread.h"

#include <algorithm>
#include <utility>

#include "tables/fields.h"
#include "tables/locking.h"
#include "journal/store.h"
#include "rt/codepage.h"
#include "rt/text.h"
#include "rt/value.h"
#include "journal/readview.h"

namespace ctb::books {

using tables::fDate;
using tables::fInt;
using tables::fNum;
using tables::fText;
using tables::RetryRule;

namespace {

// The second argument opens the table without write access, and the RetryRule governs repeated
// open attempts. A failed open leaves the area unused, which every caller tests with used() before
// reading.
dbf::Area openRead(const company::Company& co, const char* table) {
    return co.open(table, false, RetryRule{false, 2.0, 0.05});
}

// The table name goes into the prefix, and the closing parenthesis is the suffix; both are handed
// to tables::openFailed, which builds the Status.
Status unreadable(const char* table) {
    return tables::openFailed(std::string("ATTENZIONE: impossibile leggere l'archivio ") + table + " (", ")");
}

// Maps each integer code to its trimmed name, joined by a space to the trimmed DESAGG when that
// field exists. The result is trimmed again, so an empty DESAGG leaves no trailing space: "Rossi"
// plus "" gives "Rossi". A duplicate code keeps the last record read.
Status loadParties(const company::Company& co, const char* table, const char* code, const char* name,
                   std::unordered_map<int, std::string>& out) {
    dbf::Area a = openRead(co, table);
    if (!a.used()) return unreadable(table);
    const int c = a.fieldIndex(code), n = a.fieldIndex(name), g = a.fieldIndex("DESAGG");
    for (a.goTop(); !a.eof(); a.skip())
        out[fInt(a, c)] = alltrim(alltrim(fText(a, n)) + " " + (g >= 0 ? alltrim(fText(a, g)) : std::string()));
    a.close();
    return Status::done();
}

// The pointer refers into the map itself, so it stays valid only while that map is alive and
// unchanged. A missing key gives null.
template <class Map, class K>
const std::string* find(const Map& m, const K& k) {
    auto it = m.find(k);
    return it == m.end() ? nullptr : &it->second;
}

}  // namespace

// Only the tables whose bits are set in `which` are read. For example, All & ~Rates = 15 reads
// four tables and skips CODIVA. The first table that cannot be read returns its Status at once, so
// no partly filled Names ever reaches a caller.
Result<Names> Names::load(const company::Company& co, int which) {
    Names n;
    // The view is held for the whole function, so it covers every table opened below.
    const dbf::ReadView view;   // on a shared folder: each table taken once, read in large pieces
    if (which & Customers)
        if (Status st = loadParties(co, "CLIENTI", "CODCLI", "DESCLI", n.customers); !st) return st;
    if (which & Suppliers)
        if (Status st = loadParties(co, "FORNITO", "CODFOR", "DESFOR", n.suppliers); !st) return st;
    if (which & Accounts) {
        dbf::Area a = openRead(co, "PIACON");
        if (!a.used()) return unreadable("PIACON");
        {
            const int c = a.fieldIndex("CODCON"), d = a.fieldIndex("DESCON");
            // Codes are stored trimmed, which is why account() trims its argument before the
            // lookup.
            for (a.goTop(); !a.eof(); a.skip()) n.accounts[alltrim(fText(a, c))] = alltrim(fText(a, d));
            a.close();
        }
    }
    if (which & Reasons) {
        dbf::Area a = openRead(co, "CAUCON");
        if (!a.used()) return unreadable("CAUCON");
        {
            const int c = a.fieldIndex("CODCAU"), d = a.fieldIndex("DESCAU");
            for (a.goTop(); !a.eof(); a.skip()) n.reasons[fInt(a, c)] = alltrim(fText(a, d));
            a.close();
        }
    }
    if (which & Rates) {
        dbf::Area a = openRead(co, "CODIVA");
        if (!a.used()) return unreadable("CODIVA");
        {
            const int c = a.fieldIndex("CODIVA"), r = a.fieldIndex("ALIQUOTA"), d = a.fieldIndex("DESIVA");
            // ALIQUOTA is stored as an int next to its trimmed description.
            for (a.goTop(); !a.eof(); a.skip()) n.rates[fInt(a, c)] = {fInt(a, r), alltrim(fText(a, d))};
            a.close();
        }
    }
    return n;
}

const std::string* Names::customer(int code) const { return find(customers, code); }
const std::string* Names::supplier(int code) const { return find(suppliers, code); }
// Trimming here lets a padded CONTO field match a key stored by the load above.
const std::string* Names::account(const std::string& code) const { return find(accounts, alltrim(code)); }
const std::string* Names::reason(int code) const { return find(reasons, code); }

// Headers and rows are merged on the key (PNTDEL, PNTNUM). This relies on both tables being sorted
// on that key by order 1. Each header's rows are collected into one vector, which is reused
// between entries, and the vector is handed to fn.
Status readEntries(const company::Company& co, Date from, Date to, const EntryFn& fn,
                   const std::function<bool(const journal::HeaderRecord&)>& wanted,
                   const std::function<void(int)>& progress, const EntryFields& fields) {
    const journal::JournalView view(co);   // on a shared folder: one view, whole entries
    dbf::Area h = openRead(co, "PRINOTA");
    if (!h.used()) return unreadable("PRINOTA");
    dbf::Area r = openRead(co, "PRINOTA2");
    if (!r.used()) {
        h.close();
        return unreadable("PRINOTA2");
    }
    // Closes both areas before reporting, so every early exit after both opens leaves no table
    // open.
    auto fail = [&](const char* table) {
        h.close();
        r.close();
        return Status::failed(Fail::Io, std::string("ATTENZIONE: l'indice dell'archivio ") + table +
                                            " e' danneggiato (eseguire Verifica Archivi)");
    };
    // A failure to select order 1 is reported as a damaged index. Without that order, the merge
    // below would pair headers with the wrong rows.
    if (!h.setOrder(1)) return fail("PRINOTA");
    if (!r.setOrder(1)) return fail("PRINOTA2");
    // The caller's layouts, when given, limit which fields read() fills; otherwise the journal's
    // full layouts are used.
    const auto hf = (fields.header ? *fields.header : journal::headerLayout()).bind(h);
    const auto rf = (fields.rows ? *fields.rows : journal::rowLayout()).bind(r);
    const int hDel = h.fieldIndex("PNTDEL"), rDel = r.fieldIndex("PNTDEL"), rNum = r.fieldIndex("PNTNUM");
    // Both tables in order 1 (date, entry number): the rows are met in the
    // order of their headers, so one pass over each reads them all.
    const std::string start = from.empty() ? std::string() : from.dtos();
    // A soft seek positions each table on the first key at or after `from`, even when no record
    // carries that exact date.
    if (!start.empty()) {
        (void)h.seek(Value(start), true);   // soft: the first entry on or after `from`
        (void)r.seek(Value(start), true);
    } else {
        h.goTop();
        r.goTop();
    }
    // Clamped to at least 1 so the count-based percentage never divides by zero on an empty table.
    const uint32_t total = std::max<uint32_t>(h.recCount(), 1);
    const Date first = from.empty() ? Date() : from;
    // Progress is measured in days when both ends of the range are set. For 1 to 31 January the
    // span is 30, so a header dated 16 January reports 15*100/30 = 50. With an open end the span
    // is 0, and progress counts headers seen instead.
    const int32_t span = (!to.empty() && !first.empty()) ? std::max(1, to - first) : 0;
    uint32_t seen = 0;
    int lastPct = -1;
    std::vector<journal::RowRecord> rows;
    for (; !h.eof(); h.skip()) {
        const Date day = fDate(h, hDel);
        // Headers are in date order, so the first one past `to` ends the whole reading.
        if (!to.empty() && day > to) break;
        if (progress) {
            ++seen;
            const int pct = span ? std::clamp(int(int64_t(day - first) * 100 / span), 0, 100)
                                 : int(uint64_t(seen) * 100 / total);
            if (pct != lastPct) progress(lastPct = pct);
        }
        // Headers dated before `from` still advance progress but are skipped before being read.
        if (!first.empty() && day < first) continue;
        const journal::HeaderRecord head = hf.read(h);
        // A rejected header leaves the row cursor where it is. The next header's merge skips that
        // header's rows, because their key is lower.
        if (wanted && !wanted(head)) continue;
        const std::pair<Date, int> key{head.PNTDEL, head.PNTNUM};
        rows.clear();
        // Rows whose key is lower than the header's are passed over. The loop stops on the first
        // higher key and leaves the cursor there for the next header, so no row is read twice.
        for (; !r.eof(); r.skip()) {
            const std::pair<Date, int> rk{fDate(r, rDel), fInt(r, rNum)};
            if (rk < key) continue;
            if (key < rk) break;
            rows.push_back(rf.read(r));
        }
        // A false return from fn stops the reading, and the tables are still closed below.
        if (!fn(head, rows)) break;
    }
    h.close();
    r.close();
    // Ensures the caller sees 100 even when the loop broke early or no header was met.
    if (progress && lastPct != 100) progress(100);
    return Status::done();
}

std::string customersAccount(const company::Company& c) { return c.settings().customersAccount.text(); }
std::string suppliersAccount(const company::Company& c) { return c.settings().suppliersAccount.text(); }

// An empty date prints as "" instead of being formatted.
std::string dateText(Date d) { return d.empty() ? std::string() : d.toString(); }

}  // namespace ctb::books
