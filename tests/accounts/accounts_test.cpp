// Posting-reason list, VAT registers: drawing, previewing and renumbering
// protocol numbers, captions.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/answers.h"
#include "support/fork.h"
#include "support/company_context.h"
#include "support/seeded_company.h"
#include "accounts/causali.h"
#include "accounts/chart.h"
#include "accounts/codiva.h"
#include "accounts/regiva.h"
#include "dbf/netfs.h"
#include "rt/paths.h"
#include "rt/clock.h"
#include "rt/routines.h"
#include "rt/text.h"
#include "dbf/engine.h"
#include "rt/globals.h"

using namespace ctb;
using namespace ctb::accounts;
using namespace ctb::testing;

namespace {

// Appends one PRINOTA header and two PRINOTA2 rows with the same date, number and protocol, so a
// renumbering has to rewrite the header and its rows together.
void addEntry(Date d, int num, int reg, const char* tip, int prot) {
    addRecord("PRINOTA", {{"PNTDEL", Value(d)}, {"PNTNUM", Value(num)}, {"REGNUM", Value(reg)},
                          {"REGTIP", Value(tip)}, {"PROTNUM", Value(prot)}});
    // Rows "F" then "D" for each entry, so in PRINOTA2 each entry shows twice in a row, in header
    // order.
    for (const char* pos : {"F", "D"})
        addRecord("PRINOTA2", {{"PNTDEL", Value(d)}, {"PNTNUM", Value(num)}, {"POS", Value(pos)},
                               {"PROTNUM", Value(prot)}});
}

// (PNTNUM, PROTNUM) of the headers, and the protocols of their rows, in record order.
std::vector<std::pair<int, int>> protocols(const char* table) {
    // Reads the table in record order, not index order, so an expectation also checks that no
    // record was moved or added.
    std::vector<std::pair<int, int>> out;
    dbf::Area a = dbf::open(table);
    for (a.goTop(); !a.eof(); a.skip())
        out.emplace_back(a.get("PNTNUM").asDecimal().toInt64(), a.get("PROTNUM").asDecimal().toInt64());
    a.close();
    return out;
}

// Five entries, of which only entries 1..3 (register 1, type "A", 2026) belong to the renumbered
// register; the "V" entry and the 2025 entry must keep 60 and 70.
void seedRenumbering() {
    // Ordered by date and then entry number, entry 2 (3 January) gets protocol 1, entry 1 gets 2
    // and entry 3 gets 3, so the next protocol is 4.
    addEntry(Date::fromYmd(2026, 1, 5), 1, 1, "A", 50);
    addEntry(Date::fromYmd(2026, 1, 3), 2, 1, "A", 51);
    addEntry(Date::fromYmd(2026, 1, 5), 3, 1, "A", 52);
    addEntry(Date::fromYmd(2026, 1, 4), 4, 1, "V", 60);    // another register
    addEntry(Date::fromYmd(2025, 12, 30), 5, 1, "A", 70);  // another year
}

}  // namespace

