#include "journal/receipts.h"

#include <optional>

#include "accounts/chart.h"
#include "tables/fields.h"
#include "tables/intent.h"
#include "tables/locking.h"
#include "tables/textutil.h"
#include "dbf/engine.h"
#include "journal/causale.h"
#include "journal/pnota.h"
#include "journal/store.h"
#include "rt/codepage.h"
#include "rt/globals.h"
#include "rt/settings.h"
#include "rt/text.h"

namespace ctb::journal {

using namespace ctb::tables;

namespace {

bool namesAccount(const FreeRow& f) { return !isBlank(f.debitAccount) || !isBlank(f.creditAccount); }

// Headers of the posting reason whose document date falls in the month,
// walked in posting-reason order (order 3); false when the index lacks it.
template <class F>
[[nodiscard]] bool forMonthHeaders(dbf::Area& head, int causale, int month, int year, F fn) {
    if (!head.setOrder(3)) return false;
    const int cau = head.fieldIndex("CODCAU"), doc = head.fieldIndex("DOCDEL");
    if (!head.seek(Value(causale), false)) return true;
    for (; !head.eof() && fInt(head, cau) == causale; head.skip()) {
        Date d = fDate(head, doc);
        if (d.year() == year && d.month() == month) fn(d);
    }
    return true;
}

constexpr const char* kDamagedIndex =
    "L'indice di Prima Nota è danneggiato (eseguire Verifica Archivi):\rcorrispettivi non registrati !";
constexpr const char* kMonthBusy =
    "Una registrazione del mese è occupata da un altro utente:\rcorrispettivi non registrati, nessuna modifica eseguita !";

// The records of the month's entries under the posting reason: headers by
// their document date, rows by the headers' keys; false when an order the
// look-up needs is missing.
[[nodiscard]] bool findMonth(dbf::Area& head, dbf::Area& rows, const ReceiptsMonth& m, std::vector<uint32_t>& heads,
                             std::vector<uint32_t>& rowRecs) {
    heads.clear();
    rowRecs.clear();
    const int num = head.fieldIndex("PNTNUM"), del = head.fieldIndex("PNTDEL");
    std::vector<std::pair<Date, int>> keys;
    if (!rows.setOrder(1) || !forMonthHeaders(head, m.causale, m.month, m.year, [&](Date) {
            heads.push_back(head.recNo());
            keys.emplace_back(fDate(head, del), fInt(head, num));
        }))
        return false;
    RowFields rf(rows);
    for (auto& [d, n] : keys) {
        auto recs = entryRecords(rows, rf.PNTDEL, rf.PNTNUM, d, n);
        rowRecs.insert(rowRecs.end(), recs.begin(), recs.end());
    }
    return true;
}

}  // namespace

std::pair<int, int> proposedMonth(Date today) {
    if (today.empty()) return {0, 0};
    return today.month() == 1 ? std::pair{12, today.year() - 1}
                              : std::pair{today.month() - 1, today.year()};
}

ReceiptsMonth receiptsMonth(int month, int year) {
    ReceiptsMonth m;
    m.month = month;
    m.year = year;
    if (month < 1 || month > 12) return m;
    const int n = Date::daysInMonth(year, month);
    for (int d = 1; d <= n; ++d) m.days.push_back({Date::fromYmd(year, month, d), {}, {}});
    m.regDate = Date::fromYmd(year, month, n);
    return m;
}

Decimal loadRegisteredDays(const company::Company& company, ReceiptsMonth& m) {
    Decimal total;
    dbf::Area head = company.open("PRINOTA", false, RetryRule{});
    if (!head.used()) return total;
    const int imp = head.fieldIndex("IMPORTO");
    // Without the posting-reason order nothing is found: the month reads as
    // not posted yet (posting it checks the index and refuses).
    (void)forMonthHeaders(head, m.causale, m.month, m.year, [&](Date d) {   // no order: the month reads as not posted (above)
        for (auto& day : m.days)
            if (day.date == d) day.total += fNum(head, imp);
        total += fNum(head, imp);
    });
    head.close();
    return total;
}

bool loadCorrispeMem(ReceiptsMonth& m, const std::string& path) {
    MemResult res;
    auto entries = readMemEntries(dbf::resolveFile(path), &res);
    for (auto& [name, v] : entries) {
        auto number = [&] { return v.isNumber() ? static_cast<int>(v.asDecimal().toInt64()) : 0; };
        auto text = [&] { return v.isText() ? v.asText() : std::string(); };
        if (name == "R_CAU") m.causale = number();
        else if (name == "R_DES") m.causaleDes = text();
        else if (name.size() == 4 && name.starts_with("R_C") && name[3] >= '1' && name[3] <= '4')
            m.vatCodes[name[3] - '1'] = number();
        else if (name.size() == 4 && name.starts_with("R_D") && name[3] >= '1' && name[3] <= '4')
            m.vatDes[name[3] - '1'] = text();
    }
    return res.ok && !entries.empty();
}

bool saveCorrispeMem(const ReceiptsMonth& m, const std::string& path) {
    std::vector<MemEntry> entries{{"R_CAU", Value(m.causale)}, {"R_DES", Value(m.causaleDes)}};
    for (int k = 0; k < 4; ++k) entries.push_back({"R_C" + std::to_string(k + 1), Value(m.vatCodes[k])});
    for (int k = 0; k < 4; ++k) entries.push_back({"R_D" + std::to_string(k + 1), Value(m.vatDes[k])});
    return writeMemFile(dbf::resolveFile(path), entries).ok;
}

EntryBuffer buildReceiptEntry(const EntryBuffer& loaded, bool hasVatRegister,
                              const std::vector<VatLine>& crTemplate,
                              const std::vector<FreeRow>& daTemplate, const ReceiptDay& day,
                              const ReceiptsMonth& m,
                              const std::vector<accounts::VatCode>& codes) {
    EntryBuffer e = loaded;
    e.CR_X = hasVatRegister ? crTemplate : std::vector<VatLine>{};
    e.DA_X = daTemplate;
    if (sameText(m.mode, "V")) {
        e.CR_X.clear();
        int debitRows = 0;
        for (auto& f : e.DA_X) {
            if (!namesAccount(f)) continue;
            f.amount = day.total;
            if (!isBlank(f.debitAccount)) ++debitRows;
        }
        e.ATOTDA = day.total * Decimal(debitRows);
    } else {
        VatLine revenue = e.CR_X.empty() ? VatLine{} : e.CR_X.front();
        e.CR_X.clear();
        Decimal total;
        for (int k = 0; k < 4; ++k) {
            const Decimal& amount = day.amounts[k];
            if (m.vatCodes[k] == 0 || amount.round(2).isZero()) continue;
            const accounts::VatCode* code = nullptr;
            for (auto& c : codes)
                if (c.CODIVA == m.vatCodes[k]) code = &c;
            if (!code) continue;
            const VatSplit split = extractVat(amount.round(2), code->ALIQUOTA, code->INDEDU);
            VatLine l;
            l.revenueAccount = revenue.revenueAccount;
            l.revenueDescr = revenue.revenueDescr;
            l.vatCode = code->CODIVA;
            l.vatRate = code->ALIQUOTA;
            l.taxable = split.taxable;
            l.vat = split.vat;
            l.nonDeductPct = code->INDEDU;
            l.nonDeductVat = split.nonDeductVat;
            total += split.taxable + split.vat;
            e.CR_X.push_back(std::move(l));
        }
        if (!e.DA_X.empty() && namesAccount(e.DA_X.front())) e.DA_X.front().amount = total;
        e.ADOCTOT = total;
    }
    Decimal vat;
    for (auto& l : e.CR_X) {
        const int accounts = (isBlank(l.costAccount) ? 0 : 1) + (isBlank(l.revenueAccount) ? 0 : 1);
        vat += l.vat * Decimal(accounts);
    }
    e.ATOTIVA = vat;
    e.APNTDEL = e.ADOCDEL = day.date;
    e.ANOTE = padTo("Corrispettivi del " + day.date.toString(), 50);
    e.AREGTIP = "C";
    e.AREGNUM = m.regNum;
    return e;
}

Result<ReceiptsPosted> postReceiptsMonth(const company::Company& company, const ReceiptsMonth& m, bool interactive) {
    auto refuse = [](Fail f, const std::string& why) { return Result<ReceiptsPosted>::failed(f, cp1252(why)); };
    const bool ventilation = sameText(m.mode, "V");

    EntryBuffer loaded;
    if (!loadPostingReason(company, loaded, m.causale))
        return refuse(Fail::Invalid, "La causale " + std::to_string(m.causale) + " non esiste:\r"
                      "corrispettivi non registrati !");
    const bool hasVatRegister = loaded.AREGNUM > 0;
    const Result<accounts::Chart> read = accounts::loadChart(company);
    if (!read) return read.status();
    const accounts::Chart& chart = *read;
    const std::vector<VatLine> cr = hasVatRegister ? reasonVatLines(loaded, chart) : std::vector<VatLine>{};
    const std::vector<FreeRow> da = reasonFreeRows(loaded, chart);
    if (!ventilation) {
        // Extracting the VAT needs the revenue account of the posting
        // reason's first VAT line: without a VAT section there is none.
        if (!hasVatRegister)
            return refuse(Fail::Invalid, "La causale " + std::to_string(m.causale) +
                          " non ha un registro IVA: impossibile scorporare l'IVA.\r"
                          "Corrispettivi non registrati !");
        if (cr.empty() || isBlank(cr.front().revenueAccount))
            return refuse(Fail::Invalid, "La causale " + std::to_string(m.causale) +
                          " non ha un conto di ricavo nella sezione IVA.\r"
                          "Corrispettivi non registrati !");
    }
    const Result<std::vector<accounts::VatCode>> vatCodes = accounts::loadVatCodes(company);
    if (!vatCodes) return vatCodes.status();
    const std::vector<accounts::VatCode>& codes = *vatCodes;
    const RetryRule rule = quickRule(interactive);

    // Under "V" the month's earlier entries are replaced: every one of their
    // headers and rows is locked before anything changes.
    dbf::Area oldHead, oldRows;
    std::vector<uint32_t> oldHeadRecs, oldRowRecs;
    if (ventilation) {
        oldHead = company.open("PRINOTA", false, rule);
        if (oldHead.used()) oldRows = company.open("PRINOTA2", false, rule);
        if (!oldHead.used() || !oldRows.used()) {
            const Status why = tables::openFailed(oldHead.used() ? "L'archivio PRINOTA2 " : "L'archivio PRINOTA ",
                                                  ":\rcorrispettivi non registrati !");
            oldHead.close();
            oldRows.close();
            // A busy journal, or the system's refusal with its cause.
            if (why.fail != Fail::Busy) return why;
            return refuse(Fail::Busy, "L'archivio di Prima Nota è occupato da un altro utente:\r"
                          "corrispettivi non registrati !");
        }
        // What dead stations left is finished first, while none of the
        // month's records is held here: a registration of the month killed
        // part-way is completed now and replaced below with the rest (this
        // station's own locks would keep the posting from finishing it).
        finishAbandonedFirst(company.folder(), oldHead, rule);
        // The month's earlier entries must all be found, or they would stay
        // beside the new ones.
        if (!findMonth(oldHead, oldRows, m, oldHeadRecs, oldRowRecs)) {
            oldHead.close();
            oldRows.close();
            return refuse(Fail::Io, kDamagedIndex);
        }
        if (!lockAll(oldHead, oldHeadRecs, rule) || !lockAll(oldRows, oldRowRecs, rule)) {
            oldHead.close();
            oldRows.close();
            return refuse(Fail::Busy, kMonthBusy);
        }
    }

    // The day grid's copy for the dialog, in the company's folder: the
    // posting below is what counts.
    (void)saveCorrispeMem(m, company.path(kCorrispeMem).string());

    // The whole month is one operation: the new entries and the removal of
    // the month's earlier ones ("V") are there together, or none of them,
    // also after a crash.
    std::vector<EntryBuffer> entries;
    for (const ReceiptDay& day : m.days) {
        if (day.total.round(2).isZero()) continue;
        entries.push_back(buildReceiptEntry(loaded, hasVatRegister, cr, da, day, m, codes));
    }
    std::vector<std::pair<Date, int>> oldKeys;
    auto keysOf = [&] {
        oldKeys.clear();
        const int num = oldHead.fieldIndex("PNTNUM"), del = oldHead.fieldIndex("PNTDEL");
        for (uint32_t rec : oldHeadRecs)
            if (oldHead.goTo(rec)) oldKeys.emplace_back(fDate(oldHead, del), fInt(oldHead, num));
    };
    if (ventilation) keysOf();
    // Under the journal's numbering lock, once what dead stations left is
    // finished: a registration of this month killed part-way on another
    // station may just have been completed, its entries appended since the
    // month was read above.  The month is read again (nobody can post,
    // rewrite or delete meanwhile) and what appeared is locked at once, or
    // the registration is refused: the removal holds every entry of the
    // month, never a month registered twice.
    auto findAgain = [&]() -> Status {
        std::vector<uint32_t> heads, rows;
        if (!findMonth(oldHead, oldRows, m, heads, rows)) return Status::failed(Fail::Io, cp1252(kDamagedIndex));
        if (!lockAppeared(oldHead, oldHeadRecs, heads) || !lockAppeared(oldRows, oldRowRecs, rows))
            return Status::failed(Fail::Busy, cp1252(kMonthBusy));
        oldHeadRecs = std::move(heads);
        oldRowRecs = std::move(rows);
        keysOf();
        return Status::done();
    };
    auto hideOld = [&] {
        bool ok = true;
        for (uint32_t rec : oldRowRecs) ok = oldRows.goTo(rec) && oldRows.deleteRecord() && ok;
        for (uint32_t rec : oldHeadRecs) ok = oldHead.goTo(rec) && oldHead.deleteRecord() && ok;
        ok = oldRows.commit() && ok;
        ok = oldHead.commit() && ok;
        return ok;
    };
    JournalSession session(company, rule);
    RunOptions opt;
    opt.remove = &oldKeys;
    if (ventilation) {
        opt.removeStored = hideOld;
        opt.oneSided = true;   // the cash row alone: split at the settlement
        opt.underLock = findAgain;
    }
    Status r = postEntries(company, entries, session, opt);
    session.close();
    oldHead.close();
    oldRows.close();
    if (!r) return r;
    ReceiptsPosted out;
    out.posted = static_cast<int>(entries.size());
    if (ventilation) out.replaced = static_cast<int>(oldHeadRecs.size());
    out.message = "CORRISPETTIVI MESE DI " + upper(monthName(m.month)) + " " +
                  std::to_string(m.year) + " REGISTRATI !";
    return out;
}

}  // namespace ctb::journal
