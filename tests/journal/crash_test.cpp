// Nothing half-written after a crash: processes posting, rewriting,
// deleting, renumbering and rebuilding are killed at random moments (and
// every write of each operation is made to fail in turn); after the
// recovery at the next open of the company every entry is whole, no entry
// or protocol number is live twice, and every tag of every journal table
// agrees with the records.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <thread>
#include <tuple>

#include "accounts/regiva.h"
#include "rt/paths.h"
#include "tables/genarc.h"
#include "tables/intent.h"
#include "dbf/fileio.h"
#include "dbf/netfs.h"
#include "journal/receipts.h"
#include "journal_fixture.h"
#include "rt/codepage.h"
#include "support/fork.h"

namespace ctb::testing {
namespace {

using namespace ctb::journal;
namespace fs = std::filesystem;

const Date kDay = Date::fromYmd(2026, 5, 4);
constexpr int kReceiptDays = 10;

// A month of retail receipts under ventilation: every registration replaces
// the month's entries.
ReceiptsMonth receiptsApril(int salt) {
    ReceiptsMonth m = receiptsMonth(4, 2026);
    m.causale = kCauCorrisp;
    m.causaleDes = "CORRISPETTIVI";
    m.regNum = 2;
    m.mode = "V";
    for (int d = 0; d < kReceiptDays; ++d) m.days.at(size_t(d)).total = Decimal(100 + salt % 50 + d);
    return m;
}

// What must hold after any crash and recovery.
void expectWhole(const char* when) {
    dbf::setDeletedHidden(true);
    auto h = headers();
    std::set<int> entries;
    std::map<std::tuple<int, std::string, int>, int> protocols;
    int receipts = 0, receiptRows = -1;
    std::map<std::pair<int, int>, int> rowsPerEntry;
    {
        dbf::Area a = dbf::open("PRINOTA2");
        RowFields rf(a);
        for (a.goTop(); !a.eof(); a.skip()) {
            RowRecord r = rf.read(a);
            ++rowsPerEntry[{r.PNTDEL.julian(), r.PNTNUM}];
        }
        a.close();
    }
    for (auto& r : h) {
        EXPECT_TRUE(entries.insert(r.PNTNUM).second) << when << ": entry " << r.PNTNUM << " live twice";
        if (r.PROTNUM) {
            const int seen = ++protocols[std::make_tuple(r.REGNUM, r.REGTIP, r.PROTNUM)];
            EXPECT_EQ(seen, 1) << when << ": protocol " << r.PROTNUM << " twice";
        }
        auto it = rowsPerEntry.find({r.PNTDEL.julian(), r.PNTNUM});
        const int n = it == rowsPerEntry.end() ? 0 : it->second;
        if (r.CODCAU == kCauCorrisp) {
            ++receipts;
            if (receiptRows < 0) receiptRows = n;
            EXPECT_TRUE(n > 0 && n == receiptRows) << when << ": receipts entry " << r.PNTNUM << " with " << n << " rows";
        } else {
            EXPECT_EQ(n, 5) << when << ": entry " << r.PNTNUM << " with " << n << " rows";
        }
        if (it != rowsPerEntry.end()) rowsPerEntry.erase(it);
    }
    EXPECT_TRUE(rowsPerEntry.empty()) << when << ": rows without their header (entry "
                                      << (rowsPerEntry.empty() ? 0 : rowsPerEntry.begin()->first.second) << ")";
    EXPECT_TRUE(receipts == 0 || receipts == kReceiptDays) << when << ": " << receipts << " receipts entries";
    for (auto& [key, n] : protocols) {
        auto& [reg, tip, prot] = key;
        EXPECT_GT(SeededCompany::nextProtocol(2026, reg, tip.c_str()), prot) << when << ": register " << reg << tip;
    }
    for (const char* t : {"PRINOTA", "PRINOTA2", "REGIVA"}) {
        auto problems = indexProblems(t);
        EXPECT_TRUE(problems.empty()) << when << ": " << t << ": " << (problems.empty() ? "" : problems.front());
    }
}

// The operations under test; each leaves the journal whole when it ends.
enum Op { Post, Rewrite, Delete, Renumber, Numbering, Rebuild, Receipts, Group, kOps };
const char* kOpNames[] = {"posting", "rewrite", "delete", "renumbering", "row numbering", "index rebuild",
                          "receipts month", "posting a group"};
// How the open names each operation it finished (none for the rebuild,
// which replaces files and writes no intent).
const char* kOpLabels[] = {"registrazione n. ", "modifica della registrazione n. ", "cancellazione della registrazione n. ",
                           "rinumerazione dei protocolli del registro IVA 1 A dell'anno 2026",
                           "numerazione delle righe di Prima Nota", nullptr, "registrazione ", "registrazione n. "};

bool runOp(const company::Company& co, Op op, int i) {
    switch (op) {
    case Post: {
        EntryBuffer e = purchaseInvoice(co, kDay, ("P/" + std::to_string(i)).c_str());
        return bool(postEntry(co, PostMode::New, e));
    }
    case Rewrite:
    case Delete: {
        dbf::Area a = dbf::open("PRINOTA");
        EXPECT_TRUE(a.setOrder(2));
        a.goTop();
        if (i % 3) a.skip(i % 7);
        if (a.eof()) a.goTop();
        // A receipts day deleted by hand would leave the month short on purpose,
        // and the check below holds the month whole or absent: delete others.
        while (op == Delete && !a.eof() && a.get("CODCAU").isNumber() &&
               a.get("CODCAU").asDecimal() == Decimal(kCauCorrisp))
            a.skip(1);
        if (a.eof()) {
            a.close();
            return true;
        }
        EntryBuffer e;
        const bool loaded = loadEntry(co, a, e).ok();
        a.close();
        if (!loaded) return true;
        if (op == Rewrite) e.ADOCNUM = "R/" + std::to_string(i);
        // The totals are the entry dialog's (not stored); a month's receipts
        // under ventilation hold the cash row alone.
        PostOptions opt;
        opt.oneSided = e.ACODCAU == kCauCorrisp;
        if (!opt.oneSided) e.ATOTIVA = D("22.00");
        return bool(postEntry(co, op == Rewrite ? PostMode::Update : PostMode::Delete, e, opt));
    }
    case Renumber:
        return accounts::renumberProtocols(co, 2026, 1, "A", tables::RetryRule{false, 0.0}).ok();
    case Numbering:
        return tables::numberJournalRows(co.folder()).ok();
    case Rebuild:
        return tables::runRebuild("PNOTA", co.folder()) >= 0;
    case Receipts:
        return bool(postReceiptsMonth(co, receiptsApril(i), false));
    case Group: {
        // A generator's run: silent entries of a session kept open, grouped.
        JournalSession session(co);
        PostOptions opt;
        opt.session = &session;
        bool all = true;
        for (int k = 0; k < 20; ++k) {
            EntryBuffer e = purchaseInvoice(co, kDay, ("G/" + std::to_string(i) + "/" + std::to_string(k)).c_str());
            all = bool(postEntry(co, PostMode::New, e, opt)) && all;
        }
        return all;
    }
    default:
        return false;
    }
}

void seedEntries(JournalCompany& co, int n) {
    co.changeSettings([](company::CompanySettings& s) { s.receiptsMode = company::ReceiptsMode::Ventilation; });
    for (int i = 0; i < n; ++i) {
        EntryBuffer e = purchaseInvoice(co.context(), kDay, ("S/" + std::to_string(i)).c_str());
        ASSERT_TRUE(bool(postEntry(co.context(), PostMode::New, e)));
    }
}

TEST(CrashSafety, KilledAtRandomTheJournalIsWholeAfterRecovery) {
    JournalCompany co;
    ProgressBoxes prompts;
    seedEntries(co, 12);
    std::mt19937 rng(11);
    const int rounds = 280;
    std::map<std::string, int> outcome;
    for (int round = 0; round < rounds; ++round) {
        const Op op = Op(round % kOps);
        dbf::closeAll();
        tables::leaveCompany();
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (int i = 0;; ++i) runOp(co.context(), op, round * 1000 + i);
        }
        const int us = std::uniform_int_distribution<int>(200, 25000)(rng);
        std::this_thread::sleep_for(std::chrono::microseconds(us));
        kill(pid, SIGKILL);
        int st = 0;
        waitpid(pid, &st, 0);
        tables::RecoveryReport rep = tables::recoverCompany(ctb::absolutePath("."));
        ASSERT_TRUE(rep.alone);
        ASSERT_TRUE(rep.status.ok()) << rep.status.message;
        std::string what = std::string(kOpNames[op]) + (rep.pending ? ": finished by the recovery"
                                                        : rep.rebuilt.empty() ? ": nothing to recover"
                                                                              : ": index rebuilt");
        ++outcome[what];
        const std::string when = std::string(kOpNames[op]) + " round " + std::to_string(round);
        // The user is told what was interrupted, under the operation's name.
        if (!rep.operations.empty()) ++outcome[std::string(kOpNames[op]) + ": told at the open"];
        for (const tables::RecoveredOperation& o : rep.operations) {
            ASSERT_NE(kOpLabels[op], nullptr) << when << ": " << o.label;
            EXPECT_EQ(o.label.rfind(kOpLabels[op], 0), 0u) << when << ": " << o.label;
            EXPECT_TRUE(o.completed) << when << ": " << o.label;
        }
        if (!rep.operations.empty())
            EXPECT_NE(tables::recoveryNotice(rep).find(rep.operations[0].label + " completata all'apertura"),
                      std::string::npos)
                << when << ": " << rep.operations.size() << " operations";
        try {
            expectWhole(when.c_str());
        } catch (const std::exception& e) {
            ADD_FAILURE() << when << ": " << e.what();
        }
        if (::testing::Test::HasFailure()) {
            system(("ls -la " + co.company().string()).c_str());
            break;
        }
        tables::leaveCompany();
    }
    std::printf("%d kills:\n", rounds);
    for (auto& [what, n] : outcome) std::printf("  %4d  %s\n", n, what.c_str());
}

// A month of receipts whose registration was killed at one of its writes
// (in turn: every one of the first, then every ninth), with and without a
// month registered before, after what the other operations leave (an entry
// deleted, another rewritten, the protocols renumbered, the rows numbered,
// the journal packed), is registered again by a station still inside the
// company, before any recovery: the posting finishes what the dead one left
// and replaces it, so the month is there once, whole, also after the
// recovery.  (The month used to be there twice: the entries the dead
// registration had in its intent were written by the second one under the
// numbering lock, after it had looked for the month's entries to replace;
// or it was refused for good, the dead one's records held by its own locks.)
class KilledReceipts : public ::testing::TestWithParam<dbf::NetworkMode> {
protected:
    void SetUp() override { dbf::setNetworkMode(GetParam()); }
    void TearDown() override { dbf::setNetworkMode(before_); }
    dbf::NetworkMode before_ = dbf::networkMode();
};

TEST_P(KilledReceipts, AMonthKilledPartWayIsRegisteredAgainOnce) {
    for (const bool monthBefore : {false, true}) {
        SCOPED_TRACE(monthBefore ? "a month registered before" : "the month's first registration");
        JournalCompany co;
        ProgressBoxes prompts;
        seedEntries(co, 6);
        if (monthBefore) ASSERT_TRUE(runOp(co.context(), Receipts, 1));
        for (Op op : {Delete, Rewrite, Renumber, Numbering, Rebuild})
            ASSERT_TRUE(runOp(co.context(), op, 2)) << kOpNames[op];
        dbf::closeAll();
        tables::leaveCompany();
        std::map<fs::path, std::string> left;
        for (auto& f : fs::directory_iterator(co.company())) {
            std::ifstream in(f.path(), std::ios::binary);
            left[f.path()] = std::string(std::istreambuf_iterator<char>(in), {});
        }
        bool finished = false;
        for (long n = 1; !finished; n += n < 12 ? 1 : 9) {
            const std::string when = "killed at write " + std::to_string(n);
            dbf::closeAll();
            tables::leaveCompany();
            for (auto& f : fs::directory_iterator(co.company())) fs::remove(f.path());
            for (auto& [path, bytes] : left) std::ofstream(path, std::ios::binary) << bytes;
            dbf::noteWrite();
            ASSERT_TRUE(tables::recoverCompany(ctb::absolutePath(".")).alone);   // inside the company, as a station still at work
            const pid_t killed = spawn([&] {
                dbf::setWriteKill(n, n % 2 == 0);
                return runOp(co.context(), Receipts, 3) ? 0 : 1;
            });
            const int rc = waitFor(killed);
            finished = rc != kChildKilled;
            ASSERT_TRUE(rc == 0 || rc == kChildKilled) << when << ": " << rc;
            const Result<journal::ReceiptsPosted> again = postReceiptsMonth(co.context(), receiptsApril(4), false);
            ASSERT_TRUE(again.ok()) << when << ": " << again.message();
            dbf::closeAll();
            tables::leaveCompany();
            const tables::RecoveryReport rep = tables::recoverCompany(ctb::absolutePath("."));
            ASSERT_TRUE(rep.status.ok()) << when << ": " << rep.status.message;
            expectWhole(when.c_str());
            int month = 0;
            for (auto& h : headers()) month += h.CODCAU == kCauCorrisp;
            EXPECT_EQ(month, kReceiptDays) << when;
            if (::testing::Test::HasFailure()) return;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(CrashSafety, KilledReceipts, ::testing::Values(dbf::NetworkMode::Off, dbf::NetworkMode::On),
                         [](const auto& info) { return info.param == dbf::NetworkMode::On ? "Rete" : "Locale"; });

// A generator's session killed at any moment, on the shared journal and on
// the journal held exclusively (as the year-end closing), in a local folder
// and on a share: every entry it was told was written is there whole after
// the recovery, the live entry numbers run from 1 without a gap (none
// repeats, none goes back), and the log is emptied.
class KilledSession : public ::testing::TestWithParam<std::tuple<bool, dbf::NetworkMode>> {
protected:
    void SetUp() override { dbf::setNetworkMode(std::get<1>(GetParam())); }
    void TearDown() override { dbf::setNetworkMode(before_); }
    dbf::NetworkMode before_ = dbf::networkMode();
};

TEST_P(KilledSession, AKilledGroupKeepsEveryEntryItReportedWritten) {
    const bool exclusive = std::get<0>(GetParam());
    JournalCompany co;
    ProgressBoxes prompts;
    seedEntries(co, 2);
    std::mt19937 rng(5);
    int before = 2, recovered = 0;
    for (int round = 0; round < 24; ++round) {
        dbf::closeAll();
        tables::leaveCompany();
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(fds[0]);
            JournalSession session(co.context(), tables::quickRule(false), exclusive);
            if (!session.ok()) _exit(2);
            PostOptions opt;
            opt.session = &session;
            for (int i = 0;; ++i) {
                EntryBuffer e = purchaseInvoice(co.context(), kDay, ("K/" + std::to_string(i)).c_str());
                if (!postEntry(co.context(), PostMode::New, e, opt)) continue;
                const int n = e.APNTNUM;
                if (::write(fds[1], &n, sizeof n) != sizeof n) _exit(1);
            }
        }
        ::close(fds[1]);
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(500, 60000)(rng)));
        kill(pid, SIGKILL);
        int st = 0;
        waitpid(pid, &st, 0);
        ASSERT_TRUE(WIFSIGNALED(st)) << "the session ended by itself: " << WEXITSTATUS(st);
        std::vector<int> reported;
        for (int n; ::read(fds[0], &n, sizeof n) == sizeof n;) reported.push_back(n);
        ::close(fds[0]);
        tables::RecoveryReport rep = tables::recoverCompany(ctb::absolutePath("."));
        ASSERT_TRUE(rep.status.ok()) << rep.status.message;
        if (rep.pending) ++recovered;
        const std::string when = "round " + std::to_string(round);
        expectWhole(when.c_str());
        std::set<int> live, protocols;
        for (auto& h : headers()) {
            live.insert(h.PNTNUM);
            protocols.insert(h.PROTNUM);
        }
        // The register's numbers too: none used up without its entry.
        EXPECT_EQ(*protocols.rbegin() - *protocols.begin() + 1, int(protocols.size())) << when << ": a gap in the protocols";
        EXPECT_EQ(SeededCompany::nextProtocol(2026, 1, "A"), *protocols.rbegin() + 1) << when;
        for (int n : reported) EXPECT_TRUE(live.count(n)) << when << ": entry " << n << " reported but lost";
        ASSERT_FALSE(live.empty());
        EXPECT_EQ(*live.begin(), 1) << when;
        EXPECT_EQ(*live.rbegin(), int(live.size())) << when << ": a gap in the entry numbers";
        EXPECT_GE(int(live.size()), before) << when << ": numbers went back";
        before = int(live.size());
        EXPECT_EQ(fs::file_size(co.company() / tables::kIntentLog), 0u) << when;
        if (::testing::Test::HasFailure()) return;
    }
    std::printf("24 kills: %d entries, %d sessions finished by the recovery\n", before, recovered);
}

INSTANTIATE_TEST_SUITE_P(CrashSafety, KilledSession,
                         ::testing::Combine(::testing::Bool(),
                                            ::testing::Values(dbf::NetworkMode::Off, dbf::NetworkMode::On)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param) ? "Exclusive" : "Shared") +
                                    (std::get<1>(info.param) == dbf::NetworkMode::On ? "Rete" : "Locale");
                         });

