// Monthly retail receipts: VAT extracted per code ("S"), day totals that
// replace the month ("V"), and the refusals that change nothing (a busy
// journal, one that cannot be written, each said as it is).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "journal/closedyear.h"
#include "journal/receipts.h"
#include "journal_fixture.h"
#include "rt/clock.h"
#include "rt/codepage.h"
#include "rt/error.h"
#include "support/fork.h"

using namespace ctb;
using namespace ctb::journal;
using namespace ctb::testing;

namespace {

ReceiptsMonth march(JournalCompany& co, const char* mode, int year = 2026) {
    ReceiptsMonth m = receiptsMonth(3, year);
    m.causale = kCauCorrisp;
    m.causaleDes = "CORRISPETTIVI";
    m.vatCodes = {22, 10, 0, 0};
    m.vatDes = {"Iva 22%", "Iva 10%", "", ""};
    m.regNum = 2;
    m.mode = mode;
    co.changeSettings([mode](company::CompanySettings& s) { s.receiptsMode = company::receiptsModeOf(mode); });
    return m;
}

ReceiptDay& day(ReceiptsMonth& m, int d) { return m.days.at(d - 1); }

}  // namespace

TEST(Receipts, MonthGridAndNames) {
    ReceiptsMonth feb = receiptsMonth(2, 2024);
    ASSERT_EQ(feb.days.size(), 29u);
    EXPECT_EQ(feb.days.back().date, Date::fromYmd(2024, 2, 29));
    EXPECT_EQ(feb.regDate, Date::fromYmd(2024, 2, 29));
    EXPECT_EQ(monthName(12), "Dicembre");
    EXPECT_EQ(proposedMonth(Date::fromYmd(2027, 1, 20)), (std::pair{12, 2026}));
    EXPECT_EQ(proposedMonth(Date::fromYmd(2026, 7, 1)), (std::pair{6, 2026}));
}

TEST(Receipts, ExtractedVatDayAt22And10) {
    JournalCompany co;
    ProgressBoxes sp;
    ReceiptsMonth m = march(co, "S");
    day(m, 10).amounts = {D("100.00"), D("55.00"), {}, {}};
    day(m, 10).total = D("155.00");
    day(m, 11).amounts = {D("122.00"), {}, {}, {}};
    day(m, 11).total = D("122.00");
    Result<ReceiptsPosted> r = postReceiptsMonth(co.context(), m);
    ASSERT_TRUE(r) << r.message();
    EXPECT_EQ(r->posted, 2);
    EXPECT_EQ(r->message, "CORRISPETTIVI MESE DI MARZO 2026 REGISTRATI !");
    EXPECT_TRUE(sp.shown.empty());   // the window shows it

    auto h = headers();
    ASSERT_EQ(h.size(), 2u);
    EXPECT_EQ(h[0].PNTDEL, Date::fromYmd(2026, 3, 10));
    EXPECT_EQ(h[0].DOCDEL, Date::fromYmd(2026, 3, 10));
    EXPECT_EQ(h[0].IMPORTO, D("155"));
    EXPECT_EQ(h[0].REGTIP, "C");
    EXPECT_EQ(h[0].REGNUM, 2);
    EXPECT_EQ(h[0].PROTNUM, 1);
    EXPECT_EQ(h[1].PROTNUM, 2);
    EXPECT_EQ(ctb::rtrim(h[0].NOTE), "Corrispettivi del 10-03-2026");

    auto rows = rowsOf(Date::fromYmd(2026, 3, 10), h[0].PNTNUM);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].POS, "C");
    EXPECT_EQ(rows[0].CONTO, kRicavi);
    EXPECT_EQ(rows[0].SEGNO, "A");
    EXPECT_EQ(rows[0].IMPORTO, D("81.97"));
    EXPECT_EQ(rows[0].IMPOSTA, D("18.03"));
    EXPECT_EQ(rows[0].CODIVA, 22);
    EXPECT_EQ(rows[1].IMPORTO, D("50.00"));
    EXPECT_EQ(rows[1].IMPOSTA, D("5.00"));
    EXPECT_EQ(rows[1].ALIIVA, 10);
    EXPECT_EQ(rows[2].POS, "I");
    EXPECT_EQ(rows[2].CONTO, kIvaVendite);
    EXPECT_EQ(rows[2].SEGNO, "A");
    EXPECT_EQ(rows[2].IMPORTO, D("23.03"));
    EXPECT_EQ(rows[3].POS, "D");
    EXPECT_EQ(rows[3].CONTO, kCassa);
    EXPECT_EQ(rows[3].SEGNO, "D");
    EXPECT_EQ(rows[3].IMPORTO, D("155.00"));
    EXPECT_EQ(rows[3].REGNUM, 0);     // no ventilation: free rows carry no register

    auto r122 = rowsOf(Date::fromYmd(2026, 3, 11), h[1].PNTNUM);
    ASSERT_EQ(r122.size(), 3u);
    EXPECT_EQ(r122[0].IMPORTO, D("100"));
    EXPECT_EQ(r122[1].IMPORTO, D("22"));
    EXPECT_EQ(r122[2].IMPORTO, D("122"));

    // The choices are remembered in the company folder.
    ReceiptsMonth again = receiptsMonth(4, 2026);
    ASSERT_TRUE(loadCorrispeMem(again));
    EXPECT_EQ(again.causale, kCauCorrisp);
    EXPECT_EQ(again.causaleDes, "CORRISPETTIVI");
    EXPECT_EQ(again.vatCodes, (std::array<int, 4>{22, 10, 0, 0}));
    EXPECT_EQ(again.vatDes[1], "Iva 10%");

    // Registering the same month again under "S" adds the entries again.
    ASSERT_TRUE(bool(postReceiptsMonth(co.context(), m, false)));
    EXPECT_EQ(headers().size(), 4u);
}