// The list of posting reasons the entry loads: in code order whatever the
// order the reasons were written in (equal codes in that order), without
// the deleted ones, and the same when the index is missing.
TEST(PostingReasons, TheListIsInCodeOrderWithoutTheDeleted) {
    SeededCompany co;
    registerAccountsRoutines();
    // Codes are written out of order, with code 7 twice, to check that the list sorts by code and
    // keeps equal codes in the order they were written.
    addRecord("CAUCON", {{"CODCAU", Value(30)}, {"DESCAU", Value("TRENTA")}});
    addRecord("CAUCON", {{"CODCAU", Value(7)}, {"DESCAU", Value("SETTE PRIMA")}});
    addRecord("CAUCON", {{"CODCAU", Value(12)}, {"DESCAU", Value("DODICI")}});
    addRecord("CAUCON", {{"CODCAU", Value(7)}, {"DESCAU", Value("SETTE DOPO")}});
    {
        dbf::Area a = dbf::open("CAUCON");
        ASSERT_TRUE(a.used());
        // Finds the code-12 record by record number and deletes it under a lock, so the list must
        // leave deleted records out.
        uint32_t twelve = 0;
        for (uint32_t r = 1; r <= a.recCount(); ++r)
            if (a.goTo(r) && a.get("CODCAU").asDecimal().toInt64() == 12) twelve = r;
        ASSERT_TRUE(twelve > 0 && a.lockRecord(twelve) && a.goTo(twelve) && a.deleteRecord());
        a.close();
    }
    // The seeded company's four reasons come first, then 7, 7 and 30. Code 12 is gone.
    const std::vector<std::pair<int, std::string>> want = {{kCauAcquisto, "FATTURA ACQUISTO"},
                                                           {kCauVendita, "FATTURA VENDITA"},
                                                           {kCauCorrisp, "CORRISPETTIVI"},
                                                           {kCauGiroconto, "GIROCONTO"},
                                                           {7, "SETTE PRIMA"},
                                                           {7, "SETTE DOPO"},
                                                           {30, "TRENTA"}};
    // CAU_M holds one [code, description] pair per reason. Descriptions are trimmed before they
    // are compared.
    auto listed = [] {
        std::vector<std::pair<int, std::string>> out;
        for (const Value& p : globals().get("CAU_M").asArray())
            out.emplace_back(int(p.asArray()[0].asDecimal().toInt64()), alltrim(p.asArray()[1].asText()));
        return out;
    };
    ASSERT_TRUE(loadReasonList(co.context()));
    EXPECT_EQ(listed(), want);
    // With every area closed and the CAUCON index deleted, the second load runs without the index
    // and must still give the same order.
    dbf::closeAll();
    std::filesystem::remove(co.company() / "CAUCON.CDX");
    ASSERT_TRUE(loadReasonList(co.context()));
    EXPECT_EQ(listed(), want);
}

// A posting-reason table that cannot be read is a failure with its cause,
// never "no such posting reason".
TEST(PostingReasons, AnUnreadableTableIsAFailureNotAMissingReason) {
    SeededCompany co;
    // With both tables deleted, every look-up below must fail as an I/O failure rather than answer
    // "not found".
    std::filesystem::remove(co.company() / "CAUCON.DBF");
    std::filesystem::remove(co.company() / "CODIVA.DBF");
    auto r = findPostingReason(co.context(), kCauAcquisto);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.fail(), Fail::Io);
    EXPECT_NE(r.message().find("l'archivio delle Causali Contabili"), std::string::npos) << r.message();
    EXPECT_NE(r.message().find("CAUCON"), std::string::npos) << r.message();
    auto v = findVatCode(co.context(), 22);
    ASSERT_FALSE(v);
    EXPECT_NE(v.message().find("l'archivio dei codici IVA"), std::string::npos) << v.message();
    EXPECT_FALSE(loadVatCodes(co.context()));

    // The list of posting reasons: the failure with its cause, no reasons
    // of before left listed; the routine the company's open calls answers
    // the same cause.
    globals().set("CAU_M", Value(Array{Value(Array{Value(1), Value("DI PRIMA")})}));
    // CAU_M was just given a reason from before. The failed load must leave the list empty, and
    // reason 1 must then have no text.
    const Status list = loadReasonList(co.context());
    ASSERT_FALSE(list);
    EXPECT_EQ(list.fail, Fail::Io);
    EXPECT_NE(list.message.find("l'archivio delle Causali Contabili"), std::string::npos) << list.message;
    EXPECT_NE(list.message.find("CAUCON"), std::string::npos) << list.message;
    EXPECT_TRUE(globals().get("CAU_M").asArray().empty());
    EXPECT_EQ(postingReasonText(co.context(), 1), "");
    registerAccountsRoutines();
    // The routine receives the company folder as text and answers with the failure's message,
    // which must name CAUCON.
    const Value told = callRoutine("LOAD_CAUCON", std::vector<Value>{Value(co.company().string())});
    EXPECT_NE(told.asText().find("CAUCON"), std::string::npos) << told.asText();
}

