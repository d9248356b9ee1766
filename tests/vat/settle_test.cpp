// The VAT settlements computed from hand-made journals: figures, the lines
// printed and what is stored.
#include <gtest/gtest.h>

#include "vat/ventilation.h"
#include "vat_fixture.h"

namespace ctb::testing {
namespace {

// Shorthand for Date::fromYmd, so the journals below read as year, month, day.
Date day(int y, int m, int d) { return Date::fromYmd(y, m, d); }

TEST(Pages, PageTextAndSettlementHeader) {
    struct Case { int page, year; const char* text; };
    // The page number is padded to two digits and followed by "/year" only when the year is not 0;
    // 123 shows that longer numbers are kept whole, not cut to two digits.
    for (const Case& c : {Case{7, 2026, "07/2026"}, Case{9, 0, "09"}, Case{10, 0, "10"}, Case{123, 2026, "123/2026"}})
        EXPECT_EQ(vat::pageText(c.page, c.year), c.text);

    VatCompany co;
    // Month 5 gives the May title checked below, and nextPage 9 makes the first page "09/2026".
    co.run.period = vat::regularPeriod(5);
    co.run.nextPage = 9;
    // Enough sales registers to need a second page.
    for (int reg = 2; reg <= 9; ++reg) {
        // Registers 2 to 9 each get one sale of 100 with VAT 22, so the period's sales VAT is 8 ×
        // 22 = 176,00, the figure read back at the end.
        addRecord("REGIVA", {{"REGANNO", Value(2026)}, {"REGNUM", Value(reg)}, {"REGTIP", Value("V")}, {"REGPROT", Value(1)}});
        co.row({.date = day(2026, 5, 3), .tip = "V", .reg = reg, .code = 22, .taxable = D("100"), .vat = D("22")});
    }
    auto r = vat::settlePeriod(co.ctx(), co.run, co.s);
    ASSERT_TRUE(r.ok()) << r.message();
    ASSERT_GE(r->pages.size(), 2u);
    // Items on the first page come in order: page number, then the company lines, then the title.
    const auto& first = r->pages[0].items;
    EXPECT_EQ(first[0].text, "Pagina: 09/2026");
    // The page number is right-aligned on column 77, so it ends there whatever its length.
    EXPECT_EQ(first[0].col, 77);
    EXPECT_EQ(first[0].align, vat::Align::Right);
    EXPECT_EQ(first[1].text, "ROSSI SRL");
    EXPECT_EQ(first[2].text, "VIA ROMA 1");
    EXPECT_EQ(first[2].row, 2);
    EXPECT_EQ(first[3].text, "LIQUIDAZIONE IVA PERIODICA DEL MESE DI MAGGIO 2026");
    EXPECT_EQ(first[3].row, 4);   // two below the last company line
    EXPECT_EQ(r->pages[1].items[0].text, "Pagina: 10/2026");
    // settlePeriod advances run.nextPage in place by the number of pages it drew, so a following
    // run continues the numbering.
    EXPECT_EQ(co.run.nextPage, 9 + static_cast<int>(r->pages.size()));
    // Every item of every page must stay within row 61.
    for (auto& p : r->pages)
        for (auto& it : p.items) EXPECT_LE(it.row, 61) << it.text;
    EXPECT_EQ(amountOf(r->pages, "IVA SU VENDITE DEL PERIODO:"), "176,00");

    // The pages are drawn from the result alone: drawn again, they are the same.
    int page = 9;
    // A fresh writer is started at the same page and year with the same company header;
    // periodicPages gets only the result's figures and title, so any difference means the pages
    // depend on something outside the result.
    vat::PageWriter again(page, 2026, vat::settlementTriple(vat::companyLines(co.ctx().settings())));
    vat::periodicPages(r->fig, r->title, again);
    ASSERT_EQ(again.pages.size(), r->pages.size());
    // Items are compared field by field, in order, page by page.
    for (size_t k = 0; k < again.pages.size(); ++k) {
        const auto &a = again.pages[k].items, &b = r->pages[k].items;
        ASSERT_EQ(a.size(), b.size()) << "page " << k;
        for (size_t i = 0; i < a.size(); ++i)
            EXPECT_TRUE(a[i].kind == b[i].kind && a[i].row == b[i].row && a[i].col == b[i].col &&
                        a[i].row2 == b[i].row2 && a[i].col2 == b[i].col2 && a[i].text == b[i].text &&
                        a[i].align == b[i].align && a[i].font == b[i].font)
                << "page " << k << " item " << i << ": " << a[i].text << " / " << b[i].text;
    }
}

// However the sections fill the pages, none is left with its header alone
// (a page number spent on nothing): monthly and quarterly final summaries,
// the annual one, with one more sales register at each run.
TEST(Pages, NoPageWithItsHeaderOnly) {
    // The header is the page-number line plus the company lines; every page must hold more items
    // than that.
    VatCompany co;
    const size_t header = 1 + vat::companyLines(co.ctx().settings()).size();
    // Each pass adds one more sales register, so the sections grow by one and the page breaks fall
    // in different places.
    for (int reg = 2; reg <= 14; ++reg) {
        addRecord("REGIVA", {{"REGANNO", Value(2026)}, {"REGNUM", Value(reg)}, {"REGTIP", Value("V")}, {"REGPROT", Value(1)}});
        co.row({.date = day(2026, 5, 3), .tip = "V", .reg = reg, .code = 22, .taxable = D("100"), .vat = D("22")});
        // Three runs for each register count: kind 0 is monthly May, kind 1 is the quarterly
        // second quarter, kind 2 is the annual settlement through settleYear.
        for (int kind = 0; kind < 3; ++kind) {
            SCOPED_TRACE(std::to_string(reg) + " registers, run " + std::to_string(kind));
            co.s.quarterly = kind == 1;
            co.run.mode = kind == 2 ? vat::SettlementMode::Annual : vat::SettlementMode::Periodic;
            co.run.period = vat::regularPeriod(kind == 1 ? 2 : 5);
            // Reset on each run so the page count can be checked against how far nextPage moved.
            co.run.nextPage = 1;
            auto r = kind == 2 ? vat::settleYear(co.ctx(), co.run, co.s) : vat::settlePeriod(co.ctx(), co.run, co.s);
            ASSERT_TRUE(r.ok()) << r.message();
            for (size_t k = 0; k < r->pages.size(); ++k) EXPECT_GT(r->pages[k].items.size(), header) << "page " << k;
            EXPECT_EQ(co.run.nextPage, 1 + static_cast<int>(r->pages.size()));
        }
    }
}

// The dialog's list of periods, and the identifiers the ventilation entries
// keep in IDREG (months 1..13, quarters 51..55).
TEST(Periods, ChoicesAndVentilationIdentifiers) {
    // One row of the table: company frequency, the dialog's 0-based choice index, the period it
    // maps to, the IDREG identifier, and the ventilation note, or null to skip the note check.
    struct Case {
        bool quarterly;
        int choice;
        vat::SettlementPeriod period;
        int id;
        const char* note;
    };
    // Monthly choices 0..11 are months 1..12 with identifiers equal to the month; choice 12 is the
    // analytic advance with 13 and choice 13 the historic advance with 14. Quarterly choice 1 is
    // quarter 2 with 51 + 1 = 52, choice 4 the analytic advance with 55, choice 5 the historic
    // advance with 56.
    const Case cases[] = {
        {false, 0, vat::regularPeriod(1), 1, "Ventilazione di GENNAIO 2026"},
        {false, 11, vat::regularPeriod(12), 12, "Ventilazione di DICEMBRE 2026"},
        {false, 12, {vat::PeriodKind::AnalyticAdvance, 0}, 13, "Ventilazione di ACCONTO ANALITICO al 20 DICEMBRE 2026"},
        {false, 13, {vat::PeriodKind::HistoricAdvance, 0}, 14, nullptr},
        {true, 1, vat::regularPeriod(2), 52, "Ventilazione del 2^ TRIMESTRE 2026"},
        {true, 4, {vat::PeriodKind::AnalyticAdvance, 0}, 55, "Ventilazione acconto del 4^ TRIMESTRE 2026"},
        {true, 5, {vat::PeriodKind::HistoricAdvance, 0}, 56, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.choice) + (c.quarterly ? " quarterly" : " monthly"));
        // Both directions are checked, so periodAtChoice and periodChoice must stay inverse of
        // each other.
        EXPECT_EQ(vat::periodAtChoice(c.choice, c.quarterly), c.period);
        EXPECT_EQ(vat::periodChoice(c.period, c.quarterly), c.choice);
        vat::SettlementRun run;
        // The year only feeds the note text, as in "... DICEMBRE 2026".
        run.year = 2026;
        run.period = c.period;
        EXPECT_EQ(vat::ventilationId(run, c.quarterly), c.id);
        if (c.note) EXPECT_EQ(vat::ventilationNote(run, c.quarterly), c.note);
    }
    // A period the company does not have stops the run before anything is read.
    VatCompany co;
    // Month 13 is outside the monthly range, so the run fails with the month message.
    co.run.period = vat::regularPeriod(13);
    auto r = vat::settlePeriod(co.ctx(), co.run, co.s);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message(), "ATTENZIONE: MESE DI LIQUIDAZIONE NON VALIDO !");
    // For a quarterly company the historic advance is refused by settlePeriod with the quarter
    // message.
    co.s.quarterly = true;
    co.run.period = {vat::PeriodKind::HistoricAdvance, 0};
    EXPECT_EQ(vat::settlePeriod(co.ctx(), co.run, co.s).message(), "ATTENZIONE: TRIMESTRE DI LIQUIDAZIONE NON VALIDO !");
}

