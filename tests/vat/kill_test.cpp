// A settlement under ventilation killed at random moments, and a file server
// losing power right after the settlement said it was done: after the
// recovery at the next start the period has exactly one ventilation entry
// (the old one or the new one, whole), the year's progressive record is one
// record holding one run's values, and the stored debit is the one the
// journal gives (the same run in both).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <set>
#include <thread>

#include "tables/intent.h"
#include "rt/paths.h"
#include "tables/textutil.h"
#include "dbf/fileio.h"
#include "support/fork.h"
#include "support/power_cut.h"
#include "vat_fixture.h"

namespace ctb::testing {
namespace {

Date day(int y, int m, int d) { return Date::fromYmd(y, m, d); }

// March under ventilation: receipts of 1,000 split by the purchases of goods
// for resale (40 at 10 %, 60 at 22 %), sales VAT 300, purchases VAT 14.46.
struct VentilatedMarch : VatCompany {
    VentilatedMarch() {
        s.ventilation = true;
        s.receiptsAccount = kReceipts;
        run.period = vat::regularPeriod(3);
        row({.date = day(2026, 3, 31), .segno = "A", .taxable = D("1000"), .conto = kReceipts});
        purchase(day(2026, 3, 10), "36.36", "3.64", 10, kResale);
        purchase(day(2026, 3, 10), "49.18", "10.82", 22, kResale);
        sale(day(2026, 3, 11), "1000", "300");
    }
    // A receipt of March, numbered past the entries the settlement posted.
    void receipt(const char* gross) {
        nextEntry += 100;
        row({.date = day(2026, 3, 31), .segno = "A", .taxable = D(gross), .conto = kReceipts});
    }