// The chart and the posting reasons are the given company's, whichever
// company is current.
TEST(PostingReasons, TheGivenCompanysChartAndReasonsWhileAnotherIsCurrent) {
    // Account 999001 and reason 40 exist only in A. B is built second and stays current for the
    // rest of the test.
    SeededContext a;
    addRecord("PIACON", {{"CODCON", Value("999001")}, {"DESCON", Value("SOLO IN A")}, {"TIPCON", Value("1")}});
    addRecord("CAUCON", {{"CODCAU", Value(40)}, {"DESCAU", Value("SOLO IN A")}});
    SeededContext b(seededSettings(), 2);   // current from here on
    const auto inA = findAccount(a.context(), "999001");
    ASSERT_TRUE(inA && *inA) << inA.message();
    EXPECT_EQ((*inA)->DESCON.substr(0, 9), "SOLO IN A");
    // value_or(nullopt) counts both a failure and an account that is not found as absent, so only
    // a found account would fail the check.
    EXPECT_FALSE(findAccount(b.context(), "999001").value_or(std::nullopt));
    EXPECT_TRUE(isPostable(a.context(), "999001").value_or(false));
    EXPECT_FALSE(isPostable(b.context(), "999001").value_or(true));
    const Result<Chart> chartA = loadChart(a.context()), chartB = loadChart(b.context());
    ASSERT_TRUE(chartA && chartB);
    EXPECT_EQ(chartDescription(*chartA, "999001").substr(0, 9), "SOLO IN A");
    // An unknown account's description is 40 spaces, not an empty string.
    EXPECT_EQ(chartDescription(*chartB, "999001"), std::string(40, ' '));
    EXPECT_TRUE(checkAccountField(a.context(), "999001")->accepted);
    EXPECT_FALSE(checkAccountField(b.context(), "999001")->accepted);
    // A reason's description is the given company's, from the list loaded
    // when it is that company's, else from its own table.
    ASSERT_TRUE(loadReasonList(a.context()));
    // reasonListOf is true only for the company whose list was loaded last.
    EXPECT_TRUE(reasonListOf(a.context()));
    EXPECT_FALSE(reasonListOf(b.context()));
    EXPECT_EQ(postingReasonText(a.context(), 40).substr(0, 9), "SOLO IN A");
    EXPECT_EQ(postingReasonText(b.context(), 40), "");
    // After B's list is loaded, A's reason 40 must still come from A's own table, and B must still
    // not see it.
    ASSERT_TRUE(loadReasonList(b.context()));
    EXPECT_EQ(postingReasonText(b.context(), 40), "");
    EXPECT_EQ(postingReasonText(a.context(), 40).substr(0, 9), "SOLO IN A");
    EXPECT_EQ(postingReasonText(b.context(), kCauGiroconto).substr(0, 9), "GIROCONTO");
}

TEST(PostingReasons, ListAndDescriptions) {
    SeededCompany co;
    registerAccountsRoutines();
    ASSERT_TRUE(loadReasonList(co.context()));
    Value m = globals().get("CAU_M");
    ASSERT_TRUE(m.isArray());
    // The seeded company holds exactly four posting reasons.
    ASSERT_EQ(m.asArray().size(), 4u);
    EXPECT_EQ(postingReasonText(co.context(), kCauVendita).substr(0, 15), "FATTURA VENDITA");
    EXPECT_EQ(postingReasonText(co.context(), 99), "");
    EXPECT_EQ(callRoutine("CAU_DES", std::vector<Value>{Value(kCauGiroconto)}).asText().substr(0, 9),
              "GIROCONTO");
    auto r = findPostingReason(co.context(), kCauAcquisto);
    ASSERT_TRUE(r && *r) << r.message();
    EXPECT_EQ((*r)->REGTIP, "A");
    EXPECT_EQ((*r)->COS[0], kAcquisti);
    // A missing reason is a successful result with an empty optional. This differs from the
    // unreadable table of the test above.
    auto none = findPostingReason(co.context(), 99);
    ASSERT_TRUE(none) << none.message();
    EXPECT_FALSE(*none);

    auto v = findVatCode(co.context(), 23);
    ASSERT_TRUE(v && *v) << v.message();
    EXPECT_EQ((*v)->INDEDU, 50);
    auto codes = loadVatCodes(co.context());
    ASSERT_TRUE(codes) << codes.message();
    EXPECT_EQ(codes->size(), 3u);
    // Code 0 finds nothing, and that is not a failure.
    auto noCode = findVatCode(co.context(), 0);
    EXPECT_TRUE(noCode && !*noCode);

    const Result<Chart> read = loadChart(co.context());
    ASSERT_TRUE(read) << read.message();
    const Chart& chart = *read;
    EXPECT_EQ(chartDescription(chart, kCassa).substr(0, 5), "CASSA");
    EXPECT_EQ(chartDescription(chart, "999999"), std::string(40, ' '));
    EXPECT_TRUE(isPostable(co.context(), kCassa).value_or(false));
    EXPECT_FALSE(isPostable(co.context(), "101000").value_or(true));
}