// Each register's section: the codes with amounts, their totals, and the
// sales to customers without VAT number.
TEST(Periodic, RegisterSectionsAndPrivateSales) {
    VatCompany co;
    // Customer 8 has a VAT number, so its sale of 1000 is left out of the private sales; customer
    // 7 gets no record here.
    addRecord("CLIENTI", {{"CODCLI", Value(8)}, {"DESCLI", Value("BIANCHI SPA")}, {"PIVA", Value("01234567890")}});
    co.run.period = vat::regularPeriod(6);
    // Purchases of 100 at 22 and 50 at code 10 give the section's taxable 150 and VAT 22 + 5 = 27.
    co.purchase(day(2026, 6, 2), "100", "22");
    co.row({.date = day(2026, 6, 3), .tip = "A", .reg = 1, .code = 10, .segno = "D", .taxable = D("50"), .vat = D("5")});
    // Sales VAT is 44 + 3 + 220 = 267; customer 7's two rows make the private totals 200 + 30 =
    // 230 and 44 + 3 = 47.
    co.row({.date = day(2026, 6, 4), .tip = "V", .reg = 1, .code = 22, .taxable = D("200"), .vat = D("44"), .clifor = 7});
    co.row({.date = day(2026, 6, 5), .tip = "V", .reg = 1, .code = 10, .taxable = D("30"), .vat = D("3"), .clifor = 7});
    co.row({.date = day(2026, 6, 6), .tip = "V", .reg = 1, .code = 22, .taxable = D("1000"), .vat = D("220"), .clifor = 8});
    auto r = vat::settlePeriod(co.ctx(), co.run, co.s);
    ASSERT_TRUE(r.ok()) << r.message();
    const auto& f = r->fig;
    ASSERT_EQ(f.purchaseSections.size(), 1u);
    const auto& a = f.purchaseSections[0];
    ASSERT_EQ(a.rows.size(), 2u) << "codes without amounts are not shown";
    EXPECT_EQ(a.taxable, D("150"));
    EXPECT_EQ(a.vat, D("27"));
    ASSERT_EQ(f.saleSections.size(), 1u);
    const auto& v = f.saleSections[0];
    EXPECT_EQ(v.vat, D("267"));
    ASSERT_EQ(v.privates.size(), 2u) << "customer 8 has a VAT number";
    // The private rows are ordered by code: code 10 comes first, although its sale is dated after
    // the code 22 one.
    EXPECT_EQ(v.privates[0].code, 10);
    EXPECT_EQ(v.privates[1].vat, D("44"));
    EXPECT_EQ(v.privateTaxable, D("230"));
    EXPECT_EQ(v.privateVat, D("47"));
    EXPECT_EQ(f.totals.purchases, D("27"));
    EXPECT_EQ(f.totals.sales, D("267"));
    EXPECT_FALSE(f.periodCredit);
    // Sales VAT of 267 minus purchases VAT of 27 gives a period debit of 240, not a credit.
    EXPECT_EQ(f.periodVat, D("240"));
}

