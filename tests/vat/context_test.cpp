// The settlement's entry points given a company context in a scratch folder
// while another company is current: every run reads, stores and posts in
// the company it is given, heads its pages with that company's name, and
// leaves the current company (and the process's folder) as they were.
#include <gtest/gtest.h>

#include <filesystem>

#include "accounts/causali.h"
#include "journal/closedyear.h"
#include "journal/pnota.h"
#include "journal/receipts.h"
#include "journal/store.h"
#include "rt/paths.h"
#include "support/company_context.h"
#include "vat/settle.h"
#include "vat/ventilation.h"

namespace ctb::testing {
namespace {

namespace fs = std::filesystem;

Date day(int m, int d) { return Date::fromYmd(2026, m, d); }
Decimal D(const char* s) { return *Decimal::parse(s); }

constexpr const char* kResale = "301002";     // goods for resale
constexpr const char* kReceipts = "401009";   // gross receipts to ventilate
constexpr int kCauVentilation = 7;            // A's own posting reason for the ventilation

company::CompanySettings ventilating(const char* name) {
    company::CompanySettings s = seededSettings();
    s.name = name;
    s.settlementFrequency = company::SettlementFrequency::Monthly;
    s.receiptsMode = company::ReceiptsMode::Ventilation;
    s.receiptsAccount = records::AccountCode(kReceipts);
    s.salesVatAccount = records::AccountCode(kIvaVendite);
    return s;
}

// One journal row in its own entry, written into the current company.
int entries = 0;
void row(Date date, const char* tip, int reg, const char* segno, const char* taxable, const char* vat,
         const char* conto) {
    const int n = ++entries;
    addRecord("PRINOTA", {{"PNTNUM", Value(n)}, {"PNTDEL", Value(date)}, {"REGNUM", Value(reg)},
                          {"REGTIP", Value(tip)}});
    addRecord("PRINOTA2", {{"PNTNUM", Value(n)},     {"PNTDEL", Value(date)},   {"REGNUM", Value(reg)},
                           {"REGTIP", Value(tip)},   {"POS", Value("C")},       {"CONTO", Value(conto)},
                           {"SEGNO", Value(segno)},  {"IMPORTO", Value(D(taxable))}, {"CODIVA", Value(22)},
                           {"IMPOSTA", Value(D(vat))}});
}

// Company A with March's sales, receipts and purchases for resale, its
// receipts remembering a posting reason of its own; company B, empty, its
// receipts remembering another, made current after it.
struct TwoCompanies {
    TwoCompanies() : a(ventilating("ALFA SRL"), 1) {
        accounts::registerAccountsRoutines();
        journal::registerJournalRoutines();
        entries = 0;
        addRecord("PIACON", {{"CODCON", Value(kResale)}, {"DESCON", Value("MERCI RIVENDITA")},
                             {"TIPCON", Value("1")}, {"VENTILA", Value(true)}});
        addRecord("PIACON", {{"CODCON", Value(kReceipts)}, {"DESCON", Value("CORRISPETTIVI")}, {"TIPCON", Value("1")}});
        row(day(3, 5), "V", 1, "A", "1000", "220", kRicavi);
        row(day(3, 20), "A", 1, "D", "81.97", "18.03", kResale);
        row(day(3, 31), " ", 0, "A", "610", "0", kReceipts);
        addRecord("CAUCON", {{"CODCAU", Value(kCauVentilation)}, {"DESCAU", Value("VENTILAZIONE ALFA")}});
        remember(a.context(), kCauVentilation);
        dbf::closeAll();
        b = std::make_unique<SeededContext>(ventilating("BETA SPA"), 2);
        remember(b->context(), kCauGiroconto);
    }
    static void remember(const company::Company& c, int reason) {
        journal::ReceiptsMonth m;
        m.causale = reason;
        ASSERT_TRUE(journal::saveCorrispeMem(m, c.path(journal::kCorrispeMem).string()));
    }
    // A's or B's table, read by its path.
    static std::vector<journal::HeaderRecord> headers(const company::Company& c) {
        dbf::Area h = dbf::open(c.path("PRINOTA").string());
        journal::HeaderFields hf(h);
        std::vector<journal::HeaderRecord> out;
        for (h.goTop(); !h.eof(); h.skip())
            if (!h.deleted()) out.push_back(hf.read(h));
        h.close();
        return out;
    }
    static vat::VatProgressives progressives(const company::Company& c, int year) {
        auto r = vat::loadProgressives(c, year);
        EXPECT_TRUE(r.ok());
        return r.ok() ? r->buffer : vat::VatProgressives{};
    }