TEST(VatRegisters, DrawAndPreview) {
    SeededCompany co;
    const Date d = Date::fromYmd(2026, 2, 1);
    // A preview (false) consumes nothing: 7 twice. A draw (true) hands out 7 and then 8, which
    // leaves 9 stored.
    EXPECT_EQ(protocolNumber(co.context(), d, 1, "A", false), 7);
    EXPECT_EQ(protocolNumber(co.context(), d, 1, "A", false), 7);
    EXPECT_EQ(protocolNumber(co.context(), d, 1, "A", true), 7);
    EXPECT_EQ(protocolNumber(co.context(), d, 1, "A", true), 8);
    EXPECT_EQ(SeededCompany::nextProtocol(2026, 1, "A"), 9);
    // An unknown register, or a year with no register record, gives 0 rather than a failure.
    EXPECT_EQ(protocolNumber(co.context(), d, 3, "A", true), 0);                    // no such register
    EXPECT_EQ(protocolNumber(co.context(), Date::fromYmd(2025, 1, 1), 1, "A", true), 0);
    // Without a date the working date's year counts, not today's.
    setFixedToday(Date::fromYmd(2031, 1, 1));
    EXPECT_EQ(protocolNumber(co.context(), Date(), 1, "A", false), 9);
    resetClock();
    EXPECT_EQ(lastReceiptsRegister(co.context()).value_or(-1), 2);

    // A drawing never waits for ever: a register record held elsewhere gives
    // no number, and nothing is consumed.
    BusyAnswers cancel(false);
    // This area locks register record 1, so the draw below meets a busy record. The cancelling
    // answers end the wait after one question.
    dbf::Area held = dbf::open("REGIVA");
    EXPECT_TRUE(held.goTo(1));
    ASSERT_TRUE(held.lock());
    EXPECT_EQ(protocolNumber(co.context(), d, 1, "A", true), std::nullopt);
    ASSERT_EQ(cancel.asked.size(), 1u);
    EXPECT_EQ(cancel.asked[0].caption, "Modifica Record");
    // A preview reads without a lock, so the held record does not block it, and the 9 shows that
    // the failed draw consumed nothing.
    EXPECT_EQ(protocolNumber(co.context(), d, 1, "A", false), 9);   // a preview still works
    held.close();
    // While a renumbering holds the table exclusively nothing can be drawn.
    dbf::OpenOptions excl;
    excl.mode = dbf::OpenMode::Exclusive;
    // While REGIVA is held exclusively, drawing fails. Once it is released, the draw gets 9, the
    // number still unconsumed.
    held = dbf::open("REGIVA", excl);
    ASSERT_TRUE(held.used());
    EXPECT_EQ(protocolNumber(co.context(), d, 1, "A", true), std::nullopt);
    held.close();
    EXPECT_EQ(protocolNumber(co.context(), d, 1, "A", true), 9);
}

