#include "export/ipsoa.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <unordered_map>

#include "tables/fields.h"
#include "tables/locking.h"
#include "journal/pnota.h"
#include "reports/report.h"
#include "journal/readview.h"
#include "journal/records.h"
#include "journal/store.h"
#include "rt/codepage.h"
#include "rt/text.h"

namespace ctb::ipsoa {

namespace fs = std::filesystem;
using namespace std::string_view_literals;
using tables::fDate;
using tables::fInt;
using tables::fText;
using company::Party;
using company::PartyBuffer;
using tables::RetryRule;

// ---- the field formats --------------------------------------------------------------------

namespace {

// What the package cannot take inside a field: the separator, the dot, the
// degree sign of the old code page, and every control byte (a CR or LF
// would split the record).
bool blanked(unsigned char c) { return c < 0x20 || c == 0x7F || c == '.' || c == 0xF8; }

}  // namespace

namespace {

char upperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The value's text field of at most `n` places appended to `out`: without
// blanks at either end, in capitals, cut to `n`, the characters the package
// cannot take blanked (and the blanks this leaves at the ends dropped).
void appendC(std::string& out, std::string_view value, int n) {
    const size_t b = value.find_first_not_of(' ');
    if (b == std::string_view::npos || n <= 0) return;
    const std::string_view t = value.substr(b, std::min(value.find_last_not_of(' ') - b + 1, static_cast<size_t>(n)));
    const size_t from = out.size();
    size_t last = from;   // one past the last character that is not a blank
    for (char c : t) {
        c = upperAscii(c);
        if (blanked(static_cast<unsigned char>(c))) c = ' ';
        if (c == ' ' && out.size() == from) continue;   // a leading blank
        out += c;
        if (c != ' ') last = out.size();
    }
    out.resize(last);
}

// The length of the value once cleaned and trimmed (what textFits measures).
size_t cleanedLength(std::string_view value) {
    size_t first = std::string_view::npos, last = 0;
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = upperAscii(value[i]);
        if (c == ' ' || blanked(static_cast<unsigned char>(c))) continue;
        if (first == std::string_view::npos) first = i;
        last = i;
    }
    return first == std::string_view::npos ? 0 : last - first + 1;
}

}  // namespace

std::string ipsText(std::string_view value, int n) {
    std::string s;
    appendC(s, value, n);
    return s;
}

bool textFits(std::string_view value, int n) { return cleanedLength(value) <= static_cast<size_t>(std::max(n, 0)); }

std::string ipsWhole(const Decimal& value, int n) {
    std::string s = value.round(0).toString(0);
    if (s == "-0") s = "0";
    return s.size() > static_cast<size_t>(std::max(n, 0)) ? std::string(static_cast<size_t>(std::max(n, 0)), '*') : s;
}

bool wholeFits(const Decimal& value, int n) {
    return value == value.round(0) && ipsWhole(value, n).find('*') == std::string::npos;
}

std::string ipsAmount(const Decimal& value, int n) {
    std::string s = value.round(2).toString(2);
    if (s == "-0.00") s = "0.00";
    const size_t dot = s.find('.');
    const size_t room = static_cast<size_t>(std::max(n - 2, 0));
    if (dot == std::string::npos || dot > room) return std::string(static_cast<size_t>(std::max(n, 0)), '*');
    s[dot] = ',';
    return s;
}

bool amountFits(const Decimal& value, int n) { return ipsAmount(value, n).find('*') == std::string::npos; }

std::string ipsDate(Date d) { return d.empty() ? std::string() : d.dtos(); }

// ---- the export codes -------------------------------------------------------------------

namespace {

// The table's open just failed: why.
Status unreadable(const char* table) {
    return tables::openFailed(std::string("ATTENZIONE: impossibile leggere l'archivio ") + table + " (", ")");
}

}  // namespace

Result<CodeLists> loadCodeLists(const company::Company& c) {
    CodeLists l;
    const dbf::ReadView view;   // on a shared folder: each table taken once
    auto read = [&c](const char* table, const char* code, const char* descr, const char* exp,
                   const std::function<bool(const dbf::Area&)>& keep, std::vector<CodeItem>& out) -> Status {
        dbf::Area a = c.open(table, false, RetryRule{});
        if (!a.used()) return unreadable(table);
        (void)a.setOrder(1);   // without the index the record order: the lists are searched whole
        const int c = a.fieldIndex(code), d = a.fieldIndex(descr), e = a.fieldIndex(exp);
        const bool numeric = a.fieldInfo(c).type == 'N';
        for (a.goTop(); !a.eof(); a.skip()) {
            if (keep && !keep(a)) continue;
            std::string k = numeric ? std::to_string(fInt(a, c)) : fText(a, c);
            out.push_back({std::move(k), fText(a, d), fText(a, e)});
        }
        a.close();
        return Status::done();
    };
    Status st = read("PIACON", "CODCON", "DESCON", "CONTOEXP",
                     [](const dbf::Area& a) { return alltrim(fText(a, a.fieldIndex("TIPCON"))) == "1"; }, l.accounts);
    if (st) st = read("CAUCON", "CODCAU", "DESCAU", "CAUEXP", {}, l.reasons);
    if (st) st = read("CODIVA", "CODIVA", "DESIVA", "IVAEXP", {}, l.vatCodes);
    if (!st) return st;
    return l;
}

namespace {

std::string lookup(const std::vector<CodeItem>& list, std::string_view key) {
    const std::string k = alltrim(key);
    for (const CodeItem& i : list)
        if (alltrim(i.code) == k) {
            std::string e = alltrim(i.exp);
            return e.empty() ? std::string("-1") : e;
        }
    return "-1";
}

}  // namespace

std::string accountExportCode(const CodeLists& l, std::string_view account) { return lookup(l.accounts, account); }
std::string vatExportCode(const CodeLists& l, int code) { return lookup(l.vatCodes, std::to_string(code)); }
std::string reasonExportCode(const CodeLists& l, int code) { return lookup(l.reasons, std::to_string(code)); }

