// The VAT settlements computed from hand-made journals: figures, the lines
// printed and what is stored.
#include <gtest/gtest.h>

#include "vat/ventilation.h"
#include "vat_fixture.h"

namespace ctb::testing {
namespace {

Date day(int y, int m, int d) { return Date::fromYmd(y, m, d); }

TEST(Pages, PageTextAndSettlementHeader) {
    struct Case { int page, year; const char* text; };
    for (const Case& c : {Case{7, 2026, "07/2026"}, Case{9, 0, "09"}, Case{10, 0, "10"}, Case{123, 2026, "123/2026"}})
        EXPECT_EQ(vat::pageText(c.page, c.year), c.text);

    VatCompany co;
    co.run.NMESE = 5;
    co.run.N_PAG = 9;
    // Enough sales registers to need a second page.
    for (int reg = 2; reg <= 9; ++reg) {
        addRecord("REGIVA", {{"REGANNO", Value(2026)}, {"REGNUM", Value(reg)}, {"REGTIP", Value("V")}, {"REGPROT", Value(1)}});
        co.row({.date = day(2026, 5, 3), .tip = "V", .reg = reg, .code = 22, .taxable = D("100"), .vat = D("22")});
    }
    auto r = vat::LIQ2_PER(co.run, co.s);
    ASSERT_TRUE(r.ok()) << r.message();
    ASSERT_GE(r->pages.size(), 2u);
    const auto& first = r->pages[0].items;
    EXPECT_EQ(first[0].text, "Pagina: 09/2026");
    EXPECT_EQ(first[0].col, 77);
    EXPECT_EQ(first[0].align, vat::Align::Right);
    EXPECT_EQ(first[1].text, "ROSSI SRL");
    EXPECT_EQ(first[2].text, "VIA ROMA 1");
    EXPECT_EQ(first[2].row, 2);
    EXPECT_EQ(first[3].text, "LIQUIDAZIONE IVA PERIODICA DEL MESE DI MAGGIO 2026");
    EXPECT_EQ(first[3].row, 4);   // two below the last company line
    EXPECT_EQ(r->pages[1].items[0].text, "Pagina: 10/2026");
    EXPECT_EQ(co.run.N_PAG, 9 + static_cast<int>(r->pages.size()));
    for (auto& p : r->pages)
        for (auto& it : p.items) EXPECT_LE(it.row, 61) << it.text;
    EXPECT_EQ(amountOf(r->pages, "IVA SU VENDITE DEL PERIODO:"), "176,00");
}

TEST(Periodic, VentilationSplitsReceiptsByPurchasesForResale) {
    VatCompany co;
    co.s.ventilation = true;
    co.s.receiptsAccount = kReceipts;
    co.run.NMESE = 3;
    co.row({.date = day(2026, 3, 31), .segno = "A", .taxable = D("1000"), .conto = kReceipts});
    // The rate of 22 first in the journal: the table keeps that order.
    co.purchase(day(2026, 2, 10), "49.18", "10.82", 22, kResale);   // total 60
    co.purchase(day(2026, 3, 10), "36.36", "3.64", 10, kResale);    // total 40
    co.purchase(day(2026, 4, 1), "500", "110", 22, kResale);        // after the period: not counted

    for (int pass = 0; pass < 2; ++pass) {
        auto r = vat::LIQ2_PER(co.run, co.s);
        ASSERT_TRUE(r.ok()) << r.message();
        const auto& f = r->fig;
        EXPECT_EQ(f.NCORLRD, D("1000")) << "the generated entry is not gross receipts";
        ASSERT_EQ(f.VNT_X.size(), 2u);
        EXPECT_EQ(f.VNT_X[0].code, 22);
        EXPECT_EQ(f.VNT_X[1].code, 10);
        for (const auto& v : f.VNT_X) {
            if (v.code == 10) {
                EXPECT_EQ(v.gross, D("400"));
                EXPECT_EQ(v.taxShare, D("363.64"));
                EXPECT_EQ(v.vatShare, D("36.36"));
            } else {
                EXPECT_EQ(v.gross, D("600"));
                EXPECT_EQ(v.taxShare, D("491.80"));
                EXPECT_EQ(v.vatShare, D("108.20"));
            }
        }
        EXPECT_EQ(f.R_COR, D("144.56"));
        EXPECT_TRUE(printed(r->pages, "- CORRISPETTIVI VENTILATI"));
        EXPECT_EQ(r->ventilationPosted, 1);
        EXPECT_EQ(r->ventilationRemoved, pass);
        ASSERT_EQ(r->notices.size(), 1u);
        EXPECT_EQ(r->notices[0].text, "Prima nota della ventilazione di marzo 2026 memorizzata !");
    }
    // One entry of the period, two row pairs.
    dbf::Area h = dbf::open("PRINOTA");
    journal::HeaderFields hf(h);
    std::vector<journal::HeaderRecord> generated;
    for (h.goTop(); !h.eof(); h.skip())
        if (hf.read(h).IDREG != 0) generated.push_back(hf.read(h));
    h.close();
    ASSERT_EQ(generated.size(), 1u);
    EXPECT_EQ(generated[0].IDREG, 3);
    EXPECT_EQ(generated[0].PNTDEL, day(2026, 3, 31));
    EXPECT_EQ(rtrim(generated[0].NOTE), "Ventilazione di MARZO 2026");
    dbf::Area rows = dbf::open("PRINOTA2");
    journal::RowFields rf(rows);
    std::vector<std::pair<std::string, Decimal>> got;
    for (rows.goTop(); !rows.eof(); rows.skip()) {
        auto r = rf.read(rows);
        if (r.PNTNUM == generated[0].PNTNUM && r.PNTDEL == generated[0].PNTDEL) got.emplace_back(r.CONTO + r.SEGNO, r.IMPORTO);
    }
    rows.close();
    const std::vector<std::pair<std::string, Decimal>> want{{std::string(kReceipts) + "D", D("36.36")},
                                                            {std::string(kIvaVendite) + "A", D("36.36")},
                                                            {std::string(kReceipts) + "D", D("108.20")},
                                                            {std::string(kIvaVendite) + "A", D("108.20")}};
    EXPECT_EQ(got, want);

    // The December run does not take March's ventilation entry for receipts
    // either, and a period without receipts VAT removes its old entry.
    co.s.receiptsAccount = kReceipts;
    auto march = vat::LQVA_DELVENT(co.run, co.s, day(2026, 3, 31));
    ASSERT_TRUE(march.ok());
    EXPECT_EQ(march->removed, 1);
}

TEST(Periodic, QuarterWithCreditCarriedAndInterest) {
    VatCompany co;
    co.s.quarterly = true;
    co.s.minimum = D("25.82");
    co.run.NTRIM = 2;
    co.progressives(2026, {{"CRE1", "100.00"}, {"CMP2", "7"}});
    co.sale(day(2026, 5, 3), "5000", "1100");
    co.purchase(day(2026, 6, 30), "2272.73", "500");
    co.sale(day(2026, 7, 1), "100", "22");   // next quarter
    co.run.AIVACMP = D("0");
    auto r = vat::LIQ2_PER(co.run, co.s);
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_EQ(r->fig.R_PRE, D("100"));
    EXPECT_EQ(r->fig.T_SALDO, D("500"));
    EXPECT_EQ(r->fig.T_INT, D("5.00"));
    EXPECT_EQ(amountOf(r->pages, "IMPOSTA DA VERSARE:"), "500,00");
    EXPECT_EQ(amountOf(r->pages, "INTERESSI 1 %"), "5,00");
    EXPECT_EQ(amountOf(r->pages, "TOTALE DA VERSARE:"), "505,00");
    EXPECT_FALSE(printed(r->pages, "IMPORTO MINIMO VERSABILE:"));
    EXPECT_FALSE(printed(r->pages, "RIPORTO IMPOSTA NON VERSATA:"));
    const auto b = co.stored(2026);
    EXPECT_EQ(b.ADEB[1], D("500"));
    EXPECT_EQ(b.AINT[1], D("5"));
    EXPECT_EQ(b.ACRE[1], D("0"));
    EXPECT_EQ(b.ACMP[1], D("0"));
    EXPECT_EQ(b.ACRE[0], D("100"));
}

TEST(Periodic, DecemberAdvanceZeroBalanceAndProRata) {
    VatCompany co;
    co.progressives(2026, {{"ACCIVA", "500"}});
    co.sale(day(2026, 12, 10), "3636.36", "800");
    co.run.NMESE = 12;
    auto dec = vat::LIQ2_PER(co.run, co.s);
    ASSERT_TRUE(dec.ok()) << dec.message();
    EXPECT_EQ(amountOf(dec->pages, "ACCONTO IVA VERSATO:"), "500,00");
    EXPECT_EQ(dec->fig.T_SALDO, D("300"));
    EXPECT_EQ(co.stored(2026).ADEB[11], D("300"));

    // Exactly 0: a debit of 0 stored, "IMPOSTA DA VERSARE:" printed.
    co.sale(day(2026, 11, 10), "100", "22");
    co.purchase(day(2026, 11, 11), "100", "22");
    co.run.NMESE = 11;
    auto nov = vat::LIQ2_PER(co.run, co.s);
    ASSERT_TRUE(nov.ok());
    EXPECT_FALSE(nov->fig.credit);
    EXPECT_EQ(amountOf(nov->pages, "IMPOSTA DA VERSARE:"), "0,00");
    EXPECT_EQ(co.stored(2026).ADEB[10], D("0"));
    EXPECT_EQ(co.stored(2026).ACRE[10], D("0"));

    // Pro-rata 50 % rounds half away from zero.
    co.s.prorata = true;
    co.s.prorataPct = D("50");
    struct Case { int month; const char* vat; const char* deductible; };
    for (const Case& c : {Case{1, "2.01", "1.01"}, Case{2, "100.05", "50.03"}}) {
        co.purchase(day(2026, c.month, 5), "10", c.vat);
        co.run.NMESE = c.month;
        auto r = vat::LIQ2_PER(co.run, co.s);
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r->fig.R_ACQ, D(c.deductible)) << c.vat;
        EXPECT_TRUE(printed(r->pages, "50 % IVA DETRAIBILE PRO-RATA:"));
    }
}

TEST(Periodic, DeferredVatCountsWhenCollected) {
    VatCompany co;
    co.row({.date = day(2026, 3, 15), .tip = "V", .reg = 1, .code = 22, .taxable = D("100"), .vat = D("22"),
            .sosp = true, .inca = day(2026, 5, 10)});
    co.row({.date = day(2026, 3, 16), .tip = "V", .reg = 1, .code = 22, .taxable = D("50"), .vat = D("11"),
            .sosp = true});   // never collected
    co.run.NMESE = 3;
    auto march = vat::LIQ2_PER(co.run, co.s);
    ASSERT_TRUE(march.ok());
    EXPECT_EQ(march->fig.R_VEN, D("0"));
    EXPECT_TRUE(printed(march->pages, "IVA SOSPESA:  33,00"));
    EXPECT_EQ(amountOf(march->pages, "IVA SOSPESA SU VENDITE:"), "33,00");
    co.run.NMESE = 5;
    auto may = vat::LIQ2_PER(co.run, co.s);
    ASSERT_TRUE(may.ok());
    EXPECT_EQ(may->fig.R_VEN, D("22"));
    EXPECT_FALSE(printed(may->pages, "IVA SOSPESA SU VENDITE:"));
}

TEST(Periodic, MinimumCarry) {
    vat::VatProgressives b;
    b.ADEB[0] = D("10");
    b.ADEB[1] = D("12");
    b.ADEB[2] = D("100");
    b.ADEB[3] = D("5");
    const Decimal min = D("25.82");
    EXPECT_EQ(vat::LIQ_MINIMO(b, 1, false, min), D("0"));
    EXPECT_EQ(vat::LIQ_MINIMO(b, 2, false, min), D("10"));
    EXPECT_EQ(vat::LIQ_MINIMO(b, 3, false, min), D("22"));
    EXPECT_EQ(vat::LIQ_MINIMO(b, 4, false, min), D("0"));
    EXPECT_EQ(vat::LIQ_MINIMO(b, 5, false, min), D("5"));
    EXPECT_EQ(vat::LIQ_MINIMO(b, 3, false, D("0")), D("0"));
    b.ACRE[1] = D("40");   // February in credit: pays nothing, the carry stays
    b.ADEB[1] = D("0");
    EXPECT_EQ(vat::LIQ_MINIMO(b, 3, false, min), D("10"));

    // In a run: March of the example carries 22,00 and shows the minimum.
    VatCompany co;
    co.s.minimum = min;
    co.progressives(2026, {{"DEB1", "10"}, {"DEB2", "12"}});
    co.sale(day(2026, 3, 3), "1", "1");
    co.run.NMESE = 3;
    auto r = vat::LIQ2_PER(co.run, co.s);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(amountOf(r->pages, "RIPORTO IMPOSTA NON VERSATA:"), "22,00");
    EXPECT_EQ(amountOf(r->pages, "IMPORTO MINIMO VERSABILE:"), "25,82");
    EXPECT_EQ(co.stored(2026).ADEB[2], D("1")) << "the stored debit has no carry";
}

TEST(Annual, BalanceCreditInterestAndRunTwice) {
    VatCompany co;
    co.run.ATIPLIQ = "A";
    co.progressives(2026, {{"CREINI", "500"}, {"DEB3", "2000"}, {"DEB12", "3000"}, {"CMP5", "0"}});
    co.sale(day(2026, 2, 1), "45454.55", "10000");
    co.purchase(day(2026, 8, 1), "18181.82", "4000");
    for (int pass = 0; pass < 2; ++pass) {
        auto r = vat::LIQ2_ANN(co.run, co.s);
        ASSERT_TRUE(r.ok()) << r.message();
        EXPECT_EQ(r->fig.T_VER, D("5000")) << "pass " << pass;
        EXPECT_EQ(amountOf(r->pages, "IMPOSTA DA VERSARE:"), "500,00") << "pass " << pass;
        EXPECT_EQ(co.stored(2026).ADEB[11], D("500"));
    }
    // Unpaid VAT of 300 raises the amount to pay by 300.
    co.run.AIVANON = D("300");
    auto unpaid = vat::LIQ2_ANN(co.run, co.s);
    ASSERT_TRUE(unpaid.ok());
    EXPECT_EQ(unpaid->fig.T_SALDO, D("800"));

    VatCompany credit;
    credit.run.ATIPLIQ = "A";
    credit.sale(day(2026, 2, 1), "18181.82", "4000");
    credit.purchase(day(2026, 8, 1), "45454.55", "10000");
    auto c = vat::LIQ2_ANN(credit.run, credit.s);
    ASSERT_TRUE(c.ok());
    EXPECT_EQ(amountOf(c->pages, "IVA A CREDITO:"), "6.000,00");
    EXPECT_EQ(amountOf(c->pages, "IMPOSTA A CREDITO:"), "6.000,00");
    EXPECT_EQ(credit.stored(2026).ACRE[11], D("6000"));

    VatCompany quarterly;
    quarterly.s.quarterly = true;
    quarterly.run.ATIPLIQ = "A";
    quarterly.sale(day(2026, 2, 1), "9090.91", "2000");
    auto q = vat::LIQ2_ANN(quarterly.run, quarterly.s);
    ASSERT_TRUE(q.ok());
    EXPECT_EQ(amountOf(q->pages, "INTERESSI 1 %"), "20,00");
    EXPECT_EQ(amountOf(q->pages, "TOTALE DA VERSARE:"), "2.020,00");
    EXPECT_EQ(quarterly.stored(2026).AINT[3], D("20"));
    EXPECT_EQ(quarterly.stored(2026).ADEB[3], D("2000"));
}

TEST(Historic, AdvanceFromTheYearBefore) {
    VatCompany co;
    co.run.NMESE = 14;
    co.progressives(2025, {{"DEB12", "1000"}});
    // No record for 2026: printed, not stored, and said so.
    auto none = vat::LIQ2_STO(co.run, co.s);
    ASSERT_TRUE(none.ok());
    EXPECT_EQ(none->fig.NLQIMP, D("880"));
    EXPECT_FALSE(none->stored);
    ASSERT_EQ(none->notices.size(), 1u);
    EXPECT_EQ(none->notices[0].kind, vat::Notice::Kind::Alert);
    EXPECT_FALSE(vat::yearHasRecord(2026));

    co.progressives(2026, {{"CRE1", "5"}});
    auto r = vat::LIQ2_STO(co.run, co.s);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(amountOf(r->pages, "88% DEL PERIODO STORICO:", 54), "880,00");
    EXPECT_TRUE(r->stored);
    EXPECT_EQ(co.stored(2026).AACCIVA, D("880"));
    EXPECT_EQ(co.stored(2026).ACRE[0], D("5"));

    // A reference period in credit: no advance.
    auto b = co.stored(2025);
    b.ADEB[11] = D("0");
    b.ACRE[11] = D("250");
    ASSERT_TRUE(vat::PRGIVA_AGG(2025, b, {"DEB12", "CRE12"}, false).ok());
    auto c = vat::LIQ2_STO(co.run, co.s);
    ASSERT_TRUE(c.ok());
    EXPECT_EQ(amountOf(c->pages, "IVA A CREDITO DEL PERIODO STORICO:", 54), "250,00");
    EXPECT_EQ(amountOf(c->pages, "88% DEL PERIODO STORICO:", 54), "0,00");
    EXPECT_EQ(co.stored(2026).AACCIVA, D("0"));
}

TEST(Periodic, StopsWithNothingStoredOrChanged) {
    VatCompany co;
    // No register for the year.
    co.run.AANNO = 2024;
    co.run.NMESE = 4;
    auto r = vat::LIQ2_PER(co.run, co.s);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message(), "ATTENZIONE: REGISTRI IVA NON TROVATI !");
    EXPECT_FALSE(vat::yearHasRecord(2024));
    co.run.AANNO = 2026;