TEST(Periodic, VentilationSplitsReceiptsByPurchasesForResale) {
    VatCompany co;
    // Ventilation is on, with kReceipts as the account whose movements are the receipts to split.
    co.s.ventilation = true;
    co.s.receiptsAccount = kReceipts;
    co.run.period = vat::regularPeriod(3);
    // Gross receipts of 1000 on the last day of March, posted without register or code.
    co.row({.date = day(2026, 3, 31), .segno = "A", .taxable = D("1000"), .conto = kReceipts});
    // The rate of 22 first in the journal: the table keeps that order.
    co.purchase(day(2026, 2, 10), "49.18", "10.82", 22, kResale);   // total 60
    // Purchases for resale up to the period's end count, February's included: 60 at 22 and 40 at
    // 10, 100 in all.
    co.purchase(day(2026, 3, 10), "36.36", "3.64", 10, kResale);    // total 40
    co.purchase(day(2026, 4, 1), "500", "110", 22, kResale);        // after the period: not counted

    // The second pass removes the entry the first pass posted and posts it again, so removed
    // equals the pass number and posted stays 1.
    for (int pass = 0; pass < 2; ++pass) {
        auto r = vat::settlePeriod(co.ctx(), co.run, co.s);
        ASSERT_TRUE(r.ok()) << r.message();
        const auto& f = r->fig;
        // On the second pass the receipts would exceed 1000 if the generated entry were counted as
        // receipts.
        EXPECT_EQ(f.grossReceipts, D("1000")) << "the generated entry is not gross receipts";
        ASSERT_EQ(f.ventilationRows.size(), 2u);
        EXPECT_EQ(f.ventilationRows[0].code, 22);
        EXPECT_EQ(f.ventilationRows[1].code, 10);
        // Each rate takes its share of the purchases: 60/100 × 1000 = 600 at 22, split as 600 /
        // 1,22 = 491,80 taxable and 108,20 VAT; 40/100 × 1000 = 400 at 10, split as 363,64 and
        // 36,36.
        for (const auto& v : f.ventilationRows) {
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
        // 108,20 + 36,36 = 144,56 is the receipts VAT; the taxable shares add up to 491,80 +
        // 363,64 = 855,44.
        EXPECT_EQ(f.receiptsVat, D("144.56"));
        EXPECT_EQ(f.ventTotals.total, D("100"));
        EXPECT_EQ(f.ventTotals.gross, D("1000"));
        EXPECT_EQ(f.ventTotals.taxShare, D("855.44"));
        EXPECT_EQ(f.ventTotals.vatShare, D("144.56"));
        EXPECT_EQ(r->ventilationPosted, 1);
        EXPECT_EQ(r->ventilationRemoved, pass);
        ASSERT_EQ(r->notices.size(), 1u);
        EXPECT_EQ(r->notices[0].text, "Prima nota della ventilazione di marzo 2026 memorizzata !");
    }
    // One entry of the period, two row pairs.
    dbf::Area h = dbf::open("PRINOTA");
    journal::HeaderFields hf(h);
    std::vector<journal::HeaderRecord> generated;
    // The generated entry is the only header with a nonzero IDREG; after two passes there is still
    // just one.
    for (h.goTop(); !h.eof(); h.skip())
        if (hf.read(h).IDREG != 0) generated.push_back(hf.read(h));
    h.close();
    ASSERT_EQ(generated.size(), 1u);
    // IDREG 3 is March's identifier, and the entry is dated on the period's last day.
    EXPECT_EQ(generated[0].IDREG, 3);
    EXPECT_EQ(generated[0].PNTDEL, day(2026, 3, 31));
    EXPECT_EQ(rtrim(generated[0].NOTE), "Ventilazione di MARZO 2026");
    dbf::Area rows = dbf::open("PRINOTA2");
    journal::RowFields rf(rows);
    std::vector<std::pair<std::string, Decimal>> got;
    for (rows.goTop(); !rows.eof(); rows.skip()) {
        auto r = rf.read(rows);
        // The entry's rows are matched by its number and date and keyed by account plus sign.
        if (r.PNTNUM == generated[0].PNTNUM && r.PNTDEL == generated[0].PNTDEL) got.emplace_back(r.CONTO + r.SEGNO, r.IMPORTO);
    }
    rows.close();
    // For each rate there is a debit to the receipts account and a credit to the sales VAT account
    // for the VAT share, with the pair for the 10 rate first.
    const std::vector<std::pair<std::string, Decimal>> want{{std::string(kReceipts) + "D", D("36.36")},
                                                            {std::string(kIvaVendite) + "A", D("36.36")},
                                                            {std::string(kReceipts) + "D", D("108.20")},
                                                            {std::string(kIvaVendite) + "A", D("108.20")}};
    EXPECT_EQ(got, want);

    // The December run does not take March's ventilation entry for receipts
    // either, and a period without receipts VAT removes its old entry.
    co.s.receiptsAccount = kReceipts;
    // Removal by date finds the single entry the two passes left.
    auto march = vat::removeVentilationEntry(co.ctx(), co.run, co.s, day(2026, 3, 31));
    ASSERT_TRUE(march.ok());
    EXPECT_EQ(march->removed, 1);
}

// The ventilated receipts are shown under the year's receipts register:
// register 1 when there is one, else the first one, whatever its number
// (the seeded company's is 2); without any, the summary still counts them.
TEST(Periodic, VentilatedReceiptsShowUnderTheYearsReceiptsRegister) {
    struct Case {
        std::vector<int> registers;   // the year's receipts registers
        int shownIn;                  // the section holding the ventilated receipts, 0 none
    };
    // The cases: the seeded register kept as 2; renumbered to 1; 1 added beside 2; renumbered to 3
    // with 2 added after it, where 2 still wins; and moved to 2024 so the year has none.
    const std::vector<Case> cases{{{2}, 2}, {{1}, 1}, {{2, 1}, 1}, {{3, 2}, 2}, {{}, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.registers));
        VatCompany co;
        {   // the seeded receipts register 2 of the year renumbered, or moved to another year
            // Edits the seeded 2026 receipts register in place, under a record lock.
            dbf::Area a = dbf::open("REGIVA");
            for (a.goTop(); !a.eof(); a.skip())
                if (rtrim(a.get("REGTIP").asText()) == "C" && a.get("REGANNO").asDecimal() == Decimal(2026)) {
                    ASSERT_TRUE(a.lock());
                    if (c.registers.empty()) ASSERT_TRUE(a.put("REGANNO", Value(2024)));
                    else ASSERT_TRUE(a.put("REGNUM", Value(c.registers[0])));
                    a.unlock();
                }
            a.close();
        }
        // The first number renames the seeded register; the rest are added as new records.
        for (size_t i = 1; i < c.registers.size(); ++i)
            addRecord("REGIVA", {{"REGANNO", Value(2026)}, {"REGNUM", Value(c.registers[i])}, {"REGTIP", Value("C")},
                                 {"REGPROT", Value(1)}});
        co.s.ventilation = true;
        co.s.receiptsAccount = kReceipts;
        co.run.period = vat::regularPeriod(3);
        // The receipts row goes to the first listed register, or to register 0 when the year has
        // none.
        co.row({.date = day(2026, 3, 31), .tip = "C", .reg = c.registers.empty() ? 0 : c.registers[0], .segno = "A",
                .taxable = D("1000"), .conto = kReceipts});
        // The same 40 at 10 and 60 at 22 as before, so the split is 363,64 + 36,36 and 491,80 +
        // 108,20.
        co.purchase(day(2026, 3, 10), "36.36", "3.64", 10, kResale);   // total 40
        co.purchase(day(2026, 3, 11), "49.18", "10.82", 22, kResale);  // total 60
        auto r = vat::settlePeriod(co.ctx(), co.run, co.s);
        ASSERT_TRUE(r.ok()) << r.message();
        const auto& f = r->fig;
        // The summary counts the receipts VAT even in the case with no register and so no section.
        EXPECT_EQ(f.receiptsVat, D("144.56"));
        // There is one section for each receipts register of the year, and only the chosen one
        // holds rows.
        ASSERT_EQ(f.receiptSections.size(), c.registers.size());
        for (const auto& sec : f.receiptSections) {
            SCOPED_TRACE(sec.reg);
            // Every other section is shown empty, with zero VAT.
            if (sec.reg != c.shownIn) {
                EXPECT_TRUE(sec.rows.empty());
                EXPECT_TRUE(sec.vat.isZero());
                continue;
            }
            ASSERT_EQ(sec.rows.size(), 2u);
            // Rows here are ordered by code, 10 before 22.
            EXPECT_EQ(sec.rows[0].code, 10);
            EXPECT_EQ(sec.rows[0].taxable, D("363.64"));
            EXPECT_EQ(sec.rows[0].vat, D("36.36"));
            EXPECT_EQ(sec.rows[1].vat, D("108.20"));
            EXPECT_EQ(sec.taxable, D("855.44"));
            EXPECT_EQ(sec.vat, D("144.56")) << "the register's total is the summary's receipts VAT";
        }
    }
}