TEST(Receipts, ExtractionRefusedWithoutVatRegister) {
    JournalCompany co;
    ProgressBoxes sp;
    ReceiptsMonth m = march(co, "S");
    m.causale = kCauGiroconto;
    day(m, 1).amounts[0] = D("10");
    day(m, 1).total = D("10");
    Result<ReceiptsPosted> r = postReceiptsMonth(co.context(), m);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.fail(), Fail::Invalid);
    EXPECT_NE(r.message().find("non ha un registro IVA"), std::string::npos);
    EXPECT_TRUE(headers().empty());
    EXPECT_FALSE(std::filesystem::exists(co.company() / "CORRISPE.MEM"));
}

// A chart that cannot be read (the program's error handler lets the open
// fail; without one the engine throws) refuses the month with the table's
// cause, nothing written, and an entry loaded to be changed is refused the
// same way rather than shown with its accounts undescribed.
TEST(Receipts, AnUnreadableChartRefusesTheMonthWithItsCause) {
    for (bool handler : {true, false}) {
        SCOPED_TRACE(handler ? "error handler" : "engine throws");
        JournalCompany co;
        ProgressBoxes sp;
        ReceiptsMonth m = march(co, "S");
        day(m, 10).amounts = {D("122.00"), {}, {}, {}};
        day(m, 10).total = D("122.00");
        ASSERT_TRUE(bool(postReceiptsMonth(co.context(), m, false)));
        const auto before = headers();
        ASSERT_EQ(before.size(), 1u);

        dbf::closeAll();
        {
            std::fstream f(co.company() / "PIACON.DBF", std::ios::in | std::ios::out | std::ios::binary);
            f.seekp(8);
            f.write("\x01\x00", 2);   // a header length shorter than the header itself
        }
        if (handler) setErrorHandler([](ErrorObject&) { return ErrorAnswer::Default; });
        const std::string cause = "l'archivio del Piano dei Conti ";
        day(m, 11).amounts = {D("61.00"), {}, {}, {}};
        day(m, 11).total = D("61.00");
        Result<ReceiptsPosted> r = postReceiptsMonth(co.context(), m, false);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.fail(), Fail::Io);
        EXPECT_TRUE(r.message().starts_with(cause)) << r.message();
        if (handler) EXPECT_EQ(r.message(), cause + "\xE8 danneggiato o mancante");
        EXPECT_EQ(headers().size(), before.size());
        EXPECT_EQ(rowsOf(before[0].PNTDEL, before[0].PNTNUM).size(), 3u);

        dbf::Area h = co.context().open("PRINOTA", false, tables::RetryRule{});
        ASSERT_TRUE(h.used());
        h.goTop();
        EntryBuffer e;
        const Status loaded = loadEntry(co.context(), h, e);
        h.close();
        EXPECT_EQ(loaded.fail, Fail::Io);
        EXPECT_TRUE(loaded.message.starts_with(cause)) << loaded.message;
        setErrorHandler({});
    }
}

