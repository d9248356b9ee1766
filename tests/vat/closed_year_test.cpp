// After a year-end closing the company folder keeps only the journal after
// the closing date: every settlement or hand edit that would store figures
// of a period on or before it is refused with the reason, nothing stored,
// posted or removed; what stores nothing (the register mode of the VAT
// register print, the historic advance of a year without record) and the
// periods after the closing go on as before.
#include <gtest/gtest.h>

#include "journal/closedyear.h"
#include "rt/codepage.h"
#include "vat_fixture.h"

namespace ctb::testing {
namespace {

Date day(int y, int m, int d) { return Date::fromYmd(y, m, d); }

uint32_t journalRecords() {
    dbf::Area a = dbf::open("PRINOTA2");
    const uint32_t n = a.recCount();
    a.close();
    return n;
}

void expectRefused(const Status& st, const std::string& closing, const std::string& what) {
    EXPECT_EQ(st.fail, Fail::Invalid) << st.message;
    EXPECT_NE(st.message.find(cp1252("l'anno " + closing.substr(6) + " è chiuso (chiusura al " + closing + ")")),
              std::string::npos)
        << st.message;
    EXPECT_NE(st.message.find(cp1252("impossibile eseguire " + what + " nella gestione in corso")), std::string::npos)
        << st.message;
    EXPECT_NE(st.message.find("Selezione Gestione"), std::string::npos) << st.message;
}

// The company's 2026 as the closing at 31-12-2026 left it: December's credit
// stored (and January's debit), the journal of 2026 gone to the archive
// (here December's receipts are left in the folder: a run would post their
// ventilation entry), a sale of 2027 in.
TEST(ClosedYearSettlements, EveryRunStoringAClosedPeriodIsRefused) {
    VatCompany co;
    co.s.ventilation = true;
    co.s.receiptsAccount = kReceipts;
    addRecord("REGIVA", {{"REGANNO", Value(2027)}, {"REGNUM", Value(1)}, {"REGTIP", Value("V")}, {"REGPROT", Value(1)}});
    co.progressives(2025, {{"DEB12", "500"}});
    co.progressives(2026, {{"CRE12", "352"}, {"DEB1", "421.60"}, {"ACCIVA", "40"}});
    co.row({.date = day(2026, 12, 31), .segno = "A", .taxable = D("100"), .conto = kReceipts});
    co.purchase(day(2026, 12, 10), "100", "22", 22, kResale);
    ASSERT_TRUE(journal::writeClosingDate(co.ctx().folder(), day(2026, 12, 31)));
    co.sale(day(2027, 1, 15), "1000", "220");
    const vat::VatProgressives before = co.stored(2026);
    const uint32_t rows = journalRecords();

    struct Case {
        const char* name;
        vat::SettlementMode mode;
        vat::SettlementPeriod period;
        bool quarterly;
        const char* what;
    };
    const Case cases[] = {
        {"December", vat::SettlementMode::Periodic, vat::regularPeriod(12), false,
         "la liquidazione IVA del mese di DICEMBRE 2026"},
        {"January", vat::SettlementMode::Periodic, vat::regularPeriod(1), false,
         "la liquidazione IVA del mese di GENNAIO 2026"},
        {"the 4th quarter", vat::SettlementMode::Periodic, vat::regularPeriod(4), true,
         "la liquidazione IVA del 4^ trimestre 2026"},
        {"the analytic advance", vat::SettlementMode::Periodic, {vat::PeriodKind::AnalyticAdvance, 0}, false,
         "l'acconto IVA analitico di dicembre 2026"},
        {"the historic advance", vat::SettlementMode::Periodic, {vat::PeriodKind::HistoricAdvance, 0}, false,
         "l'acconto IVA storico di dicembre 2026"},
        {"the annual settlement", vat::SettlementMode::Annual, {}, false, "la liquidazione IVA annuale 2026"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        co.run.year = 2026;
        co.run.mode = c.mode;
        co.run.period = c.period;
        co.s.quarterly = c.quarterly;
        auto r = c.mode == vat::SettlementMode::Annual                      ? vat::settleYear(co.ctx(), co.run, co.s)
                 : c.period.kind == vat::PeriodKind::HistoricAdvance ? vat::historicAdvance(co.ctx(), co.run, co.s)
                                                                     : vat::settlePeriod(co.ctx(), co.run, co.s);
        ASSERT_FALSE(r.ok());
        expectRefused(r.status(), "31-12-2026", c.what);
        EXPECT_EQ(co.stored(2026), before);
        EXPECT_EQ(journalRecords(), rows) << "no ventilation entry removed or posted";
    }
    co.s.quarterly = false;

    // The VAT register's settlement pages of 2026 store nothing: allowed.
    co.run.mode = vat::SettlementMode::Periodic;
    int page = 1;
    vat::PageWriter w(page, 2026, vat::settlementTriple({}));
    EXPECT_TRUE(vat::settleRangeOnPages(co.ctx(), co.run, co.s, day(2026, 12, 1), day(2026, 12, 31), w).ok());
    EXPECT_EQ(co.stored(2026), before);

    // January 2027 is the current year's.
    co.run.year = 2027;
    co.run.period = vat::regularPeriod(1);
    auto jan = vat::settlePeriod(co.ctx(), co.run, co.s);
    ASSERT_TRUE(jan.ok()) << jan.message();
    EXPECT_TRUE(jan->stored);
    EXPECT_EQ(co.stored(2027).debit[0], D("220"));
    EXPECT_EQ(co.stored(2026), before);
}

// A closing inside the year (30-06-2026): the periods from July on are the
// current year's; June, and the annual settlement, which reads the whole
// year, are not.  The historic advance of a year without record stores
// nothing and still prints.
TEST(ClosedYearSettlements, AClosingInsideTheYearClosesThePeriodsItReaches) {
    VatCompany co;
    co.progressives(2026, {{"CRE6", "15"}});
    ASSERT_TRUE(journal::writeClosingDate(co.ctx().folder(), day(2026, 6, 30)));
    co.sale(day(2026, 7, 5), "100", "22");
    co.run.period = vat::regularPeriod(6);
    auto june = vat::settlePeriod(co.ctx(), co.run, co.s);
    ASSERT_FALSE(june.ok());
    expectRefused(june.status(), "30-06-2026", "la liquidazione IVA del mese di GIUGNO 2026");
    co.run.mode = vat::SettlementMode::Annual;
    auto year = vat::settleYear(co.ctx(), co.run, co.s);
    ASSERT_FALSE(year.ok());
    expectRefused(year.status(), "30-06-2026", "la liquidazione IVA annuale 2026");

    co.run.mode = vat::SettlementMode::Periodic;
    co.run.period = vat::regularPeriod(7);
    auto july = vat::settlePeriod(co.ctx(), co.run, co.s);
    ASSERT_TRUE(july.ok()) << july.message();
    EXPECT_EQ(co.stored(2026).credit[5], D("15"));
    EXPECT_EQ(co.stored(2026).debit[6], D("7"));   // 22 due, June's credit of 15 carried

    ASSERT_TRUE(journal::writeClosingDate(co.ctx().folder(), day(2027, 12, 31)));
    co.run.year = 2028;   // no record: prints, stores nothing
    co.run.period = {vat::PeriodKind::HistoricAdvance, 0};
    auto historic = vat::historicAdvance(co.ctx(), co.run, co.s);
    ASSERT_TRUE(historic.ok()) << historic.message();
    EXPECT_FALSE(historic->stored);
    co.run.year = 2027;
    co.progressives(2027, {});
    EXPECT_FALSE(vat::historicAdvance(co.ctx(), co.run, co.s).ok());
}

// The "Progressivi IVA" window: a new record, a change or a delete of a
// closed period's figures is refused with the reason; the periods after
// the closing, and the years after it, are edited as before.
TEST(ClosedYearSettlements, HandEditsOfClosedFiguresAreRefused) {
    VatCompany co;
    co.progressives(2026, {{"CRE3", "30"}});
    co.progressives(2025, {{"CRE3", "5"}});
    ASSERT_TRUE(journal::writeClosingDate(co.ctx().folder(), day(2026, 6, 30)));
    dbf::Area a = dbf::open("PRGIVA");
    ASSERT_TRUE(a.setOrder(1));

    struct Case {
        const char* name;
        int year;            // the record opened (0: a new one)
        int mode;
        std::function<void(vat::VatProgressives&)> change;
        const char* what;    // "" when allowed
    };
    const Case cases[] = {
        {"a closed month's credit", 2026, records::kModify, [](auto& b) { b.credit[2] = D("31"); },
         "la modifica dei Progressivi IVA 2026 (CREDITO IVA MARZO)"},
        {"the credit at the start of the year", 2026, records::kModify, [](auto& b) { b.openingCredit = D("1"); },
         "la modifica dei Progressivi IVA 2026 (CREDITO IVA INIZIO ANNO)"},
        {"the year of a closed record", 2026, records::kModify, [](auto& b) { b.year = 2029; },
         "il cambio d'anno dei Progressivi IVA 2026"},
        {"a closed record", 2025, records::kDelete, [](auto&) {}, "la cancellazione dei Progressivi IVA 2025"},
        {"a new record of a closed year", 0, records::kNew, [](auto& b) { b.year = 2024; b.debit[0] = D("9"); },
         "la modifica dei Progressivi IVA 2024 (DEBITO IVA GENNAIO)"},
        {"July of the year closed in June", 2026, records::kModify, [](auto& b) { b.debit[6] = D("70"); }, ""},
        {"the December advance of that year", 2026, records::kModify, [](auto& b) { b.decemberAdvance = D("12"); }, ""},
        {"a new record of the next year", 0, records::kNew, [](auto& b) { b.year = 2027; b.openingCredit = D("3"); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<vat::VatProgressives> before{co.stored(2024), co.stored(2025), co.stored(2026)};
        const auto reg = vat::progressivesRegister(co.ctx());   // one dialog's
        vat::VatProgressives b;
        if (c.year) {
            ASSERT_TRUE(a.seek(Value(c.year), false));
            b = reg.read(a);
        } else {
            a.goBottom();
        }
        c.change(b);
        auto r = reg.save(a, c.mode, b, records::openedAt(a));
        if (*c.what) {
            ASSERT_FALSE(r.ok());
            expectRefused(r.status(), "30-06-2026", c.what);
            EXPECT_EQ((std::vector<vat::VatProgressives>{co.stored(2024), co.stored(2025), co.stored(2026)}), before);
        } else {
            EXPECT_TRUE(r.ok()) << r.message();
        }
    }
    a.close();
    EXPECT_EQ(co.stored(2026).debit[6], D("70"));
    EXPECT_EQ(co.stored(2026).decemberAdvance, D("12"));
    EXPECT_EQ(co.stored(2027).openingCredit, D("3"));
}

}  // namespace
}  // namespace ctb::testing
