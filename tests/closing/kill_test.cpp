// The closing killed (kill -9) at random moments of each of its seven
// steps: after the next open of the company it is as before the closing
// (no archive of the year) or as after it (the archive complete, the
// openings posted once), never in between, and the work files are gone.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <random>
#include <thread>

#include "closing_fixture.h"
#include "rt/paths.h"
#include "rt/codepage.h"
#include "support/fork.h"

namespace ctb::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::vector<std::string> journalOf(const fs::path& dir) {
    auto out = liveRecords(dir, "PRINOTA");
    auto rows = liveRecords(dir, "PRINOTA2");
    out.push_back("--");
    out.insert(out.end(), rows.begin(), rows.end());
    return out;
}

void copyFolder(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::remove_all(to, ec);
    fs::copy(from, to, fs::copy_options::recursive);
}

// A year of entries in several customers' names and one month of the next.
void postMany(const company::Company& co) {
    journal::JournalSession session(co);
    auto add = [&](journal::EntryBuffer e) {
        journal::PostOptions opt;
        opt.session = &session;
        Status r = journal::postEntry(co, journal::PostMode::New, e, opt);
        ASSERT_TRUE(r.ok()) << r.message;
    };
    for (int i = 0; i < 240; ++i) {
        const Date day = Date::fromYmd(2026, 1 + i % 12, 1 + i % 28);
        const std::string amount = std::to_string(100 + i) + ".25";
        if (i % 3 == 0)
            add(freeEntry(co, day, {{kClienti, kRicavi, 5 + i % 4, amount.c_str()}}));
        else if (i % 3 == 1)
            add(freeEntry(co, day, {{kAcquisti, kCassa, 0, amount.c_str()}}));
        else
            add(freeEntry(co, day, {{kBanca, kClienti, 5 + i % 4, amount.c_str()}, {"501001", "502001", 0, "1.00"}}));
    }
    for (int i = 0; i < 30; ++i)
        add(freeEntry(co, Date::fromYmd(2027, 1, 1 + i % 28), {{kCassa, kRicavi, 0, "10.00"}}));
    ASSERT_TRUE(session.publish());
    session.close();
}

TEST(ClosingKill, BeforeOrAfterNeverBetween) {
    ClosingCompany c;
    ProgressBoxes quiet;
    postMany(c.context());
    c.postYear();
    dbf::closeAll();
    tables::leaveCompany();
    const fs::path comp = c.company(), base = c.root() / "BASE", arc = comp / "2026";
    copyFolder(comp, base);
    const auto before = journalOf(comp);

    // The closing run to its end once: what "after" is, and how long each
    // step lasts.
    std::vector<Clock::time_point> at;
    closing::ClosingProgress timing;
    timing.step = [&](int) { at.push_back(Clock::now()); };
    Status done = closing::closeYear(c.context(), kClosing, timing);
    ASSERT_TRUE(done.ok()) << done.message;
    at.push_back(Clock::now());
    ASSERT_EQ(at.size(), 8u);
    std::vector<double> lasts;
    for (size_t i = 0; i + 1 < at.size(); ++i) lasts.push_back(std::chrono::duration<double>(at[i + 1] - at[i]).count());
    dbf::closeAll();
    tables::leaveCompany();
    const auto afterCompany = journalOf(comp), afterArchive = journalOf(arc);
    ASSERT_NE(afterCompany, before);

    std::mt19937 rng(20261231);
    int befores = 0, afters = 0, toldUndone = 0;
    for (int round = 0; round < 49; ++round) {
        const int target = 1 + round % 7;
        SCOPED_TRACE("step " + std::to_string(target) + ", round " + std::to_string(round));
        copyFolder(base, comp);
        int pipeFd[2];
        ASSERT_EQ(::pipe(pipeFd), 0);
        pid_t child = spawn([&] {
            ::close(pipeFd[0]);
            closing::ClosingProgress p;
            p.step = [&](int s) {
                char b = static_cast<char>(s);
                (void)!::write(pipeFd[1], &b, 1);
            };
            return closing::closeYear(c.context(), kClosing, p).ok() ? 0 : 1;
        });
        ::close(pipeFd[1]);
        // Wait for the step, then a random moment inside it.
        char b = 0;
        while (::read(pipeFd[0], &b, 1) == 1 && b < target) {
        }
        std::uniform_real_distribution<double> wait(0, lasts[size_t(target - 1)] * 1.2);
        std::this_thread::sleep_for(std::chrono::duration<double>(wait(rng)));
        ::kill(child, SIGKILL);
        (void)waitFor(child);
        ::close(pipeFd[0]);

        // The next start: the company opened again.
        tables::RecoveryReport rep = tables::recoverCompany(ctb::absolutePath("."));
        EXPECT_TRUE(rep.alone);
        EXPECT_TRUE(rep.status.ok()) << rep.status.message;
        dbf::closeAll();
        tables::leaveCompany();
        const auto now = journalOf(comp);
        const bool isBefore = now == before, isAfter = now == afterCompany;
        EXPECT_TRUE(isBefore || isAfter) << "the company is between before and after";
        // The closing is told as it was left: finished, or undone with the
        // company as before it (nothing when it never began or had ended).
        for (const tables::RecoveredOperation& o : rep.operations) {
            EXPECT_EQ(o.label, "chiusura dell'esercizio 2026");
            EXPECT_EQ(o.completed, isAfter);
            toldUndone += o.completed ? 0 : 1;
        }
        if (isAfter) {
            ++afters;
            EXPECT_EQ(journalOf(arc), afterArchive) << "the company was cut without its whole archive";
        } else if (isBefore) {
            ++befores;
            EXPECT_FALSE(closing::yearArchived(comp.string() + "/", 2026));
        }
        for (const char* w : {closing::kStateFile, closing::kArchiveWork, closing::kCompanyWork})
            EXPECT_FALSE(fs::exists(comp / w)) << w;
        EXPECT_EQ(indexProblems("PRINOTA2"), std::vector<std::string>{});
        EXPECT_EQ(indexProblems("PRINOTA"), std::vector<std::string>{});
        dbf::closeAll();
        // Once in a while, a closing left before runs again to its end.
        if (isBefore && round % 5 == 0) {
            ASSERT_TRUE(closing::closeYear(c.context(), kClosing).ok());
            dbf::closeAll();
            tables::leaveCompany();
            EXPECT_EQ(journalOf(comp), afterCompany);
            EXPECT_EQ(journalOf(arc), afterArchive);
        }
    }
    std::cout << "kills: " << befores << " left the company before the closing (" << toldUndone
              << " told as undone), " << afters << " after it\n";
    EXPECT_GT(toldUndone, 0);
}