const char* kindText(Kind k) {
    switch (k) {
        case Kind::Movements: return "MOVIMENTI CONTABILI";
        case Kind::Customers: return "ANAGRAFICA CLIENTI";
        case Kind::Suppliers: return "ANAGRAFICA FORNITORI";
    }
    return "";
}

// ---- collecting -------------------------------------------------------------------------

namespace {

Result<std::map<int, PartyBuffer>> readParties(const company::Company& c, Party p) {
    std::map<int, PartyBuffer> out;
    const char* table = company::partyInfo(p).table;
    dbf::Area a = c.open(table, false, RetryRule{});
    if (!a.used()) return unreadable(table);
    const auto f = company::partyLayout(p).bind(a);
    for (a.goTop(); !a.eof(); a.skip()) {
        PartyBuffer b = f.read(a);
        out.emplace(b.ACOD, std::move(b));
    }
    a.close();
    return out;
}

std::string withoutSeparators(std::string s) {
    std::erase_if(s, [](char c) { return c == '.' || c == ','; });
    return s;
}

// Whether the period covers a third or more of the days from the journal's
// first date to its last: then its records are found by one pass over the
// table in record order, else through the index from the period's start.
bool muchOfTheJournal(dbf::Area& h, int fDel, Date from, Date to) {
    if (!h.goTop()) return false;
    Date first = fDate(h, fDel);
    if (!h.goBottom()) return false;
    const Date last = fDate(h, fDel);
    if (last.empty()) return false;
    if (first.empty() || last < first) first = std::min(from, last);
    const Date a = std::max(from, first), b = std::min(to, last);
    const long covered = b < a ? 0 : long(b - a) + 1;
    return covered * 3 >= long(last - first) + 1;
}

using tables::Slice;
using tables::sliceOf;

// Calls `each(date, record's bytes)` on every record of the table (headers
// or rows) dated from..to.  `whole`: one pass over every record in record
// order (the file read front to back; a walk of the index pays for every
// key); else the index from `from` on, in the order of its first tag.
// Either way the records of one entry come in record order, as the tag
// keeps equal keys.
template <class Each>
void eachOfThePeriod(dbf::Area& a, int fDel, Date from, Date to, bool whole, Each&& each) {
    if (!whole) {
        (void)a.setOrder(1);
        (void)a.seek(Value(from.dtos()), true);   // soft: the first record on or after `from`
        for (; !a.eof(); a.skip()) {
            const Date day = fDate(a, fDel);
            if (day > to) break;
            if (day < from) continue;
            each(day, a.recordBytes());
        }
        return;
    }
    (void)a.setOrder(0);   // the hidden deleted records stay hidden in record order too
    const std::string lo = from.dtos(), hi = to.dtos();
    const Slice del = sliceOf(a, fDel);
    for (a.goTop(); !a.eof(); a.skip()) {
        const std::string_view rec = a.recordBytes();
        const std::string_view raw = del.of(rec);   // "YYYYMMDD", as the key compares it
        if (raw.size() != 8 || raw < std::string_view(lo) || raw > std::string_view(hi)) continue;
        const Date day = tables::dateOf(raw);
        if (day.empty() || day < from || day > to) continue;
        each(day, rec);
    }
    (void)a.setOrder(1);
}

// An entry's key: its date and number.
uint64_t entryKey(Date day, int num) { return (uint64_t(uint32_t(day.julian())) << 32) | uint32_t(num); }

std::string_view trimmed(std::string_view s) {
    const size_t b = s.find_first_not_of(' ');
    if (b == std::string_view::npos) return {};
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

}  // namespace

Result<ExportData> collect(const company::Company& c, Kind kind, Date from, Date to, const CodeLists& codes) {
    ExportData d;
    if (kind != Kind::Movements) {
        const Party p = kind == Kind::Customers ? Party::Customer : Party::Supplier;
        auto all = readParties(c, p);
        if (!all) return all.status();
        auto& out = kind == Kind::Customers ? d.customers : d.suppliers;
        for (auto& [code, b] : *all) out.push_back(std::move(b));
        return d;
    }
    const journal::JournalView view(c);   // on a shared folder: one view of its journal, whole entries
    const std::string cli = c.settings().customersAccount.padded(records::kAccountCodeWidth);
    const std::string sup = c.settings().suppliersAccount.padded(records::kAccountCodeWidth);
    dbf::Area h, rows;
    auto failed = [&](const char* table) {
        Status why = unreadable(table);
        h.close();
        rows.close();
        return Result<ExportData>(std::move(why));
    };
    // Each table said with the cause of its own open.
    h = c.open("PRINOTA", false, RetryRule{});
    if (!h.used() || !h.setOrder(1)) return failed("PRINOTA");
    rows = c.open("PRINOTA2", false, RetryRule{});
    if (!rows.used() || !rows.setOrder(1)) return failed("PRINOTA2");
    struct {
        int PNTDEL, PNTNUM, POS, SEGNO, CONTO, CODIVA, ALIIVA, IMPORTO, IMPOSTA, INDEDU, IVANON, CLIFOR;
    } const r{rows.fieldIndex("PNTDEL"), rows.fieldIndex("PNTNUM"),  rows.fieldIndex("POS"),
              rows.fieldIndex("SEGNO"),  rows.fieldIndex("CONTO"),   rows.fieldIndex("CODIVA"),
              rows.fieldIndex("ALIIVA"), rows.fieldIndex("IMPORTO"), rows.fieldIndex("IMPOSTA"),
              rows.fieldIndex("INDEDU"), rows.fieldIndex("IVANON"),  rows.fieldIndex("CLIFOR")};
    // The header's fields a movement keeps, read one by one (the whole
    // record would read the notes' memo too).
    const int fDel = h.fieldIndex("PNTDEL"), fNum = h.fieldIndex("PNTNUM"), fCau = h.fieldIndex("CODCAU"),
              fReg = h.fieldIndex("REGNUM"), fTip = h.fieldIndex("REGTIP"), fDoc = h.fieldIndex("DOCDEL"),
              fDocNum = h.fieldIndex("DOCNUM"), fTot = h.fieldIndex("DOCTOT"), fCf = h.fieldIndex("CLIFOR");
    std::map<std::string, const CodeItem*, std::less<>> reasons;   // by code, the first of a code
    for (const CodeItem& i : codes.reasons) reasons.try_emplace(i.code, &i);
    std::set<int> custCodes, suppCodes;
    // The headers of the period, then their rows, each table read once: in
    // record order when the period is much of the journal.  A movement is
    // the first header of its date and number (as the index orders them);
    // the rows of an entry left out, or without their header, are passed by.
    const bool whole = muchOfTheJournal(h, fDel, from, to);
    std::unordered_map<uint64_t, uint32_t> byKey;   // an entry's key -> its movement
    char cauText[16];
    // The fields read from each record's bytes, where they stand.
    const struct {
        Slice CODCAU, PNTNUM, REGNUM, REGTIP, DOCDEL, DOCNUM, DOCTOT, CLIFOR;
    } hf{sliceOf(h, fCau), sliceOf(h, fNum), sliceOf(h, fReg),    sliceOf(h, fTip),
         sliceOf(h, fDoc), sliceOf(h, fDocNum), sliceOf(h, fTot), sliceOf(h, fCf)};
    eachOfThePeriod(h, fDel, from, to, whole, [&](Date day, std::string_view rec) {
        const int codcau = tables::intOf(hf.CODCAU.of(rec));
        const auto [cauEnd, cauEc] = std::to_chars(cauText, cauText + sizeof cauText, codcau);
        const auto found = reasons.find(std::string_view(cauText, size_t(cauEnd - cauText)));
        const CodeItem* reason = found != reasons.end() ? found->second : nullptr;
        const std::string_view cauexp = reason ? trimmed(reason->exp) : std::string_view();
        if (cauexp.empty()) {   // a posting reason the package does not know: skipped, and counted
            auto& [descr, entries] = d.unexported[codcau];
            if (reason) descr = alltrim(reason->descr);
            ++entries;
            return;
        }
        const int num = tables::intOf(hf.PNTNUM.of(rec));
        if (d.movements.empty()) {
            // Room for the movements at once, up to 131,072 (address space:
            // growing by halves moved them all again and again).
            d.movements.reserve(std::min<size_t>(h.recCount(), 131072));
        }
        // A second header of the same entry gets no rows.
        byKey.try_emplace(entryKey(day, num), uint32_t(d.movements.size()));
        Movement& m = d.movements.emplace_back();
        m.cauexp = cauexp;
        MovementEntry& e = m.e;
        e.APNTNUM = num;
        e.APNTDEL = day;
        e.ADESCAU = reason->descr;
        e.AREGNUM = tables::intOf(hf.REGNUM.of(rec));
        e.AREGTIP = hf.REGTIP.of(rec);
        e.ADOCDEL = tables::dateOf(hf.DOCDEL.of(rec));
        e.ADOCNUM = withoutSeparators(std::string(hf.DOCNUM.of(rec)));
        e.ADOCTOT = tables::numOf(hf.DOCTOT.of(rec));
        e.ACLIFOR = tables::intOf(hf.CLIFOR.of(rec));
    });
    // The rows, as the entry loader reads them, from the one open rows
    // table (the export reads a year of entries); an entry's rows come one
    // after the other.
    uint64_t lastKey = ~uint64_t(0);
    MovementEntry* into = nullptr;
    const struct {
        Slice PNTNUM, POS, SEGNO, CONTO, CODIVA, ALIIVA, IMPORTO, IMPOSTA, INDEDU, IVANON, CLIFOR;
    } rf{sliceOf(rows, r.PNTNUM),  sliceOf(rows, r.POS),     sliceOf(rows, r.SEGNO),  sliceOf(rows, r.CONTO),
         sliceOf(rows, r.CODIVA),  sliceOf(rows, r.ALIIVA),  sliceOf(rows, r.IMPORTO), sliceOf(rows, r.IMPOSTA),
         sliceOf(rows, r.INDEDU),  sliceOf(rows, r.IVANON),  sliceOf(rows, r.CLIFOR)};
    eachOfThePeriod(rows, r.PNTDEL, from, to, whole, [&](Date day, std::string_view rec) {
        const uint64_t key = entryKey(day, tables::intOf(rf.PNTNUM.of(rec)));
        if (key != lastKey) {
            lastKey = key;
            const auto it = byKey.find(key);
            into = it == byKey.end() ? nullptr : &d.movements[it->second].e;
        }
        if (!into) return;
        MovementEntry& e = *into;
        const std::string_view pos = rf.POS.of(rec), account = rf.CONTO.of(rec);
        const bool debit = rf.SEGNO.of(rec) == "D"sv;
        if (pos == "C"sv) {
            VatRow& v = e.CR_X.emplace_back();
            (debit ? v.costAccount : v.revenueAccount) = account;
            v.vatCode = tables::intOf(rf.CODIVA.of(rec));
            v.vatRate = tables::intOf(rf.ALIIVA.of(rec));
            v.taxable = tables::numOf(rf.IMPORTO.of(rec));
            v.vat = tables::numOf(rf.IMPOSTA.of(rec));
            v.nonDeductPct = tables::intOf(rf.INDEDU.of(rec));
            v.nonDeductVat = tables::numOf(rf.IVANON.of(rec));
        } else if (pos == "F"sv) {
            (debit ? e.ACFDA : e.ACFAV) = account;
        } else if (pos == "I"sv) {
            (debit ? e.AIVADA : e.AIVAAV) = account;
        } else if (pos == "D"sv) {
            FreeRowLine& f = e.DA_X.emplace_back();
            (debit ? f.debitAccount : f.creditAccount) = account;
            f.cliFor = tables::intOf(rf.CLIFOR.of(rec));
            f.amount = tables::numOf(rf.IMPORTO.of(rec));
        }
    });
    for (const Movement& m : d.movements) {
        const MovementEntry& e = m.e;
        if (e.ACFDA == cli || e.ACFAV == cli) custCodes.insert(e.ACLIFOR);
        else if (e.ACFDA == sup || e.ACFAV == sup) suppCodes.insert(e.ACLIFOR);
    }
    h.close();
    rows.close();
    // A register that cannot be read fails the run: its parties would go
    // out without their data.
    auto fill = [&c](const std::set<int>& codesNoted, Party p, std::vector<PartyBuffer>& out) -> Status {
        if (codesNoted.empty()) return Status::done();
        auto all = readParties(c, p);
        if (!all) return all.status();
        for (int code : codesNoted) {
            auto it = all->find(code);
            if (it != all->end()) {
                out.push_back(it->second);
            } else {
                PartyBuffer b;
                b.ACOD = code;
                for (std::string* s : {&b.ADES, &b.ADESAGG, &b.AVIA, &b.ACITTA, &b.APROV, &b.ACAP, &b.APIVA,
                                       &b.ACODFISC, &b.ATELEFONO, &b.AFAX, &b.ACELL, &b.AEMAIL, &b.AWEB})
                    s->clear();
                out.push_back(std::move(b));
            }
        }
        return Status::done();
    };
    if (Status st = fill(custCodes, Party::Customer, d.customers); !st) return st;
    if (Status st = fill(suppCodes, Party::Supplier, d.suppliers); !st) return st;
    return d;
}

// ---- the writers ------------------------------------------------------------------------

namespace {

const char* const kStopMov = "PROCEDURA DI EXPORT MOVIMENTI CONTABILI INTERROTA !";
const char* const kStopCli = "PROCEDURA DI EXPORT CLIENTI INTERROTA !";
const char* const kStopFor = "PROCEDURA DI EXPORT FORNITORI INTERROTA !";

// The fields of a line, each followed by TAB, the line ending CR LF.
struct Line {
    std::vector<std::string> f;
    explicit Line(size_t n) : f(n) {}
    std::string& operator[](size_t i) { return f.at(i - 1); }   // fields numbered from 1
    std::string text() const {
        std::string s;
        for (const std::string& v : f) {
            s += v;
            s += '\t';
        }
        s += "\r\n";
        return s;
    }
};

// The checks of one record: the first value that does not fit gives the
// stop message naming the record (named only then).
struct Checker {
    std::function<std::string()> record;   // "Registrazione n. 12 del 15-01-2026", "Cliente 7 BIANCHI SRL"
    const char* stop;
    std::string problem;