// The log's record of a group: its chunks replayed in order unless taken
// back (void) or done; a chunk kept pending is replayed although its group
// is done; a chunk torn by a crash ends the group's chunks; zeros left by a
// reservation whose head was never written are passed over; and a group
// published with nothing after it in the log gives back its unused room,
// and a closed session drops its groups' records.
TEST(CrashSafety, GroupRecordsOfTheLogAreReplayedChunkByChunk) {
    JournalCompany co;
    ProgressBoxes prompts;
    const fs::path log = co.company() / tables::kIntentLog;
    auto chunkFor = [](tables::IntentRun& run, int n) {
        tables::IntentChunk c(run);
        HeaderRecord h;
        h.PNTNUM = n;
        h.PNTDEL = kDay;
        h.NOTE = "NOTA " + std::to_string(n) + std::string(20, ' ');
        c.replace("PRINOTA", entryMatch(kDay, n), 1);
        c.record(headerLayout(), h);
        c.replace("PRINOTA2", entryMatch(kDay, n), 0);
        return c;
    };
    auto liveNumbers = [] {
        std::vector<int> out;
        for (auto& h : headers()) out.push_back(h.PNTNUM);
        return out;
    };
    auto recover = [] {
        dbf::closeAll();
        tables::leaveCompany();
        tables::RecoveryReport rep = tables::recoverCompany(ctb::absolutePath("."));
        EXPECT_TRUE(rep.status.ok()) << rep.status.message;
    };
    {
        // Pending, with one chunk taken back.
        tables::IntentRun run;
        const Status opened = run.open(ctb::absolutePath("."));
        ASSERT_TRUE(opened) << opened.message;
        for (int n : {1, 2, 3}) {
            ASSERT_TRUE(run.add(chunkFor(run, n)));
            if (n == 2) run.voidLast();
        }
        run.leavePending();
    }
    recover();
    EXPECT_EQ(liveNumbers(), (std::vector<int>{1, 3}));
    EXPECT_EQ(headers().at(1).NOTE, ctb::padTo("NOTA 3", 50));
    {
        // Done, one chunk kept for the recovery; then zeros, then a torn group.
        tables::IntentRun run;
        const Status opened = run.open(ctb::absolutePath("."));
        ASSERT_TRUE(opened) << opened.message;
        ASSERT_TRUE(run.add(chunkFor(run, 4)));
        ASSERT_TRUE(run.add(chunkFor(run, 5)));
        run.keepLast();
        run.done();
        EXPECT_LT(fs::file_size(log), 1000u) << "the unused room is given back";
    }
    fs::resize_file(log, fs::file_size(log) + 5000);
    {
        tables::IntentRun run;
        const Status opened = run.open(ctb::absolutePath("."));
        ASSERT_TRUE(opened) << opened.message;
        ASSERT_TRUE(run.add(chunkFor(run, 6)));
        const auto whole = fs::file_size(log);
        EXPECT_GT(whole, tables::IntentRun::kReserve);
        ASSERT_TRUE(run.add(chunkFor(run, 7)));
        run.leavePending();
        // The second chunk torn: only its first bytes reached the file.
        std::string bytes;
        {
            std::ifstream in(log, std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), {});
        }
        const size_t first = bytes.find("NOTA 7");
        ASSERT_NE(first, std::string::npos);
        for (size_t i = first; i < bytes.size(); ++i) bytes[i] = '\0';
        std::ofstream(log, std::ios::binary | std::ios::trunc) << bytes;
    }
    {
        // A single intent after the torn group is still read.
        tables::Intent i;
        HeaderRecord h;
        h.PNTNUM = 8;
        h.PNTDEL = kDay;
        i.replace("PRINOTA", entryMatch(kDay, 8), {headerValues(h)});
        const Status logged = i.begin(ctb::absolutePath("."), true);
        ASSERT_TRUE(logged) << logged.message;
        i.leavePending();
    }
    recover();
    EXPECT_EQ(liveNumbers(), (std::vector<int>{1, 3, 5, 6, 8}));
    EXPECT_EQ(fs::file_size(log), 0u);

    // A session closed: its groups' records go once the tables are synced.
    {
        JournalSession session(co.context());
        PostOptions opt;
        opt.session = &session;
        for (int k = 0; k < 3; ++k) {
            EntryBuffer e = purchaseInvoice(co.context(), kDay, "S/1");
            ASSERT_TRUE(bool(postEntry(co.context(), PostMode::New, e, opt)));
            ASSERT_TRUE(session.publish());
        }
        EXPECT_GT(fs::file_size(log), 0u);
    }
    EXPECT_EQ(fs::file_size(log), 0u) << "a closed session leaves its records in the log";
    EXPECT_EQ(ctb::rtrim(headers().back().NOTE), "Doc. S/1 del 04-05-2026 - ROSSI SPA");
}