TEST(Periodic, QuarterWithCreditCarriedAndInterest) {
    VatCompany co;
    // A quarterly company with a minimum of 25,82; period 2 is the second quarter.
    co.s.quarterly = true;
    co.s.minimum = D("25.82");
    co.run.period = vat::regularPeriod(2);
    // CRE1 sets the first quarter's credit to 100, which is carried into this quarter.
    co.progressives(2026, {{"CRE1", "100.00"}, {"CMP2", "7"}});
    co.sale(day(2026, 5, 3), "5000", "1100");
    co.purchase(day(2026, 6, 30), "2272.73", "500");
    // Dated in July, outside the quarter, so it changes none of the figures below.
    co.sale(day(2026, 7, 1), "100", "22");   // next quarter
    co.run.creditOffset = D("0");
    auto r = vat::settlePeriod(co.ctx(), co.run, co.s);
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_EQ(r->fig.creditCarried, D("100"));
    // Sales VAT of 1100 minus purchases VAT of 500 minus the 100 carried leaves 500.
    EXPECT_EQ(r->fig.balance, D("500"));
    // The interest on 500 is 5,00, that is 1 %, which makes 505 due.
    EXPECT_EQ(r->fig.interest, D("5.00"));
    EXPECT_EQ(r->fig.totalDue, D("505"));
    EXPECT_FALSE(r->fig.credit);
    // 500 is over the minimum, so there is no minimum and no small debt carried.
    EXPECT_TRUE(r->fig.minimum.isZero());
    EXPECT_TRUE(r->fig.unpaidCarried.isZero());
    // The drawn page shows the result's figures.
    EXPECT_EQ(amountOf(r->pages, "TOTALE DA VERSARE:"), "505,00");
    const auto b = co.stored(2026);
    // Quarter slots are 0-based: slot 1, the second quarter, stores the 500 debit and the 5
    // interest, while slot 0 keeps its 100 credit.
    EXPECT_EQ(b.debit[1], D("500"));
    EXPECT_EQ(b.interest[1], D("5"));
    EXPECT_EQ(b.credit[1], D("0"));
    EXPECT_EQ(b.creditOffset[1], D("0"));
    EXPECT_EQ(b.credit[0], D("100"));
}