    // What the journal gives after a start: the period's one ventilation
    // entry (checked whole) and the debit of the run that posted it: sales
    // VAT + the VAT it moved to the sales VAT account - purchases VAT.
    static Decimal journalDebit(const std::string& when) {
        dbf::Area h = dbf::open("PRINOTA");
        journal::HeaderFields hf(h);
        std::vector<journal::HeaderRecord> vent;
        for (h.goTop(); !h.eof(); h.skip())
            if (!h.deleted() && hf.read(h).IDREG == 3) vent.push_back(hf.read(h));
        EXPECT_TRUE(h.checkIndexes().empty()) << when;
        h.close();
        EXPECT_EQ(vent.size(), 1u) << when;
        if (vent.size() != 1) return Decimal(-1);
        dbf::Area r = dbf::open("PRINOTA2");
        journal::RowFields rf(r);
        int rows = 0;
        Decimal moved;
        for (r.goTop(); !r.eof(); r.skip()) {
            if (r.deleted()) continue;
            auto x = rf.read(r);
            if (x.PNTNUM != vent[0].PNTNUM || x.PNTDEL != vent[0].PNTDEL) continue;
            ++rows;
            if (ctb::rtrim(x.CONTO) == kIvaVendite) moved += x.IMPORTO;
        }
        EXPECT_TRUE(r.checkIndexes().empty()) << when;
        r.close();
        EXPECT_EQ(rows, 4) << when;
        return D("300") + moved - D("14.46");
    }
    static void expectOneRecord(const std::string& when) {
        dbf::Area p = dbf::open("PRGIVA");
        int live = 0;
        for (p.goTop(); !p.eof(); p.skip()) live += p.deleted() ? 0 : 1;
        EXPECT_EQ(live, 1) << when;
        EXPECT_TRUE(p.checkIndexes().empty()) << when;
        p.close();
    }
};

// Receipts VAT 144.56 with 1,000 of receipts, 216.85 with 1,500.
const Decimal kOldDue = D("430.10"), kNewDue = D("502.39");

TEST(VatKill, StoreAndVentilationAreOneRunAfterAKill) {
    VentilatedMarch co;
    ProgressBoxes prompts;
    ASSERT_TRUE(vat::settlePeriod(co.ctx(), co.run, co.s).ok());
    ASSERT_EQ(co.stored(2026).debit[2], kOldDue);
    // A receipt since: the new run stores another debit and another entry.
    co.receipt("500");
    // Every round starts from the old run: the company as it is now.
    dbf::closeAll();
    const std::filesystem::path oldRun = co.root() / "old-run";
    std::filesystem::copy(co.company(), oldRun);
    auto backToTheOldRun = [&] {
        dbf::closeAll();
        for (auto& f : std::filesystem::directory_iterator(co.company())) std::filesystem::remove(f.path());
        for (auto& f : std::filesystem::directory_iterator(oldRun))
            std::filesystem::copy_file(f.path(), co.company() / f.path().filename());
    };
    // How long a run takes here, as each round's child runs it (from the
    // old run's files, the company left): the kills land across it.
    backToTheOldRun();
    tables::leaveCompany();
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(vat::settlePeriod(co.ctx(), co.run, co.s).ok());
    const int runMicros = std::max<int>(
        2000, int(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count()));

    std::mt19937 rng(33);
    const int rounds = 60;
    int pending = 0;
    std::set<std::string> runs;
    // On a loaded machine the child's run can take far longer than the one
    // timed here: when the kills keep landing on one side of the store, the
    // window they are drawn from moves the other way until both are seen.
    double scale = 1.0;
    for (int round = 0; round < rounds; ++round) {
        if (round >= 20 && runs.size() == 1) scale = runs.count("old") ? scale * 1.5 : std::max(0.05, scale / 1.5);
        backToTheOldRun();
        tables::leaveCompany();
        const int offset = 1 + round % 5;   // the new run's offset, which its stored debit includes
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            vat::SettlementRun run = co.run;
            run.creditOffset = Decimal(offset);
            for (;;) (void)vat::settlePeriod(co.ctx(), run, co.s);   // a kill ends it anywhere
        }
        tables::RecoveryReport rep =
            killThenRecover(pid, std::uniform_int_distribution<int>(200, std::max(400, int(runMicros * 1.5 * scale)))(rng));
        ASSERT_TRUE(rep.status.ok()) << rep.status.message;
        if (rep.pending) ++pending;

        const std::string when = "round " + std::to_string(round);
        const Decimal journal = VentilatedMarch::journalDebit(when);
        VentilatedMarch::expectOneRecord(when);
        const auto b = co.stored(2026);
        const bool oldRunStored = b.creditOffset[2].isZero();
        EXPECT_EQ(b.debit[2] - b.creditOffset[2], oldRunStored ? kOldDue : kNewDue) << when;
        EXPECT_EQ(b.debit[2] - b.creditOffset[2], journal)
            << when << ": stored debit " << b.debit[2].toString() << " with offset " << b.creditOffset[2].toString()
            << ", the journal's ventilation gives " << journal.toString();
        runs.insert(oldRunStored ? "old" : "new");
        if (::testing::Test::HasFailure()) break;
    }
    std::filesystem::remove_all(oldRun);
    std::printf("%d kills: %d settlements finished by the recovery\n", rounds, pending);
    EXPECT_EQ(runs.size(), 2u) << "the kills always landed on the same side of the store";
}

// A run killed at each of its writes in turn (whole, or torn after its
// first 4 KB) while a station is still inside the company, which settles
// the period again before anyone opens it alone: the dead run's
// replacement of the entry is finished first, and the period ends with one
// ventilation entry, whether or not it had one before.
TEST(VatKill, ARunKilledPartWayIsReplacedOnceByAStationStillInside) {
    for (const bool runBefore : {false, true}) {
        SCOPED_TRACE(runBefore ? "an entry posted before" : "the period's first entry");
        VentilatedMarch co;
        ProgressBoxes prompts;
        if (runBefore) ASSERT_TRUE(vat::settlePeriod(co.ctx(), co.run, co.s).ok());
        co.receipt("500");
        dbf::closeAll();
        tables::leaveCompany();
        const std::filesystem::path before = co.root() / "before";
        std::filesystem::copy(co.company(), before);
        bool finished = false;
        for (long n = 1; !finished; n += n < 12 ? 1 : 9) {
            const std::string when = "killed at write " + std::to_string(n);
            dbf::closeAll();
            tables::leaveCompany();
            for (auto& f : std::filesystem::directory_iterator(co.company())) std::filesystem::remove(f.path());
            for (auto& f : std::filesystem::directory_iterator(before))
                std::filesystem::copy_file(f.path(), co.company() / f.path().filename());
            dbf::noteWrite();
            ASSERT_TRUE(tables::recoverCompany(ctb::absolutePath(".")).alone);   // inside the company, as a station still at work
            const pid_t killed = spawn([&] {
                dbf::setWriteKill(n, n % 2 == 0);
                return vat::settlePeriod(co.ctx(), co.run, co.s).ok() ? 0 : 1;
            });
            const int rc = waitFor(killed);
            finished = rc != kChildKilled;
            ASSERT_TRUE(rc == 0 || rc == kChildKilled) << when << ": " << rc;
            auto again = vat::settlePeriod(co.ctx(), co.run, co.s);
            ASSERT_TRUE(again.ok()) << when << ": " << again.message();
            dbf::closeAll();
            tables::leaveCompany();
            const tables::RecoveryReport rep = tables::recoverCompany(ctb::absolutePath("."));
            ASSERT_TRUE(rep.status.ok()) << when << ": " << rep.status.message;
            EXPECT_EQ(VentilatedMarch::journalDebit(when), kNewDue) << when;
            VentilatedMarch::expectOneRecord(when);
            EXPECT_EQ(co.stored(2026).debit[2], kNewDue) << when;
            if (::testing::Test::HasFailure()) return;
        }
        std::filesystem::remove_all(before);
    }
}

// The server loses every write not synced right after the settlement said
// it was done: the new run is there whole after the start-up run, with or
// without a new boot, whether the year's record was updated or added.
// The parameters: a new boot; the first store of the year.
using VatPowerCut = ServerPowerCut<std::tuple<bool, bool>>;

TEST_P(VatPowerCut, ConfirmedSettlementIsThereWhole) {
    const auto [reboot, firstStore] = GetParam();
    VentilatedMarch co;
    ProgressBoxes prompts;
    if (!firstStore) ASSERT_TRUE(vat::settlePeriod(co.ctx(), co.run, co.s).ok());
    co.receipt("500");
    dbf::closeAll();
    dbf::keepUnsynced(true);
    auto r = vat::settlePeriod(co.ctx(), co.run, co.s);
    ASSERT_TRUE(r.ok()) << r.message();
    ASSERT_TRUE(r->stored);
    ASSERT_EQ(r->ventilationPosted, 1);
    tables::RecoveryReport rep = cutAndStartAgain(ctb::absolutePath("."), reboot);
    ASSERT_TRUE(rep.alone);
    ASSERT_TRUE(rep.status.ok()) << rep.status.message;
    EXPECT_EQ(VentilatedMarch::journalDebit("after the cut"), kNewDue);
    VentilatedMarch::expectOneRecord("after the cut");
    EXPECT_EQ(co.stored(2026).debit[2], kNewDue);
}

INSTANTIATE_TEST_SUITE_P(Server, VatPowerCut, ::testing::Combine(::testing::Bool(), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param) ? "AfterAReboot" : "WithoutAReboot") +
                                    (std::get<1>(info.param) ? "_FirstStoreOfTheYear" : "_RecordUpdated");
                         });

