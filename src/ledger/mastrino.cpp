#include "ledger/mastrino.h"

#include "ledger/meter.h"
#include "ledger/names.h"
#include "company/fields.h"
#include "company/keys.h"
#include "company/locking.h"
#include "dbf/engine.h"
#include "journal/receipts.h"
#include "rt/globals.h"
#include "rt/picture.h"
#include "rt/prompt.h"
#include "rt/text.h"
#include "journal/readview.h"

namespace ctb::ledger {

using namespace ctb::company;

namespace {

std::string picture(const char* name, const char* fallback) {
    std::string pic = globals().text(name);
    return pic.empty() ? std::string(fallback) : pic;
}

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

bool onControlAccount(const LedgerSelection& s) {
    return isCustomersAccount(s.ACODCON) || isSuppliersAccount(s.ACODCON);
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

}  // namespace

bool forAccountRows(dbf::Area& rows, const std::string& account, std::optional<int> code,
                    const std::function<void()>& fn) {
    if (account.empty() || !rows.used()) return false;
    const int fConto = rows.fieldIndex("CONTO"), fCli = rows.fieldIndex("CLIFOR");
    const int byCode = code ? counterpartOrder(rows) : 0;
    if (byCode != 0) {
        if (!rows.setOrder(byCode)) return false;
        (void)rows.seek(Value(padTo(account, 6) + transform(Value(*code), "999999")));   // soft: the first row, if any
        for (; !rows.eof() && alltrim(fText(rows, fConto)) == account && fInt(rows, fCli) == *code; rows.skip()) fn();
        return true;
    }
    if (!rows.setOrder(2)) return false;
    (void)rows.seek(Value(account));   // soft: the first row of the account, if any
    for (; !rows.eof() && alltrim(fText(rows, fConto)) == account; rows.skip())
        if (!code || fInt(rows, fCli) == *code) fn();
    return true;
}

bool isCustomersAccount(const std::string& account) {
    const std::string c = alltrim(globals().text("CNT_CONCLI"));
    return !c.empty() && alltrim(account) == c;
}

bool isSuppliersAccount(const std::string& account) {
    const std::string c = alltrim(globals().text("CNT_CONFOR"));
    return !c.empty() && alltrim(account) == c;
}

std::string PART2_SEL(const LedgerSelection& s) {
    if (isBlank(s.ACODCON)) return "CONTO non selezionato !";
    if (isCustomersAccount(s.ACODCON) && s.ACODCF == 0) return "CLIENTE non selezionato !";
    if (isSuppliersAccount(s.ACODCON) && s.ACODCF == 0) return "FORNITORE non selezionato !";
    if (s.NPER == 2 && (s.AMESE < 1 || s.AMESE > 12 || s.AANNO < 1 || s.AANNO > 9999))
        return "MESE o ANNO non validi !";
    if (s.NPER == 3 && (s.AINIZ.empty() || s.AFINE.empty())) return "DATA non specificata !";
    if (s.NPER == 3 && s.AINIZ > s.AFINE) return "La data iniziale supera la data finale !";
    return {};
}

std::string amountC(const Decimal& d) { return alltrim(transform(Value(d), picture("PC_IMP", "@E 999,999,999.99"))); }
std::string amountZ(const Decimal& d) { return alltrim(transform(Value(d), picture("PZ_IMP", "@ZE 999,999,999.99"))); }

LedgerResult PART_GEN(const LedgerSelection& s) {
    LedgerResult out;
    const bool control = onControlAccount(s);
    out.title = "MASTRINO CONTABILE - " + alltrim(s.ACODCON) + "  " + alltrim(s.ADESCON);
    if (control) out.title += " - " + counterpartText(s);

    Date first, last, opening;
    if (s.NPER == 2) {
        first = Date::fromYmd(s.AANNO, s.AMESE, 1);
        last = Date::fromYmd(s.AANNO, s.AMESE, Date::daysInMonth(s.AANNO, s.AMESE));
        out.title += " - Mese di " + alltrim(journal::monthName(s.AMESE)) + " " + padTo(std::to_string(s.AANNO), 4);
    } else if (s.NPER == 3) {
        first = s.AINIZ;
        last = s.AFINE;
        out.title += " - Dal " + s.AINIZ.toString() + " al " + s.AFINE.toString();
    }
    const bool withOpening = s.NPER == 2 || s.NPER == 3;
    if (withOpening) opening = first.addDays(-1);

    meterOn(out.title, "Mastrino Contabile");
    const journal::JournalView view;   // on a shared folder: one view, whole entries
    CausaleNames causale;
    dbf::Area rows = openTable("PRINOTA2", false, quickRule(false));
    dbf::Area head = openTable("PRINOTA", false, quickRule(false));
    Decimal priorDebit, priorCredit;
    // The rows go straight into the result, after a place kept for the
    // opening row (its sums are known at the end).
    std::vector<LedgerRow>& period = out.rows;
    period.reserve(1024);
    if (withOpening) period.push_back({});
    const std::string account = alltrim(s.ACODCON);
    RowMeter meter(rows.used() ? rows.recCount() : 0);
    {
        const bool headers = head.used() && head.setOrder(1);
        const int fDel = rows.fieldIndex("PNTDEL"), iNum = rows.fieldIndex("PNTNUM"),
                  fProt = rows.fieldIndex("PROTNUM"), fCau = rows.fieldIndex("CODCAU"),
                  fSeg = rows.fieldIndex("SEGNO"), fImp = rows.fieldIndex("IMPORTO"),
                  fDes = rows.fieldIndex("DESCR");
        const int hDoc = head.used() ? head.fieldIndex("DOCDEL") : -1;
        const int hNum = head.used() ? head.fieldIndex("DOCNUM") : -1;
        // The entry's header read once for its rows in a row (an entry's
        // rows on one account are next to each other in this order).
        Date headDel;
        int headNum = -1;
        bool headFound = false;
        std::string docDate, docNum;
        (void)forAccountRows(rows, account, control ? std::optional<int>(s.ACODCF) : std::nullopt, [&] {
            meter.step();
            const Date del = fDate(rows, fDel);
            const std::string segno = fText(rows, fSeg);
            const Decimal imp = fNum(rows, fImp);
            const Decimal debit = sameText(segno, "D") ? imp : Decimal();
            const Decimal credit = sameText(segno, "A") ? imp : Decimal();
            if (withOpening && del < first) {
                priorDebit += debit;
                priorCredit += credit;
                return;
            }
            if (withOpening && del > last) return;
            const int num = fInt(rows, iNum);
            if (headers && (num != headNum || del != headDel)) {
                headDel = del;
                headNum = num;
                headFound = head.seek(Value(entryKey(del, num)), false);
                if (headFound) {
                    const Date doc = fDate(head, hDoc);
                    docDate = (doc.empty() ? std::string(10, ' ') : doc.toString()) + " ";
                    docNum = fText(head, hNum) + " ";
                }
            }
            // The two lines, each without its trailing blanks, in one text.
            std::string text;
            text.reserve(128);
            auto endLine = [&text](size_t from) {
                const size_t last = text.find_last_not_of(' ');
                text.resize(last == std::string::npos || last < from ? from : last + 1);
            };
            text += del.toString();
            text += ' ';
            text += padTo(causale(fInt(rows, fCau)), 24);
            text += ' ';
            if (headers && headFound) text += docDate;
            endLine(0);
            text += '\r';
            const size_t second = text.size();
            appendNumber6(text, num);
            text += '/';
            appendNumber6(text, fInt(rows, fProt));
            text += ' ';
            text += padTo(fText(rows, fDes), 24);
            text += ' ';
            if (headers && headFound) text += docNum;
            endLine(second);
            period.push_back({num, std::move(text), debit, credit, {}});
        });
    }
    rows.close();
    head.close();

    if (withOpening) period.front() = {0, opening.toString() + "\r" + kOpeningCaption, priorDebit, priorCredit, {}};
    Decimal balance;
    for (LedgerRow& r : out.rows) {
        balance += r.debit - r.credit;
        r.balance = balance;
        out.totalDebit += r.debit;
        out.totalCredit += r.credit;
    }
    out.finalBalance = balance;
    meterTo(100);
    meterOff();
    return out;
}

std::string emptyLedgerMessage(const LedgerSelection& s) {
    std::string m = s.ACODCON + "  " + s.ADESCON + "\r";
    if (onControlAccount(s)) m += counterpartText(s) + "\r";
    return m + "Nessun Movimento Trovato !";
}

std::string PART_RGPRN(const std::string& text, int line) {
    const size_t cr = text.find('\r');
    if (cr == std::string::npos) return line == 1 ? text : std::string();
    return line == 1 ? text.substr(0, cr) : text.substr(cr + 1);
}

LedgerFooter ledgerFooter(const LedgerResult& r) {
    return {amountC(r.totalDebit), amountC(r.totalCredit), amountC(r.finalBalance)};
}

std::vector<std::string> ledgerPrintLines(const LedgerResult& r) {
    auto right = [](const std::string& t, size_t w) { return t.size() >= w ? t : std::string(w - t.size(), ' ') + t; };
    std::vector<std::string> out;
    for (const LedgerRow& row : r.rows) {
        out.push_back(padTo(PART_RGPRN(row.text, 1), 46) + right(amountZ(row.debit), 13) +
                      right(amountZ(row.credit), 13) + std::string(14, ' '));
        out.push_back(padTo(PART_RGPRN(row.text, 2), 46) + std::string(26, ' ') + right(amountC(row.balance), 14));
    }
    out.push_back(padTo("TOTALI DEL PERIODO:", 46) + right(amountC(r.totalDebit), 13) +
                  right(amountC(r.totalCredit), 13) + right(amountC(r.finalBalance), 14));
    return out;
}

}  // namespace ctb::ledger