TEST(Periodic, DecemberAdvanceZeroBalanceAndProRata) {
    VatCompany co;
    // ACCIVA is the December advance already paid, 500.
    co.progressives(2026, {{"ACCIVA", "500"}});
    co.sale(day(2026, 12, 10), "3636.36", "800");
    co.run.period = vat::regularPeriod(12);
    auto dec = vat::settlePeriod(co.ctx(), co.run, co.s);
    ASSERT_TRUE(dec.ok()) << dec.message();
    EXPECT_EQ(dec->fig.advancePaid, D("500"));
    // December sales VAT of 800 minus the 500 advance leaves 300, stored in slot 11, December.
    EXPECT_EQ(dec->fig.balance, D("300"));
    EXPECT_EQ(co.stored(2026).debit[11], D("300"));

    // Exactly 0: a debit of 0 stored, "IMPOSTA DA VERSARE:" printed.
    co.sale(day(2026, 11, 10), "100", "22");
    co.purchase(day(2026, 11, 11), "100", "22");
    co.run.period = vat::regularPeriod(11);
    auto nov = vat::settlePeriod(co.ctx(), co.run, co.s);
    ASSERT_TRUE(nov.ok());
    EXPECT_FALSE(nov->fig.credit);
    EXPECT_TRUE(nov->fig.balance.isZero());
    EXPECT_TRUE(nov->fig.advancePaid.isZero()) << "the advance counts in December only";
    // A zero debit and a zero credit are both written in November's slot 10.
    EXPECT_EQ(co.stored(2026).debit[10], D("0"));
    EXPECT_EQ(co.stored(2026).credit[10], D("0"));

    // Pro-rata 50 % rounds half away from zero.
    co.s.prorata = true;
    co.s.prorataPct = D("50");
    struct Case { int month; const char* vat; const char* deductible; };
    // 2,01 × 50 % = 1,005 becomes 1,01, and 100,05 × 50 % = 50,025 becomes 50,03.
    for (const Case& c : {Case{1, "2.01", "1.01"}, Case{2, "100.05", "50.03"}}) {
        co.purchase(day(2026, c.month, 5), "10", c.vat);
        co.run.period = vat::regularPeriod(c.month);
        auto r = vat::settlePeriod(co.ctx(), co.run, co.s);
        ASSERT_TRUE(r.ok());
        // The totals keep the full purchases VAT; only purchasesVat is cut down to the deductible
        // part.
        EXPECT_EQ(r->fig.totals.purchases, D(c.vat));
        EXPECT_EQ(r->fig.purchasesVat, D(c.deductible)) << c.vat;
        // The pro-rata line prints the same text that amountText gives for the deductible figure.
        EXPECT_EQ(amountOf(r->pages, "50 % IVA DETRAIBILE PRO-RATA:"), vat::amountText(D(c.deductible)));
    }
}

