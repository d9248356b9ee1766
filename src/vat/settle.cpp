#include "vat/settle.h"

#include <map>
#include <set>

#include "accounts/codiva.h"
#include "tables/fields.h"
#include "tables/locking.h"
#include "journal/closedyear.h"
#include "journal/store.h"
#include "rt/codepage.h"
#include "rt/picture.h"
#include "rt/text.h"
#include "vat/ventilation.h"
#include "journal/readview.h"
#include "records/vocabulary.h"

namespace ctb::vat {

using namespace ctb::tables;

const std::array<const char*, 14> LQ_MESE = {"GENNAIO", "FEBBRAIO", "MARZO",    "APRILE",  "MAGGIO",
                                             "GIUGNO",  "LUGLIO",   "AGOSTO",   "SETTEMBRE", "OTTOBRE",
                                             "NOVEMBRE", "DICEMBRE", "Acconto Analitico", "Acconto Storico"};
const std::array<const char*, 6> LQ_TRIM = {"1^ GEN-FEB-MAR", "2^ APR-MAG-GIU", "3^ LUG-AGO-SET",
                                            "4^ OTT-NOV-DIC", "Acconto Analitico", "Acconto Storico"};

SettlementSettings SettlementSettings::of(const company::CompanySettings& c) {
    SettlementSettings s;
    s.simplified = c.accountingKind == company::AccountingKind::Simplified;
    s.quarterly = c.settlementFrequency == company::SettlementFrequency::Quarterly;
    s.ventilation = c.ventilation();
    s.receiptsAccount = c.receiptsAccount.text();
    s.salesVatAccount = c.salesVatAccount.text();
    s.prorata = c.proRata;
    s.prorataPct = Decimal(static_cast<int64_t>(c.proRataPercent));
    s.minimum = c.minimumVat;
    return s;
}


int periodChoice(const SettlementPeriod& p, bool quarterly) {
    const int periods = quarterly ? 4 : 12;
    switch (p.kind) {
    case PeriodKind::AnalyticAdvance: return periods;
    case PeriodKind::HistoricAdvance: return periods + 1;
    case PeriodKind::Regular: break;
    }
    return std::clamp(p.number, 1, periods) - 1;
}

SettlementPeriod periodAtChoice(int index, bool quarterly) {
    const int periods = quarterly ? 4 : 12;
    if (index == periods) return {PeriodKind::AnalyticAdvance, 0};
    if (index == periods + 1) return {PeriodKind::HistoricAdvance, 0};
    return regularPeriod(std::clamp(index, 0, periods - 1) + 1);
}

SettlementRun defaultRun(Date today, const SettlementSettings& s) {
    SettlementRun r;
    r.year = r.pageYear = today.year();
    r.period = regularPeriod(s.quarterly ? (today.month() - 1) / 3 + 1 : today.month());
    return r;
}

Result<VatProgressives> prepareRun(const company::Company& c, SettlementRun& run, const SettlementSettings& s) {
    auto loaded = loadProgressives(c, run.year);
    if (!loaded) return loaded.status();
    const VatProgressives& b = loaded->buffer;
    const int n = run.period.number;
    if (run.mode == SettlementMode::Annual) {
        run.creditOffset = Decimal();
        for (const Decimal& c : b.creditOffset) run.creditOffset += c;
    } else if (run.period.kind == PeriodKind::Regular && n >= 1 && n <= (s.quarterly ? 4 : 12)) {
        run.creditOffset = b.creditOffset[n - 1];
    }
    return b;
}

Result<Period> periodOf(const SettlementRun& run, const SettlementSettings& s) {
    Period p;
    const int y = run.year;
    const std::string year = std::to_string(y);
    p.resaleFrom = Date::fromYmd(y, 1, 1);
    const bool regular = run.period.kind == PeriodKind::Regular;
    const bool advance = run.period.kind == PeriodKind::AnalyticAdvance;
    if (!s.quarterly) {
        if (regular && run.period.number >= 1 && run.period.number <= 12) {
            const int m = run.period.number;
            p.title = "LIQUIDAZIONE IVA PERIODICA DEL MESE DI " + upper(LQ_MESE[m - 1]) + " " + year;
            p.from = Date::fromYmd(y, m, 1);
            p.to = Date::fromYmd(y, m, Date::daysInMonth(y, m));
            p.slot = m;
        } else if (advance) {
            p.title = "LIQUIDAZIONE IVA PERIODICA AL 20 DICEMBRE " + year + " - ACCONTO IVA ANALITICO";
            p.from = Date::fromYmd(y, 12, 1);
            p.to = Date::fromYmd(y, 12, 20);
            p.advance = true;
        } else {
            return Result<Period>::failed(Fail::Invalid, "ATTENZIONE: MESE DI LIQUIDAZIONE NON VALIDO !");
        }
    } else {
        if (regular && run.period.number >= 1 && run.period.number <= 4) {
            const int q = run.period.number, last = q * 3;
            p.title = "LIQUIDAZIONE IVA PERIODICA DEL " + std::to_string(q) + "^ TRIMESTRE " + year;
            p.from = Date::fromYmd(y, last - 2, 1);
            p.to = Date::fromYmd(y, last, Date::daysInMonth(y, last));
            p.slot = q;
        } else if (advance) {
            p.title = "LIQUIDAZIONE IVA PERIODICA DEL 4^ TRIMESTRE " + year + " - ACCONTO IVA ANALITICO";
            p.from = Date::fromYmd(y, 10, 1);
            p.to = Date::fromYmd(y, 12, 20);
            p.advance = true;
        } else {
            return Result<Period>::failed(Fail::Invalid, "ATTENZIONE: TRIMESTRE DI LIQUIDAZIONE NON VALIDO !");
        }
    }
    p.resaleTo = p.to;
    p.ventilationId = ventilationId(run, s.quarterly);
    return p;
}

Decimal smallDebtsCarried(const VatProgressives& b, const SettlementPeriod& period, bool quarterly, const Decimal& minimum) {
    const int periods = quarterly ? 4 : 12;
    int before = period.number - 1;
    if (period.kind == PeriodKind::AnalyticAdvance) before = periods - 1;
    else if (period.kind == PeriodKind::HistoricAdvance) before = periods;
    Decimal carry;
    for (int k = 1; k <= before && k <= 12; ++k) {
        if (b.credit[k - 1].round(2).sign() > 0) continue;   // a credit pays nothing, the carry stays
        const Decimal due = b.debit[k - 1] + carry + b.interest[k - 1];
        if (due.round(2) > minimum.round(2)) carry = Decimal();   // paid
        else carry += b.debit[k - 1];
    }
    return carry.round(2).sign() > 0 ? carry : Decimal();
}

namespace {

std::string stopText(const std::string& utf8) { return cp1252(utf8); }

// A run that would store figures of a period beginning on `first` is refused
// before anything is read when the company's last closing has archived that
// day: the period's journal is in the archived year (here it is cut away)
// and so are its progressive totals, which the next year reads.  `what`
// names the run (UTF-8).
Status closedPeriod(const company::Company& c, Date first, const std::string& what) {
    Result<Date> closing = journal::lastClosingDate(c.folder());
    if (!closing) return Status::failed(closing.fail(), stopText("Liquidazione non eseguita:\r") + closing.message() + " !");
    const Status open = journal::checkPeriodOpen(*closing, first, what);
    if (open) return open;
    return Status::failed(open.fail, stopText("Liquidazione non eseguita:\r") + open.message + " !");
}

// What a periodic run settles, as the refusal of a closed period names it.
std::string periodName(const SettlementRun& run, const SettlementSettings& s) {
    const std::string year = std::to_string(run.year);
    if (run.period.kind == PeriodKind::AnalyticAdvance)
        return std::string("l'acconto IVA analitico ") + (s.quarterly ? "del 4^ trimestre " : "di dicembre ") + year;
    if (s.quarterly) return "la liquidazione IVA del " + std::to_string(run.period.number) + "^ trimestre " + year;
    return "la liquidazione IVA del mese di " + upper(LQ_MESE[size_t(run.period.number - 1)]) + " " + year;
}

// A settlement as an operation the user is told about after a kill
// interrupted it: its title in lower case ("liquidazione IVA periodica del
// mese di marzo 2026").
std::string operationLabel(const std::string& title) {
    std::string out;
    for (char ch : title) out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(ch))));
    for (size_t at = out.find("iva"); at != std::string::npos; at = out.find("iva", at + 3)) {
        const bool alone = (at == 0 || out[at - 1] == ' ') && (at + 3 == out.size() || out[at + 3] == ' ');
        if (alone) out.replace(at, 3, "IVA");
    }
    return out;
}