// What the open tells after a kill: each interrupted operation under its
// label, finished, or undone when what was left pending takes it back (an
// operation begun and then taken back is told once, as undone); records of
// an older log without a label and records that only ask for an index
// check; more than ten operations are summed up.
TEST(CrashSafety, TheOpenTellsWhichInterruptedOperationsItFinishedOrUndid) {
    JournalCompany co;
    ProgressBoxes prompts;
    seedEntries(co, 1);
    auto recover = [] {
        dbf::closeAll();
        tables::leaveCompany();
        tables::RecoveryReport rep = tables::recoverCompany(ctb::absolutePath("."));
        EXPECT_TRUE(rep.status.ok()) << rep.status.message;
        return rep;
    };
    auto pending = [](int n, const char* label, bool undoes) {
        tables::Intent i;
        HeaderRecord h;
        h.PNTNUM = n;
        h.PNTDEL = kDay;
        i.replace("PRINOTA", entryMatch(kDay, n), undoes ? std::vector<tables::FieldValues>{} : std::vector<tables::FieldValues>{headerValues(h)});
        if (label) i.label(label, undoes);
        const Status logged = i.begin(ctb::absolutePath("."), true);
        ASSERT_TRUE(logged) << logged.message;
        i.leavePending();
    };
    // One posting left pending: one line.
    pending(7, "registrazione n. 7 del 04-05-2026", false);
    tables::markForCheck(ctb::absolutePath("."), {"PRINOTA"});
    tables::RecoveryReport rep = recover();
    ASSERT_EQ(rep.operations.size(), 1u);
    EXPECT_EQ(tables::recoveryNotice(rep),
              cp1252("L'ultima operazione su questa azienda è stata interrotta:\r"
                     "registrazione n. 7 del 04-05-2026 completata all'apertura."));
    // Nothing pending: nothing to tell.
    EXPECT_EQ(tables::recoveryNotice(recover()), "");

    // A posting, its undo, a chunk of a group and a record of an older log.
    pending(8, "registrazione n. 8 del 04-05-2026", false);
    pending(8, "registrazione n. 8 del 04-05-2026", true);
    {
        tables::IntentRun run;
        const Status opened = run.open(ctb::absolutePath("."));
        ASSERT_TRUE(opened) << opened.message;
        tables::IntentChunk c(run);
        HeaderRecord h;
        h.PNTNUM = 9;
        h.PNTDEL = kDay;
        c.label("registrazione n. 9 del 04-05-2026");
        c.replace("PRINOTA", entryMatch(kDay, 9), 1);
        c.record(headerLayout(), h);
        ASSERT_TRUE(run.add(c));
        run.leavePending();
    }
    pending(10, nullptr, false);
    rep = recover();
    std::vector<int> live;
    for (auto& h : headers()) live.push_back(h.PNTNUM);
    EXPECT_EQ(live, (std::vector<int>{1, 7, 9, 10}));
    EXPECT_EQ(tables::recoveryNotice(rep),
              cp1252("Le ultime operazioni su questa azienda sono state interrotte:\r"
                     "- registrazione n. 8 del 04-05-2026 annullata: l'azienda è come prima.\r"
                     "- registrazione n. 9 del 04-05-2026 completata all'apertura.\r"
                     "- un'operazione completata all'apertura.\r"));

    // A generator's run killed with many entries pending: ten lines and the rest summed.
    for (int n = 20; n < 34; ++n) pending(n, ("registrazione n. " + std::to_string(n) + " del 04-05-2026").c_str(), false);
    const std::string many = tables::recoveryNotice(recover());
    EXPECT_NE(many.find("- registrazione n. 29 del 04-05-2026 completata"), std::string::npos) << many;
    EXPECT_EQ(many.find("n. 30 "), std::string::npos) << many;
    EXPECT_NE(many.find("- e altre 4 operazioni (4 completate, 0 annullate)."), std::string::npos) << many;
}