    bool text(const char* what, std::string_view v, int n) {
        if (!problem.empty() || textFits(v, n)) return problem.empty();
        fail(std::string(what) + " \"" + alltrim(v) + "\" NON ENTRA NEL TRACCIATO (" + std::to_string(n) +
             " CARATTERI)");
        return false;
    }
    bool amount(const char* what, const Decimal& v, int n) {
        if (!problem.empty() || amountFits(v, n)) return problem.empty();
        amountTooLong(what, v, n);
        return false;
    }
    void amountTooLong(const char* what, const Decimal& v, int n) {
        fail(std::string(what) + " " + ipsAmount(v, 40) + " NON ENTRA NEL TRACCIATO (" + std::to_string(n) +
             " CARATTERI)");
    }
    bool whole(const char* what, const Decimal& v, int n) {
        if (!problem.empty() || wholeFits(v, n)) return problem.empty();
        fail(std::string(what) + " " + v.toString(0) + " NON ENTRA NEL TRACCIATO (" + std::to_string(n) +
             " CARATTERI)");
        return false;
    }
    void fail(const std::string& what) {
        problem = "ATTENZIONE: " + what + "\r" + record() + "\r\r" + stop;
    }
};

std::string twoDigits(int n) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d", n);
    return buf;
}

// The export codes of the accounts and the VAT codes found by their trimmed
// code, made once for a writer's run: what accountExportCode / vatExportCode answer (the
// first record of a code wins, as in their search of the lists), with the
// field it gives and whether it fits its place.
struct ExportCode {
    std::string exp;     // trimmed, "-1" when empty
    std::string field;   // ipsText(exp, width)
    bool fits = true;
};
// Found by hash: a year asks for 309,454 lines' codes.
struct CodeHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using CodeMap = std::unordered_map<std::string, ExportCode, CodeHash, std::equal_to<>>;

CodeMap codeMap(const std::vector<CodeItem>& list, int width) {
    CodeMap m;
    for (const CodeItem& i : list) {
        auto [it, added] = m.try_emplace(alltrim(i.code));
        if (!added) continue;
        ExportCode& c = it->second;
        c.exp = alltrim(i.exp);
        if (c.exp.empty()) c.exp = "-1";
        c.field = ipsText(c.exp, width);
        c.fits = textFits(c.exp, width);
    }
    return m;
}

struct CodeIndex {
    CodeMap accounts, vatCodes;
    explicit CodeIndex(const CodeLists& l) : accounts(codeMap(l.accounts, 12)), vatCodes(codeMap(l.vatCodes, 3)) {}
    static const ExportCode* find(const CodeMap& m, std::string_view code) {
        static const ExportCode missing{"-1", "-1", true};
        auto it = m.find(trimmed(code));
        return it == m.end() ? &missing : &it->second;
    }
};

// Appends an amount(12) field and its TAB, as ipsAmount lays it out ("-1234,50":
// rounded to cents, a comma before them); false when it does not fit.
bool appendAmount(std::string& out, const Decimal& v) {
    const Decimal::Int m = v.withScale(2).mantissa();
    const Decimal::Int a = m < 0 ? -m : m;
    if (a >= Decimal::Int(1000000000000LL)) {   // more digits than the field has: the general way
        const std::string s = ipsAmount(v, 12);
        if (s.front() == '*') return false;
        out += s;
        out += '\t';
        return true;
    }
    auto whole = static_cast<unsigned long long>(a / 100);
    const auto cents = static_cast<unsigned>(a % 100);
    char buf[24];
    int i = 24;
    buf[--i] = '\t';
    buf[--i] = char('0' + cents % 10);
    buf[--i] = char('0' + cents / 10);
    buf[--i] = ',';
    do {
        buf[--i] = char('0' + whole % 10);
        whole /= 10;
    } while (whole != 0);
    if (m < 0) buf[--i] = '-';
    if (24 - i - 4 > 10) return false;   // the comma past the tenth place
    out.append(buf + i, static_cast<size_t>(24 - i));
    return true;
}

// A whole number in at most `n` places ("*" in each when it does not fit),
// as ipsWhole lays out an integer.
void appendWhole(std::string& out, long long v, int n) {
    char buf[24];
    int i = 24;
    unsigned long long a = v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    do {
        buf[--i] = char('0' + a % 10);
        a /= 10;
    } while (a != 0);
    if (v < 0) buf[--i] = '-';
    if (24 - i > n) out.append(static_cast<size_t>(std::max(n, 0)), '*');
    else out.append(buf + i, static_cast<size_t>(24 - i));
}

// "yyyymmdd", nothing for the empty date (ipsDate).
void appendDate(std::string& out, Date d) {
    if (!d.empty()) out += d.dtos();
}

// Appends the lines of one movement to `out`, in the order S, VAT lines, I,
// D; on a stop `out` holds part of them and the message is in the answer.
Status appendMovement(const Movement& m, int number, const CodeIndex& codes, std::string& out) {
    const MovementEntry& e = m.e;
    Checker chk{[&e] { return "Registrazione n. " + std::to_string(e.APNTNUM) + " del " + e.APNTDEL.toString(); },
                kStopMov,
                {}};
    auto fail = [&]() { return Status::failed(Fail::Invalid, chk.problem); };
    const std::string doc = withoutSeparators(e.ADOCNUM);
    if (number < 0 || number > 999999) chk.whole("IL NUMERO PROGRESSIVO", Decimal(number), 6);
    chk.text("LA CAUSALE EXPORT", m.cauexp, 4);
    chk.text("IL NUMERO DOCUMENTO", doc, 10);
    if (!chk.problem.empty()) return fail();

    // Fields 1-11, the same on every line of the movement, each with its TAB.
    std::string head;
    head.reserve(96);
    appendWhole(head, number, 6);   // 1
    head += '\t';
    appendDate(head, e.APNTDEL);    // 2
    head += "\t\t\t";               // 3, 4
    appendDate(head, e.ADOCDEL);    // 5
    head += '\t';
    appendC(head, doc, 10);         // 6
    head += '\t';
    appendC(head, m.cauexp, 4);     // 7
    head += '\t';
    appendC(head, e.ADESCAU, 40);   // 8
    head += "\t\t";                 // 9
    if (e.AREGNUM >= 0 && e.AREGNUM <= 99) {   // 10: two digits
        const char reg[2] = {char('0' + e.AREGNUM / 10), char('0' + e.AREGNUM % 10)};
        head.append(reg, 2);
    } else {
        appendC(head, twoDigits(e.AREGNUM), 2);
    }
    head += '\t';
    appendC(head, doc, 10);         // 11
    head += '\t';
    std::string doc40;
    appendC(doc40, doc, 40);

    // One line on `account`; `vatLine` for the taxable, VAT and its code.
    auto add = [&](const std::string& account, const Decimal& signedAmount, std::string_view cliFor,
                   const VatRow* vatLine, const char* kind) -> bool {
        const ExportCode* exp = CodeIndex::find(codes.accounts, account);
        if (exp->exp == "-1") {
            chk.problem = "ATTENZIONE: CONTO EXPORT DEL CONTO " + alltrim(account) + " NON IMPOSTATO\r" +
                          "Impostare il Conto Export dal Piano dei Conti\r\r" + kStopMov;
            return false;
        }
        if (!exp->fits) return chk.text("IL CONTO EXPORT DEL CONTO", exp->exp, 12);
        out += head;
        out += exp->field;   // 12
        out += "\t\t"sv;     // 13
        out += cliFor;       // 14
        out += '\t';
        out += doc40;        // 15
        out += '\t';
        if (!appendAmount(out, signedAmount)) {   // 16
            chk.amountTooLong("L'IMPORTO", signedAmount, 12);
            return false;
        }
        if (vatLine) {
            char code[16];
            const auto [end, ec] = std::to_chars(code, code + sizeof code, vatLine->vatCode);
            const ExportCode* vexp = CodeIndex::find(codes.vatCodes, std::string_view(code, size_t(end - code)));
            if (vexp->exp == "-1") {
                chk.problem = "ATTENZIONE: CODICE IVA EXPORT DEL CODICE IVA " + std::to_string(vatLine->vatCode) +
                              " NON IMPOSTATO\r" + "Impostare il Codice IVA Export dai Codici IVA\r\r" + kStopMov;
                return false;
            }
            if (!vexp->fits) return chk.text("IL CODICE IVA EXPORT", vexp->exp, 3);
            if (!appendAmount(out, vatLine->taxable)) {   // 17
                chk.amountTooLong("L'IMPONIBILE", vatLine->taxable, 12);
                return false;
            }
            out += vexp->field;   // 18
            out += '\t';
            if (!appendAmount(out, vatLine->vat)) {   // 19
                chk.amountTooLong("L'IVA", vatLine->vat, 12);
                return false;
            }
            // 20: the non-deductible part as the line's percentage (0..100):
            // the field is whole, an amount with cents has no place in it;
            // the whole VAT stays in field 19 and on the I line.
            appendWhole(out, vatLine->nonDeductPct, 6);
            out += '\t';
        } else {
            out += "0,00\t\t0,00\t0\t"sv;   // 17-20
        }
        out += "0,00\t\t0,00\t\t0\t\t\t\t"sv;   // 21-28
        out += kind;                         // 29
        out += "\t\t\t\t0\t\t\r\n"sv;        // 30-34
        return true;
    };
    auto blank = [](const std::string& s) { return isBlank(s); };

    // 1. the customer or supplier: the document total
    if (!blank(e.ACFDA) || !blank(e.ACFAV)) {
        const bool debit = !blank(e.ACFDA);
        std::string cliFor;
        appendWhole(cliFor, e.ACLIFOR, 6);
        if (!add(debit ? e.ACFDA : e.ACFAV, debit ? e.ADOCTOT : -e.ADOCTOT, cliFor, nullptr,
                 "S"))
            return fail();
    }
    // 2. the VAT lines: the taxable amount on the cost (debit) or revenue
    // (credit) account; their VAT, counted once for each account named, is
    // what the VAT account carries.
    Decimal vatTotal;
    for (const VatRow& v : e.CR_X) {
        if (!blank(v.costAccount)) {
            if (!add(v.costAccount, v.taxable, "", &v, "")) return fail();
            vatTotal += v.vat;
        }
        if (!blank(v.revenueAccount)) {
            if (!add(v.revenueAccount, -v.taxable, "", &v, "")) return fail();
            vatTotal += v.vat;
        }
    }
    // 3. the VAT account: the whole VAT of the lines (deductible or not), so
    // that the movement balances; the non-deductible percentage travels on
    // each VAT line (field 20) for the package to split.
    if (!blank(e.AIVADA) || !blank(e.AIVAAV)) {
        const bool debit = !blank(e.AIVADA);
        if (!add(debit ? e.AIVADA : e.AIVAAV, debit ? vatTotal : -vatTotal, "", nullptr, "I")) return fail();
    }
    // 4. the free rows
    for (const FreeRowLine& r : e.DA_X) {
        std::string cf;
        if (r.cliFor != 0) appendWhole(cf, r.cliFor, 6);
        if (!blank(r.debitAccount) && !add(r.debitAccount, r.amount, cf, nullptr, "")) return fail();
        if (!blank(r.creditAccount) && !add(r.creditAccount, -r.amount, cf, nullptr, "")) return fail();
    }
    return Status::done();
}

}  // namespace