// The register's record named by the index is locked and read once; when
// it no longer holds the register (deleted, a new record in its place) the
// hold takes the live record, as a seek finds it, and moves that one on.
// So too when the record was looked up before (as a posting does ahead of
// the journal's numbering lock) and changed in between.
TEST(VatRegisters, AHoldTakesTheRegistersLiveRecord) {
    // Runs once with network mode off and once with it on. The previous mode is restored at the
    // end of each pass.
    for (dbf::NetworkMode mode : {dbf::NetworkMode::Off, dbf::NetworkMode::On}) {
        SCOPED_TRACE(mode == dbf::NetworkMode::On ? "rete" : "locale");
        const dbf::NetworkMode was = dbf::networkMode();
        dbf::setNetworkMode(mode);
        SeededCompany co;
        const Date d = Date::fromYmd(2026, 2, 1);
        dbf::Area reg = dbf::open("REGIVA");
        ASSERT_TRUE(reg.used());
        // The hold locks and reads register record 1. For the unknown register 9 it returns record
        // 0, and each hold is released before the next one.
        auto h = holdProtocol(reg, d, 1, "A", tables::RetryRule{});
        ASSERT_TRUE(h);
        EXPECT_EQ(h->recno, 1u);
        EXPECT_EQ(h->number, 7);
        releaseProtocol(reg);
        EXPECT_EQ(holdProtocol(reg, d, 9, "A", tables::RetryRule{})->recno, 0u);   // no such register
        releaseProtocol(reg);
        // The record named before the change is passed to the hold below, the same way a posting
        // looks it up before taking the numbering lock.
        const std::optional<uint32_t> named = protocolRecord(reg, d, 1, "A");
        EXPECT_EQ(named, std::optional<uint32_t>(1u));

        // The register's record deleted and written again by another station.
        pid_t kid = spawn([] {
            // The child deletes record 1 and appends a new record for the same register with
            // protocol 20. Exit codes 2 and 3 tell which step failed.
            dbf::Area b = dbf::open("REGIVA");
            if (!b.used() || !b.goTo(1) || !b.lock() || !b.deleteRecord()) return 2;
            if (!b.append() || !b.put("REGANNO", Value(2026)) || !b.put("REGNUM", Value(1)) ||
                !b.put("REGTIP", Value("A")) || !b.put("REGPROT", Value(20)))
                return 3;
            b.close();
            return 0;
        });
        ASSERT_EQ(waitFor(kid), 0);
        // The named record 1 no longer holds the register, so the hold must take the appended
        // record 4 with number 20.
        h = holdProtocol(reg, d, 1, "A", tables::RetryRule{}, named);
        ASSERT_TRUE(h);
        EXPECT_EQ(h->recno, 4u);
        EXPECT_EQ(h->number, 20);
        // Consuming moves the live record on to 21, and the deleted record 1 keeps its 7.
        ASSERT_TRUE(consumeProtocol(reg, *h));
        reg.close();
        EXPECT_EQ(SeededCompany::nextProtocol(2026, 1, "A"), 21);
        dbf::Area raw = dbf::open("REGIVA");
        ASSERT_TRUE(raw.goTo(1));
        EXPECT_EQ(raw.get("REGPROT").asDecimal(), Decimal(7));   // the deleted record untouched
        raw.close();
        dbf::closeAll();
        dbf::setNetworkMode(was);
    }
}

// Each entry point of the VAT registers works in the company it is given,
// while another company is current.
TEST(VatRegisters, EntryPointsWorkInTheCompanyTheyAreGiven) {
    SeededContext a;
    // A gets the renumbering entries and a 2027 receipts register 5 "C". B, built after, is
    // current.
    seedRenumbering();
    addRecord("REGIVA", {{"REGANNO", Value(2027)}, {"REGNUM", Value(5)}, {"REGTIP", Value("C")},
                         {"REGPROT", Value(1)}});
    dbf::closeAll();
    SeededContext b(seededSettings(), 2);   // current from now on
    const company::Company& ca = a.context();
    const Date d = Date::fromYmd(2026, 2, 1);

    // Draws 7 from A and then previews 8, while B's register still previews 7.
    EXPECT_EQ(protocolNumber(ca, d, 1, "A", true), 7);
    EXPECT_EQ(protocolNumber(ca, d, 1, "A", false), 8);
    EXPECT_EQ(protocolNumber(b.context(), d, 1, "A", false), 7);   // B's own register untouched
    EXPECT_TRUE(registerExists(ca, 2027, 5, "C").value_or(false));
    EXPECT_FALSE(registerExists(b.context(), 2027, 5, "C").value_or(true));
    // The warning is empty when the register exists, and non-empty in B, which lacks it.
    EXPECT_EQ(missingRegisterWarning(ca, Date::fromYmd(2027, 3, 1), 5, "C"), "");
    EXPECT_NE(missingRegisterWarning(b.context(), Date::fromYmd(2027, 3, 1), 5, "C"), "");
    // In A the last receipts register is the added register 5. In B it is the seeded 2.
    EXPECT_EQ(lastReceiptsRegister(ca).value_or(-1), 5);
    EXPECT_EQ(lastReceiptsRegister(b.context()).value_or(-1), 2);

    RenumberOptions yes;
    yes.confirm = [](const std::string&) { return true; };
    // The renumbering runs in A while B is current. Only A's three entries of register 1 "A" 2026
    // are counted.
    Result<RenumberDone> done = renumberCommand(ca, 2026, 1, "A", yes);
    ASSERT_TRUE(done.ok()) << done.message();
    EXPECT_EQ(done->counts.entries, 3);
    // nextProtocol reads the current company, so A is made current to check it and then B again.
    // At the end, B's register is untouched and B's folder is the data folder.
    a.makeCurrent();
    EXPECT_EQ(SeededCompany::nextProtocol(2026, 1, "A"), 4);
    EXPECT_EQ(protocols("PRINOTA"),
              (std::vector<std::pair<int, int>>{{1, 2}, {2, 1}, {3, 3}, {4, 60}, {5, 70}}));
    b.makeCurrent();
    EXPECT_EQ(SeededCompany::nextProtocol(2026, 1, "A"), 7);
    EXPECT_EQ(dataFolder(), b.folder());
}

