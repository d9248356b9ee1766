#include "vat/ventilation.h"

#include "tables/fields.h"
#include "tables/intent.h"
#include "tables/locking.h"
#include "journal/causale.h"
#include "journal/pnota.h"
#include "journal/receipts.h"
#include "journal/store.h"
#include "rt/codepage.h"
#include "rt/text.h"

namespace ctb::vat {

using namespace ctb::tables;

namespace {

// The period's number among the year's: month 1..12 (the analytic advance
// 13, the historic 14), or quarter 1..4 (5 and 6).
int periodNumber(const SettlementPeriod& p, bool quarterly) {
    const int periods = quarterly ? 4 : 12;
    switch (p.kind) {
    case PeriodKind::AnalyticAdvance: return periods + 1;
    case PeriodKind::HistoricAdvance: return periods + 2;
    case PeriodKind::Regular: break;
    }
    return p.number;
}

}  // namespace

int ventilationId(const SettlementRun& run, bool quarterly) {
    const int n = periodNumber(run.period, quarterly);
    return quarterly ? 50 + n : n;
}

std::string ventilationNote(const SettlementRun& run, bool quarterly) {
    const std::string year = std::to_string(run.year);
    const bool advance = run.period.kind == PeriodKind::AnalyticAdvance;
    if (quarterly)
        return advance ? "Ventilazione acconto del 4^ TRIMESTRE " + year
                       : "Ventilazione del " + std::to_string(run.period.number) + "^ TRIMESTRE " + year;
    if (advance) return "Ventilazione di " + upper(LQ_MESE[12]) + " al 20 DICEMBRE " + year;
    return "Ventilazione di " + upper(LQ_MESE[size_t(periodChoice(run.period, false))]) + " " + year;
}

std::optional<journal::EntryBuffer> ventilationEntry(const company::Company& co, const SettlementRun& run,
                                                     const SettlementSettings& s, Date nvfin,
                                                     const std::vector<CodeRow>& summary,
                                                     const std::function<std::optional<int>()>& pickReason) {
    journal::EntryBuffer e;
    for (const CodeRow& c : summary) {
        if (c.receipts.round(2).isZero()) continue;
        e.DA_X.push_back(journal::freeRow(s.receiptsAccount, s.salesVatAccount, 0, c.receipts.round(2), c.description));
        e.ATOTDA += e.DA_X.back().amount;
    }
    if (e.DA_X.empty()) return std::nullopt;
    journal::ReceiptsMonth remembered;
    // The company's receipts choices: missing or damaged, the picker below.
    (void)journal::loadCorrispeMem(remembered, co.path(journal::kCorrispeMem).string());
    bool loaded = remembered.causale != 0 && journal::loadPostingReason(co, e, remembered.causale);
    if (!loaded && pickReason)
        if (std::optional<int> code = pickReason(); code && *code != 0)
            loaded = journal::loadPostingReason(co, e, *code);
    if (!loaded) {
        e.ACODCAU = remembered.causale;
        e.ADESCAU = padTo(remembered.causaleDes, 40);
    }
    e.APNTDEL = nvfin;
    e.ANOTE = padTo(ventilationNote(run, s.quarterly), 50);
    e.ATOTAV = e.ATOTDA;
    return e;
}

namespace {

// The stored ventilation entries of identifier `id` dated `date`, their
// headers and rows locked.
struct OldEntries {
    dbf::Area head, rows;
    std::vector<uint32_t> headRecs, rowRecs;
    std::vector<std::pair<Date, int>> keys;
    void close() {
        head.close();
        rows.close();
    }
};

Result<VentilationResult> refuse(Fail f, const std::string& why) {
    return Result<VentilationResult>::failed(f, cp1252("Ventilazione non registrata: " + why));
}

constexpr const char* kDamagedIndex = "l'indice di Prima Nota \xE8 danneggiato (eseguire Verifica Archivi)";
constexpr const char* kPeriodBusy = "la registrazione di ventilazione del periodo \xE8 occupata da un altro utente";

// The records of the stored ventilation entries of `id` dated `date`: false
// when an order the look-up needs is missing.
[[nodiscard]] bool scanOld(dbf::Area& head, dbf::Area& rows, int id, Date date, std::vector<uint32_t>& headRecs,
                           std::vector<uint32_t>& rowRecs, std::vector<std::pair<Date, int>>& keys) {
    headRecs.clear();
    rowRecs.clear();
    keys.clear();
    if (!head.setOrder(8) || !rows.setOrder(1)) return false;
    const int idIdx = head.fieldIndex("IDREG"), del = head.fieldIndex("PNTDEL"), num = head.fieldIndex("PNTNUM");
    if (head.seek(Value(id), false))
        for (; !head.eof() && fInt(head, idIdx) == id; head.skip())
            if (fDate(head, del) == date) {
                headRecs.push_back(head.recNo());
                keys.emplace_back(date, fInt(head, num));
            }
    journal::RowFields rf(rows);
    for (auto& [d, n] : keys) {
        auto recs = journal::entryRecords(rows, rf.PNTDEL, rf.PNTNUM, d, n);
        rowRecs.insert(rowRecs.end(), recs.begin(), recs.end());
    }
    return true;
}

[[nodiscard]] Status findOld(const company::Company& c, OldEntries& o, int id, Date date, const RetryRule& rule) {
    o.head = c.open("PRINOTA", false, rule);
    if (!o.head.used()) return openFailed("l'archivio di Prima Nota ");
    o.rows = c.open("PRINOTA2", false, rule);
    if (!o.rows.used()) return openFailed("l'archivio delle righe di Prima Nota ");
    // A replacement of the entry (with the year's record) killed part-way is
    // completed before the period is read.
    finishAbandonedFirst(c.folder(), o.head, rule);
    if (!scanOld(o.head, o.rows, id, date, o.headRecs, o.rowRecs, o.keys)) return Status::failed(Fail::Io, kDamagedIndex);
    if (!lockAll(o.head, o.headRecs, rule) || !lockAll(o.rows, o.rowRecs, rule))
        return Status::failed(Fail::Busy, kPeriodBusy);
    return Status::done();
}

// Under the journal's numbering lock, once what dead stations left is
// finished: another station's replacement of the entry, killed part-way,
// may just have been completed, its entry appended since the period was
// read.  The period is read again (nobody can post, rewrite or delete
// meanwhile) and what appeared is locked at once, or the run is refused:
// the removal holds every entry of the period, never two.
[[nodiscard]] Status findOldAgain(OldEntries& o, int id, Date date) {
    std::vector<uint32_t> heads, rows;
    std::vector<std::pair<Date, int>> keys;
    if (!scanOld(o.head, o.rows, id, date, heads, rows, keys)) return Status::failed(Fail::Io, kDamagedIndex);
    if (!lockAppeared(o.head, o.headRecs, heads) || !lockAppeared(o.rows, o.rowRecs, rows))
        return Status::failed(Fail::Busy, kPeriodBusy);
    o.headRecs = std::move(heads);
    o.rowRecs = std::move(rows);
    o.keys = std::move(keys);
    return Status::done();
}

}  // namespace

// The period's entry replaced and, with `store`, the settlement's
// progressive totals written in the same operation (one intent): after a
// crash the slots and the journal hold the same run, the old one or the new.
static Result<VentilationResult> replace(const company::Company& c, const SettlementRun& run,
                                         const SettlementSettings& s, Date date,
                                         std::optional<journal::EntryBuffer> entry, const RetryRule& rule,
                                         ProgressivesStore* store) {
    const int id = ventilationId(run, s.quarterly);
    OldEntries old;
    auto letGo = [&] {
        old.close();
        if (store) store->release();
    };
    if (Status st = findOld(c, old, id, date, rule); !st) {
        letGo();
        return refuse(st.fail, st.message);
    }
    VentilationResult out;
    if (!entry && old.keys.empty()) {
        old.close();
        if (store)
            if (auto c = commitStore(*store); !c) return Result<VentilationResult>::failed(c.fail(), c.message());
        return out;
    }
    auto hideOld = [&] {
        bool ok = true;
        for (uint32_t rec : old.rowRecs) ok = old.rows.goTo(rec) && old.rows.deleteRecord() && ok;
        for (uint32_t rec : old.headRecs) ok = old.head.goTo(rec) && old.head.deleteRecord() && ok;
        ok = old.rows.commit() && ok;
        ok = old.head.commit() && ok;
        return (!store || store->write()) && ok;
    };
    std::function<void(Intent&)> storeSteps;
    if (store) storeSteps = [store](Intent& in) { store->addSteps(in); };
    std::vector<journal::EntryBuffer> entries;
    if (entry) entries.push_back(std::move(*entry));
    journal::JournalSession session(c, rule);
    journal::RunOptions opt;
    opt.remove = &old.keys;
    opt.removeStored = hideOld;
    opt.idReg = id;
    opt.moreSteps = storeSteps;
    opt.underLock = [&] { return findOldAgain(old, id, date); };
    Status r = journal::postEntries(c, entries, session, opt);
    session.close();
    letGo();
    if (!r) return Result<VentilationResult>::failed(r.fail, r.message);
    out.posted = static_cast<int>(entries.size());
    out.removed = static_cast<int>(old.keys.size());
    if (out.posted) {
        std::string note = ventilationNote(run, s.quarterly);
        for (char& ch : note) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        out.message = "Prima nota della " + note + " memorizzata !";
    }
    return out;
}

void finishLeftVentilations(const company::Company& c, const RetryRule& rule) {
    dbf::Area head = c.open("PRINOTA", false, rule);
    if (!head.used()) return;   // the posting says why
    finishAbandonedFirst(c.folder(), head, rule);
    head.close();
}

Result<VentilationResult> replaceVentilationEntry(const company::Company& c, const SettlementRun& run,
                                       const SettlementSettings& s, Date nvfin, const std::vector<CodeRow>& summary,
                                       const std::function<std::optional<int>()>& pickReason, const RetryRule& rule,
                                       ProgressivesStore* store) {
    return replace(c, run, s, nvfin, ventilationEntry(c, run, s, nvfin, summary, pickReason), rule, store);
}

Result<VentilationResult> removeVentilationEntry(const company::Company& c, const SettlementRun& run,
                                       const SettlementSettings& s, Date date, const RetryRule& rule) {
    return replace(c, run, s, date, std::nullopt, rule, nullptr);
}

}  // namespace ctb::vat
