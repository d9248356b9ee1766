// A lock held by another station while an entry is posted: one Retry/Cancel
// box for the call; Cancel fails the posting with nothing written; Retry
// tries again and posts once the lock is free.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "dbf/locks.h"
#include "journal_fixture.h"

namespace ctb::testing {
namespace {

using namespace ctb::journal;
namespace locks = ctb::dbf::locks;

const Date kDay = Date::fromYmd(2026, 5, 4);

// The index update lock of the journal's headers, held as another station holds it.
struct HeldIndex {
    int fd = ::open("PRINOTA.CDX", O_RDWR | O_CLOEXEC);
    HeldIndex() { EXPECT_TRUE(fd >= 0 && locks::tryLock(fd, locks::kIndexUpdate, 1, locks::Kind::Write)); }
    void release() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    ~HeldIndex() { release(); }
};

TEST(LockWait, CancelFailsThePostingWithNothingWritten) {
    JournalCompany co;
    ScriptedPrompts sp;
    sp.answer = false;   // Cancel
    dbf::closeAll();
    HeldIndex held;
    PostOptions opt;
    opt.silent = false;
    EntryBuffer e = purchaseInvoice(kDay);
    PostResult r = PNOTA_REG(PostMode::New, e, opt);
    EXPECT_EQ(r.status, PostStatus::Failed);
    EXPECT_EQ(sp.count("retryCancel"), 1);   // one box for the call
    held.release();
    dbf::closeAll();
    ASSERT_TRUE(dbf::deletedHidden());   // the program's setting: deleted records hidden
    EXPECT_TRUE(headers().empty());
    EXPECT_EQ(liveCount("PRINOTA2"), 0u);
    EXPECT_EQ(SeededCompany::nextProtocol(2026, 1, "A"), 7);
}

TEST(LockWait, RetryPostsOnceTheLockIsFree) {
    JournalCompany co;
    ScriptedPrompts sp;
    sp.answer = true;   // Retry
    dbf::closeAll();
    HeldIndex held;
    std::thread freeing([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        held.release();
    });
    PostOptions opt;
    opt.silent = false;
    EntryBuffer e = purchaseInvoice(kDay);
    PostResult r = PNOTA_REG(PostMode::New, e, opt);
    freeing.join();
    EXPECT_TRUE(r) << r.message;
    EXPECT_EQ(sp.count("retryCancel"), 1);
    EXPECT_EQ(headers().size(), 1u);
}

}  // namespace
}  // namespace ctb::testing