TEST(ChartOfAccounts, CategoryAndLevelWords) {
    // Letters with no name are returned unchanged, both for categories and for levels.
    EXPECT_EQ(categoryName("A"), "ATTIVITA'");
    EXPECT_EQ(categoryName("O"), "CONTI D'ORDINE");
    EXPECT_EQ(categoryName("Z"), "Z");
    EXPECT_EQ(levelName("0"), "Gruppo");
    EXPECT_EQ(levelName("1"), "Conto");
    EXPECT_EQ(levelName("9"), "9");
}

TEST(VatRegisters, Captions) {
    // Types A and V get a padded "Registro" caption, C a short one, and an unknown type an empty
    // caption, while registerTypeWord echoes the unknown letter.
    EXPECT_EQ(registerCaption(1, "A"), "Registro  1  -  ACQUISTI ");
    EXPECT_EQ(registerCaption(12, "V"), "Registro  12  -  VENDITE ");
    EXPECT_EQ(registerCaption(2, "C"), "Reg. 2 - CORRISPETTIVI");
    EXPECT_EQ(registerCaption(2, "X"), "");
    EXPECT_EQ(registerTypeWord("A"), "Acquisto");
    EXPECT_EQ(registerTypeWord("V"), "Vendita");
    EXPECT_EQ(registerTypeWord("C"), "Corrispettivi");
    EXPECT_EQ(registerTypeWord("X"), "X");
}

TEST(VatRegisters, RenumberingFollowsDateAndEntryOrder) {
    SeededContext co;
    seedRenumbering();
    // Next is 4 and three entries are renumbered, as traced in seedRenumbering.
    Result<Renumbered> r = renumberProtocols(co.context(), 2026, 1, "A");
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_EQ(r->next, 4);
    EXPECT_EQ(r->entries, 3);
    EXPECT_EQ(protocols("PRINOTA"),
              (std::vector<std::pair<int, int>>{{1, 2}, {2, 1}, {3, 3}, {4, 60}, {5, 70}}));
    // Both rows of each entry carry their header's new protocol.
    EXPECT_EQ(protocols("PRINOTA2"),
              (std::vector<std::pair<int, int>>{{1, 2}, {1, 2}, {2, 1}, {2, 1}, {3, 3}, {3, 3},
                                                {4, 60}, {4, 60}, {5, 70}, {5, 70}}));
    EXPECT_EQ(SeededCompany::nextProtocol(2026, 1, "A"), 4);
}