// A table the run cannot open (busy, refused, damaged, missing): why, after
// what the table is.
Status unopened(const char* what) { return openFailed(stopText(std::string(what) + " ")); }

// ---- the scan ----------------------------------------------------------------

struct ScanInput {
    int year = 0;
    Date from, to;           // period predicate
    Date deferredFrom, deferredTo;   // deferred VAT counted by collection date
    Date resaleFrom, resaleTo;       // purchases for resale the ventilation counts
};

struct Scanner {
    const company::Company& co;
    Figures& f;
    const SettlementRun& run;
    const SettlementSettings& s;
    std::map<std::tuple<std::string, int, int>, size_t> bucketIdx;   // (tip, reg, code) -> index in its list
    std::map<int, size_t> codeIdx;
    std::map<std::tuple<int, int, int>, size_t> privIdx;
    std::map<int, accounts::VatCode> codes;

    std::vector<Bucket>& listOf(const std::string& tip) {
        return tip == "A" ? f.purchases : tip == "V" ? f.sales : f.receipts;
    }
    Bucket* bucket(const std::string& tip, int reg, int code) {
        auto it = bucketIdx.find({tip, reg, code});
        return it == bucketIdx.end() ? nullptr : &listOf(tip)[it->second];
    }

    // The buckets of the year's registers.
    [[nodiscard]] Status buckets() {
        // A table of the codes that cannot be read stops the run with its
        // cause, never "no register".
        auto loaded = accounts::loadVatCodes(co);
        if (!loaded) return loaded.status();
        for (auto& c : *loaded) codes[c.CODIVA] = c;
        dbf::Area reg = co.open("REGIVA", false, RetryRule{false, 2.0, 0.05});
        if (!reg.used()) return unopened("l'archivio dei registri IVA");
        (void)reg.setOrder(1);   // without the index: record order
        const int yIdx = reg.fieldIndex("REGANNO"), nIdx = reg.fieldIndex("REGNUM"), tIdx = reg.fieldIndex("REGTIP");
        for (reg.goTop(); !reg.eof(); reg.skip()) {
            if (fInt(reg, yIdx) != run.year) continue;
            const int n = fInt(reg, nIdx);
            const std::string tip = upper(alltrim(fText(reg, tIdx)));
            if (tip != "A" && tip != "V" && tip != "C") continue;
            for (auto& [code, c] : codes) {
                if (c.NOLIQ) continue;
                if (bucketIdx.count({tip, n, code})) continue;
                auto& list = listOf(tip);
                bucketIdx[{tip, n, code}] = list.size();
                list.push_back({tip, n, code, alltrim(c.DESIVA), {}, {}, {}});
                auto& regs = tip == "A" ? f.purchaseRegisters : tip == "V" ? f.saleRegisters : f.receiptRegisters;
                if (std::find(regs.begin(), regs.end(), n) == regs.end()) regs.push_back(n);
                if (!codeIdx.count(code)) {
                    codeIdx[code] = f.summary.size();
                    f.summary.push_back({code, alltrim(c.DESIVA), {}, {}, {}});
                }
            }
        }
        reg.close();
        if (f.purchases.empty() && f.sales.empty() && f.receipts.empty())
            return Status::failed(Fail::Invalid, "ATTENZIONE: REGISTRI IVA NON TROVATI !");
        return Status::done();
    }

