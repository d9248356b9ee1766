#include "ledger/mastrino.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>

#include "ledger/meter.h"
#include "ledger/names.h"
#include "ledger/partite.h"
#include "company/context.h"
#include "tables/fields.h"
#include "tables/keys.h"
#include "tables/locking.h"
#include "dbf/engine.h"
#include "journal/receipts.h"
#include "records/vocabulary.h"
#include "rt/globals.h"
#include "rt/picture.h"
#include "rt/prompt.h"
#include "rt/settings.h"
#include "rt/text.h"
#include "journal/readview.h"

namespace ctb::ledger {

using namespace ctb::company;
using namespace ctb::tables;

namespace {

// The entry and protocol numbers are six-digit fields: shown in full,
// right-aligned in six places as the picture "@E 999999" shows them (a
// ledger row has two: written here digit by digit).
void appendNumber6(std::string& out, int n) {
    if (n < 0 || n > 999999) {
        out += transform(Value(n), "@E 999999");
        return;
    }
    char digits[6];
    int i = 6;
    do {
        digits[--i] = char('0' + n % 10);
        n /= 10;
    } while (n != 0);
    while (i > 0) digits[--i] = ' ';
    out.append(digits, 6);
}

std::string counterpartText(const LedgerSelection& s) {
    return "[" + std::to_string(s.ACODCF) + "] " + alltrim(s.ADESCF);
}

bool onControlAccount(const Company& c, const LedgerSelection& s) {
    return isCustomersAccount(c, s.ACODCON) || isSuppliersAccount(c, s.ACODCON);
}

// The order of PRINOTA2 on account, counterpart, date and protocol, when
// the index has one (0 otherwise).
int counterpartOrder(dbf::Area& rows) {
    for (int n = 1; n <= rows.orderCount(); ++n) {
        std::string key;
        for (char c : upper(rows.orderKey(n)))
            if (c != ' ') key += c;
        if (key.rfind(kCounterpartKey, 0) == 0 && rows.orderFor(n).empty()) return n;
    }
    return 0;
}

bool isControl(const records::AccountCode& setting, const std::string& account) {
    return !setting.empty() && alltrim(account) == setting.text();
}

// "dd-mm-yyyy" of a date, ten blanks for the empty one.
void appendDate(std::string& out, Date d) {
    if (d.empty()) out.append(10, ' ');
    else out += d.toString();
}

// `text` in exactly `width` places: cut or padded with blanks.
void appendPadded(std::string& out, std::string_view text, size_t width) {
    if (text.size() >= width) {
        out.append(text, 0, width);
    } else {
        out += text;
        out.append(width - text.size(), ' ');
    }
}

// The trailing blanks of the line that starts at `from` taken off.
void endLine(std::string& text, size_t from) {
    const size_t last = text.find_last_not_of(' ');
    text.resize(last == std::string::npos || last < from ? from : last + 1);
}

// Two short texts of the same bytes, compared a word at a time (a few of
// them for every row read): whole words, the last one overlapping the one
// before.
[[gnu::always_inline]] inline bool sameBytes(std::string_view a, std::string_view b) {
    const size_t n = a.size();
    if (n != b.size()) return false;
    const char* x = a.data();
    const char* y = b.data();
    auto word = [](const char* p, size_t at, auto w) {
        std::memcpy(&w, p + at, sizeof w);
        return w;
    };
    if (n >= 8) {
        for (size_t i = 0; i + 8 < n; i += 8)
            if (word(x, i, uint64_t()) != word(y, i, uint64_t())) return false;
        return word(x, n - 8, uint64_t()) == word(y, n - 8, uint64_t());
    }
    if (n >= 4) return word(x, 0, uint32_t()) == word(y, 0, uint32_t()) && word(x, n - 4, uint32_t()) == word(y, n - 4, uint32_t());
    for (size_t i = 0; i < n; ++i)
        if (x[i] != y[i]) return false;
    return true;
}

// `t` equal to `text` without blanks at either end.
bool fieldIs(std::string_view t, std::string_view text) {
    const size_t b = t.find_first_not_of(' ');
    if (b == std::string_view::npos) return text.empty();
    return t.substr(b, t.find_last_not_of(' ') - b + 1) == text;
}

void assignTrimmed(RowNote& out, std::string_view t) {
    const size_t last = t.find_last_not_of(' ');
    out.assign(t.substr(0, last == std::string_view::npos ? 0 : last + 1));
}

// A text field of the current record equal to `text` without blanks at
// either end (alltrim(field) == text, nothing copied).
bool fieldIs(const dbf::Area& a, int idx, std::string_view text) {
    const dbf::Area::Stored s = a.stored(idx);
    if (s.type == 0) {
        const Value v = a.get(idx);
        return v.isText() ? fieldIs(v.asText(), text) : text.empty();
    }
    return s.type == 'C' ? fieldIs(s.bytes, text) : text.empty();
}

}  // namespace

bool forAccountRows(dbf::Area& rows, const std::string& account, std::optional<int> code,
                    const std::function<bool()>& fn) {
    if (account.empty() || !rows.used()) return false;
    const int fConto = rows.fieldIndex("CONTO"), fCli = rows.fieldIndex("CLIFOR");
    // The account and the party from one look at the row's bytes (the
    // engine's reading when the field is not of the expected type).
    const Slice sConto = sliceOf(rows, fConto), sCli = sliceOf(rows, fCli);
    // The account as the field stores it (the rows hold it left-aligned):
    // compared as it is, trimmed only when it differs.
    const std::string stored = account.size() <= sConto.len ? padTo(account, sConto.len) : std::string();
    auto onAccount = [&](std::string_view rec) {
        if (sConto.type != 'C' || rec.empty()) return fieldIs(rows, fConto, account);
        const std::string_view bytes = sConto.of(rec);
        return (!stored.empty() && sameBytes(bytes, stored)) || fieldIs(bytes, account);
    };
    const int byCode = code ? counterpartOrder(rows) : 0;
    if (byCode != 0) {
        if (!rows.setOrder(byCode)) return false;
        const Value key(padTo(account, 6) + transform(Value(*code), "999999"));
        (void)rows.prefetchKeys(key);   // on a share: the party's rows fetched together
        (void)rows.seek(key);   // soft: the first row, if any
        for (; !rows.eof(); rows.skip()) {
            const std::string_view rec = rows.recordBytes();
            if (!onAccount(rec) || sCli.integer(rows, rec) != *code || !fn()) break;
        }
        return true;
    }
    if (!rows.setOrder(2)) return false;
    (void)rows.seek(Value(account));   // soft: the first row of the account, if any
    for (; !rows.eof(); rows.skip()) {
        const std::string_view rec = rows.recordBytes();
        if (!onAccount(rec)) break;
        if ((!code || sCli.integer(rows, rec) == *code) && !fn()) break;
    }
    return true;
}

bool isCustomersAccount(const Company& c, const std::string& account) {
    return isControl(c.settings().customersAccount, account);
}

bool isSuppliersAccount(const Company& c, const std::string& account) {
    return isControl(c.settings().suppliersAccount, account);
}

std::string ledgerSelectionProblem(const Company& c, const LedgerSelection& s) {
    if (isBlank(s.ACODCON)) return "CONTO non selezionato !";
    if (isCustomersAccount(c, s.ACODCON) && s.ACODCF == 0) return "CLIENTE non selezionato !";
    if (isSuppliersAccount(c, s.ACODCON) && s.ACODCF == 0) return "FORNITORE non selezionato !";
    if (s.NPER == 2 && (s.AMESE < 1 || s.AMESE > 12 || s.AANNO < 1 || s.AANNO > 9999))
        return "MESE o ANNO non validi !";
    if (s.NPER == 3 && (s.AINIZ.empty() || s.AFINE.empty())) return "DATA non specificata !";
    if (s.NPER == 3 && s.AINIZ > s.AFINE) return "La data iniziale supera la data finale !";
    return {};
}

const std::string& LedgerResult::reasonOf(const LedgerRow& row) const {
    static const std::string none;
    const auto it = reasons.find(row.reason);
    return it == reasons.end() ? none : it->second;
}

Result<LedgerResult> buildLedger(const Company& c, const LedgerSelection& s) {
    LedgerResult out;
    const bool control = onControlAccount(c, s);
    out.title = "MASTRINO CONTABILE - " + alltrim(s.ACODCON) + "  " + alltrim(s.ADESCON);
    if (control) out.title += " - " + counterpartText(s);

    Date first, last;
    if (s.NPER == 2) {
        first = Date::fromYmd(s.AANNO, s.AMESE, 1);
        last = Date::fromYmd(s.AANNO, s.AMESE, Date::daysInMonth(s.AANNO, s.AMESE));
        out.title += " - Mese di " + alltrim(monthName(s.AMESE)) + " " + padTo(std::to_string(s.AANNO), 4);
    } else if (s.NPER == 3) {
        first = s.AINIZ;
        last = s.AFINE;
        out.title += " - Dal " + s.AINIZ.toString() + " al " + s.AFINE.toString();
    }
    const bool withOpening = s.NPER == 2 || s.NPER == 3;

    // On a shared folder: one view, whole entries, the indexes read only in
    // the pages of the account's keys.
    const journal::JournalView view(c, dbf::ReadView::Index::Pages);
    // A journal that cannot be read is said so, never shown as a ledger
    // without rows.
    auto refused = [&](const char* table) {
        const Status why = unreadableTable(c, table);
        return Result<LedgerResult>::failed(why.fail, "Mastrino Contabile non disponibile:\r" + why.message);
    };
    dbf::Area rows = c.open("PRINOTA2", false, quickRule(false));
    if (!rows.used()) return refused("PRINOTA2");
    dbf::Area head = c.open("PRINOTA", false, quickRule(false));
    if (!head.used()) {
        Result<LedgerResult> no = refused("PRINOTA");
        rows.close();
        return no;
    }
    meterOn(out.title, "Mastrino Contabile");
    CausaleNames causale(c);
    // The rows go straight into the result, after a place kept for the
    // opening row (its sums are known at the end).
    std::vector<LedgerRow>& period = out.rows;
    const std::string account = alltrim(s.ACODCON);
    RowMeter meter(rows.recCount());
    // Room for as many rows as the journal holds, up to 65,536: address
    // space only (a page is touched when a row lands in it), where growing
    // by halves moved the busiest account's rows (192 bytes each) again and
    // again (a sixteenth of its time).
    period.reserve(std::clamp<std::size_t>(rows.recCount(), 1024, 65536) + 1);
    if (withOpening) period.emplace_back();
    {
        const bool headers = head.setOrder(1);
        // Each row's and header's fields read from one look at its record.
        const Slice fDel = sliceOf(rows, rows.fieldIndex("PNTDEL")), iNum = sliceOf(rows, rows.fieldIndex("PNTNUM")),
                    fProt = sliceOf(rows, rows.fieldIndex("PROTNUM")), fCau = sliceOf(rows, rows.fieldIndex("CODCAU")),
                    fSeg = sliceOf(rows, rows.fieldIndex("SEGNO")), fImp = sliceOf(rows, rows.fieldIndex("IMPORTO")),
                    fDes = sliceOf(rows, rows.fieldIndex("DESCR"));
        const Slice hDoc = sliceOf(head, head.fieldIndex("DOCDEL")), hNum = sliceOf(head, head.fieldIndex("DOCNUM"));
        std::string spare;
        if (headers && control && head.prefetching()) {
            // On a share the headers of the party's entries are found in the
            // index first and fetched together, not one round trip a row.
            std::vector<uint32_t> found;
            std::string key;
            (void)forAccountRows(rows, account, s.ACODCF, [&] {
                const std::string_view rec = rows.recordBytes();
                const Date del = fDel.date(rows, rec);
                if (withOpening && del > last) return false;
                if (withOpening && del < first) return true;
                key = del.dtos();
                appendEntryNumber(key, iNum.integer(rows, rec));
                if (const std::optional<uint32_t> r = head.keyRecord(Value(key))) found.push_back(*r);
                return true;
            });
            head.prefetchRecords(found);
        }
        // The entry's header is sought once for its rows in a row (an
        // entry's rows on one account are next to each other in this order).
        Date headDel;
        int headNum = -1;
        bool headFound = false;
        Date docDate;
        std::string docNum;
        // The rows come in date order: a date is read once for the rows
        // that store the same bytes, and its part of the header's key
        // (DTOS) made once.
        std::string lastDelBytes;
        Date lastDel;
        std::string delKey, headKey;
        (void)forAccountRows(rows, account, control ? std::optional<int>(s.ACODCF) : std::nullopt, [&] {
            meter.step();
            const std::string_view rec = rows.recordBytes();
            const std::string_view delBytes = fDel.type == 'D' ? fDel.of(rec) : std::string_view();
            if (delBytes.empty() || !sameBytes(delBytes, lastDelBytes)) {
                lastDel = fDel.date(rows, rec);
                lastDelBytes.assign(delBytes);
                delKey = lastDel.dtos();
            }
            const Date del = lastDel;
            if (withOpening && del > last) return false;   // the rows after the period
            const std::string_view segno = fSeg.text(rows, rec, spare);
            const Decimal imp = fImp.number(rows, rec);
            const Result<records::Side> side = records::sideOf(segno);
            const bool isDebit = side && *side == records::Side::Debit;
            const bool isCredit = side && *side == records::Side::Credit;
            if (withOpening && del < first) {
                if (isDebit) out.carriedDebit += imp;
                if (isCredit) out.carriedCredit += imp;
                return true;
            }
            const int num = iNum.integer(rows, rec);
            if (headers && (num != headNum || del != headDel)) {
                headDel = del;
                headNum = num;
                headKey.assign(delKey);
                appendEntryNumber(headKey, num);
                headFound = head.seek(Value(headKey), false);
                if (headFound) {
                    const std::string_view hrec = head.recordBytes();
                    // A document of the day of its entry (the common case)
                    // has the date already read.
                    const std::string_view docBytes = hDoc.type == 'D' ? hDoc.of(hrec) : std::string_view();
                    docDate = !docBytes.empty() && sameBytes(docBytes, lastDelBytes) ? del : hDoc.date(head, hrec);
                    docNum = hNum.text(head, hrec, spare);
                }
            }
            LedgerRow& r = period.emplace_back();
            r.PNTNUM = num;
            r.date = del;
            r.protocol = fProt.integer(rows, rec);
            r.reason = fCau.integer(rows, rec);
            (void)causale(r.reason);
            assignTrimmed(r.note, fDes.text(rows, rec, spare));
            if (headers && headFound) {
                r.document = true;
                r.docDate = docDate;
                r.docNum = docNum;
            }
            if (isDebit) r.debit = imp;
            if (isCredit) r.credit = imp;
            return true;
        });
    }
    rows.close();
    head.close();
    out.reasons = causale.known();

    if (withOpening) {
        LedgerRow& o = period.front();
        o.opening = true;
        o.date = first.addDays(-1);
        o.debit = out.carriedDebit;
        o.credit = out.carriedCredit;
    }
    // A row has a debit or a credit: the other, zero, is not added (its
    // scale is not the amounts', and adding it would align the two).
    Decimal balance;
    for (LedgerRow& r : out.rows) {
        if (!r.debit.isZero()) {
            balance += r.debit;
            out.totalDebit += r.debit;
        }
        if (!r.credit.isZero()) {
            balance -= r.credit;
            out.totalCredit += r.credit;
        }
        r.balance = balance;
    }
    out.finalBalance = balance;
    meterTo(100);
    meterOff();
    return out;
}

namespace {

// The two lines of a row, each without trailing blanks.
void rowLines(const LedgerResult& r, const LedgerRow& row, std::string& first, std::string& second) {
    first.clear();
    second.clear();
    first += row.date.toString();
    if (row.opening) {
        second = kOpeningCaption;
        return;
    }
    first += ' ';
    appendPadded(first, r.reasonOf(row), 24);
    first += ' ';
    if (row.document) {
        appendDate(first, row.docDate);
        first += ' ';
    }
    endLine(first, 0);
    appendNumber6(second, row.PNTNUM);
    second += '/';
    appendNumber6(second, row.protocol);
    second += ' ';
    appendPadded(second, row.note, 24);
    second += ' ';
    if (row.document) {
        second += row.docNum;
        second += ' ';
    }
    endLine(second, 0);
}

}  // namespace

std::string ledgerRowText(const LedgerResult& r, const LedgerRow& row) {
    std::string first, second;
    rowLines(r, row, first, second);
    first += '\r';
    first += second;
    return first;
}

std::string emptyLedgerMessage(const Company& c, const LedgerSelection& s) {
    std::string m = s.ACODCON + "  " + s.ADESCON + "\r";
    if (onControlAccount(c, s)) m += counterpartText(s) + "\r";
    return m + "Nessun Movimento Trovato !";
}

std::string textLine(const std::string& text, int line) {
    const size_t cr = text.find('\r');
    if (cr == std::string::npos) return line == 1 ? text : std::string();
    return line == 1 ? text.substr(0, cr) : text.substr(cr + 1);
}

namespace {

constexpr const char* kAmountC = "@E 999,999,999.99";
constexpr const char* kAmountZ = "@ZE 999,999,999.99";

// An amount in the program's picture of amounts ("999,999,999.99" with
// comma decimals and dot thousands) without surrounding blanks, laid out at
// once: rounded to two decimals, "-" before the first digit.  Nothing for a
// zero (the caller knows whether it is blank) or a value of nine digits or
// more before the decimals (the general formatter places the sign and says
// when it does not fit).
std::optional<std::string> amountText(const Decimal& d) {
    const Decimal::Int m = d.withScale(2).mantissa();
    if (m == 0) return std::nullopt;
    const bool neg = m < 0;
    unsigned long long v = static_cast<unsigned long long>(neg ? -m : m);
    if (v >= 10000000000ULL) return std::nullopt;   // 100.000.000,00 and beyond
    char buf[16];
    int i = 16;
    buf[--i] = char('0' + v % 10);
    v /= 10;
    buf[--i] = char('0' + v % 10);
    v /= 10;
    buf[--i] = ',';
    int group = 0;
    do {
        if (group == 3) {
            buf[--i] = '.';
            group = 0;
        }
        buf[--i] = char('0' + v % 10);
        v /= 10;
        ++group;
    } while (v != 0);
    if (neg) buf[--i] = '-';
    return std::string(buf + i, buf + 16);
}

bool fastZero(const std::string& picture) { return picture == kAmountZ || picture == "@EZ 999,999,999.99"; }

std::string withPicture(const Decimal& d, const std::string& picture, bool fast) {
    if (fast)
        if (auto t = amountText(d)) return std::move(*t);
    return alltrim(transform(Value(d), picture));
}

std::string zeroBlank(const Decimal& d, const std::string& picture, bool fast) {
    if (fast && d.isZero()) return {};
    return withPicture(d, picture, fast);
}

}  // namespace

AmountText::AmountText() : pc_(programSettings().pictures.amount), pz_(programSettings().pictures.amountOrBlank) {
    fastC_ = pc_ == kAmountC;
    fastZ_ = fastZero(pz_);
}

std::string AmountText::c(const Decimal& d) const { return withPicture(d, pc_, fastC_); }
std::string AmountText::z(const Decimal& d) const { return zeroBlank(d, pz_, fastZ_); }

std::string amountC(const Decimal& d) {
    const std::string pic = programSettings().pictures.amount;
    return withPicture(d, pic, pic == kAmountC);
}

std::string amountZ(const Decimal& d) {
    const std::string pic = programSettings().pictures.amountOrBlank;
    return zeroBlank(d, pic, fastZero(pic));
}

LedgerFooter ledgerFooter(const LedgerResult& r) {
    const AmountText amounts;
    return {amounts.c(r.totalDebit), amounts.c(r.totalCredit), amounts.c(r.finalBalance)};
}

std::vector<LedgerLine> ledgerLines(const LedgerResult& r) {
    const AmountText amounts;
    std::vector<LedgerLine> out;
    out.reserve(r.rows.size() * 2 + 1);
    for (const LedgerRow& row : r.rows) {
        out.emplace_back();
        out.emplace_back();
        LedgerLine& one = out[out.size() - 2];
        LedgerLine& two = out.back();
        rowLines(r, row, one.text, two.text);
        one.debit = amounts.z(row.debit);
        one.credit = amounts.z(row.credit);
        two.balance = amounts.c(row.balance);
    }
    const LedgerFooter f = ledgerFooter(r);
    out.push_back({"TOTALI DEL PERIODO:", f.debit, f.credit, f.balance});
    return out;
}

std::vector<std::string> ledgerPrintLines(const LedgerResult& r) {
    auto right = [](const std::string& t, size_t w) { return t.size() >= w ? t : std::string(w - t.size(), ' ') + t; };
    std::vector<std::string> out;
    for (const LedgerLine& l : ledgerLines(r))
        out.push_back(padTo(l.text, 46) + right(l.debit, 13) + right(l.credit, 13) + right(l.balance, 14));
    return out;
}

}  // namespace ctb::ledger