// Every write of each operation failing in turn, whole or short: the
// operation fails or completes, and after the recovery nothing is half
// written.
TEST(CrashSafety, AFailedWriteLeavesNothingHalfWritten) {
    JournalCompany co;
    ProgressBoxes prompts;
    seedEntries(co, 6);
    dbf::closeAll();
    const fs::path saved = co.root() / "saved";
    fs::create_directories(saved);
    auto keep = [&] {
        for (auto& e : fs::directory_iterator(co.company())) fs::copy_file(e.path(), saved / e.path().filename(), fs::copy_options::overwrite_existing);
    };
    auto restore = [&] {
        dbf::closeAll();
        tables::leaveCompany();
        for (auto& e : fs::directory_iterator(co.company())) fs::remove(e.path());
        for (auto& e : fs::directory_iterator(saved)) fs::copy_file(e.path(), co.company() / e.path().filename());
    };
    keep();
    std::map<std::string, int> outcome;
    for (int op = 0; op < kOps; ++op) {
        restore();
        dbf::setWriteFault(0);
        ASSERT_TRUE(runOp(co.context(), Op(op), 1)) << kOpNames[op];
        dbf::closeAll();
        const long writes = dbf::writeCalls();
        // Every write of the short operations; about twenty-five spread over the
        // long ones (a month of receipts makes hundreds).
        const long step = std::max(1L, writes / 25);
        for (long nth = 1; nth <= writes; nth += step) {
            for (bool shortWrite : {false, true}) {
                restore();
                bool ok = false;
                {
                    dbf::setWriteFault(nth, shortWrite);
                    try {
                        ok = runOp(co.context(), Op(op), 1);
                    } catch (const std::exception&) {
                    }
                    dbf::setWriteFault(0);
                }
                dbf::closeAll();
                tables::recoverCompany(ctb::absolutePath("."));
                ++outcome[std::string(kOpNames[op]) + (ok ? ": done" : ": refused")];
                expectWhole((std::string(kOpNames[op]) + " write " + std::to_string(nth)).c_str());
                if (::testing::Test::HasFailure()) return;
            }
        }
    }
    for (auto& [what, n] : outcome) std::printf("  %4d  %s\n", n, what.c_str());
}