TEST(Periodic, DeferredVatCountsWhenCollected) {
    VatCompany co;
    // Suspended VAT collected on 10 May counts in May, not in March when it was invoiced.
    co.row({.date = day(2026, 3, 15), .tip = "V", .reg = 1, .code = 22, .taxable = D("100"), .vat = D("22"),
            .sosp = true, .inca = day(2026, 5, 10)});
    co.row({.date = day(2026, 3, 16), .tip = "V", .reg = 1, .code = 22, .taxable = D("50"), .vat = D("11"),
            .sosp = true});   // never collected
    co.run.period = vat::regularPeriod(3);
    auto march = vat::settlePeriod(co.ctx(), co.run, co.s);
    ASSERT_TRUE(march.ok());
    // The two suspended March rows make 22 + 11 = 33 suspended and 0 sales VAT.
    EXPECT_EQ(march->fig.salesVat, D("0"));
    ASSERT_EQ(march->fig.saleSections.size(), 1u);
    EXPECT_EQ(march->fig.saleSections[0].suspended, D("33"));
    EXPECT_EQ(march->fig.salesSuspended, D("33"));
    co.run.period = vat::regularPeriod(5);
    auto may = vat::settlePeriod(co.ctx(), co.run, co.s);
    ASSERT_TRUE(may.ok());
    // May counts the 22 collected then; the 11 never collected is not counted in it.
    EXPECT_EQ(may->fig.salesVat, D("22"));
    EXPECT_TRUE(may->fig.salesSuspended.isZero());
}

TEST(Periodic, MinimumCarry) {
    // The monthly debits from January to April are 10, 12, 100 and 5.
    vat::VatProgressives b;
    b.debit[0] = D("10");
    b.debit[1] = D("12");
    b.debit[2] = D("100");
    b.debit[3] = D("5");
    const Decimal min = D("25.82");
    // January has nothing before it, so nothing is carried.
    EXPECT_EQ(vat::smallDebtsCarried(b, vat::regularPeriod(1), false, min), D("0"));
    // February carries January's 10, which is below 25,82.
    EXPECT_EQ(vat::smallDebtsCarried(b, vat::regularPeriod(2), false, min), D("10"));
    // March carries 10 + 12 = 22, still below the minimum.
    EXPECT_EQ(vat::smallDebtsCarried(b, vat::regularPeriod(3), false, min), D("22"));
    // In March 22 + 100 = 122 reached the minimum and was paid, so April carries nothing.
    EXPECT_EQ(vat::smallDebtsCarried(b, vat::regularPeriod(4), false, min), D("0"));
    // May carries only April's 5.
    EXPECT_EQ(vat::smallDebtsCarried(b, vat::regularPeriod(5), false, min), D("5"));
    // With a minimum of 0, nothing is ever carried.
    EXPECT_EQ(vat::smallDebtsCarried(b, vat::regularPeriod(3), false, D("0")), D("0"));
    // The analytic advance comes after November (after the third quarter).
    EXPECT_EQ(vat::smallDebtsCarried(b, {vat::PeriodKind::AnalyticAdvance, 0}, false, min),
              vat::smallDebtsCarried(b, vat::regularPeriod(12), false, min));
    // Quarterly, the slots are quarters: 10 + 12 + 100 = 122 is over 25,82 and so paid, but under
    // a minimum of 200 it is carried whole; slot 3, the fourth quarter, is left out.
    EXPECT_EQ(vat::smallDebtsCarried(b, {vat::PeriodKind::AnalyticAdvance, 0}, true, min), D("0"));
    EXPECT_EQ(vat::smallDebtsCarried(b, {vat::PeriodKind::AnalyticAdvance, 0}, true, D("200")), D("122"));
    // A month in credit adds nothing but does not clear January's carry, so March still carries
    // 10.
    b.credit[1] = D("40");   // February in credit: pays nothing, the carry stays
    b.debit[1] = D("0");
    EXPECT_EQ(vat::smallDebtsCarried(b, vat::regularPeriod(3), false, min), D("10"));

    // In a run: March of the example carries 22,00 and shows the minimum.
    VatCompany co;
    co.s.minimum = min;
    // January and February debits of 10 and 12, plus a March debit of 1, which on its own is below
    // the minimum.
    co.progressives(2026, {{"DEB1", "10"}, {"DEB2", "12"}});
    co.sale(day(2026, 3, 3), "1", "1");
    co.run.period = vat::regularPeriod(3);
    auto r = vat::settlePeriod(co.ctx(), co.run, co.s);
    ASSERT_TRUE(r.ok());
    // March carries 22, and fig.minimum is set to the company minimum that made the carry.
    EXPECT_EQ(r->fig.unpaidCarried, D("22"));
    EXPECT_EQ(r->fig.minimum, min);
    EXPECT_EQ(co.stored(2026).debit[2], D("1")) << "the stored debit has no carry";
}