Result<std::vector<std::string>> movementLines(const Movement& m, int number, const CodeLists& codes) {
    std::string text;
    if (Status s = appendMovement(m, number, CodeIndex(codes), text); !s) return s;
    // No field holds a CR or LF (they are blanked): the line ends split it.
    std::vector<std::string> out;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find("\r\n", at) + 2;
        out.push_back(text.substr(at, end - at));
        at = end;
    }
    return out;
}

namespace {

Status stopped(const char* stop) { return Status::failed(Fail::Failed, std::string("EXPORT INTERROTTO DALL'UTENTE\r\r") + stop); }

Result<std::string> writeParties(std::vector<PartyBuffer>& list, const CodeLists& codes, const std::string& control,
                                 bool customers, const KeepGoing& keepGoing) {
    if (list.empty()) return std::string();
    const char* stop = customers ? kStopCli : kStopFor;
    const std::string exp = accountExportCode(codes, control);
    if (exp == "-1")
        return Result<std::string>::failed(
            Fail::Invalid,
            customers ? "ATTENZIONE: CONTO EXPORT CLIENTE NON IMPOSTATO\rImpostare il Conto Cliente di Export dal Piano "
                        "dei Conti\r\rPROCEDURA DI EXPORT CLIENTI INTERROTA !"
                      : "ATTENZIONE: CONTO EXPORT FORNITORE NON IMPOSTATO\rImpostare il Conto Fornitore di Export dal "
                        "Piano dei Conti\r\rPROCEDURA DI EXPORT FORNITORI INTERROTA !");
    std::stable_sort(list.begin(), list.end(), [](const PartyBuffer& a, const PartyBuffer& b) { return a.ACOD < b.ACOD; });
    std::string out;
    for (const PartyBuffer& p : list) {
        if (keepGoing && !keepGoing()) return stopped(stop);
        Checker chk{[&p, customers] {
                        return std::string(customers ? "Cliente " : "Fornitore ") + std::to_string(p.ACOD) + " " +
                               alltrim(p.ADES);
                    },
                    stop,
                    {}};
        const std::string code = std::to_string(p.ACOD);
        // Names and addresses are cut to their places like any description;
        // codes, numbers and addresses one writes to are never cut.
        chk.text("IL CODICE", code, 6);
        chk.text("LA PARTITA IVA", p.APIVA, 12);
        chk.text("IL CODICE FISCALE", p.ACODFISC, 16);
        chk.text("L'INDIRIZZO E-MAIL", p.AEMAIL, 40);
        chk.text("IL TELEFONO", p.ATELEFONO, 10);
        chk.text("IL FAX", p.AFAX, 10);
        chk.text("IL CAP", p.ACAP, 9);
        chk.text("LA PROVINCIA", p.APROV, 2);
        chk.text("IL CONTO EXPORT DEL CONTO DI CONTROLLO", exp, 12);
        if (!chk.problem.empty()) return Result<std::string>::failed(Fail::Invalid, chk.problem);
        Line l(46);
        l[1] = ipsText(code, 6);
        l[2] = ipsText(p.ADES, 40);
        l[3] = ipsText(p.ADESAGG, 40);
        l[4] = ipsText(p.AVIA, 40);
        l[5] = ipsText(p.ACITTA, 30);
        l[6] = ipsText(p.ACAP, 9);
        l[7] = ipsText(p.APROV, 2);
        l[10] = ipsText(p.AEMAIL, 40);
        l[13] = ipsText(p.ATELEFONO, 10);
        l[19] = ipsText(p.AFAX, 10);
        l[23] = ipsText(alltrim(p.APIVA) == alltrim(p.ACODFISC) ? "N" : "S", 1);
        l[35] = ipsText(p.APIVA, 12);
        l[36] = ipsText(p.ACODFISC, 16);
        l[38] = ipsText(exp, 12);
        out += l.text();
    }
    return out;
}

}  // namespace