    // The period's rows and the ventilation purchases in one read of the journal.
    [[nodiscard]] Status journal(const ScanInput& in, const std::function<void(int)>& progress) {
        // The ventilation entries the settlements generated are not gross receipts.
        std::set<std::pair<Date, int>> generated;
        std::set<records::AccountCode> vntA;
        if (s.ventilation) {
            dbf::Area head = co.open("PRINOTA", false, RetryRule{false, 2.0, 0.05});
            if (!head.used()) return unopened("l'archivio di Prima Nota");
            if (!head.setOrder(8)) {
                head.close();
                return Status::failed(Fail::Io, stopText("l'indice di Prima Nota è danneggiato (eseguire Verifica Archivi)"));
            }
            const int del = head.fieldIndex("PNTDEL"), num = head.fieldIndex("PNTNUM");
            if (head.seek(Value(1), true) || !head.eof())
                for (; !head.eof(); head.skip()) generated.insert({fDate(head, del), fInt(head, num)});
            head.close();
            // The accounts of goods for resale: without them the ventilation
            // would split the receipts on no purchase at all.
            dbf::Area pia = co.open("PIACON", false, RetryRule{false, 2.0, 0.05});
            if (!pia.used()) return unopened("l'archivio del Piano dei Conti");
            {
                const int cod = pia.fieldIndex("CODCON"), ven = pia.fieldIndex("VENTILA");
                for (pia.goTop(); !pia.eof(); pia.skip()) {
                    const std::string code = alltrim(fText(pia, cod));
                    Value v = pia.get(ven);
                    if (v.isLogical() && v.asBool() && code.starts_with("3")) vntA.insert(records::AccountCode(code));
                }
                pia.close();
            }
        }
        dbf::Area rows = co.open("PRINOTA2", false, RetryRule{false, 2.0, 0.05});
        if (!rows.used()) return unopened("l'archivio delle righe di Prima Nota");
        // Record order: every row is read once and the sums do not depend on
        // the order; an entry's rows are written together, so they stay
        // together in the table.
        (void)rows.setOrder(0);
        const int iDel = rows.fieldIndex("PNTDEL"), iNum = rows.fieldIndex("PNTNUM"), iCli = rows.fieldIndex("CLIFOR"),
                  iSosp = rows.fieldIndex("IVASOSP"), iInca = rows.fieldIndex("IVAINCA"), iTip = rows.fieldIndex("REGTIP"),
                  iReg = rows.fieldIndex("REGNUM"), iCod = rows.fieldIndex("CODIVA"), iSeg = rows.fieldIndex("SEGNO"),
                  iImp = rows.fieldIndex("IMPORTO"), iIva = rows.fieldIndex("IMPOSTA"), iNon = rows.fieldIndex("IVANON"),
                  iPos = rows.fieldIndex("POS"), iCon = rows.fieldIndex("CONTO");
        const records::AccountCode concor(alltrim(s.receiptsAccount));
        std::map<int, size_t> vntIdx;
        const uint32_t total = std::max<uint32_t>(rows.recCount(), 1);
        uint32_t seen = 0;
        int customer = 0;
        std::pair<Date, int> entry{};
        for (rows.goTop(); !rows.eof(); rows.skip()) {
            if (progress && (++seen % 4096) == 0) progress(static_cast<int>(uint64_t(seen) * 100 / total));
            journal::RowRecord r;
            r.PNTDEL = fDate(rows, iDel);
            r.PNTNUM = fInt(rows, iNum);
            // The party of an entry is its own: a row never takes the
            // customer of the entry before (the "F" row names it first).
            if (std::pair<Date, int> k{r.PNTDEL, r.PNTNUM}; k != entry) {
                entry = k;
                customer = 0;
            }
            if (const int cf = fInt(rows, iCli); cf > 0) customer = cf;
            const Value sospV = rows.get(iSosp);
            r.IVASOSP = sospV.isLogical() && sospV.asBool();
            const bool inVentWindow = s.ventilation && r.PNTDEL >= in.resaleFrom && r.PNTDEL <= in.resaleTo;
            if (!r.IVASOSP && !inVentWindow && (r.PNTDEL < in.from || r.PNTDEL > in.to)) continue;
            r.IVAINCA = fDate(rows, iInca);
            r.REGTIP = fText(rows, iTip);
            r.REGNUM = fInt(rows, iReg);
            r.CODIVA = fInt(rows, iCod);
            r.SEGNO = fText(rows, iSeg);
            r.IMPORTO = fNum(rows, iImp);
            r.IMPOSTA = fNum(rows, iIva);
            r.IVANON = fNum(rows, iNon);
            r.POS = fText(rows, iPos);
            r.CONTO = fText(rows, iCon);
            const std::string tip = upper(alltrim(r.REGTIP));
            const Result<records::Side> side = records::sideOf(r.SEGNO);
            // A damaged side byte would count the row on a side it may not
            // be on: the run stops and names the entry.
            if (!side) {
                rows.close();
                return Status::failed(Fail::Invalid, "ATTENZIONE: Reg.N. " + std::to_string(r.PNTNUM) + " del " +
                                                         r.PNTDEL.toString() + ": " + side.message() +
                                                         " (eseguire Verifica Archivi) !");
            }
            const bool sign = *side == records::Side::Debit;
            const records::AccountCode account(alltrim(r.CONTO));
            // Ventilation: purchases of goods for resale from the start of the year.
            if (inVentWindow && tip == "A" && vntA.count(account)) {
                auto [it, added] = vntIdx.try_emplace(r.CODIVA, f.ventilationRows.size());
                if (added) f.ventilationRows.push_back({r.CODIVA, 0, {}, {}, {}, {}, {}, {}, {}, {}});
                VentRow& v = f.ventilationRows[it->second];
                v.taxable += sign ? r.IMPORTO : -r.IMPORTO;
                v.vat += sign ? r.IMPOSTA : -r.IMPOSTA;
            }
            const bool inPeriod = r.PNTDEL >= in.from && r.PNTDEL <= in.to;
            bool accepted = inPeriod;
            if (r.IVASOSP) {
                accepted = !r.IVAINCA.empty() && r.IVAINCA >= in.deferredFrom && r.IVAINCA <= in.deferredTo;
                if (!accepted && inPeriod) {
                    auto it = std::find_if(f.suspendedByRegister.begin(), f.suspendedByRegister.end(), [&](const Suspended& x) {
                        return x.tip == tip && x.reg == r.REGNUM;
                    });
                    if (it == f.suspendedByRegister.end()) f.suspendedByRegister.push_back({tip, r.REGNUM, r.IMPOSTA});
                    else it->vat += r.IMPOSTA;
                }
            }
            if (!accepted) continue;
            const Decimal taxable = sameText(r.POS, "Z") ? Decimal() : r.IMPORTO;
            if (Bucket* b = (tip == "A" || tip == "V" || tip == "C") ? bucket(tip, r.REGNUM, r.CODIVA) : nullptr) {
                // Purchases count in debit, sales and receipts in credit.
                const bool plus = tip == "A" ? sign : !sign;
                b->taxable += plus ? taxable : -taxable;
                b->vat += plus ? r.IMPOSTA : -r.IMPOSTA;
                b->nonDeduct += plus ? r.IVANON : -r.IVANON;
            }
            if (tip == "V" && customer > 0 && r.CODIVA > 0) {
                auto [it, added] = privIdx.try_emplace({customer, r.REGNUM, r.CODIVA}, f.privates.size());
                if (added) f.privates.push_back({customer, {}, r.REGNUM, r.CODIVA, {}, {}});
                PrivateRow& p = f.privates[it->second];
                p.taxable += sign ? -taxable : taxable;
                p.vat += sign ? -r.IMPOSTA : r.IMPOSTA;
            }
            if (s.ventilation && account == concor && !generated.count({r.PNTDEL, r.PNTNUM}))
                f.grossReceipts += sign ? -r.IMPORTO : r.IMPORTO;
        }
        rows.close();
        // The ventilation rows stay in the order the journal met their codes.
        if (progress) progress(100);
        return Status::done();
    }

    // The receipts split by the purchases for resale, and the split joined to
    // the receipts of register 1 (see joinVentilation).
    void ventilate() {
        for (VentRow& v : f.ventilationRows) {
            if (auto it = codes.find(v.code); it != codes.end()) {
                v.rate = it->second.ALIQUOTA;
                v.description = alltrim(it->second.DESIVA);
            }
            v.total = v.taxable + v.vat;
            if (v.taxable.sign() > 0) f.resaleTotal += v.total;
        }
        for (VentRow& v : f.ventilationRows) {
            v.quota = f.resaleTotal.isZero() ? Decimal() : v.total / f.resaleTotal;
            v.gross = (f.grossReceipts * v.quota).round(2);
            v.taxShare = (v.gross * Decimal(100) / Decimal(100 + v.rate)).round(2);
            v.vatShare = (v.gross - v.taxShare).round(2);
        }
    }
    // The ventilated receipts belong to receipts register 1; a year whose
    // receipts register has another number (the monthly receipts post to the
    // year's receipts register, whatever its number) gets them in its first
    // receipts register, so that its section shows them.  Without any
    // receipts register they stay in register 1: no section shows them, the
    // summary and the balance count them all the same.
    void joinVentilation() {
        const int reg = f.receiptRegisters.empty() || std::find(f.receiptRegisters.begin(), f.receiptRegisters.end(), 1) != f.receiptRegisters.end()
                            ? 1
                            : *std::min_element(f.receiptRegisters.begin(), f.receiptRegisters.end());
        for (const VentRow& v : f.ventilationRows) {
            if (Bucket* b = bucket("C", reg, v.code)) {
                b->taxable += v.taxShare;
                b->vat += v.vatShare;
            } else {
                bucketIdx[{"C", reg, v.code}] = f.receipts.size();
                f.receipts.push_back({"C", reg, v.code, v.description, v.taxShare, v.vatShare, {}});
            }
        }
    }