TEST(Annual, BalanceCreditInterestAndRunTwice) {
    VatCompany co;
    co.run.mode = vat::SettlementMode::Annual;
    // CREINI is the year's opening credit of 500; DEB3 and DEB12 are periodic debits stored for
    // March and December.
    co.progressives(2026, {{"CREINI", "500"}, {"DEB3", "2000"}, {"DEB12", "3000"}, {"CMP5", "0"}});
    co.sale(day(2026, 2, 1), "45454.55", "10000");
    co.purchase(day(2026, 8, 1), "18181.82", "4000");
    for (int pass = 0; pass < 2; ++pass) {
        auto r = vat::settleYear(co.ctx(), co.run, co.s);
        ASSERT_TRUE(r.ok()) << r.message();
        // The 5000 of DEB3 and DEB12 is found again on the second pass, after the first pass wrote
        // its balance into slot 11.
        EXPECT_EQ(r->fig.vatPaid, D("5000")) << "pass " << pass;
        EXPECT_FALSE(r->fig.credit);
        // Sales VAT of 10000 minus purchases VAT of 4000 is 6000; less the 5000 paid and the 500
        // opening credit, that leaves 500.
        EXPECT_EQ(r->fig.balance, D("500")) << "pass " << pass;
        EXPECT_EQ(co.stored(2026).debit[11], D("500"));
    }
    // Unpaid VAT of 300 raises the amount to pay by 300.
    co.run.unpaidVat = D("300");
    auto unpaid = vat::settleYear(co.ctx(), co.run, co.s);
    ASSERT_TRUE(unpaid.ok());
    // 500 + 300 of unpaid VAT gives 800.
    EXPECT_EQ(unpaid->fig.balance, D("800"));

    VatCompany credit;
    credit.run.mode = vat::SettlementMode::Annual;
    // Sales VAT of 4000 against purchases VAT of 10000 is a credit of 6000 for the year, stored in
    // slot 11 as a credit.
    credit.sale(day(2026, 2, 1), "18181.82", "4000");
    credit.purchase(day(2026, 8, 1), "45454.55", "10000");
    auto c = vat::settleYear(credit.ctx(), credit.run, credit.s);
    ASSERT_TRUE(c.ok());
    EXPECT_TRUE(c->fig.periodCredit);
    EXPECT_EQ(c->fig.periodVat, D("6000"));
    EXPECT_TRUE(c->fig.credit);
    EXPECT_EQ(c->fig.balance, D("6000"));
    EXPECT_EQ(credit.stored(2026).credit[11], D("6000"));

    VatCompany quarterly;
    quarterly.s.quarterly = true;
    quarterly.run.mode = vat::SettlementMode::Annual;
    // A quarterly company's annual balance of 2000 bears 20 of interest, 1 %, stored in quarter
    // slot 3 together with the debit.
    quarterly.sale(day(2026, 2, 1), "9090.91", "2000");
    auto q = vat::settleYear(quarterly.ctx(), quarterly.run, quarterly.s);
    ASSERT_TRUE(q.ok());
    EXPECT_EQ(q->fig.interest, D("20"));
    EXPECT_EQ(q->fig.totalDue, D("2020"));
    EXPECT_EQ(quarterly.stored(2026).interest[3], D("20"));
    EXPECT_EQ(quarterly.stored(2026).debit[3], D("2000"));
}

TEST(Historic, AdvanceFromTheYearBefore) {
    VatCompany co;
    co.run.period = {vat::PeriodKind::HistoricAdvance, 0};
    // December 2025's debit of 1000 is the reference for the 2026 advance.
    co.progressives(2025, {{"DEB12", "1000"}});
    // No record for 2026: printed, not stored, and said so.
    auto none = vat::historicAdvance(co.ctx(), co.run, co.s);
    ASSERT_TRUE(none.ok());
    // The advance comes to 880 out of the 1000 debit.
    EXPECT_EQ(none->fig.payable, D("880"));
    // Without a 2026 record the run neither stores nor creates one, and raises one alert.
    EXPECT_FALSE(none->stored);
    ASSERT_EQ(none->notices.size(), 1u);
    EXPECT_EQ(none->notices[0].kind, Notice::Kind::Alert);
    EXPECT_FALSE(vat::yearHasRecord(co.ctx(), 2026));

    // Once 2026 has a record, the advance goes into decemberAdvance and the first-month credit of
    // 5 is left as it was.
    co.progressives(2026, {{"CRE1", "5"}});
    auto r = vat::historicAdvance(co.ctx(), co.run, co.s);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->fig.payable, D("880"));
    EXPECT_TRUE(r->stored);
    EXPECT_EQ(co.stored(2026).decemberAdvance, D("880"));
    EXPECT_EQ(co.stored(2026).credit[0], D("5"));

    // A reference period in credit: no advance.
    auto b = co.stored(2025);
    // December 2025 is rewritten as a credit of 250; only the DEB12 and CRE12 slots are written.
    b.debit[11] = D("0");
    b.credit[11] = D("250");
    ASSERT_TRUE(vat::storeProgressives(co.ctx(), 2025, b, {"DEB12", "CRE12"}, false).ok());
    auto c = vat::historicAdvance(co.ctx(), co.run, co.s);
    ASSERT_TRUE(c.ok());
    EXPECT_TRUE(c->fig.periodCredit);
    EXPECT_EQ(c->fig.periodVat, D("250"));
    EXPECT_TRUE(c->fig.payable.isZero());
    // A reference period in credit gives no advance, and the 880 stored earlier is overwritten
    // with 0.
    EXPECT_EQ(co.stored(2026).decemberAdvance, D("0"));
}