Status streamMovements(const std::vector<Movement>& movements, const CodeLists& codes, const Sink& sink,
                       const KeepGoing& keepGoing) {
    // The order sorted as small keys, the movements staying where they are:
    // date, register type, entry number, then as given.  The register's one
    // letter packed with the date and the number into one word, the way the
    // texts compare (another type, in the texts' order).
    struct Key {
        uint64_t word;
        uint32_t at;
    };
    std::vector<Key> keys;
    keys.reserve(movements.size());
    bool packed = true;
    for (size_t i = 0; i < movements.size(); ++i) {
        const MovementEntry& e = movements[i].e;
        packed = packed && e.AREGTIP.size() == 1;
        const uint64_t letter = e.AREGTIP.empty() ? 0 : static_cast<unsigned char>(e.AREGTIP[0]);
        keys.push_back({(uint64_t(uint32_t(e.APNTDEL.julian())) << 40) | (letter << 32) |
                            (uint32_t(e.APNTNUM) ^ 0x80000000u),
                        static_cast<uint32_t>(i)});
    }
    if (packed) {
        std::sort(keys.begin(), keys.end(),
                  [](const Key& a, const Key& b) { return a.word != b.word ? a.word < b.word : a.at < b.at; });
    } else {
        std::sort(keys.begin(), keys.end(), [&movements](const Key& a, const Key& b) {
            const MovementEntry &x = movements[a.at].e, &y = movements[b.at].e;
            if (x.APNTDEL != y.APNTDEL) return x.APNTDEL < y.APNTDEL;
            if (x.AREGTIP != y.AREGTIP) return x.AREGTIP < y.AREGTIP;
            if (x.APNTNUM != y.APNTNUM) return x.APNTNUM < y.APNTNUM;
            return a.at < b.at;
        });
    }

    // The lines go into one buffer handed on whenever it passes a megabyte
    // and used again: the pages of the file's text are touched once.
    constexpr size_t kPiece = size_t(1) << 20;
    const CodeIndex index(codes);
    std::string out;
    out.reserve(kPiece + 64 * 1024);
    int n = 0;
    for (const Key& k : keys) {
        if (keepGoing && !keepGoing()) return stopped(kStopMov);
        if (Status s = appendMovement(movements[k.at], ++n, index, out); !s) return s;
        if (out.size() >= kPiece) {
            if (Status s = sink(out); !s) return s;
            out.clear();
        }
    }
    if (!out.empty()) return sink(out);
    return Status::done();
}