    void privatesVatNumbers() {
        if (f.privates.empty()) return;
        dbf::Area cli = co.open("CLIENTI", false, RetryRule{false, 2.0, 0.05});
        if (!cli.used()) return;
        if (cli.setOrder(1)) {
            const int cod = cli.fieldIndex("CODCLI"), piva = cli.fieldIndex("PIVA");
            for (PrivateRow& p : f.privates)
                if (cli.seek(Value(p.customer), false) && fInt(cli, cod) == p.customer) p.vatNumber = alltrim(fText(cli, piva));
        }
        cli.close();
    }

    // The summary by code and its sums.
    void summarize() {
        auto add = [&](const std::vector<Bucket>& list, Decimal CodeRow::*col) {
            for (const Bucket& b : list) {
                auto it = codeIdx.find(b.code);
                if (it == codeIdx.end()) {
                    codeIdx[b.code] = f.summary.size();
                    f.summary.push_back({b.code, b.description, {}, {}, {}});
                    it = codeIdx.find(b.code);
                }
                f.summary[it->second].*col += b.vat;
            }
        };
        add(f.purchases, &CodeRow::purchases);
        add(f.sales, &CodeRow::sales);
        add(f.receipts, &CodeRow::receipts);
        std::sort(f.summary.begin(), f.summary.end(), [](const CodeRow& a, const CodeRow& b) { return a.code < b.code; });
        f.purchasesVat = f.salesVat = f.receiptsVat = Decimal();
        for (const CodeRow& c : f.summary) {
            f.purchasesVat += c.purchases;
            f.salesVat += c.sales;
            f.receiptsVat += c.receipts;
        }
    }
};

bool nonZero(const Decimal& d) { return !d.round(2).isZero(); }

// What the pages show of each register, the suspended VAT, the sales to
// private customers and the ventilation totals.
void sectionize(Figures& f) {
    auto build = [&f](const std::vector<int>& regs, const std::vector<Bucket>& list, const std::string& tip,
                      std::vector<RegisterSection>& out) {
        const bool receipts = tip == "C";
        for (int reg : regs) {
            RegisterSection r{.tip = tip, .reg = reg};
            for (const Bucket& b : list) {
                if (b.reg != reg) continue;
                const bool show =
                    receipts ? b.taxable.sign() > 0 : nonZero(b.taxable) || nonZero(b.vat) || nonZero(b.nonDeduct);
                if (!show) continue;
                r.rows.push_back(b);
                r.taxable += b.taxable;
                r.vat += b.vat;
                r.nonDeduct += b.nonDeduct;
            }
            if (!receipts) {
                for (const Suspended& x : f.suspendedByRegister)
                    if (x.tip == tip && x.reg == reg) r.suspended += x.vat;
                if (nonZero(r.suspended)) (tip == "A" ? f.purchasesSuspended : f.salesSuspended) += r.suspended;
            }
            if (tip == "V") {
                std::map<int, PrivateLine> byCode;
                for (const PrivateRow& p : f.privates)
                    if (p.reg == reg && p.vatNumber.empty()) {
                        PrivateLine& l = byCode[p.code];
                        l.code = p.code;
                        l.taxable += p.taxable;
                        l.vat += p.vat;
                        r.privateTaxable += p.taxable;
                        r.privateVat += p.vat;
                    }
                if (nonZero(r.privateTaxable) || nonZero(r.privateVat))
                    for (auto& [code, l] : byCode) r.privates.push_back(l);
            }
            out.push_back(std::move(r));
        }
    };
    build(f.purchaseRegisters, f.purchases, "A", f.purchaseSections);
    build(f.saleRegisters, f.sales, "V", f.saleSections);
    build(f.receiptRegisters, f.receipts, "C", f.receiptSections);
    for (const VentRow& v : f.ventilationRows) {
        if (v.taxable.sign() <= 0) continue;
        VentRow& t = f.ventTotals;
        t.taxable += v.taxable;
        t.vat += v.vat;
        t.total += v.total;
        t.gross += v.gross;
        t.taxShare += v.taxShare;
        t.vatShare += v.vatShare;
    }
    f.totals = {0, {}, f.purchasesVat, f.salesVat, f.receiptsVat};
}

// ---- the pages ---------------------------------------------------------------

std::string codeText(int code) { return alltrim(transform(Value(code), "999999")); }

struct Printer {
    PageWriter& w;
    const Figures& f;
    double row = 0;

    void brk() { row = w.breakTest(row); }
    void amount3(const Decimal& a, const Decimal& b, const Decimal& c) {
        w.text(row, 50, amountText(a), Align::Right);
        w.text(row, 63, amountText(b), Align::Right);
        w.text(row, 76, amountText(c), Align::Right);
    }

    void registers(const std::vector<RegisterSection>& sections) {
        for (const RegisterSection& r : sections) {
            const bool purchases = r.tip == "A", receipts = r.tip == "C";
            brk();
            w.text(row, 3, std::string(purchases ? "REGISTRO IVA ACQUISTI N. " : receipts ? "REGISTRO IVA CORRISPETTIVI N. "
                                                                                           : "REGISTRO IVA VENDITE N. ") +
                               std::to_string(r.reg));
            row += 1;
            w.box(row, 3, row + 1.8, 77);
            row += 0.5;
            w.text(row, 4, "Codice");
            w.text(row, 10, "Aliquota IVA %");
            if (purchases) {
                w.text(row, 50, "Imponibile", Align::Right);
                w.text(row, 63, "Imposta", Align::Right);
                w.text(row, 76, "Non deducibile", Align::Right);
            } else {
                w.text(row, 63, "Imponibile", Align::Right);
                w.text(row, 76, "Imposta", Align::Right);
            }
            row += 1.8;
            brk();
            w.box(row - 0.2, 3, row + static_cast<double>(r.rows.size()) + 0.1, 77);
            for (const Bucket& b : r.rows) {
                w.text(row, 8, codeText(b.code), Align::Right);
                w.text(row, 10, b.description);
                if (purchases) amount3(b.taxable, b.vat, b.nonDeduct);
                else {
                    w.text(row, 63, amountText(b.taxable), Align::Right);
                    w.text(row, 76, amountText(b.vat), Align::Right);
                }
                row += 1;
                brk();
            }
            w.box(row, purchases ? 37 : 50, row + 1.6, 77);
            row += 0.5;
            if (!receipts && nonZero(r.suspended)) w.text(row, 4, "IVA SOSPESA:  " + amountText(r.suspended));
            if (purchases) amount3(r.taxable, r.vat, r.nonDeduct);
            else {
                w.text(row, 63, amountText(r.taxable), Align::Right);
                w.text(row, 76, amountText(r.vat), Align::Right);
            }
            if (r.tip == "V") privates(r);
            row += 3;
            brk();
        }
    }