// Each sync of a confirmed post failing in turn: a post refused stays
// refused after the next open's recovery (its logged intent is never
// carried out later, when the user may have posted it again), one reported
// done is there once.
TEST(CrashSafety, APostRefusedForAFailedSyncIsNeverCarriedOutLater) {
    JournalCompany co;
    ProgressBoxes prompts;
    seedEntries(co, 2);
    dbf::closeAll();
    const int protocol = SeededCompany::nextProtocol(2026, 1, "A");
    dbf::setSyncFault(0);
    {
        EntryBuffer e = purchaseInvoice(co.context(), kDay, "Y/0");
        ASSERT_TRUE(bool(postEntry(co.context(), PostMode::New, e)));
    }
    const long syncs = dbf::syncCalls();
    ASSERT_GT(syncs, 0);
    size_t expected = 3;
    int next = protocol + 1;
    for (long nth = 1; nth <= syncs; ++nth) {
        SCOPED_TRACE("sync " + std::to_string(nth) + " of " + std::to_string(syncs));
        EntryBuffer e = purchaseInvoice(co.context(), kDay, ("Y/" + std::to_string(nth)).c_str());
        dbf::setSyncFault(nth);
        const Status posted = postEntry(co.context(), PostMode::New, e);
        dbf::setSyncFault(0);
        dbf::closeAll();
        tables::leaveCompany();
        ASSERT_TRUE(tables::recoverCompany(ctb::absolutePath(".")).status.ok());
        tables::leaveCompany();
        if (posted) {
            ++expected;
            ++next;
        }
        EXPECT_EQ(headers().size(), expected) << (posted ? "reported done" : posted.message);
        EXPECT_EQ(SeededCompany::nextProtocol(2026, 1, "A"), next);
        expectWhole("after the recovery");
    }
}