Result<std::string> writeMovements(const std::vector<Movement>& movements, const CodeLists& codes,
                                   const KeepGoing& keepGoing) {
    std::string text;
    Status s = streamMovements(movements, codes, [&text](std::string_view piece) {
        text += piece;
        return Status::done();
    }, keepGoing);
    if (!s) return s;
    return text;
}

Result<std::string> writeCustomers(std::vector<PartyBuffer>& customers, const CodeLists& codes,
                            const std::string& controlAccount, const KeepGoing& keepGoing) {
    return writeParties(customers, codes, controlAccount, true, keepGoing);
}

Result<std::string> writeSuppliers(std::vector<PartyBuffer>& suppliers, const CodeLists& codes,
                            const std::string& controlAccount, const KeepGoing& keepGoing) {
    return writeParties(suppliers, codes, controlAccount, false, keepGoing);
}

// ---- files ------------------------------------------------------------------------------

namespace {

const char* const kFiles[] = {"CLIENTI.TXT", "FORNITO.TXT", "MOVIME.TXT"};
const char* const kNew = ".NUOVO";          // a file being written
const char* const kReady = "EXPORT.PRONTO";  // the list of files to put in place

std::string pathText(const fs::path& p) { return cp1252(fileNameText(p.string())); }

// A file written from the start under `p` and made durable at its end; the
// cause in Italian on failure.
class DurableFile {
public:
    explicit DurableFile(fs::path p) : path_(std::move(p)) {
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd_ < 0) status_ = failed(errno);
    }
    DurableFile(const DurableFile&) = delete;
    DurableFile& operator=(const DurableFile&) = delete;
    ~DurableFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    Status write(std::string_view data) {
        for (size_t done = 0; status_ && done < data.size();) {
            const ssize_t w = ::write(fd_, data.data() + done, data.size() - done);
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) status_ = failed(errno);
            else done += static_cast<size_t>(w);
        }
        return status_;
    }
    // Synced and closed.
    Status finish() {
        if (status_ && ::fsync(fd_) != 0) status_ = failed(errno);
        const int fd = fd_;
        fd_ = -1;
        if (fd >= 0 && ::close(fd) != 0 && status_) status_ = failed(errno);
        return status_;
    }