    void privates(const RegisterSection& r) {
        if (r.privates.empty()) return;
        row += 1.5;
        w.text(row, 3, "- di cui privati");
        row += 1;
        w.box(row, 3, row + 1.8, 37);
        row += 0.5;
        w.text(row, 4, "Codice");
        w.text(row, 23, "Imponibile", Align::Right);
        w.text(row, 36, "Imposta", Align::Right);
        row += 1.8;
        for (const PrivateLine& l : r.privates) {
            w.text(row, 8, codeText(l.code), Align::Right);
            w.text(row, 23, amountText(l.taxable), Align::Right);
            w.text(row, 36, amountText(l.vat), Align::Right);
            row += 1;
            brk();
        }
        row += 0.5;
        w.rule(row, 3, 37);
        row += 0.5;
        w.text(row, 23, amountText(r.privateTaxable), Align::Right);
        w.text(row, 36, amountText(r.privateVat), Align::Right);
    }

    void ventilation() {
        w.text(row, 2, "- VENTILAZIONE CORRISPETTIVI", Align::Left, 1);
        row += 1.2;
        brk();
        w.text(row, 11, "Acquisto Merci");
        w.text(row, 52, "Corrispettivi Ventilati");
        row += 1;
        w.box(row, 3, row + 1.8, 77);
        row += 0.5;
        w.text(row, 3.5, "Aliquota");   // clear of "Imponibile" right-aligned at 18
        const std::pair<double, const char*> heads[] = {{18, "Imponibile"}, {27, "Imposta"}, {36, "Totale"},
                                                        {46, "% Comp."},    {56, "Corr.Lordo"}, {66, "Imponibile"},
                                                        {76, "Imposta"}};
        for (auto& [c, h] : heads) w.text(row, c, h, Align::Right);
        row += 1.8;
        for (const VentRow& v : f.ventilationRows) {
            if (v.taxable.sign() <= 0) continue;
            w.text(row, 8, alltrim(transform(Value(v.rate), "999")) + " %", Align::Right);
            w.text(row, 18, amountText(v.taxable), Align::Right);
            w.text(row, 27, amountText(v.vat), Align::Right);
            w.text(row, 36, amountText(v.total), Align::Right);
            w.text(row, 46, alltrim(transform(Value((v.quota * Decimal(100)).round(7)), "9999.9999999")), Align::Right);
            w.text(row, 56, amountText(v.gross), Align::Right);
            w.text(row, 66, amountText(v.taxShare), Align::Right);
            w.text(row, 76, amountText(v.vatShare), Align::Right);
            row += 1;
            brk();
        }
        w.box(row, 9, row + 1.6, 77);
        row += 0.5;
        const VentRow& t = f.ventTotals;
        const std::pair<double, const Decimal*> totals[] = {{18, &t.taxable}, {27, &t.vat},      {36, &t.total},
                                                            {56, &t.gross},   {66, &t.taxShare}, {76, &t.vatShare}};
        for (auto& [c, a] : totals) w.text(row, c, amountText(*a), Align::Right);
        row += 3;
        brk();
    }

    void summary() {
        int shown = 0;
        for (const CodeRow& c : f.summary) shown += nonZero(c.purchases) || nonZero(c.sales) || nonZero(c.receipts);
        if (row + shown + 8 > 61) row = w.breakTest(61, 0);
        w.text(row, 2, "- RIEPILOGO", Align::Left, 1);
        row += 1.5;
        w.box(row, 3, row + 1.8, 77);
        row += 0.5;
        w.text(row, 4, "Codice");
        w.text(row, 10, "Aliquota IVA %");
        w.text(row, 50, "IVA Acquisti", Align::Right);
        w.text(row, 63, "IVA Vendite", Align::Right);
        w.text(row, 76, "Corrispettivi", Align::Right);
        row += 1.8;
        brk();
        for (const CodeRow& c : f.summary) {
            if (!(nonZero(c.purchases) || nonZero(c.sales) || nonZero(c.receipts))) continue;
            w.text(row, 8, codeText(c.code), Align::Right);
            w.text(row, 10, c.description);
            amount3(c.purchases, c.sales, c.receipts);
            row += 1;
            brk();
        }
        w.box(row, 37, row + 1.6, 77);
        row += 0.5;
        amount3(f.totals.purchases, f.totals.sales, f.totals.receipts);
        row += 3;
    }

    // Purchases, sales, ventilation, receipts and the summary by code.
    void sections() {
        if (!f.purchaseSections.empty()) {
            w.text(row, 2, "- ACQUISTI", Align::Left, 1);
            row += 1.5;
            registers(f.purchaseSections);
        }
        if (!f.saleSections.empty()) {
            brk();
            w.text(row, 2, "- VENDITE", Align::Left, 1);
            row += 1.5;
            registers(f.saleSections);
        }
        if (f.ventilation && !f.ventilationRows.empty()) ventilation();
        if (!f.receiptSections.empty()) {
            brk();
            w.text(row, 2, std::string("- CORRISPETTIVI ") + (f.ventilation ? "VENTILATI" : ""), Align::Left, 1);
            row += 1.5;
            registers(f.receiptSections);
        }
        if (!f.summary.empty()) summary();
    }

    // The first page, the title, the sections and the head of the final
    // summary: the sales VAT (receipts included) and the purchases VAT.
    void opening(const std::string& title) {
        row = w.start();
        w.text(row, 40, title, Align::Center, 1);
        row += 2;
        sections();
        brk();
        w.text(row, 2, "- RIEPILOGO FINALE", Align::Left, 1);
        row += 1.5;
        line("IVA SU VENDITE DEL PERIODO:", f.salesVat);
    }
    void prorata() {
        if (f.prorata)
            line(alltrim(transform(Value(f.prorataPct), "@E 999")) + " % IVA DETRAIBILE PRO-RATA:", f.purchasesVat);
    }
    // The advance and the offset counted, then the balance: a credit or the amount due.
    void balanceLines() {
        if (!f.advancePaid.isZero()) line("ACCONTO IVA VERSATO:", f.advancePaid);
        if (!f.offset.isZero()) line("CREDITO IVA COMPENSATO:", f.offset);
        rule();
        line(f.credit ? "IMPOSTA A CREDITO:" : "IMPOSTA DA VERSARE:", f.balance);
    }
    // The amount due of a quarterly company: the interest and the total.
    void interestLines() {
        if (!f.quarterly) return;
        line("INTERESSI 1 %", f.interest);
        rule();
        line("TOTALE DA VERSARE:", f.totalDue);
    }

    // The summary lines: the label at column 3, the amount right-aligned
    // where the longest label leaves room for a full PC_IMP amount.
    static constexpr double kAmountCol = 48;
    void line(const std::string& label, const Decimal& a) {
        brk();
        w.text(row, 3, label);
        w.text(row, kAmountCol, amountText(a), Align::Right);
        row += 1;
    }
    void rule() {
        brk();
        w.rule(row, 3, kAmountCol);
        row += 0.3;
    }
};

// The purchases and sales VAT of the final summary: the receipts join the
// sales, and under pro-rata only the deductible share of the purchases counts.
void finalSums(Figures& f, const SettlementSettings& s) {
    f.salesVat += f.receiptsVat;
    if (s.prorata) f.purchasesVat = (f.purchasesVat * s.prorataPct / Decimal(100)).round(2);
    f.periodCredit = f.purchasesVat > f.salesVat;
    f.periodVat = f.periodCredit ? f.purchasesVat - f.salesVat : f.salesVat - f.purchasesVat;
}