// A journal whose index lost its tags: posting and deleting fail with a
// message (nothing thrown, nothing written); the open of the company finds
// the index incomplete and rebuilds it.
TEST(CrashSafety, AJournalWithADamagedIndexIsRefusedAndRebuiltAtOpen) {
    JournalCompany co;
    ProgressBoxes prompts;
    seedEntries(co, 2);
    dbf::closeAll();
    {
        dbf::OpenOptions ex;
        ex.mode = dbf::OpenMode::Exclusive;
        dbf::Area a = dbf::open("PRINOTA", ex);
        std::vector<dbf::TagSpec> one = {{"KEYTAG001", "DTOS(PNTDEL)-Str(PNTNUM,6)", ""}};
        ASSERT_TRUE(a.rebuildIndex(one, false));
        a.close();
    }
    EntryBuffer e = purchaseInvoice(co.context(), kDay, "X/1");
    Status r = postEntry(co.context(), PostMode::New, e);
    EXPECT_FALSE(r.ok());
    EXPECT_NE(r.message.find("Verifica Archivi"), std::string::npos) << r.message;
    EntryBuffer del;
    del.OPNTDEL = kDay;
    del.OPNTNUM = 1;
    EXPECT_FALSE(postEntry(co.context(), PostMode::Delete, del).ok());
    fs::remove(co.company() / "PRINOTA2.CDX");
    EXPECT_FALSE(postEntry(co.context(), PostMode::Delete, del).ok());
    EXPECT_EQ(SeededCompany::nextProtocol(2026, 1, "A"), 9);   // nothing used up

    ASSERT_TRUE(tables::prepareCompanyTables(co.company()));
    dbf::Area a = dbf::open("PRINOTA");
    EXPECT_EQ(a.orderCount(), 9);
    a.close();
    expectWhole("after the rebuild at open");
    EXPECT_EQ(headers().size(), 2u);
    EXPECT_TRUE(bool(postEntry(co.context(), PostMode::New, e)));
}