TEST(Receipts, VentilationReplacesTheMonth) {
    JournalCompany co;
    ProgressBoxes sp;
    ReceiptsMonth m = march(co, "V");
    // A hand-made entry of the month with the same posting reason, and one of April.
    for (Date d : {Date::fromYmd(2026, 3, 7), Date::fromYmd(2026, 4, 1)}) {
        EntryBuffer e;
        ASSERT_TRUE(loadPostingReason(co.context(), e, kCauCorrisp));
        e.DA_X = reasonFreeRows(e, {});
        e.DA_X[0].amount = D("70");
        e.ATOTDA = D("70");
        e.APNTDEL = e.ADOCDEL = d;
        e.CR_X.clear();
        PostOptions opt;
        opt.oneSided = true;   // the cash row alone, as the month's receipts under ventilation
        ASSERT_TRUE(postEntry(co.context(), PostMode::New, e, opt));
    }
    day(m, 5).total = D("200.00");
    Result<ReceiptsPosted> r = postReceiptsMonth(co.context(), m, false);
    ASSERT_TRUE(r) << r.message();
    EXPECT_EQ(r->posted, 1);
    EXPECT_EQ(r->replaced, 1);
    auto h = headers();
    ASSERT_EQ(h.size(), 2u);
    EXPECT_EQ(h[0].DOCDEL, Date::fromYmd(2026, 4, 1));
    EXPECT_EQ(h[1].DOCDEL, Date::fromYmd(2026, 3, 5));
    EXPECT_EQ(h[1].IMPORTO, D("200"));
    auto rows = rowsOf(h[1].PNTDEL, h[1].PNTNUM);
    ASSERT_EQ(rows.size(), 1u);    // only the cash row of the template
    EXPECT_EQ(rows[0].POS, "D");
    EXPECT_EQ(rows[0].REGNUM, 2);
    EXPECT_EQ(rows[0].REGTIP, "C");
    EXPECT_EQ(rows[0].PROTNUM, 0);
    EXPECT_EQ(liveCount("PRINOTA2"), 2u);

    // The dialog shows what is registered; registering again replaces it.
    ReceiptsMonth shown = march(co, "V");
    EXPECT_EQ(loadRegisteredDays(co.context(), shown), D("200"));
    EXPECT_EQ(day(shown, 5).total, D("200"));
    day(shown, 5).total = Decimal();    // a day set back to 0 loses its entry
    day(shown, 6).total = D("10");
    ASSERT_TRUE(bool(postReceiptsMonth(co.context(), shown, false)));
    h = headers();
    ASSERT_EQ(h.size(), 2u);
    EXPECT_EQ(h[1].DOCDEL, Date::fromYmd(2026, 3, 6));
    for (const char* t : {"PRINOTA", "PRINOTA2"}) EXPECT_TRUE(indexProblems(t).empty()) << t;
}

// A month the last closing has reached is the archived year's: both modes
// are refused with the reason, the month registered before stays as it
// was, nothing is numbered; the month after the closing goes through.
TEST(Receipts, AMonthOfAClosedYearIsRefused) {
    for (const char* mode : {"S", "V"}) {
        SCOPED_TRACE(mode);
        JournalCompany co;
        ProgressBoxes sp;
        ReceiptsMonth m = march(co, mode);
        day(m, 5).total = day(m, 5).amounts[0] = D("122.00");
        ASSERT_TRUE(bool(postReceiptsMonth(co.context(), m, false)));
        ASSERT_TRUE(writeClosingDate(co.company(), Date::fromYmd(2026, 3, 31)));
        day(m, 6).total = day(m, 6).amounts[0] = D("50.00");
        Result<ReceiptsPosted> r = postReceiptsMonth(co.context(), m, false);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.fail(), Fail::Invalid);
        EXPECT_NE(r.message().find(cp1252("l'anno 2026 è chiuso (chiusura al 31-03-2026)")), std::string::npos)
            << r.message();
        auto h = headers();
        ASSERT_EQ(h.size(), 1u);
        EXPECT_EQ(h[0].DOCDEL, Date::fromYmd(2026, 3, 5));
        EXPECT_EQ(SeededCompany::nextProtocol(2026, 2, "C"), 2);

        ReceiptsMonth april = receiptsMonth(4, 2026);
        april.causale = m.causale;
        april.vatCodes = m.vatCodes;
        april.regNum = m.regNum;
        april.mode = mode;
        april.days[0].total = april.days[0].amounts[0] = D("10.00");
        EXPECT_TRUE(bool(postReceiptsMonth(co.context(), april, false)));
    }
}