// A renumbering refused says why: the register's table busy elsewhere, or
// a table the system refuses (never "occupato" for a permission).
TEST(VatRegisters, RenumberingRefusalSaysItsCause) {
    SeededCompany co;
    seedRenumbering();
    // The record-order snapshot taken before the refusals must still hold at the end.
    dbf::closeAll();
    const auto before = protocols("PRINOTA");
    {
        dbf::OpenOptions excl;
        excl.mode = dbf::OpenMode::Exclusive;
        dbf::Area held = dbf::open("REGIVA", excl);
        ASSERT_TRUE(held.used());
        // The register table is held exclusively, so the renumbering is refused as Busy with the
        // message naming the register table.
        Result<Renumbered> r = renumberProtocols(co.context(), 2026, 1, "A", tables::RetryRule{false, 0.0});
        EXPECT_EQ(r.fail(), Fail::Busy);
        EXPECT_EQ(r.message(), "l'archivio dei registri IVA \xE8 occupato da un altro utente");
        // The command's error box says it whole.
        RenumberOptions yes;
        yes.confirm = [](const std::string&) { return true; };
        yes.rule = tables::RetryRule{false, 0.0};
        Result<RenumberDone> cmd = renumberCommand(co.context(), 2026, 1, "A", yes);
        EXPECT_EQ(cmd.fail(), Fail::Busy);
        // The command's message puts the caption, the outcome and the failure's cause on lines
        // separated by "\r".
        EXPECT_EQ(cmd.message(), "Rinumerazione Protocolli del\rRegistro  1  -  ACQUISTI \r\rNON ESEGUITA: "
                                 "l'archivio dei registri IVA \xE8 occupato da un altro utente !\r"
                                 "Nessun protocollo modificato.");
        held.close();
    }
    namespace fs = std::filesystem;
    // The company files are made writable by everyone except PRINOTA.DBF, which is read-only, so
    // the unprivileged run can open everything except the journal for writing. The file's mode is
    // restored afterwards.
    fs::permissions(co.root(), fs::perms(0755));
    fs::permissions(co.company(), fs::perms(0777));
    for (auto& e : fs::directory_iterator(co.company())) fs::permissions(e.path(), fs::perms(0666));
    fs::permissions(co.company() / "PRINOTA.DBF", fs::perms(0444));
    // The child returns an empty string when the result is the expected permission failure, and
    // otherwise a text that EXPECT_EQ then shows.
    const std::string failures = runUnprivileged([&co] {
        Result<Renumbered> r = renumberProtocols(co.context(), 2026, 1, "A", tables::RetryRule{false, 0.0});
        const std::string want = "l'archivio di prima nota non si pu\xF2 aprire (permesso negato)";
        if (r) return std::string("renumbered");
        if (r.fail() != Fail::Io) return std::string("not an I/O failure");
        return r.message() == want ? std::string() : "reason: " + r.message();
    });
    fs::permissions(co.company() / "PRINOTA.DBF", fs::perms(0644));
    EXPECT_EQ(failures, "");
    EXPECT_EQ(protocols("PRINOTA"), before);
}

TEST(VatRegisters, RenumberingIsAllOrNothing) {
    SeededCompany co;
    seedRenumbering();
    dbf::Area other = dbf::open("PRINOTA2");
    // PRINOTA2 record 6 is the second row of entry 3, because each entry has two rows. Locking it
    // makes the renumbering fail as Busy.
    EXPECT_TRUE(other.goTo(6));   // a row of entry 3
    ASSERT_TRUE(other.lock());
    Result<Renumbered> r = renumberProtocols(co.context(), 2026, 1, "A", tables::RetryRule{false, 0.0});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.fail(), Fail::Busy);
    EXPECT_FALSE(r.message().empty());
    other.close();
    // Nothing is partly renumbered: every protocol and the register's next number 7 are as seeded.
    EXPECT_EQ(protocols("PRINOTA"),
              (std::vector<std::pair<int, int>>{{1, 50}, {2, 51}, {3, 52}, {4, 60}, {5, 70}}));
    EXPECT_EQ(SeededCompany::nextProtocol(2026, 1, "A"), 7);

    // The command: the question (No when nobody answers), then the outcome.
    Answers answers(false);
    RenumberOptions no;
    no.confirm = answers.ask();
    // Both the "No" answer and the default options decline without renumbering. Only the options
    // with answers record a question, so exactly one question is asked.
    for (const RenumberOptions& opt : {no, RenumberOptions{}}) {
        Result<RenumberDone> declined = renumberCommand(co.context(), 2026, 1, "A", opt);
        ASSERT_TRUE(declined.ok()) << declined.message();
        EXPECT_FALSE(declined->done);
        EXPECT_EQ(SeededCompany::nextProtocol(2026, 1, "A"), 7);
    }
    EXPECT_EQ(answers.asked,
              std::vector<std::string>{"Rinumerazione Protocolli del\rRegistro  1  -  ACQUISTI \r\rPROCEDERE ?"});
    RenumberOptions yes;
    yes.confirm = [](const std::string&) { return true; };
    // Confirmed, the renumbering completes, and the register's next protocol becomes 4.
    Result<RenumberDone> done = renumberCommand(co.context(), 2026, 1, "A", yes);
    ASSERT_TRUE(done.ok()) << done.message();
    EXPECT_TRUE(done->done);
    EXPECT_EQ(done->message, "Rinumerazione Protocolli del\rRegistro  1  -  ACQUISTI \r\rCOMPLETATA CON SUCCESSO");
    EXPECT_EQ(SeededCompany::nextProtocol(2026, 1, "A"), 4);
}