// A kill while the archive and the new tables are being put in place:
// whatever was moved already, the next open finishes the moves.
TEST(ClosingKill, PuttingInPlaceIsFinishedFromWhereItStopped) {
    ClosingCompany c;
    ProgressBoxes quiet;
    c.postYear();
    dbf::closeAll();
    tables::leaveCompany();
    const fs::path comp = c.company(), base = c.root() / "BASE", done = c.root() / "DONE";
    copyFolder(comp, base);
    ASSERT_TRUE(closing::closeYear(c.context(), kClosing).ok());
    dbf::closeAll();
    tables::leaveCompany();
    copyFolder(comp, done);
    const auto afterCompany = journalOf(done), afterArchive = journalOf(done / "2026");

    // The new tables, the archive not moved yet (0) or moved (1); of the
    // new tables none, some or all moved.
    for (int archiveMoved = 0; archiveMoved < 2; ++archiveMoved)
        for (size_t moved : {size_t(0), size_t(3), size_t(1000)}) {
            SCOPED_TRACE("archive moved " + std::to_string(archiveMoved) + ", tables moved " + std::to_string(moved));
            copyFolder(base, comp);
            fs::create_directories(comp / closing::kCompanyWork);
            std::vector<fs::path> files;
            for (auto& e : fs::directory_iterator(done))
                if (e.is_regular_file() && e.path().filename() != tables::kIntentLog) files.push_back(e.path());
            std::sort(files.begin(), files.end());
            for (size_t i = 0; i < files.size(); ++i)
                fs::copy_file(files[i], (i < moved ? comp : comp / closing::kCompanyWork) / files[i].filename(),
                              fs::copy_options::overwrite_existing);
            fs::copy(done / "2026", archiveMoved ? comp / "2026" : comp / closing::kArchiveWork,
                     fs::copy_options::recursive);
            std::ofstream(comp / closing::kStateFile) << "CTB-CHIUSURA\nC\n2026\n20261231\n";
            tables::RecoveryReport rep = tables::recoverCompany(ctb::absolutePath("."));
            EXPECT_TRUE(rep.alone);
            EXPECT_EQ(tables::recoveryNotice(rep), cp1252("L'ultima operazione su questa azienda è stata "
                                                           "interrotta:\rchiusura dell'esercizio 2026 completata "
                                                           "all'apertura."));
            dbf::closeAll();
            tables::leaveCompany();
            EXPECT_EQ(journalOf(comp), afterCompany);
            EXPECT_EQ(journalOf(comp / "2026"), afterArchive);
            for (const char* w : {closing::kStateFile, closing::kArchiveWork, closing::kCompanyWork})
                EXPECT_FALSE(fs::exists(comp / w)) << w;
        }
}

}  // namespace
}  // namespace ctb::testing