    // A ventilation entry of March stays when a run stops.
    co.s.ventilation = true;
    co.s.receiptsAccount = kReceipts;
    co.run.NMESE = 3;
    co.row({.date = day(2026, 3, 31), .segno = "A", .taxable = D("100"), .conto = kReceipts});
    co.purchase(day(2026, 3, 10), "100", "22", 22, kResale);
    ASSERT_TRUE(vat::LIQ2_PER(co.run, co.s).ok());
    auto before = co.stored(2026);
    const uint32_t rows = [] {
        dbf::Area a = dbf::open("PRINOTA2");
        uint32_t n = 0;
        for (a.goTop(); !a.eof(); a.skip()) ++n;
        a.close();
        return n;
    }();
    struct Case { const char* receipts; const char* salesVat; const char* message; };
    for (const Case& c : {Case{"", kIvaVendite, "ATTENZIONE: CONTO CORRISPETTIVI DA VENTILARE NON IMPOSTATO !"},
                          Case{kReceipts, "", "ATTENZIONE: CONTO IVA VENDITE NON IMPOSTATO !"}}) {
        co.s.receiptsAccount = c.receipts;
        co.s.salesVatAccount = c.salesVat;
        auto stop = vat::LIQ2_PER(co.run, co.s);
        ASSERT_FALSE(stop.ok());
        EXPECT_EQ(stop.message(), c.message);
    }
    co.s.receiptsAccount = kReceipts;
    co.s.salesVatAccount = kIvaVendite;
    auto noPrinter = vat::LIQ2_PER(co.run, co.s, {.printerReady = false});
    ASSERT_FALSE(noPrinter.ok());
    EXPECT_EQ(co.stored(2026), before);
    dbf::Area a = dbf::open("PRINOTA2");
    uint32_t n = 0;
    for (a.goTop(); !a.eof(); a.skip()) ++n;
    a.close();
    EXPECT_EQ(n, rows) << "the ventilation entry is still there, nothing added";
}

