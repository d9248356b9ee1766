// A lock held by another station while an entry is posted: one Retry/Cancel
// question for the call; Cancel fails the posting with nothing written; Retry
// tries again and posts once the lock is free.  Stations posting while
// another holds the journal's numbering for long turns: they queue, and
// nobody is refused while the queue moves.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "tables/locking.h"
#include "dbf/locks.h"
#include "journal_fixture.h"
#include "stations.h"
#include "rt/codepage.h"
#include "support/answers.h"
#include "support/fork.h"

namespace ctb::testing {
namespace {

using namespace ctb::journal;
namespace locks = ctb::dbf::locks;

// The index update lock of the company's journal headers, held as another station holds it.
struct HeldIndex {
    int fd = -1;
    explicit HeldIndex(const company::Company& co) : fd(::open(co.path("PRINOTA.CDX").c_str(), O_RDWR | O_CLOEXEC)) {
        EXPECT_TRUE(fd >= 0 && locks::tryLock(fd, locks::kIndexUpdate, 1, locks::Kind::Write));
    }
    void release() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    ~HeldIndex() { release(); }
};

TEST(LockWait, CancelFailsThePostingWithNothingWritten) {
    JournalCompany co;
    BusyAnswers cancel(false);
    dbf::closeAll();
    HeldIndex held(co.context());
    PostOptions opt;
    opt.silent = false;
    EntryBuffer e = purchaseInvoice(co.context(), kDay);
    Status r = postEntry(co.context(), PostMode::New, e, opt);
    EXPECT_FALSE(r.ok());
    ASSERT_EQ(cancel.asked.size(), 1u);   // one question for the call
    EXPECT_EQ(cancel.asked[0].text,
              "L'Indice " + (co.company() / "PRINOTA.CDX").string() + cp1252(" è occupato da un altro utente !"));
    EXPECT_EQ(cancel.asked[0].caption, "Aggiornamento Indice");
    held.release();
    dbf::closeAll();
    ASSERT_TRUE(dbf::deletedHidden());   // the program's setting: deleted records hidden
    EXPECT_TRUE(headers().empty());
    EXPECT_EQ(liveCount("PRINOTA2"), 0u);
    EXPECT_EQ(SeededCompany::nextProtocol(2026, 1, "A"), 7);
}

TEST(LockWait, RetryPostsOnceTheLockIsFree) {
    JournalCompany co;
    BusyAnswers retry(true);
    dbf::closeAll();
    HeldIndex held(co.context());
    std::thread freeing([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        held.release();
    });
    PostOptions opt;
    opt.silent = false;
    EntryBuffer e = purchaseInvoice(co.context(), kDay);
    Status r = postEntry(co.context(), PostMode::New, e, opt);
    freeing.join();
    EXPECT_TRUE(r) << r.message;
    EXPECT_EQ(retry.asked.size(), 1u);
    EXPECT_EQ(headers().size(), 1u);
}

// Seven stations post (groups and confirmed entries by turns) while an
// eighth takes the numbering lock four times and keeps it 1.5 s each time,
// asking again as soon as it lets go.  Every posting waits its turn and
// none is refused as busy (the queue never stops for 5 s); the holder
// asks again behind the stations that waited meanwhile (it queues every
// time, never getting the lock straight back past them); every entry
// whole and numbered once.
TEST(LockWait, StationsQueueForTheNumberingAndNobodyIsRefusedWhileItMoves) {
    JournalCompany co;
    dbf::closeAll();
    fs::remove(stopFile(co.context()));
    const std::string table = co.context().path("PRINOTA.DBF").string();
    std::vector<pid_t> stations;
    std::vector<int> fds;
    for (int s = 0; s < 7; ++s) {
        int p[2];
        ASSERT_EQ(pipe(p), 0);
        stations.push_back(spawn([&, s] {
            ::close(p[0]);
            return station(co.context(), s, p[1]);
        }));
        ::close(p[1]);
        fds.push_back(p[0]);
    }
    const pid_t holder = spawn([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));   // the stations under way
        tables::NumberingLock lock;
        int refused = 0, straightBack = 0;
        int64_t ticket = -1;
        for (int turn = 0; turn < 4; ++turn) {
            if (!lock.acquire(table, tables::quickRule(false))) {
                ++refused;
                continue;
            }
            if (turn > 0 && lock.lastTicket() == ticket) ++straightBack;
            ticket = lock.lastTicket();
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            lock.release();
        }
        return refused * 10 + straightBack;
    });
    // Read as they post: a full pipe would stop a station in the middle of a turn.
    std::vector<std::vector<int>> got(fds.size());
    std::vector<std::thread> readers;
    for (size_t i = 0; i < fds.size(); ++i) readers.emplace_back([&, i] { got[i] = drain(fds[i]); });
    EXPECT_EQ(waitFor(holder), 0) << "refused x 10 + turns had again without queueing";
    { std::ofstream(stopFile(co.context())).put('x'); }
    std::vector<int> reported;
    for (size_t i = 0; i < stations.size(); ++i) {
        readers[i].join();
        reported.insert(reported.end(), got[i].begin(), got[i].end());
        EXPECT_EQ(waitFor(stations[i]), 0) << "station " << i << ": postings refused or failed";
    }
    EXPECT_GT(reported.size(), 7u * 4u) << "the stations hardly posted";
    expectNumberedOnce(reported, "after the long turns");
}

}  // namespace
}  // namespace ctb::testing