    SeededContext a;
    std::unique_ptr<SeededContext> b;
};

TEST(SettlementContext, EveryRunWorksOnTheCompanyItIsGiven) {
    const fs::path cwd = fs::current_path();
    TwoCompanies co;
    const company::Company& a = co.a.context();
    const vat::SettlementSettings s = vat::SettlementSettings::of(a.settings());
    ASSERT_TRUE(s.ventilation);
    vat::SettlementRun run;
    run.year = run.pageYear = 2026;
    run.period = vat::regularPeriod(3);

    ASSERT_TRUE(vat::prepareRun(a, run, s).ok());
    vat::RunOptions opt;
    opt.pickReason = []() -> std::optional<int> {
        ADD_FAILURE() << "the posting reason A's receipts remember was not found";
        return std::nullopt;
    };
    auto march = vat::settlePeriod(a, run, s, opt);
    ASSERT_TRUE(march.ok()) << march.message();
    EXPECT_EQ(march->fig.grossReceipts, D("610"));
    EXPECT_EQ(march->fig.totals.sales, D("220"));
    EXPECT_EQ(march->fig.salesVat, D("330"));   // sales 220 + receipts' share 110
    EXPECT_EQ(march->fig.purchasesVat, D("18.03"));
    EXPECT_EQ(march->fig.balance, D("311.97"));
    EXPECT_TRUE(march->stored);
    EXPECT_EQ(march->ventilationPosted, 1);
    EXPECT_EQ(march->pages.at(0).items.at(1).text, "ALFA SRL");
    // Stored and posted in A; B and the current company untouched.
    EXPECT_EQ(co.progressives(a, 2026).debit[2], D("311.97"));
    EXPECT_EQ(co.progressives(co.b->context(), 2026), vat::VatProgressives{});
    EXPECT_TRUE(vat::yearHasRecord(a, 2026));
    EXPECT_FALSE(vat::yearHasRecord(co.b->context(), 2026));
    EXPECT_EQ(co.headers(a).back().IDREG, 3);
    EXPECT_EQ(co.headers(a).back().CODCAU, kCauVentilation);
    EXPECT_TRUE(co.headers(co.b->context()).empty());
    EXPECT_EQ(dataFolder(), co.b->folder());
    EXPECT_EQ(fs::current_path(), cwd);

    // The register mode of the same month: the same figures, nothing stored.
    int page = 1;
    vat::PageWriter w(page, 2026, vat::settlementTriple(vat::companyLines(a.settings())));
    vat::SettlementRun reg = run;
    auto onPages = vat::settleRangeOnPages(a, reg, s, day(3, 1), day(3, 31), w);
    ASSERT_TRUE(onPages.ok()) << onPages.message();
    EXPECT_EQ(onPages->totals.sales, D("220"));

    // The year, then the next year's historic advance from it (88 % of the
    // last slot's debit, which the year's result took).
    vat::SettlementRun year = run;
    year.mode = vat::SettlementMode::Annual;
    auto annual = vat::settleYear(a, year, s);
    ASSERT_TRUE(annual.ok()) << annual.message();
    EXPECT_TRUE(annual->stored);
    EXPECT_EQ(annual->pages.at(0).items.at(1).text, "ALFA SRL");
    const Decimal lastDebit = co.progressives(a, 2026).debit[11];
    EXPECT_EQ(lastDebit, annual->fig.balance);
    vat::SettlementRun next = run;
    next.year = 2027;
    next.period = {vat::PeriodKind::HistoricAdvance, 0};
    auto historic = vat::historicAdvance(a, next, s);
    ASSERT_TRUE(historic.ok()) << historic.message();
    EXPECT_EQ(historic->fig.salesVat, lastDebit);
    EXPECT_EQ(historic->fig.payable, (lastDebit * Decimal(88) / Decimal(100)).round(2));

    // A store of A's offset for April, B still without a record.
    vat::VatProgressives april;
    april.creditOffset[3] = D("12.50");
    ASSERT_TRUE(vat::storeProgressives(a, 2026, april, {"CMP4"}, false).ok());
    EXPECT_EQ(co.progressives(a, 2026).creditOffset[3], D("12.50"));
    EXPECT_FALSE(vat::yearHasRecord(co.b->context(), 2026));

    // March's ventilation entry taken out of A.
    auto removed = vat::removeVentilationEntry(a, run, s, day(3, 31));
    ASSERT_TRUE(removed.ok()) << removed.message();
    EXPECT_EQ(removed->removed, 1);
    for (const auto& h : co.headers(a)) EXPECT_EQ(h.IDREG, 0);
    EXPECT_EQ(dataFolder(), co.b->folder());
}

// The hand edit of A's progressive totals while B is current: the checks
// read A's closing (B has none) and A's stored record, the save goes to A.
TEST(SettlementContext, TheProgressivesRegisterChecksTheCompanyItIsGiven) {
    TwoCompanies co;
    const company::Company& a = co.a.context();
    vat::VatProgressives b;
    b.credit[2] = D("30");
    ASSERT_TRUE(vat::storeProgressives(a, 2026, b, {"CRE3"}, true).ok());
    ASSERT_TRUE(journal::writeClosingDate(a.folder(), day(6, 30)));

    const auto reg = vat::progressivesRegister(a);
    dbf::Area t = dbf::open(a.path("PRGIVA").string());
    ASSERT_TRUE(t.setOrder(1));
    ASSERT_TRUE(t.seek(Value(2026), false));
    vat::VatProgressives march = reg.read(t);
    march.credit[2] = D("31");
    auto refused = reg.save(t, records::kModify, march, records::openedAt(t));
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.message().find("chiusura al 30-06-2026"), std::string::npos) << refused.message();

