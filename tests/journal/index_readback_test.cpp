// A company written by the program (entries posted, rewritten and deleted, then every index
// rebuilt) read back key by key: every live record is found by a seek of its own key in
// every tag of every company table, and no index leaf is in a form other engines misread.

#include <gtest/gtest.h>

#include "journal_fixture.h"

namespace ctb::testing {
namespace {

using namespace journal;

const char* const kCompanyTables[] = {"CLIENTI", "FORNITO", "PIACON", "CAUCON", "CODIVA",
                                      "REGIVA",  "PRGIVA",  "CESPITI", "PRINOTA", "PRINOTA2"};

// Problems met seeking each record's key in each tag ("" when none).
std::string seekEveryKey(const char* table) {
    dbf::Area a = dbf::open(table);
    std::string out;
    auto problem = [&](const std::string& s) {
        if (out.empty()) out = std::string(table) + ": " + s;
    };
    for (const std::string& p : a.checkIndexes()) problem(p);
    for (int tag = 1; tag <= a.orderCount(); ++tag) {
        const std::string key = a.orderKey(tag), cond = a.orderFor(tag);
        for (uint32_t r = 1; r <= a.recCount(); ++r) {
            EXPECT_TRUE(a.setOrder(0));
            EXPECT_TRUE(a.goTo(r));
            if (a.deleted() || (!cond.empty() && !a.eval(cond).asBool())) continue;
            const Value k = a.eval(key);
            EXPECT_TRUE(a.setOrder(tag));
            if (!a.seek(k, false)) {
                problem("chiave " + std::to_string(tag) + " del record " + std::to_string(r) + " non trovata");
                continue;
            }
            while (!a.eof() && a.recNo() != r && a.eval(key) == k) a.skip();
            if (a.recNo() != r) problem("chiave " + std::to_string(tag) + " del record " + std::to_string(r) + " su un altro record");
        }
    }
    a.close();
    return out;
}

TEST(IndexReadBack, EveryKeyOfAPostedCompanyIsFoundBeforeAndAfterTheRebuild) {
    JournalCompany co;
    // Notes and document numbers where one extends another after a blank.
    const char* notes[] = {"ROSSI", "ROSSI MARIO", "ROSSI SPA", "VERDI", "VERDI ANNA", "", "A", "A B", "A B C"};
    const char* docs[] = {"1", "1 A", "1 B", "10", "A", "A 1", "A 1 BIS"};
    const Date base = Date::fromYmd(2026, 1, 5);
    for (int i = 0; i < 120; ++i) {
        EntryBuffer e = purchaseInvoice(co.context(), base.addDays(i % 40), docs[i % 7]);
        e.ANOTE = notes[i % 9];
        e.ANOTE.resize(50, ' ');
        ASSERT_TRUE(postEntry(co.context(), PostMode::New, e)) << i;
    }
    // Rewrite every fifth entry on another day with another note, delete every seventh.
    for (const HeaderRecord& h : headers()) {
        EntryBuffer e;
        if (h.PNTNUM % 7 == 0) {
            e.OPNTDEL = h.PNTDEL;
            e.OPNTNUM = h.PNTNUM;
            ASSERT_TRUE(postEntry(co.context(), PostMode::Delete, e)) << h.PNTNUM;
        } else if (h.PNTNUM % 5 == 0) {
            dbf::Area a = dbf::open("PRINOTA");
            EXPECT_TRUE(a.setOrder(2));
            ASSERT_TRUE(a.seek(Value(h.PNTNUM)));
            ASSERT_TRUE(loadEntry(co.context(), a, e));
            a.close();
            e.ATOTIVA = D("22.00");   // the totals are the entry dialog's, not stored
            e.APNTDEL = h.PNTDEL.addDays(3);
            e.ANOTE = notes[(h.PNTNUM + 4) % 9];
            e.ANOTE.resize(50, ' ');
            Status r = postEntry(co.context(), PostMode::Update, e);
            ASSERT_TRUE(r) << h.PNTNUM << " " << r.message;
        }
    }
    for (const char* t : kCompanyTables) EXPECT_EQ(seekEveryKey(t), "") << t;
    dbf::closeAll();
    ASSERT_TRUE(tables::rebuildCompanyIndexes(co.company()));
    for (const char* t : kCompanyTables) EXPECT_EQ(seekEveryKey(t), "") << t;
}

}  // namespace
}  // namespace ctb::testing