// The start after a settlement was killed with its intent written names
// the settlement, not the ventilation entry it posts in the same operation.
TEST(VatKill, TheStartNamesAnInterruptedSettlementAsTheSettlement) {
    VentilatedMarch co;
    ProgressBoxes prompts;
    dbf::closeAll();
    tables::leaveCompany();
    const std::filesystem::path before = co.root() / "before";
    std::filesystem::copy(co.company(), before);
    for (long n = 1; n < 200; ++n) {
        dbf::closeAll();
        tables::leaveCompany();
        for (auto& f : std::filesystem::directory_iterator(co.company())) std::filesystem::remove(f.path());
        for (auto& f : std::filesystem::directory_iterator(before))
            std::filesystem::copy_file(f.path(), co.company() / f.path().filename());
        dbf::noteWrite();
        const pid_t killed = spawn([&] {
            dbf::setWriteKill(n, false);
            return vat::settlePeriod(co.ctx(), co.run, co.s).ok() ? 0 : 1;
        });
        ASSERT_EQ(waitFor(killed), kChildKilled) << "no kill found the settlement's intent written";
        const tables::RecoveryReport rep = tables::recoverCompany(ctb::absolutePath("."));
        ASSERT_TRUE(rep.status.ok()) << rep.status.message;
        if (rep.operations.empty()) continue;   // killed before its intent was on disk
        ASSERT_EQ(rep.operations.size(), 1u);
        EXPECT_EQ(rep.operations[0].label, "liquidazione IVA periodica del mese di marzo 2026");
        EXPECT_NE(tables::recoveryNotice(rep).find("liquidazione IVA periodica del mese di marzo 2026 completata"),
                  std::string::npos);
        std::filesystem::remove_all(before);
        return;
    }
    FAIL() << "the settlement was never killed part-way";
}

}  // namespace
}  // namespace ctb::testing
