// The "Progressivi IVA" register edited by hand: each save of the dialog is
// one operation of the company's intent log, so a save killed at any moment
// leaves, after the recovery at the next start, the record as it was before
// or as the dialog saved it, whole, and its index in step; a refused save
// leaves nothing behind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <random>

#include "vat_fixture.h"

namespace ctb::testing {
namespace {

// Save `k`'s values: every amount `k`; the year changes at every other save.
vat::VatProgressives uniform(int k) {
    vat::VatProgressives b;
    b.year = (k / 2) % 2 ? 2027 : 2026;
    for (auto& [name, member] : vat::scalarFields()) b.*member = Decimal(k);
    for (int i = 0; i < 12; ++i) b.credit[i] = b.debit[i] = b.interest[i] = b.creditOffset[i] = Decimal(k);
    return b;
}

// The live records of the table, each checked against its index.
std::vector<vat::VatProgressives> liveRecords(const std::string& when) {
    dbf::Area p = dbf::open("PRGIVA");
    std::vector<vat::VatProgressives> out;
    for (p.goTop(); !p.eof(); p.skip())
        if (!p.deleted()) out.push_back(vat::readProgressives(p));
    EXPECT_TRUE(p.checkIndexes().empty()) << when;
    p.close();
    return out;
}

// One save of the dialog on the table's only live record.
Result<records::Saved> saveOn(const records::Register<vat::VatProgressives>& reg, dbf::Area& a, int mode,
                              vat::VatProgressives b) {
    a.goTop();
    while (!a.eof() && a.deleted()) a.skip();
    return reg.save(a, mode, b, records::openedAt(a));
}

TEST(ProgressivesEdit, EverySaveIsWholeAfterAKill) {
    VatCompany co;
    {
        dbf::Area a = dbf::open("PRGIVA");
        vat::VatProgressives first = uniform(1);
        ASSERT_TRUE(vat::progressivesRegister(co.ctx()).save(a, records::kNew, first, {}).ok());
        a.close();
    }
    // How long a save takes here: the kills land across a few of them.
    // `count` saves from `from` on; `ready` told once the table is open.
    const records::Register<vat::VatProgressives> reg = vat::progressivesRegister(co.ctx());
    auto saves = [&reg](int from, int count, int ready = -1) {
        dbf::Area a = dbf::open("PRGIVA");
        if (ready >= 0) (void)!::write(ready, "r", 1);
        for (int k = from; k < from + count; ++k)
            if (!saveOn(reg, a, records::kModify, uniform(k)).ok()) return false;
        a.close();
        return true;
    };
    // How long a save takes here: the kills land across the first few.
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(saves(2, 20));
    const int saveMicros = std::max<int>(
        20, int(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count() / 20));

    std::mt19937 rng(71);
    int pending = 0;
    for (int round = 0; round < 60; ++round) {
        dbf::closeAll();
        tables::leaveCompany();
        const int from = 100 * (round + 1);
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            (void)saves(from, 1000000, ready[1]);   // a kill ends it anywhere
            _exit(0);
        }
        char c = 0;
        ASSERT_EQ(::read(ready[0], &c, 1), 1);
        ::close(ready[0]);
        ::close(ready[1]);
        tables::RecoveryReport rep = killThenRecover(pid, std::uniform_int_distribution<int>(0, saveMicros * 3)(rng));
        ASSERT_TRUE(rep.status.ok()) << rep.status.message;
        if (rep.pending) ++pending;

        const std::string when = "round " + std::to_string(round);
        const std::vector<vat::VatProgressives> live = liveRecords(when);
        ASSERT_EQ(live.size(), 1u) << when;
        // One save's values: each amount the same, the year of that save.
        const vat::VatProgressives& r = live[0];
        const int k = static_cast<int>(r.openingCredit.toInt64());
        EXPECT_EQ(r, uniform(k)) << when << ": a record mixing two saves (CREINI " << k << ")";
        if (::testing::Test::HasFailure()) break;
    }
    std::printf("60 kills: %d saves finished by the recovery\n", pending);
}

}  // namespace
}  // namespace ctb::testing