// The scan shared by every run over the journal: buckets, journal, ventilation.
// `checkVentilation`: 0 none (register mode), 1 the receipts account (the
// annual run posts nothing), 2 also the sales VAT account the entry credits.
Result<Figures> scanAll(const company::Company& c, const SettlementRun& run, const SettlementSettings& s, const ScanInput& in, int checkVentilation,
                        const RunOptions& opt) {
    Figures f;
    const journal::JournalView view(c);   // on a shared folder: one view of the journal, whole entries
    f.ventilation = s.ventilation;
    f.quarterly = s.quarterly;
    f.prorata = s.prorata;
    f.prorataPct = s.prorataPct;
    Scanner sc{c, f, run, s, {}, {}, {}, {}};
    if (Status st = sc.buckets(); !st) return st;
    if (checkVentilation && s.ventilation) {
        if (isBlank(s.receiptsAccount))
            return Result<Figures>::failed(Fail::Invalid, "ATTENZIONE: CONTO CORRISPETTIVI DA VENTILARE NON IMPOSTATO !");
        // The ventilation entry credits the sales VAT account: without it the
        // run stops before anything changes.
        if (checkVentilation == 2 && isBlank(s.salesVatAccount))
            return Result<Figures>::failed(Fail::Invalid, "ATTENZIONE: CONTO IVA VENDITE NON IMPOSTATO !");
    }
    if (Status st = sc.journal(in, opt.progress); !st) return st;
    if (s.ventilation) {
        sc.ventilate();
        sc.joinVentilation();
    }
    sc.privatesVatNumbers();
    sc.summarize();
    sectionize(f);
    return f;
}

// `why` in the program's code page, as the stores and the journal give it.
void notStoredNotice(Notices& notices, const std::string& why) {
    notices.push_back({Notice::Kind::Alert, "Liquidazione stampata ma NON memorizzata nei Progressivi IVA:\r" + why});
}

}  // namespace

// The settlement pages' triple: INT_LQIVA, PIE_LQIVA, PAG_LQIVA.
PageWriter::Triple settlementTriple(std::vector<std::string> heading) {
    PageWriter::Triple t;
    t.header = [heading = std::move(heading)](PageWriter& w) {
        const double last = pageHeaderBlock(w, 1, heading);
        return heading.empty() ? 2.0 : last + 2;
    };
    t.footer = [](PageWriter&, bool) {};
    t.overflows = [](double row, double reserve) { return row + reserve + 8 > 61; };
    return t;
}

// ---- the periodic settlement ----------------------------------------------------

namespace {

// A run's pages drawn from its figures by `draw`, numbered from the run's
// first page (the run's page number moves on), under the company's heading.
std::vector<PrintPage> settlementPages(const company::Company& c, SettlementRun& run,
                                       void (*draw)(const Figures&, const std::string&, PageWriter&), const Figures& f,
                                       const std::string& title) {
    PageWriter w(run.nextPage, run.pageYear, settlementTriple(companyLines(c.settings())));
    draw(f, title, w);
    return std::move(w.pages);
}

// The balance of a periodic run, from the scanned figures and the year's
// progressive totals `b` as stored: the credit carried from the period
// before, the advance and the offset counted, then a credit or the amount
// due with the small debts carried, the interest and the minimum.
void periodicBalance(Figures& f, const SettlementRun& run, const SettlementSettings& s, const Period& p,
                     const VatProgressives& b) {
    // The credit carried from the period before.
    if (p.advance) f.creditCarried = Decimal();
    else if (p.slot == 1) f.creditCarried = b.openingCredit;
    else f.creditCarried = b.credit[p.slot - 2] - b.debit[p.slot - 2];
    if (f.creditCarried.sign() < 0) f.creditCarried = Decimal();

    finalSums(f, s);
    f.balance = f.creditCarried + f.purchasesVat - f.salesVat;
    const bool last = run.period == regularPeriod(s.quarterly ? 4 : 12);
    if (last && !b.decemberAdvance.isZero()) {
        f.advancePaid = b.decemberAdvance;
        f.balance += b.decemberAdvance;
    }
    f.offset = run.creditOffset;
    f.balance -= f.offset;
    if (f.balance.sign() > 0) {
        f.credit = true;
        f.payable = Decimal();
        return;
    }
    f.balance = -f.balance;
    f.unpaidCarried = smallDebtsCarried(b, run.period, s.quarterly, s.minimum);
    if (run.mode != SettlementMode::Periodic || !nonZero(f.unpaidCarried)) f.unpaidCarried = Decimal();
    if (s.quarterly) f.interest = ((f.balance + f.unpaidCarried) / Decimal(100)).round(2);
    f.totalDue = f.balance + f.unpaidCarried + f.interest;
    if (f.totalDue.round(2) <= s.minimum && s.minimum.round(2).sign() > 0) f.minimum = s.minimum;
    f.payable = f.balance;
}

// The figures of a periodic run: the period's journal scanned, then the
// balance.  `b` is the year's progressive record as stored.
Result<Figures> periodicFigures(const company::Company& c, SettlementRun& run, const SettlementSettings& s, const Period& p,
                                const VatProgressives& b, const RunOptions& opt) {
    run.deferredFrom = p.from;
    run.deferredTo = p.to;
    ScanInput in{run.year, p.from, p.to, p.from, p.to, p.resaleFrom, p.resaleTo};
    auto scanned = scanAll(c, run, s, in, 2, opt);
    if (!scanned) return scanned;
    periodicBalance(*scanned, run, s, p, b);
    return scanned;
}

// The period's slot of the progressive record set from the figures: its
// credit or debit, the offset and (quarterly) the interest; the analytic
// advance sets the advance.  The fields set, for the store.
std::vector<std::string> periodicSlots(VatProgressives& b, const Figures& f, const SettlementRun& run,
                                       const SettlementSettings& s, const Period& p) {
    if (p.advance) {
        b.decemberAdvance = f.payable;
        return {"ACCIVA"};
    }
    if (!p.slot) return {};
    const size_t k = size_t(p.slot - 1);
    b.credit[k] = f.credit ? f.balance : Decimal();
    b.debit[k] = f.credit ? Decimal() : f.balance;
    b.creditOffset[k] = run.creditOffset;
    // A period in credit owes no interest.
    if (s.quarterly) b.interest[k] = f.credit ? Decimal() : f.interest;
    std::vector<std::string> fields;
    for (const char* pre : {"CRE", "DEB", "CMP"}) fields.push_back(periodField(pre, p.slot));
    if (s.quarterly) fields.push_back(periodField("INT", p.slot));
    if (p.slot == (s.quarterly ? 4 : 12)) {
        // The last slot holds a periodic result again, not the annual one.
        b.annualMark = Decimal();
        b.replacedDebit = Decimal();
        fields.push_back(kAnnualMarkField);
        fields.push_back(kReplacedDebitField);
    }
    return fields;
}

std::string noRecordText(int year) {
    return "l'anno " + std::to_string(year) + " non ha il record dei Progressivi IVA.";
}

// Under ventilation the progressive slots and the period's ventilation
// entry change in one operation: the prepared `store` (unless the year has
// no record) joins the replacement of the entry.
void storeWithVentilation(const company::Company& c, SettlementRun& run, const SettlementSettings& s, const Period& p,
                          ProgressivesStore& store, const RunOptions& opt, SettlementOutcome& out) {
    const bool storing = store.kind() != Stored::NoRecord;
    if (!storing) notStoredNotice(out.notices, noRecordText(run.year));
    auto v = replaceVentilationEntry(c, run, s, p.resaleTo, out.fig.summary, opt.pickReason, opt.rule,
                                     storing ? &store : nullptr);
    if (!v) {
        if (storing) notStoredNotice(out.notices, v.message());
        else out.notices.push_back({Notice::Kind::Stop, v.message()});
        return;
    }
    out.stored = storing;
    out.ventilationPosted = v->posted;
    out.ventilationRemoved = v->removed;
    if (v->posted) out.notices.push_back({Notice::Kind::Info, v->message});
}

// The store of a periodic run: the period's slot of the year's progressive
// totals (out.buffer) and, under ventilation, the period's ventilation
// entry.  What could not be stored is told in the outcome's notices.
void storePeriodic(const company::Company& c, SettlementRun& run, const SettlementSettings& s, const Period& p,
                   const RunOptions& opt, SettlementOutcome& out) {
    const std::vector<std::string> fields = periodicSlots(out.buffer, out.fig, run, s, p);
    ProgressivesStore store;
    store.label(operationLabel(p.title));
    if (s.ventilation) finishLeftVentilations(c, opt.rule);   // before the year's record is read
    const Status ready = prepareStore(c, store, run.year, out.buffer, fields, !p.advance, opt.rule);
    if (!ready) {
        notStoredNotice(out.notices, ready.message);
        if (s.ventilation)
            out.notices.push_back({Notice::Kind::Stop, "Ventilazione non registrata: la liquidazione non \xE8 stata memorizzata."});
        return;
    }
    if (s.ventilation) return storeWithVentilation(c, run, s, p, store, opt, out);
    Result<Stored> st = commitStore(store);
    if (!st) notStoredNotice(out.notices, st.message());
    else if (*st == Stored::NoRecord) notStoredNotice(out.notices, noRecordText(run.year));
    else out.stored = true;
}

// The periodic settlement: its figures computed, then its pages drawn from
// them, then its result stored.
Result<SettlementOutcome> periodic(const company::Company& c, SettlementRun& run, const SettlementSettings& s,
                                   const RunOptions& opt) {
    auto period = periodOf(run, s);
    if (!period) return period.status();
    const Period& p = *period;
    if (Status st = closedPeriod(c, p.from, periodName(run, s)); !st) return st;
    SettlementOutcome out;
    out.title = p.title;
    auto loaded = loadProgressives(c, run.year);
    if (!loaded) return loaded.status();
    out.buffer = loaded->buffer;
    auto figures = periodicFigures(c, run, s, p, out.buffer, opt);
    if (!figures) return figures.status();
    out.fig = std::move(*figures);
    if (!opt.printerReady)
        return Result<SettlementOutcome>::failed(Fail::Failed, "Stampante non disponibile: liquidazione non stampata e non memorizzata !");
    out.pages = settlementPages(c, run, periodicPages, out.fig, p.title);
    storePeriodic(c, run, s, p, opt, out);
    return out;
}

}  // namespace

