// Several stations (processes) posting into one company at once, on a local
// folder and with the network-share mode forced.
#include <gtest/gtest.h>

#include <set>

#include "dbf/netfs.h"

#include "tables/textutil.h"
#include "rt/codepage.h"
#include "journal_fixture.h"
#include "support/fork.h"

using namespace ctb;
using namespace ctb::journal;
using namespace ctb::testing;

class PostingStations : public ::testing::TestWithParam<dbf::NetworkMode> {
protected:
    void SetUp() override {
        before_ = dbf::networkMode();
        dbf::setNetworkMode(GetParam());
    }
    void TearDown() override { dbf::setNetworkMode(before_); }

private:
    dbf::NetworkMode before_ = dbf::NetworkMode::Auto;
};

// `total` purchase invoices of `day` numbered 1..total, protocols 7.. on,
// the register moved past them, five rows each (looked up entry by entry
// with `eachEntry`), every index whole.
void expectNumberedOnce(int total, Date day, bool eachEntry) {
    auto h = headers();
    ASSERT_EQ(h.size(), static_cast<size_t>(total));
    std::set<int> entries, protocols;
    for (auto& r : h) {
        entries.insert(r.PNTNUM);
        protocols.insert(r.PROTNUM);
        if (!eachEntry) continue;
        auto rows = rowsOf(day, r.PNTNUM);
        ASSERT_EQ(rows.size(), 5u) << r.PNTNUM;
        for (auto& row : rows) EXPECT_EQ(row.PROTNUM, r.PROTNUM);
    }
    EXPECT_EQ(entries.size(), static_cast<size_t>(total));
    EXPECT_EQ(*entries.begin(), 1);
    EXPECT_EQ(*entries.rbegin(), total);
    EXPECT_EQ(protocols.size(), static_cast<size_t>(total));
    EXPECT_EQ(*protocols.begin(), 7);
    EXPECT_EQ(*protocols.rbegin(), 7 + total - 1);
    EXPECT_EQ(SeededCompany::nextProtocol(2026, 1, "A"), 7 + total);
    EXPECT_EQ(liveCount("PRINOTA2"), static_cast<uint32_t>(5 * total));
    for (const char* t : {"PRINOTA", "PRINOTA2", "REGIVA"}) {
        auto problems = indexProblems(t);
        EXPECT_TRUE(problems.empty()) << t << ": " << (problems.empty() ? "" : problems.front());
    }
}

TEST_P(PostingStations, NoEntryOrProtocolNumberIsGivenTwice) {
    JournalCompany co;
    dbf::closeAll();   // nothing of this process may be shared with the children
    constexpr int kStations = 4;
    constexpr int kEach = 30;
    const Date day = Date::fromYmd(2026, 5, 4);
    const auto codes = runChildren(kStations, [&](int s) {
        int failures = 0;
        // Half the stations keep the journal open, half open it per entry.
        std::optional<JournalSession> session;
        if (s % 2) session.emplace(co.context());
        for (int i = 0; i < kEach; ++i) {
            EntryBuffer e = purchaseInvoice(co.context(), day);
            PostOptions opt;
            opt.session = session ? &*session : nullptr;
            if (!postEntry(co.context(), PostMode::New, e, opt)) ++failures;
        }
        session.reset();
        dbf::closeAll();
        return failures;
    });
    EXPECT_EQ(codes, std::vector<int>(kStations, 0));
    expectNumberedOnce(kStations * kEach, day, true);
}

