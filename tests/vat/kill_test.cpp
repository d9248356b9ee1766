// A settlement under ventilation killed at random moments: after the
// recovery at the next start the period has exactly one ventilation entry
// (the old one or the new one, whole), and the year's progressive record is
// one record holding one run's values.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <set>
#include <thread>

#include "company/intent.h"
#include "vat_fixture.h"

namespace ctb::testing {
namespace {

Date day(int y, int m, int d) { return Date::fromYmd(y, m, d); }

TEST(VatKill, StoreAndVentilationAreWholeAfterAKill) {
    VatCompany co;
    ScriptedPrompts prompts;
    co.s.ventilation = true;
    co.s.receiptsAccount = kReceipts;
    co.run.NMESE = 3;
    co.row({.date = day(2026, 3, 31), .segno = "A", .taxable = D("1000"), .conto = kReceipts});
    co.purchase(day(2026, 3, 10), "36.36", "3.64", 10, kResale);
    co.purchase(day(2026, 3, 10), "49.18", "10.82", 22, kResale);
    co.sale(day(2026, 3, 11), "1000", "300");
    ASSERT_TRUE(vat::LIQ2_PER(co.run, co.s).ok());
    // Debit of the month: sales 300 + ventilated 144.56 - purchases 14.46.
    const Decimal due = D("430.10");
    ASSERT_EQ(co.stored(2026).ADEB[2], due);

    std::mt19937 rng(33);
    const int rounds = 60;
    int pending = 0;
    std::set<std::string> offsets;
    for (int round = 0; round < rounds; ++round) {
        dbf::closeAll();
        company::leaveCompany();
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (int i = 1;; ++i) {
                vat::SettlementRun run = co.run;
                run.AIVACMP = Decimal(i % 7);   // each run stores another offset (which the debit includes)
                (void)vat::LIQ2_PER(run, co.s);   // a kill ends it anywhere
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(500, 60000)(rng)));
        kill(pid, SIGKILL);
        int st = 0;
        waitpid(pid, &st, 0);
        company::RecoveryReport rep = company::recoverCompany();
        ASSERT_TRUE(rep.error.empty()) << rep.error;
        if (rep.pending) ++pending;

        const std::string when = "round " + std::to_string(round);
        dbf::Area h = dbf::open("PRINOTA");
        journal::HeaderFields hf(h);
        std::vector<journal::HeaderRecord> vent;
        for (h.goTop(); !h.eof(); h.skip())
            if (hf.read(h).IDREG == 3) vent.push_back(hf.read(h));
        EXPECT_TRUE(h.checkIndexes().empty()) << when;
        h.close();
        ASSERT_EQ(vent.size(), 1u) << when;
        dbf::Area r = dbf::open("PRINOTA2");
        journal::RowFields rf(r);
        int rows = 0;
        for (r.goTop(); !r.eof(); r.skip())
            if (auto x = rf.read(r); x.PNTNUM == vent[0].PNTNUM && x.PNTDEL == vent[0].PNTDEL) ++rows;
        EXPECT_TRUE(r.checkIndexes().empty()) << when;
        r.close();
        EXPECT_EQ(rows, 4) << when;

        dbf::Area p = dbf::open("PRGIVA");
        EXPECT_EQ(p.recCount(), 1u) << when;
        p.close();
        const auto b = co.stored(2026);
        EXPECT_EQ(b.ADEB[2] - b.ACMP[2], due) << when << ": debit and offset of one run " << b.ADEB[2].toString() << " " << b.ACMP[2].toString();
        offsets.insert(b.ACMP[2].toString());
        if (::testing::Test::HasFailure()) break;
    }
    std::printf("%d kills: %d postings finished by the recovery, %zu different runs stored\n", rounds, pending, offsets.size());
    EXPECT_GT(offsets.size(), 1u) << "the kills never landed after a store";
}

}  // namespace
}  // namespace ctb::testing