// A register's next number left in a pending intent (a write that failed,
// a group whose publishing failed) is only ever raised by the recovery: later
// postings that drew numbers beyond it are not taken back.
// An operation under way keeps another station's recovery out of the
// company, whether its station entered the company first (the entry's own
// lock covers it) or not (the operation takes one): the other station's
// open neither replays the operation's pending intent nor counts itself
// alone; once the operation is done it is alone.
TEST(CrashSafety, AnOperationUnderWayKeepsOthersRecoveryOut) {
    JournalCompany co;
    for (const bool entered : {true, false}) {
        SCOPED_TRACE(entered ? "the station entered the company" : "no entry first");
        dbf::closeAll();
        tables::leaveCompany();
        if (entered) ASSERT_TRUE(tables::recoverCompany(ctb::absolutePath(".")).alone);
        tables::Intent op;
        op.label("operazione in corso");
        op.set("REGIVA", {{"REGNUM", Value(1)}}, {{"REGPROT", Value(99)}});
        ASSERT_TRUE(op.begin(ctb::absolutePath(".")).ok());
        auto othersOpen = [] {
            return spawn([] {
                tables::leaveCompany();
                const tables::RecoveryReport rep = tables::recoverCompany(ctb::absolutePath("."));
                return rep.alone ? 1 : rep.pending == 0 ? 0 : 2;
            });
        };
        EXPECT_EQ(waitFor(othersOpen()), 0);
        op.done();
        tables::leaveCompany();
        EXPECT_EQ(waitFor(othersOpen()), 1);
    }
}