TEST_P(PostingStations, RewritesBesideNewEntriesNeverFreeANumber) {
    JournalCompany co;
    dbf::closeAll();
    constexpr int kStations = 3;
    constexpr int kEach = 15;
    const Date day = Date::fromYmd(2026, 5, 4);
    const auto codes = runChildren(kStations, [&](int s) {
        int failures = 0;
        for (int i = 0; i < kEach; ++i) {
            EntryBuffer e = purchaseInvoice(co.context(), day);
            if (!postEntry(co.context(), PostMode::New, e)) ++failures;
            // Rewrite the entry just posted (often the highest one).
            e.OPNTDEL = e.APNTDEL;
            e.OPNTNUM = e.APNTNUM;
            e.ADOCNUM = "R" + std::to_string(s);
            if (!postEntry(co.context(), PostMode::Update, e)) ++failures;
        }
        dbf::closeAll();
        return failures;
    });
    EXPECT_EQ(codes, std::vector<int>(kStations, 0));
    constexpr int kTotal = kStations * kEach;
    auto h = headers();
    ASSERT_EQ(h.size(), static_cast<size_t>(kTotal));
    std::set<int> entries;
    for (auto& r : h) {
        EXPECT_EQ(ctb::rtrim(r.DOCNUM).substr(0, 1), "R");
        entries.insert(r.PNTNUM);
        EXPECT_EQ(rowsOf(day, r.PNTNUM).size(), 5u) << r.PNTNUM;
    }
    EXPECT_EQ(entries.size(), static_cast<size_t>(kTotal));
    EXPECT_EQ(*entries.rbegin(), kTotal);
    EXPECT_EQ(liveCount("PRINOTA2"), static_cast<uint32_t>(5 * kTotal));
    for (const char* t : {"PRINOTA", "PRINOTA2"}) EXPECT_TRUE(indexProblems(t).empty()) << t;
}

// Stations posting long silent runs (their entries grouped, each group
// holding the journal until it is published) beside stations posting and
// rewriting one entry at a time: nobody waits in vain, no number twice.
TEST_P(PostingStations, GroupsLetTheOtherStationsIn) {
    JournalCompany co;
    dbf::closeAll();
    constexpr int kLong = 1200, kShort = 25;
    const Date day = Date::fromYmd(2026, 5, 4);
    const auto codes = runChildren(4, [&](int s) {
        int failures = 0;
        if (s < 2) {
            JournalSession session(co.context());
            PostOptions opt;
            opt.session = &session;
            for (int i = 0; i < kLong; ++i) {
                EntryBuffer e = purchaseInvoice(co.context(), day);
                if (!postEntry(co.context(), PostMode::New, e, opt)) ++failures;
            }
        } else {
            for (int i = 0; i < kShort; ++i) {
                EntryBuffer e = purchaseInvoice(co.context(), day);
                if (!postEntry(co.context(), PostMode::New, e)) ++failures;
                if (s == 3) {
                    e.OPNTDEL = e.APNTDEL;
                    e.OPNTNUM = e.APNTNUM;
                    e.ADOCNUM = "R";
                    if (!postEntry(co.context(), PostMode::Update, e)) ++failures;
                }
            }
        }
        dbf::closeAll();
        return failures;
    });
    EXPECT_EQ(codes, std::vector<int>(4, 0));
    expectNumberedOnce(2 * kLong + 2 * kShort, day, false);
}

// A journal another station holds for itself: the posting fails naming the
// table and the real cause, and nothing is written.
TEST(PostingConcurrency, AJournalHeldElsewhereIsNamedWithItsCause) {
    JournalCompany co;
    dbf::OpenOptions ex;
    ex.mode = dbf::OpenMode::Exclusive;
    dbf::Area held = dbf::open("PRINOTA", ex);
    ASSERT_TRUE(held.used());
    const uint32_t before = held.recCount();
    EntryBuffer e = purchaseInvoice(co.context(), Date::fromYmd(2026, 3, 2));
    Status r = postEntry(co.context(), PostMode::New, e);
    EXPECT_FALSE(r.ok());
    EXPECT_NE(r.message.find(cp1252("l'archivio di Prima Nota è occupato da un altro utente")), std::string::npos)
        << r.message;
    EXPECT_EQ(held.recCount(), before);
    held.close();
}

INSTANTIATE_TEST_SUITE_P(Modes, PostingStations,
                         ::testing::Values(dbf::NetworkMode::Off, dbf::NetworkMode::On),
                         [](const auto& info) { return info.param == dbf::NetworkMode::On ? "Rete" : "Locale"; });