Result<SettlementOutcome> settlePeriod(const company::Company& c, SettlementRun& run, const SettlementSettings& s,
                                   const RunOptions& opt) {
    return periodic(c, run, s, opt);
}

Result<Figures> settleRangeOnPages(const company::Company& c, SettlementRun& run, const SettlementSettings& s, Date from,
                             Date to, PageWriter& w, const RunOptions& opt) {
    run.deferredFrom = from;
    run.deferredTo = to;
    ScanInput in{run.year, from, to, from, to, Date::fromYmd(run.year, 1, 1), to};
    auto scanned = scanAll(c, run, s, in, 0, opt);
    if (!scanned) return scanned;
    registerModePages(*scanned, from, to, w);
    return scanned;
}

// ---- the annual settlement ----------------------------------------------------

namespace {

// The figures of the annual settlement: the year's journal scanned, the VAT
// paid in the year and the balance.  `b` is the year's progressive record
// as stored.
Result<Figures> annualFigures(const company::Company& c, SettlementRun& run, const SettlementSettings& s, const VatProgressives& b,
                              const RunOptions& opt) {
    const int y = run.year;
    const int lastSlot = s.quarterly ? 4 : 12;
    run.creditOffset = Decimal();
    for (const Decimal& c : b.creditOffset) run.creditOffset += c;
    const Date jan1 = Date::fromYmd(y, 1, 1), dec31 = Date::fromYmd(y, 12, 31);
    run.deferredFrom = jan1;
    run.deferredTo = dec31;
    ScanInput in{y, jan1, dec31, jan1, dec31, jan1, dec31};
    auto scanned = scanAll(c, run, s, in, 1, opt);
    if (!scanned) return scanned;
    Figures& f = *scanned;

    // The VAT paid in the year: the period debits, the last period's own
    // one even when the annual result has taken its slot.
    const bool annualStored = !b.annualMark.isZero();
    for (int k = 1; k <= 12; ++k)
        f.vatPaid += (k == lastSlot && annualStored) ? b.replacedDebit : b.debit[k - 1];
    if (f.vatPaid.sign() < 0) f.vatPaid = Decimal();
    if (run.unpaidVat.sign() > 0) f.vatPaid -= run.unpaidVat;

    finalSums(f, s);
    f.creditCarried = b.openingCredit;
    f.advancePaid = b.decemberAdvance;
    f.offset = run.creditOffset;
    f.balance = (f.salesVat - f.purchasesVat) - b.openingCredit - f.vatPaid - b.decemberAdvance + run.creditOffset;
    if (f.balance.sign() < 0) {
        f.balance = -f.balance;
        f.credit = true;
    } else {
        if (s.quarterly) f.interest = (f.balance / Decimal(100)).round(2);
        f.totalDue = f.balance + f.interest;
    }
    return scanned;
}

// The last period's slot set from the annual figures (the slot's own debit
// kept the first time the annual result takes it, and the slot marked); the
// fields set, for the store.
std::vector<std::string> annualSlots(VatProgressives& b, const Figures& f, const SettlementSettings& s) {
    const int lastSlot = s.quarterly ? 4 : 12;
    const size_t k = size_t(lastSlot - 1);
    if (b.annualMark.isZero()) b.replacedDebit = b.debit[k];
    b.annualMark = Decimal(1);
    b.credit[k] = f.credit ? f.balance : Decimal();
    b.debit[k] = f.credit ? Decimal() : f.balance;
    if (s.quarterly) b.interest[k] = f.credit ? Decimal() : f.interest;
    std::vector<std::string> fields{periodField("CRE", lastSlot), periodField("DEB", lastSlot), kAnnualMarkField,
                                    kReplacedDebitField};
    if (s.quarterly) fields.push_back(periodField("INT", lastSlot));
    return fields;
}

}  // namespace