private:
    Status failed(int err) const {
        return Status::failed(Fail::Io, "ATTENZIONE: impossibile scrivere il file " + pathText(path_) + " (" +
                                            cp1252(tables::fileErrorText(err)) + ")");
    }
    fs::path path_;
    int fd_ = -1;
    Status status_ = Status::done();
};

// Writes `data` to `p` and makes it durable.
Status writeDurable(const fs::path& p, std::string_view data) {
    DurableFile f(p);
    if (Status s = f.write(data); !s) return s;
    return f.finish();
}

void syncFolder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        (void)::fsync(fd);   // best effort: the renames are already done in the folder
        ::close(fd);
    }
}

// Puts the ready files in place as the list says ("+NAME" moved in from
// NAME.NUOVO, "-NAME" removed), then drops the list.
void install(const fs::path& folder) {
    std::ifstream in(folder / kReady, std::ios::binary);
    std::string line;
    std::error_code ec;
    while (std::getline(in, line)) {
        if (line.size() < 2) continue;
        const std::string name = line.substr(1);
        if (line[0] == '+') {
            if (fs::exists(folder / (name + kNew), ec)) fs::rename(folder / (name + kNew), folder / name, ec);
        } else if (line[0] == '-') {
            fs::remove(folder / name, ec);
        }
    }
    in.close();
    syncFolder(folder);
    fs::remove(folder / kReady, ec);
    syncFolder(folder);
}

void removeTemporaries(const fs::path& folder) {
    std::error_code ec;
    for (const char* f : kFiles) fs::remove(folder / (std::string(f) + kNew), ec);
}

}  // namespace

void recoverExport(const fs::path& folder) {
    std::error_code ec;
    if (fs::exists(folder / kReady, ec)) install(folder);
    removeTemporaries(folder);
}

std::string unexportedText(const std::map<int, std::pair<std::string, int>>& unexported) {
    if (unexported.empty()) return {};
    int entries = 0;
    std::string reasons;
    for (const auto& [code, what] : unexported) {
        entries += what.second;
        if (!reasons.empty()) reasons += ", ";
        reasons += std::to_string(code);
        if (!what.first.empty()) reasons += " " + what.first;
    }
    return "ATTENZIONE: CODICE EXPORT NON IMPOSTATO PER " +
           std::string(unexported.size() == 1 ? "LA CAUSALE " : "LE CAUSALI ") + reasons + "\r" +
           std::to_string(entries) + (entries == 1 ? " registrazione del periodo non esportata"
                                                   : " registrazioni del periodo non esportate") +
           "\rImpostare il Codice Export dalle Causali Contabili";
}