    vat::VatProgressives july = reg.read(t);
    july.debit[6] = D("70");
    auto saved = reg.save(t, records::kModify, july, records::openedAt(t));
    EXPECT_TRUE(saved.ok()) << saved.message();
    t.close();
    EXPECT_EQ(co.progressives(a, 2026).debit[6], D("70"));
    EXPECT_EQ(co.progressives(a, 2026).credit[2], D("30"));
    EXPECT_FALSE(vat::yearHasRecord(co.b->context(), 2026));
}

// A row of the period whose side byte is damaged stops the run before
// anything is printed, stored or posted, naming its entry.
TEST(SettlementContext, ADamagedSideStopsTheRunWithNothingStored) {
    TwoCompanies co;
    const company::Company& a = co.a.context();
    co.a.makeCurrent();
    row(day(3, 6), "V", 1, "a", "100", "22", kRicavi);   // entry 4
    dbf::closeAll();
    co.b->makeCurrent();
    vat::SettlementRun run;
    run.year = run.pageYear = 2026;
    run.period = vat::regularPeriod(3);
    auto r = vat::settlePeriod(a, run, vat::SettlementSettings::of(a.settings()));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.fail(), Fail::Invalid);
    EXPECT_NE(r.message().find("Reg.N. 4 del 06-03-2026: segno del rigo non valido (\"a\")"), std::string::npos)
        << r.message();
    EXPECT_EQ(co.progressives(a, 2026), vat::VatProgressives{});
    EXPECT_EQ(co.headers(a).size(), 4u);
}

// The settlement's reading of a company's settings.
TEST(SettlementContext, SettingsReadFromTheCompanysTypedSettings) {
    company::CompanySettings c;
    vat::SettlementSettings none = vat::SettlementSettings::of(c);
    EXPECT_FALSE(none.simplified || none.quarterly || none.ventilation || none.prorata);
    c.accountingKind = company::AccountingKind::Simplified;
    c.settlementFrequency = company::SettlementFrequency::Quarterly;
    c.receiptsMode = company::ReceiptsMode::Ventilation;
    c.receiptsAccount = records::AccountCode("401009");
    c.salesVatAccount = records::AccountCode("204001");
    c.proRata = true;
    c.proRataPercent = 60;
    c.minimumVat = D("25.82");
    const vat::SettlementSettings s = vat::SettlementSettings::of(c);
    EXPECT_TRUE(s.simplified && s.quarterly && s.ventilation && s.prorata);
    EXPECT_EQ(s.receiptsAccount, "401009");
    EXPECT_EQ(s.salesVatAccount, "204001");
    EXPECT_EQ(s.prorataPct, Decimal(60));
    EXPECT_EQ(s.minimum, D("25.82"));
    c.settlementFrequency = company::SettlementFrequency::Monthly;
    c.receiptsMode = company::ReceiptsMode::Separation;
    EXPECT_FALSE(vat::SettlementSettings::of(c).quarterly || vat::SettlementSettings::of(c).ventilation);
}

}  // namespace
}  // namespace ctb::testing