Result<SettlementOutcome> settleYear(const company::Company& c, SettlementRun& run, const SettlementSettings& s,
                                   const RunOptions& opt) {
    const int y = run.year;
    if (Status st = closedPeriod(c, Date::fromYmd(y, 1, 1), "la liquidazione IVA annuale " + std::to_string(y)); !st)
        return st;
    SettlementOutcome out;
    out.title = "LIQUIDAZIONE IVA ANNUALE " + std::to_string(y);
    auto loaded = loadProgressives(c, y);
    if (!loaded) return loaded.status();
    out.buffer = loaded->buffer;
    auto figures = annualFigures(c, run, s, out.buffer, opt);
    if (!figures) return figures.status();
    out.fig = std::move(*figures);
    if (!opt.printerReady)
        return Result<SettlementOutcome>::failed(Fail::Failed, "Stampante non disponibile: liquidazione non stampata e non memorizzata !");
    out.pages = settlementPages(c, run, annualPages, out.fig, out.title);
    const std::vector<std::string> fields = annualSlots(out.buffer, out.fig, s);
    auto st = storeProgressives(c, y, out.buffer, fields, true, opt.rule, operationLabel(out.title));
    if (!st) notStoredNotice(out.notices, st.message());
    else out.stored = true;
    return out;
}

// ---- the historic advance ----------------------------------------------------------

Result<SettlementOutcome> historicAdvance(const company::Company& c, SettlementRun& run, const SettlementSettings& s,
                                   const RunOptions& opt) {
    const int y = run.year;
    const int lastSlot = s.quarterly ? 4 : 12;
    SettlementOutcome out;
    out.title = s.quarterly ? "LIQUIDAZIONE IVA PERIODICA DEL 4^ TRIMESTRE " + std::to_string(y) + " - ACCONTO IVA STORICO"
                            : "LIQUIDAZIONE IVA PERIODICA DEL MESE DI DICEMBRE " + std::to_string(y) +
                                  " - ACCONTO IVA STORICO";
    // It stores into the year's record only: without one it prints alone.
    if (yearHasRecord(c, y))
        if (Status st = closedPeriod(c, Date::fromYmd(y, s.quarterly ? 10 : 12, 1),
                                     std::string("l'acconto IVA storico ") +
                                         (s.quarterly ? "del 4^ trimestre " : "di dicembre ") + std::to_string(y));
            !st)
            return st;
    auto before = loadProgressives(c, y - 1);
    if (!before) return before.status();
    const Decimal debit = before->buffer.debit[lastSlot - 1], credit = before->buffer.credit[lastSlot - 1];
    Figures& f = out.fig;
    f.salesVat = debit;
    f.purchasesVat = credit;
    f.periodCredit = credit > debit;
    f.periodVat = f.periodCredit ? credit - debit : debit - credit;
    // An advance is due only on VAT that was due: a period in credit gives none.
    const Decimal base = f.periodCredit ? Decimal() : f.periodVat;
    const Decimal advance = (base * Decimal(88) / Decimal(100)).round(2);
    f.payable = advance;
    if (!opt.printerReady)
        return Result<SettlementOutcome>::failed(Fail::Failed, "Stampante non disponibile: acconto non stampato e non memorizzato !");
    out.pages = settlementPages(c, run, historicPages, f, out.title);
    VatProgressives b;
    b.decemberAdvance = advance;
    auto st = storeProgressives(c, y, b, {"ACCIVA"}, false, opt.rule, operationLabel(out.title));
    if (!st) notStoredNotice(out.notices, st.message());
    else if (*st == Stored::NoRecord)
        notStoredNotice(out.notices, "l'anno " + std::to_string(y) + " non ha il record dei Progressivi IVA.");
    else out.stored = true;
    auto now = loadProgressives(c, y);
    if (now) out.buffer = now->buffer;
    return out;
}

// ---- the pages of each run ---------------------------------------------------

void periodicPages(const Figures& f, const std::string& title, PageWriter& w) {
    Printer pr{w, f};
    pr.opening(title);   // then the final summary
    if (nonZero(f.salesSuspended)) pr.line("IVA SOSPESA SU VENDITE:", f.salesSuspended);
    pr.line("IVA SU ACQUISTI DEL PERIODO:", f.totals.purchases);
    if (nonZero(f.purchasesSuspended)) pr.line("IVA SOSPESA SU ACQUISTI:", f.purchasesSuspended);
    pr.prorata();
    pr.rule();
    pr.line(f.periodCredit ? "IVA A CREDITO DEL PERIODO:" : "IVA A DEBITO DEL PERIODO:", f.periodVat);
    pr.line("RIPORTO PERIODO PRECEDENTE:", f.creditCarried);
    pr.balanceLines();
    if (!f.credit) {
        if (nonZero(f.unpaidCarried)) pr.line("RIPORTO IMPOSTA NON VERSATA:", f.unpaidCarried);
        pr.interestLines();
        if (!f.minimum.isZero()) {
            pr.row += 1;
            pr.line("IMPORTO MINIMO VERSABILE:", f.minimum);
        }
    }
    // No page-break test after the last line: it could only start a page
    // with nothing but its header, and spend a page number on it.
    w.finish();
}

void annualPages(const Figures& f, const std::string& title, PageWriter& w) {
    Printer pr{w, f};
    pr.opening(title);
    pr.line("IVA SU ACQUISTI DEL PERIODO:", f.totals.purchases);
    pr.prorata();
    pr.rule();
    pr.line(f.periodCredit ? "IVA A CREDITO:" : "IVA A DEBITO:", f.periodVat);
    pr.line("RIPORTO PERIODO PRECEDENTE:", f.creditCarried);
    pr.line("IVA VERSATA NELL'ANNO:", f.vatPaid);
    pr.balanceLines();
    if (!f.credit) pr.interestLines();
    w.finish();   // nothing follows: no page-break test (an empty page)
}

void historicPages(const Figures& f, const std::string& title, PageWriter& w) {
    double row = w.start();
    w.text(row, 40, title, Align::Center, 1);
    row += 2;
    w.text(row, 2, "- CALCOLO ACCONTO IVA STORICO", Align::Left, 1);
    row += 1;
    // The amounts right-aligned clear of the longest label.
    constexpr double amountCol = 54;
    auto line = [&](const std::string& label, const Decimal& a) {
        w.text(row, 3, label);
        w.text(row, amountCol, amountText(a), Align::Right);
        row += 1;
    };
    line("IVA SU VENDITE DEL PERIODO STORICO:", f.salesVat);
    line("IVA SU ACQUISTI DEL PERIODO STORICO:", f.purchasesVat);
    row += 0.2;
    w.rule(row, 3, amountCol);
    row += 0.2;
    line(f.periodCredit ? "IVA A CREDITO DEL PERIODO STORICO:" : "IVA A DEBITO DEL PERIODO STORICO:", f.periodVat);
    row += 1;
    line("88% DEL PERIODO STORICO:", f.payable);
    if (f.periodCredit) w.text(row, 3, "Periodo storico a credito: nessun acconto dovuto.");
    w.finish();
}

void registerModePages(const Figures& f, Date from, Date to, PageWriter& w) {
    Printer pr{w, f};
    pr.row = w.breakTest(61, 0);   // a page of its own in the caller's job
    w.text(pr.row, 40, "LIQUIDAZIONE IVA PERIODICA DAL " + from.toString() + " AL " + to.toString(), Align::Center, 1);
    pr.row += 2;
    pr.sections();
}

}  // namespace ctb::vat