TEST(Progressives, StoreChangesOnlyItsSlotsAndOneRecordPerYear) {
    VatCompany co;
    co.progressives(2026, {{"CREINI", "10"}});
    vat::VatProgressives mine = co.stored(2026);   // loaded by this station
    // Another station stores March meanwhile.
    vat::VatProgressives other = mine;
    other.ADEB[2] = D("70");
    ASSERT_TRUE(vat::PRGIVA_AGG(2026, other, {"DEB3"}, true).ok());
    mine.ACRE[3] = D("40");
    auto st = vat::PRGIVA_AGG(2026, mine, {"CRE4", "DEB4"}, true);
    ASSERT_TRUE(st.ok());
    EXPECT_EQ(*st, vat::Stored::Updated);
    const auto b = co.stored(2026);
    EXPECT_EQ(b.ADEB[2], D("70"));
    EXPECT_EQ(b.ACRE[3], D("40"));
    EXPECT_EQ(b.ACREINI, D("10"));
    dbf::Area a = dbf::open("PRGIVA");
    EXPECT_EQ(a.recCount(), 1u);
    a.close();
    EXPECT_TRUE(vat::yearHasRecord(2026));
}

// Every settlement print with amounts of hundreds of thousands: no label
// runs into its amount, no amount into the next column.
TEST(Pages, NoTextRunsIntoTheNextColumn) {
    VatCompany co;
    co.s.ventilation = true;
    co.s.receiptsAccount = kReceipts;
    co.progressives(2025, {{"DEB12", "987654.32"}});
    co.progressives(2026, {{"CREINI", "987654.32"}, {"ACCIVA", "123456.78"}});
    co.row({.date = day(2026, 12, 31), .segno = "A", .taxable = D("987654.32"), .conto = kReceipts});
    co.sale(day(2026, 12, 1), "898765.43", "197728.39");
    co.purchase(day(2026, 12, 10), "456172.54", "100357.96", 22, kResale);
    co.run.NMESE = 12;
    auto month = vat::LIQ2_PER(co.run, co.s);
    ASSERT_TRUE(month.ok()) << month.message();
    co.run.ATIPLIQ = "A";
    auto year = vat::LIQ2_ANN(co.run, co.s);
    ASSERT_TRUE(year.ok()) << year.message();
    co.run.ATIPLIQ = "";
    co.run.NMESE = 14;
    auto historic = vat::LIQ2_STO(co.run, co.s);
    ASSERT_TRUE(historic.ok()) << historic.message();
    for (const auto* r : {&*month, &*year, &*historic})
        for (const std::string& c : collisions(r->pages)) ADD_FAILURE() << r->title << ": " << c;
    EXPECT_EQ(amountOf(year->pages, "IVA SU ACQUISTI DEL PERIODO:"), "100.357,96");
}

}  // namespace
}  // namespace ctb::testing