TEST(CrashSafety, APendingIntentNeverTakesARegisterBack) {
    JournalCompany co;
    ProgressBoxes prompts;
    auto setNext = [](int n) {
        dbf::Area a = dbf::open("REGIVA");
        for (a.goTop(); !a.eof(); a.skip())
            if (a.get("REGNUM").asDecimal() == Decimal(1) && a.get("REGTIP").asText() == "A") {
                ASSERT_TRUE(a.lock());
                ASSERT_TRUE(a.put("REGPROT", Value(n)));
                a.unlock();
            }
        a.close();
    };
    for (auto [pending, later, expected] : {std::tuple{10, 20, 20}, std::tuple{30, 25, 30}}) {
        {
            tables::Intent i;
            i.raise("REGIVA", accounts::registerMatch(2026, 1, "A"), {{"REGPROT", Value(pending)}});
            const Status logged = i.begin(ctb::absolutePath("."), true);
            ASSERT_TRUE(logged) << logged.message;
            i.leavePending();
        }
        setNext(later);
        dbf::closeAll();
        tables::leaveCompany();
        ASSERT_TRUE(tables::recoverCompany(ctb::absolutePath(".")).status.ok());
        EXPECT_EQ(SeededCompany::nextProtocol(2026, 1, "A"), expected) << pending << " then " << later;
    }
}

}  // namespace
}  // namespace ctb::testing