Result<RunReport> runIpsoaExport(const company::Company& c, const RunRequest& req) {
    using R = Result<RunReport>;
    std::error_code ec;
    fs::create_directories(req.folder, ec);
    if (!fs::is_directory(req.folder, ec))
        return R::failed(Fail::Io, "ATTENZIONE: impossibile creare la cartella " + pathText(req.folder));
    recoverExport(req.folder);

    RunReport rep;
    rep.title = std::string("Export IPSOA") + " dal " + req.from.toString() + " al " + req.to.toString();
    if (req.stage) req.stage(rep.title);
    const Result<CodeLists> read = loadCodeLists(c);
    if (!read) return read.status();
    const CodeLists& codes = *read;
    auto data = collect(c, req.kind, req.from, req.to, codes);
    if (!data) return data.status();

    struct Out {
        const char* name;
        std::string content;   // but MOVIME.TXT's: written as it was made
    };
    const char* const kMovements = "MOVIME.TXT";
    std::vector<Out> outs;
    // One file: the wait box's text, the writer, the count in the report.
    auto produce = [&](const char* name, size_t count, const char* one, const char* many, int& counted,
                       const std::function<Result<std::string>()>& writer) -> Status {
        if (count == 0) return Status::done();
        if (req.stage) req.stage(std::string("Generazione Tracciato ") + name + " in corso ...");
        auto r = writer();
        if (!r) return r.status();
        counted = static_cast<int>(count);
        rep.report += std::string("Il file ") + name + " contiene " + std::to_string(count) + " " +
                      (count == 1 ? one : many) + ".\r";
        outs.push_back({name, std::move(*r)});
        return Status::done();
    };
    // Every file complete under its temporary name first: the movements'
    // text into its file as it is made (a year is 39 MB), the others after.
    auto fail = [&](Status s) {
        removeTemporaries(req.folder);
        return R(std::move(s));
    };
    if (Status s = produce(kMovements, data->movements.size(), "movimento", "movimenti", rep.movements,
                           [&]() -> Result<std::string> {
                               DurableFile f(req.folder / (std::string(kMovements) + kNew));
                               Status w = streamMovements(data->movements, codes,
                                                          [&f](std::string_view piece) { return f.write(piece); },
                                                          req.keepGoing);
                               if (w) w = f.finish();
                               if (!w) return w;
                               return std::string();
                           });
        !s)
        return fail(s);
    if (Status s = produce("CLIENTI.TXT", data->customers.size(), "cliente", "clienti", rep.customers,
                           [&] { return writeCustomers(data->customers, codes, c.settings().customersAccount.padded(records::kAccountCodeWidth), req.keepGoing); });
        !s)
        return fail(s);
    if (Status s = produce("FORNITO.TXT", data->suppliers.size(), "fornitore", "fornitori", rep.suppliers,
                           [&] { return writeSuppliers(data->suppliers, codes, c.settings().suppliersAccount.padded(records::kAccountCodeWidth), req.keepGoing); });
        !s)
        return fail(s);
    rep.unexported = unexportedText(data->unexported);
    if (outs.empty()) return rep;   // nothing to export: the folder as it was

    for (const Out& o : outs) {
        if (req.keepGoing && !req.keepGoing()) return fail(stopped(kStopMov));
        if (o.name == kMovements) continue;   // written already, as it was made
        if (Status s = writeDurable(req.folder / (std::string(o.name) + kNew), o.content); !s) return fail(s);
    }
    // ... then the list of what goes in place: from here on a killed run is
    // completed by the next one.
    std::string list;
    for (const char* f : kFiles) {
        const bool written = std::any_of(outs.begin(), outs.end(), [&](const Out& o) { return std::string(o.name) == f; });
        list += (written ? "+" : "-") + std::string(f) + "\n";
    }
    Status s = writeDurable(req.folder / kReady, list);
    if (!s) {
        fs::remove(req.folder / kReady, ec);
        removeTemporaries(req.folder);
        return R(s);
    }
    syncFolder(req.folder);
    install(req.folder);
    for (const char* f : kFiles)
        if (std::any_of(outs.begin(), outs.end(), [&](const Out& o) { return std::string(o.name) == f; }))
            rep.files.emplace_back(f);
    return rep;
}

Status copyExport(const fs::path& from, const std::vector<std::string>& files, const fs::path& to) {
    std::error_code ec;
    if (to.empty() || !fs::is_directory(to, ec))
        return Status::failed(Fail::Io, "ATTENZIONE: la cartella " + pathText(to) + " non esiste");
    for (const std::string& f : files) {
        std::ifstream in(from / f, std::ios::binary);
        std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!in.good() && !in.eof())
            return Status::failed(Fail::Io, "ATTENZIONE: impossibile leggere il file " + pathText(from / f));
        const fs::path tmp = to / (f + kNew);
        Status s = writeDurable(tmp, data);
        if (!s) {
            fs::remove(tmp, ec);
            return Status::failed(Fail::Io, "ATTENZIONE: COPIA DEL FILE " + f + " NON RIUSCITA\r" + s.message);
        }
        fs::rename(tmp, to / f, ec);
        if (ec) {
            fs::remove(tmp, ec);
            return Status::failed(Fail::Io, "ATTENZIONE: COPIA DEL FILE " + f + " NON RIUSCITA\r" +
                                                cp1252(tables::fileErrorText(ec.value())));
        }
    }
    syncFolder(to);
    return Status::done();
}

std::pair<Date, Date> proposedPeriod(Date today) {
    const int y = today.month() == 1 ? today.year() - 1 : today.year();
    const int m = today.month() == 1 ? 12 : today.month() - 1;
    return {Date::fromYmd(y, m, 1), Date::fromYmd(y, m, Date::daysInMonth(y, m))};
}

}  // namespace ctb::ipsoa