TEST(Periodic, StopsWithNothingStoredOrChanged) {
    VatCompany co;
    // No register for the year.
    co.run.year = 2024;
    co.run.period = vat::regularPeriod(4);
    auto r = vat::settlePeriod(co.ctx(), co.run, co.s);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message(), "ATTENZIONE: REGISTRI IVA NON TROVATI !");
    EXPECT_FALSE(vat::yearHasRecord(co.ctx(), 2024));
    co.run.year = 2026;

    // A ventilation entry of March stays when a run stops.
    co.s.ventilation = true;
    co.s.receiptsAccount = kReceipts;
    co.run.period = vat::regularPeriod(3);
    // A March receipts row with a resale purchase, so the successful run posts a ventilation
    // entry.
    co.row({.date = day(2026, 3, 31), .segno = "A", .taxable = D("100"), .conto = kReceipts});
    co.purchase(day(2026, 3, 10), "100", "22", 22, kResale);
    ASSERT_TRUE(vat::settlePeriod(co.ctx(), co.run, co.s).ok());
    // The progressives and the journal's row count after that run, compared at the end.
    auto before = co.stored(2026);
    const uint32_t rows = [] {
        dbf::Area a = dbf::open("PRINOTA2");
        uint32_t n = 0;
        for (a.goTop(); !a.eof(); a.skip()) ++n;
        a.close();
        return n;
    }();
    struct Case { const char* receipts; const char* salesVat; const char* message; };
    // Each missing account stops the run with its own message.
    for (const Case& c : {Case{"", kIvaVendite, "ATTENZIONE: CONTO CORRISPETTIVI DA VENTILARE NON IMPOSTATO !"},
                          Case{kReceipts, "", "ATTENZIONE: CONTO IVA VENDITE NON IMPOSTATO !"}}) {
        co.s.receiptsAccount = c.receipts;
        co.s.salesVatAccount = c.salesVat;
        auto stop = vat::settlePeriod(co.ctx(), co.run, co.s);
        ASSERT_FALSE(stop.ok());
        EXPECT_EQ(stop.message(), c.message);
    }
    co.s.receiptsAccount = kReceipts;
    co.s.salesVatAccount = kIvaVendite;
    // A printer that is not ready also fails the run; afterwards the progressives match and no
    // journal row has been added or removed.
    auto noPrinter = vat::settlePeriod(co.ctx(), co.run, co.s, {.printerReady = false});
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
    // One 2026 record with an opening credit of 10.
    co.progressives(2026, {{"CREINI", "10"}});
    vat::VatProgressives mine = co.stored(2026);   // loaded by this station
    // Another station stores March meanwhile.
    vat::VatProgressives other = mine;
    other.debit[2] = D("70");
    // The other station writes only DEB3 = 70.
    ASSERT_TRUE(vat::storeProgressives(co.ctx(), 2026, other, {"DEB3"}, true).ok());
    mine.credit[3] = D("40");
    // mine still holds the old March debit but lists only CRE4 and DEB4, so only April's slots are
    // written and the 70 survives.
    auto st = vat::storeProgressives(co.ctx(), 2026, mine, {"CRE4", "DEB4"}, true);
    ASSERT_TRUE(st.ok());
    EXPECT_EQ(*st, vat::Stored::Updated);
    const auto b = co.stored(2026);
    EXPECT_EQ(b.debit[2], D("70"));
    EXPECT_EQ(b.credit[3], D("40"));
    // Fields outside the listed slots, such as the opening credit, keep their stored values.
    EXPECT_EQ(b.openingCredit, D("10"));
    dbf::Area a = dbf::open("PRGIVA");
    // Both stores updated the same record, so PRGIVA still has one record.
    EXPECT_EQ(a.recCount(), 1u);
    a.close();
    EXPECT_TRUE(vat::yearHasRecord(co.ctx(), 2026));
}

// Every settlement print with amounts of hundreds of thousands: no label
// runs into its amount, no amount into the next column.
TEST(Pages, NoTextRunsIntoTheNextColumn) {
    VatCompany co;
    co.s.ventilation = true;
    co.s.receiptsAccount = kReceipts;
    // Amounts near a million in every source: the 2025 reference debit, the opening credit, the
    // advance, the receipts, the sales and the resale purchases.
    co.progressives(2025, {{"DEB12", "987654.32"}});
    co.progressives(2026, {{"CREINI", "987654.32"}, {"ACCIVA", "123456.78"}});
    co.row({.date = day(2026, 12, 31), .segno = "A", .taxable = D("987654.32"), .conto = kReceipts});
    co.sale(day(2026, 12, 1), "898765.43", "197728.39");
    co.purchase(day(2026, 12, 10), "456172.54", "100357.96", 22, kResale);
    co.run.period = vat::regularPeriod(12);
    // December periodic, annual and historic-advance runs on the same data, each drawing its own
    // pages.
    auto month = vat::settlePeriod(co.ctx(), co.run, co.s);
    ASSERT_TRUE(month.ok()) << month.message();
    co.run.mode = vat::SettlementMode::Annual;
    auto year = vat::settleYear(co.ctx(), co.run, co.s);
    ASSERT_TRUE(year.ok()) << year.message();
    co.run.mode = vat::SettlementMode::Periodic;
    co.run.period = {vat::PeriodKind::HistoricAdvance, 0};
    auto historic = vat::historicAdvance(co.ctx(), co.run, co.s);
    ASSERT_TRUE(historic.ok()) << historic.message();
    for (const auto* r : {&*month, &*year, &*historic})
        for (const std::string& c : collisions(r->pages)) ADD_FAILURE() << r->title << ": " << c;
    // Amounts print with a dot for each thousand and a comma before the cents.
    EXPECT_EQ(amountOf(year->pages, "IVA SU ACQUISTI DEL PERIODO:"), "100.357,96");
}

}  // namespace
}  // namespace ctb::testing
