// Each document is collected once: two stations confirming the same
// documents at the same moment (one posts, the other is told which
// documents were paid meanwhile), a form read before another station
// posted against its documents, and a company folder that cannot be
// written said as such.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "dbf/netfs.h"
#include "tables/intent.h"
#include "ledger/incassi.h"
#include "ledger_fixture.h"
#include "support/answers.h"
#include "support/fork.h"

namespace ctb::testing {
namespace {

using namespace ctb::ledger;
namespace fs = std::filesystem;

const Date kSituation = day(2012, 1, 31);
const Date kCollected = day(2012, 2, 5);   // after the situation date

size_t collectionEntries() {
    size_t n = 0;
    for (auto& h : allHeaders()) n += h.CODCAU == kCauIncasso;
    return n;
}

std::vector<OpenDocument> openNow() { return openDocuments(openItems(1, 7, "VERDI SNC", day(2099, 12, 31))); }

void selectAll(std::vector<OpenDocument>& docs) {
    for (size_t i = 0; i < docs.size(); ++i) toggleDocument(docs, i);
}

// What a station's confirmation gave, as its exit code.
enum Outcome { kPosted = 0, kToldPaid = 1, kOther = 2 };

// Two stations read customer 7's twelve open invoices, wait for each
// other, and confirm the collection of all of them at once: one posts, the
// other is refused naming the documents, every invoice is paid once.  Run
// several rounds on new invoices, each station's process forked anew; every
// other round the folder is read as a share (read views, their gate, the
// documents read again under the numbering lock through a view by pages).
TEST(CollectOnce, TwoStationsConfirmingTheSameDocumentsPayEachOnce) {
    LedgerCompany co;
    ProgressBoxes progress;
    BusyAnswers retry(true);   // a journal busy at the opening: Retry
    const dbf::NetworkMode before = dbf::networkMode();
    struct Restore {
        dbf::NetworkMode mode;
        ~Restore() { dbf::setNetworkMode(mode); }
    } restore{before};
    for (int round = 0; round < 4; ++round) {
        dbf::setNetworkMode(round % 2 ? dbf::NetworkMode::On : before);
        for (int i = 1; i <= 12; ++i)
            invoice(day(2012, 1, i), "100.00", 7, day(2012, 1, i), std::to_string(round * 100 + i).c_str());
        dbf::closeAll();
        tables::leaveCompany();
        int ready[2], go[2];
        ASSERT_EQ(pipe(ready), 0);
        ASSERT_EQ(pipe(go), 0);
        auto stationRun = [&] {
            std::vector<OpenDocument> docs = openDocuments(openItems(1, 7, "VERDI SNC", kCollected));
            selectAll(docs);
            char b = 0;
            if (::write(ready[1], "r", 1) != 1 || ::read(go[0], &b, 1) != 1) return int(kOther);
            if (docs.size() != 12) {
                std::fprintf(stderr, "station: %zu documents open\n", docs.size());
                return int(kOther);
            }
            Result<CollectionPosted> r = postCollection(here(), docs, 1, 7, "VERDI SNC", collectionDefaults(here(), 1, kCollected), confirming());
            dbf::closeAll();
            if (r && r->entries == 12) return int(kPosted);
            if (!r && r.fail() == Fail::Changed && r.message().find("risulta gi") != std::string::npos &&
                r.message().find("il documento n. " + std::to_string(round * 100 + 1) + " del 01-01-2012") !=
                    std::string::npos)
                return int(kToldPaid);
            std::fprintf(stderr, "station: %s\n", r ? "posted a part" : r.message().c_str());
            return int(kOther);
        };
        pid_t a = spawn(stationRun), b = spawn(stationRun);
        char r0 = 0, r1 = 0;   // both have read their documents
        ASSERT_TRUE(::read(ready[0], &r0, 1) == 1 && ::read(ready[0], &r1, 1) == 1);
        ASSERT_EQ(::write(go[1], "gg", 2), 2);
        std::vector<int> codes = {waitFor(a), waitFor(b)};
        for (int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);
        std::sort(codes.begin(), codes.end());
        EXPECT_EQ(codes, (std::vector<int>{kPosted, kToldPaid})) << "round " << round;
        EXPECT_EQ(collectionEntries(), size_t(12 * (round + 1))) << "round " << round;
        EXPECT_TRUE(openNow().empty()) << "round " << round;
        if (::testing::Test::HasFailure()) return;
    }
}

// A form whose documents were read before another station posted against
// them: refused naming the document, nothing of it posted; what the
// dialog reads again is the journal as it is now.
TEST(CollectOnce, AStaleFormIsRefusedNamingTheDocument) {
    struct Case {
        const char* what;
        std::function<void()> other;   // what another station does meanwhile
        std::vector<std::pair<size_t, const char*>> typed;   // document, amount ("" = its balance)
        const char* refusal;           // "" = posted
        size_t openAfter;              // documents open now, after it
    };
    auto collectOther = [](size_t doc, const char* amount) {
        return [=] {
            std::vector<OpenDocument> docs = openNow();
            ASSERT_TRUE(typeAmount(docs, doc, D(amount)));
            ASSERT_TRUE(postCollection(here(), docs, 1, 7, "VERDI SNC", collectionDefaults(here(), 1, kCollected), confirming()).ok());
        };
    };
    auto removeInvoice1 = [] {
        journal::EntryBuffer e;
        e.OPNTDEL = day(2012, 1, 10);
        e.OPNTNUM = 1;
        ASSERT_TRUE(journal::postEntry(here(), journal::PostMode::Delete, e).ok());
    };
    const Case cases[] = {
        {"collected in full after the situation date", collectOther(1, "200"), {{0, ""}, {1, ""}},
         "il documento n. 2 del 15-01-2012 risulta gi\xe0 incassato !", 2},
        {"collected in part", collectOther(2, "100"), {{2, ""}},
         "il documento n. 3 del 20-01-2012 \xe8 stato incassato in parte nel frattempo (saldo ora 200,00) !", 3},
        {"collected in part, less typed than is left", collectOther(2, "100"), {{2, "150"}}, "", 3},
        {"deleted", removeInvoice1, {{0, ""}}, "il documento n. 1 del 10-01-2012 non \xe8 pi\xf9 in archivio !", 2},
        {"posted again with another amount",
         [&] {
             removeInvoice1();
             invoice(day(2012, 1, 10), "650.00", 7, day(2012, 1, 10), "1");
         },
         {{0, ""}, {1, ""}}, "il documento n. 1 del 10-01-2012 \xe8 stato modificato (importo ora 650,00) !", 3},
    };
    for (const Case& c : cases) {
        LedgerCompany co;
        invoice(day(2012, 1, 10), "600.00", 7, day(2012, 1, 10), "1");
        invoice(day(2012, 1, 15), "200.00", 7, day(2012, 1, 15), "2");
        invoice(day(2012, 1, 20), "300.00", 7, day(2012, 1, 20), "3");
        std::vector<OpenDocument> docs = openDocuments(openItems(1, 7, "VERDI SNC", kSituation));
        ASSERT_EQ(docs.size(), 3u);
        for (auto& [doc, amount] : c.typed)
            if (*amount)
                ASSERT_TRUE(typeAmount(docs, doc, D(amount)));
            else
                toggleDocument(docs, doc);
        dbf::closeAll();
        tables::leaveCompany();
        ASSERT_EQ(waitFor(spawn([&] {
                      c.other();
                      dbf::closeAll();
                      return ::testing::Test::HasFailure() ? 1 : 0;
                  })),
                  0)
            << c.what;
        const size_t before = collectionEntries();
        Result<CollectionPosted> r = postCollection(here(), docs, 1, 7, "VERDI SNC", collectionDefaults(here(), 1, kCollected), confirming());
        if (*c.refusal) {
            ASSERT_FALSE(r.ok()) << c.what;
            EXPECT_EQ(r.fail(), Fail::Changed) << c.what;
            EXPECT_EQ(r.message(), std::string("PRIMA NOTA NON GENERATA !\r") + c.refusal) << c.what;
            EXPECT_EQ(collectionEntries(), before) << c.what << ": nothing of a refused collection is posted";
        } else {
            ASSERT_TRUE(r.ok()) << c.what << ": " << r.message();
            EXPECT_EQ(collectionEntries(), before + c.typed.size()) << c.what;
        }
        Result<std::vector<OpenDocument>> now = collectableDocuments(here(), 1, 7, "VERDI SNC");
        ASSERT_TRUE(now.ok()) << c.what;
        EXPECT_EQ(now->size(), c.openAfter) << c.what;
    }
}

// A company folder whose tables cannot be written: the statement says why
// it shows nothing, the collection of a dialog already open says the cause
// and the folder (never that nothing was selected), and nothing is written.
TEST(CollectOnce, AFolderThatCannotBeWrittenIsSaidAsSuch) {
    LedgerCompany co;
    for (int i = 1; i <= 12; ++i) invoice(day(2012, 1, i), "100.00", 7, day(2012, 1, i), std::to_string(i).c_str());
    std::vector<OpenDocument> selected = openDocuments(openItems(1, 7, "VERDI SNC", kSituation));
    ASSERT_EQ(selected.size(), 12u);
    selectAll(selected);
    dbf::closeAll();
    tables::leaveCompany();
    fs::permissions(co.root(), fs::perms(0755));
    for (auto& e : fs::directory_iterator(co.company())) fs::permissions(e.path(), fs::perms(0444));
    fs::permissions(co.company(), fs::perms(0555));
    const std::string folder = co.company().string();
    const std::string failures = runUnprivileged([&] {
        std::string r;
        Result<OpenItems> statement = buildOpenItems(here(), 1, 7, "VERDI SNC", kSituation);
        if (statement) r += "read a journal it cannot open; ";
        const std::string& why = statement.message();
        if (why.rfind("Partite Aperte non disponibili:\r", 0) != 0 ||
            why.find("PRINOTA2 non si pu") == std::string::npos || why.find("permesso negato") == std::string::npos ||
            why.find(folder) == std::string::npos)
            r += "statement: " + why + "; ";
        Answers yes(true);
        CollectionOptions counting;
        counting.confirm = yes.ask();
        for (bool anySelected : {true, false}) {
            std::vector<OpenDocument> docs = selected;
            if (!anySelected)
                for (auto& d : docs) d.selected = false, d.toCollect = Decimal();
            Result<CollectionPosted> p =
                postCollection(here(), docs, 1, 7, "VERDI SNC", collectionDefaults(here(), 1, kCollected), counting);
            if (p.ok()) r += "posted; ";
            if (p.fail() == Fail::Invalid) r += "a warning, not an error; ";
            if (p.message().find("SELEZIONATA") != std::string::npos) r += "said nothing was selected; ";
            if (p.message().find("non si pu") == std::string::npos ||
                p.message().find("permesso negato") == std::string::npos ||
                p.message().find(folder) == std::string::npos)
                r += "collection: " + p.message() + "; ";
            if (!yes.asked.empty()) r += "asked to confirm; ";
        }
        return r;
    });
    EXPECT_EQ(failures, "");
    fs::permissions(co.company(), fs::perms(0755));
    for (auto& e : fs::directory_iterator(co.company())) fs::permissions(e.path(), fs::perms(0644));
    EXPECT_EQ(collectionEntries(), 0u);
}

}  // namespace
}  // namespace ctb::testing