// A month under ventilation refused: an old entry another station holds
// (busy), a journal the user may not write (said with the system's cause,
// never as busy); the month stays as it was.
TEST(Receipts, VentilationRefusalsChangeNothing) {
    JournalCompany co;
    ProgressBoxes sp;
    ReceiptsMonth m = march(co, "V");
    day(m, 5).total = D("200.00");
    ASSERT_TRUE(bool(postReceiptsMonth(co.context(), m, false)));
    auto unchanged = [] {
        auto h = headers();
        ASSERT_EQ(h.size(), 1u);
        EXPECT_EQ(h[0].IMPORTO, D("200"));
        EXPECT_EQ(SeededCompany::nextProtocol(2026, 2, "C"), 2);
    };
    dbf::Area other = dbf::open("PRINOTA2");
    EXPECT_TRUE(other.goTo(1));
    ASSERT_TRUE(other.lock());
    day(m, 5).total = D("300.00");
    setVirtualSleep(true);
    Result<ReceiptsPosted> r = postReceiptsMonth(co.context(), m);
    setVirtualSleep(false);
    other.close();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.fail(), Fail::Busy);
    EXPECT_NE(r.message().find("nessuna modifica eseguita"), std::string::npos);
    unchanged();

    dbf::closeAll();
    namespace fs = std::filesystem;
    // The unprivileged user may write every file of the company but PRINOTA.
    fs::permissions(co.root(), fs::perms(0755));
    fs::permissions(co.company(), fs::perms::all);
    for (auto& e : fs::directory_iterator(co.company())) fs::permissions(e.path(), fs::perms(0666));
    const fs::path file = co.company() / "PRINOTA.DBF";
    fs::permissions(file, fs::perms(0444));
    const std::string failures = runUnprivileged([&m, &co] {
        const Result<ReceiptsPosted> refused = postReceiptsMonth(co.context(), m);
        if (refused) return std::string("posted");
        std::string out;
        if (refused.fail() != Fail::Io) out += "not an I/O failure; ";
        if (refused.message().find(cp1252("L'archivio PRINOTA non si può aprire (permesso negato):\rcorrispettivi "
                                          "non registrati !")) == std::string::npos)
            out += "message: " + refused.message();
        return out;
    });
    fs::permissions(file, fs::perms(0644));
    EXPECT_EQ(failures, "");
    unchanged();
}

// The receipts register has no record for 2027: the month is refused as
// the entry dialog refuses such a document, nothing written, no number
// drawn, in either mode.
TEST(Receipts, AMonthWithoutItsYearsRegisterIsRefused) {
    for (const char* mode : {"S", "V"}) {
        SCOPED_TRACE(mode);
        JournalCompany co;
        ProgressBoxes sp;
        ReceiptsMonth m = march(co, mode, 2027);
        day(m, 10).amounts = {D("100.00"), {}, {}, {}};
        day(m, 10).total = D("100.00");
        Result<ReceiptsPosted> r = postReceiptsMonth(co.context(), m);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.fail(), Fail::Invalid);
        EXPECT_EQ(r.message().rfind("REGISTRO IVA DELL'ANNO 2027 NON TROVATO !\r", 0), 0u) << r.message();
        EXPECT_NE(r.message().find("Creare i registri IVA dell'anno 2027"), std::string::npos);
        EXPECT_TRUE(headers().empty());
        EXPECT_EQ(liveCount("PRINOTA2"), 0u);
    }
}
