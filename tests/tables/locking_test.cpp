// Opening a table: a table another user holds is "busy" (waited for, the
// busy question asked); a refusal of the system (no permission) is told by
// its cause at once, never as busy and never asked about; a damaged file is
// left to the engine's report.
// The numbering lock's queue (at the end).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tables/locking.h"
#include "tables/intent.h"
#include "tables/stations.h"
#include "rt/codepage.h"
#include "rt/error.h"
#include "rt/paths.h"
#include "support/answers.h"
#include "support/fork.h"
#include "support/temp_company.h"

using namespace ctb;
using namespace ctb::tables;
using namespace ctb::testing;
namespace fs = std::filesystem;

namespace {

void makeTable(const char* name) {
    std::vector<dbf::FieldInfo> f = {{"CODICE", 'N', 6, 0}};
    ASSERT_TRUE(dbf::createTable(name, f));
    addRecord(name, {{"CODICE", Value(1)}});
}

std::string bytesOf(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(OpenTable, ABusyTableIsWaitedForAndCalledBusy) {
    TempCompany tc;
    makeTable("PROVA");
    dbf::OpenOptions ex;
    ex.mode = dbf::OpenMode::Exclusive;
    dbf::Area held = dbf::open("PROVA", ex);
    ASSERT_TRUE(held.used());
    {
        BusyAnswers cancel(false);
        dbf::Area a = openTable("PROVA", false, RetryRule{true, 0.05, 0.01});
        EXPECT_FALSE(a.used());
        EXPECT_TRUE(netErr());
        EXPECT_EQ(lastOpenFailure().kind, OpenFailure::Kind::Busy);
        ASSERT_EQ(cancel.asked.size(), 1u);
        EXPECT_EQ(cancel.asked[0].text, cp1252("L'Archivio PROVA è occupato da un altro utente !"));
        EXPECT_EQ(cancel.asked[0].caption, "Apertura Archivio");
    }
    // Nobody to ask (no window layer): Cancel.
    dbf::Area a = openTable("PROVA", false, RetryRule{true, 0.05, 0.01});
    EXPECT_FALSE(a.used());
    EXPECT_EQ(lastOpenFailure().kind, OpenFailure::Kind::Busy);
    // As the caller's result: busy, the cause between the caller's words.
    const Status busy = openFailed("l'archivio PROVA ", ": nulla registrato.");
    EXPECT_EQ(busy.fail, Fail::Busy);
    EXPECT_EQ(busy.message, cp1252("l'archivio PROVA è occupato da un altro utente: nulla registrato."));
    held.close();
    a = openTable("PROVA", false, RetryRule{});
    EXPECT_TRUE(a.used());
    EXPECT_EQ(lastOpenFailure().kind, OpenFailure::Kind::None);
}

// A table the user may not write: refused at once (no waiting, no retry
// question) with "permesso negato" for the caller's result; the file is
// untouched.
TEST(OpenTable, APermissionRefusalIsSaidAsSuchNotAsBusy) {
    TempCompany tc;
    makeTable("PROVA");
    dbf::closeAll();
    fs::permissions(tc.root(), fs::perms(0755));
    for (auto& e : fs::directory_iterator(tc.company())) fs::permissions(e.path(), fs::perms(0444));
    fs::permissions(tc.company(), fs::perms(0555));
    const std::string before = bytesOf(tc.company() / "PROVA.DBF");
    std::string failures = runUnprivileged([] {
        std::string r;
        for (bool ask : {true, false}) {
            BusyAnswers retry(true);   // a retry question would be answered Retry
            dbf::Area a = openTable("PROVA", false, RetryRule{ask, 1.0, 0.01});
            const OpenFailure& f = lastOpenFailure();
            if (a.used()) r += "opened a table it may not write; ";
            if (netErr()) r += "raised the busy flag; ";
            if (f.kind != OpenFailure::Kind::Refused || f.code != EACCES) r += "wrong cause; ";
            if (f.text().find("permesso negato") == std::string::npos) r += "cause text: " + f.text() + "; ";
            if (!retry.asked.empty()) r += "asked to retry; ";
        }
        return r;
    });
    EXPECT_EQ(failures, "");
    EXPECT_EQ(bytesOf(tc.company() / "PROVA.DBF"), before);
    fs::permissions(tc.company(), fs::perms(0755));
}

// A damaged header: the engine reports the damage once, openTable neither
// waits nor calls it busy.
TEST(OpenTable, ADamagedTableIsNotCalledBusy) {
    TempCompany tc;
    makeTable("PROVA");
    dbf::closeAll();
    {
        std::fstream f(tc.company() / "PROVA.DBF", std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(8);
        f.write("\x01\x00", 2);   // a header length shorter than the header itself
    }
    BusyAnswers retry(true);
    int errors = 0;
    setErrorHandler([&errors](ErrorObject&) {
        ++errors;
        return ErrorAnswer::Default;
    });
    dbf::Area a = openTable("PROVA", false, RetryRule{true, 1.0, 0.01});
    setErrorHandler({});
    EXPECT_FALSE(a.used());
    EXPECT_EQ(errors, 1);
    EXPECT_FALSE(netErr());
    EXPECT_EQ(lastOpenFailure().kind, OpenFailure::Kind::Damaged);
    EXPECT_TRUE(retry.asked.empty());
    const Status damaged = openFailed("l'archivio PROVA ");
    EXPECT_EQ(damaged.fail, Fail::Io);   // never Busy: nothing to wait for
    EXPECT_EQ(damaged.message, cp1252("l'archivio PROVA è danneggiato o mancante"));
    // A table whose file is not there: Io too, naming the file.
    dbf::Area none = openTable("MANCA", false, RetryRule{});
    EXPECT_FALSE(none.used());
    EXPECT_EQ(openFailed("l'archivio MANCA ").message, "l'archivio MANCA non esiste: manca il file MANCA.DBF");
    EXPECT_EQ(openFailed("").fail, Fail::Io);
}

// The journal's numbering lock is had in the order it was asked for, and a
// station is refused only when the queue before it stops moving.
namespace {

// The stations' files are the company folder's.
fs::path inCompany(const char* name) { return resolvePath(std::string_view(name)); }

bool waitForFile(const char* name, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!fs::exists(inCompany(name)))
        if (std::chrono::steady_clock::now() > end) return false;
        else std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return true;
}

void appendLine(const char* file, const std::string& line) {
    const int fd = ::open(inCompany(file).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, line.data(), line.size()) != ssize_t(line.size())) _exit(97);
    ::close(fd);
}

std::vector<std::string> linesOf(const char* file) {
    std::vector<std::string> out;
    std::ifstream in(inCompany(file));
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// How many tickets the queue beside `table` has given (its counter, the
// first 8 bytes of the ticket file, little-endian); 0 before the file is made.
uint64_t ticketsGiven(const std::string& table) {
    std::ifstream in(fs::path(table).replace_extension(".TKT"), std::ios::binary);
    unsigned char b[8] = {};
    if (!in.read(reinterpret_cast<char*>(b), sizeof b)) return 0;
    uint64_t n = 0;
    for (int i = 7; i >= 0; --i) n = (n << 8) | b[i];
    return n;
}

bool waitForTickets(const std::string& table, uint64_t count, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (ticketsGiven(table) < count)
        if (std::chrono::steady_clock::now() > end) return false;
        else std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return true;
}

// A station taking the lock once the holder has it, `delay` seconds later
// and not before `before` stations have queued (on a loaded machine a
// delay alone does not give the order of asking): 0 when it had it (its
// number written to ORDER.TST), 1 when refused.
int queuedStation(const std::string& table, int n, double delay, double hold, const RetryRule& rule,
                  uint64_t before = 0) {
    if (!waitForFile("HELD.TST", 10)) return 2;
    std::this_thread::sleep_for(std::chrono::duration<double>(delay));
    if (!waitForTickets(table, before, 10)) return 3;
    NumberingLock lock;
    if (!lock.acquire(table, rule)) return 1;
    appendLine("ORDER.TST", std::to_string(n) + "\n");
    std::this_thread::sleep_for(std::chrono::duration<double>(hold));
    lock.release();
    return 0;
}

pid_t holderStation(const std::string& table, double hold) {
    return spawn([=] {
        NumberingLock lock;
        if (!lock.acquire(table, RetryRule{false, 1.0, 0.002})) return 1;
        appendLine("HELD.TST", "x");
        std::this_thread::sleep_for(std::chrono::duration<double>(hold));
        lock.release();
        return 0;
    });
}

}  // namespace

// Seven stations ask one after the other while an eighth holds the lock;
// one of them is killed in the queue.  Each holds it a while in its turn:
// the last waits well beyond the rule's second, yet the queue moves all the
// time and nobody is refused; the lock goes by order of asking, the dead
// station's place holding up nobody.
TEST(NumberingQueue, GrantsFollowTheOrderOfAskingAndNobodyWaitingInAMovingQueueIsRefused) {
    TempCompany tc;
    makeTable("PROVA");
    dbf::closeAll();
    const std::string table = (tc.company() / "PROVA.DBF").string();
    const RetryRule rule{false, 1.0, 0.002};
    const pid_t holder = holderStation(table, 0.5);
    std::vector<pid_t> waiting;
    for (int n = 1; n <= 7; ++n)
        waiting.push_back(spawn([=] { return queuedStation(table, n, 0.06 * n, 0.3, rule, uint64_t(n - 1)); }));
    ASSERT_TRUE(waitForFile("HELD.TST", 10));
    ASSERT_TRUE(waitForTickets(table, 3, 10));   // station 3 asked, its turn far
    kill(waiting[2], SIGKILL);
    EXPECT_EQ(waitFor(holder), 0);
    for (int n = 1; n <= 7; ++n)
        if (n != 3) {
            EXPECT_EQ(waitFor(waiting[size_t(n - 1)]), 0) << "station " << n << " refused";
        }
    EXPECT_EQ(waitFor(waiting[2]), kChildKilled);
    EXPECT_EQ(linesOf("ORDER.TST"), (std::vector<std::string>{"1", "2", "4", "5", "6", "7"}));
}

// A queue that stops moving (the holder keeps the lock) refuses after the
// rule's time; the station that gave up leaves the queue, which is a move
// for the station behind it, which has the lock when the holder lets go.
TEST(NumberingQueue, AStoppedQueueRefusesAndTheRefusedStationLeavesIt) {
    TempCompany tc;
    makeTable("PROVA");
    dbf::closeAll();
    const std::string table = (tc.company() / "PROVA.DBF").string();
    const pid_t holder = holderStation(table, 1.5);
    const pid_t early = spawn([=] { return queuedStation(table, 1, 0.05, 0, RetryRule{false, 0.6, 0.002}); });
    const pid_t late = spawn([=] { return queuedStation(table, 2, 0.1, 0, RetryRule{false, 1.1, 0.002}); });
    EXPECT_EQ(waitFor(early), 1);
    EXPECT_EQ(waitFor(late), 0);
    EXPECT_EQ(waitFor(holder), 0);
    EXPECT_EQ(linesOf("ORDER.TST"), (std::vector<std::string>{"2"}));
}

// The side files a company folder gets (the intent log, the station slots,
// the numbering queue) take the folder's group and permissions, whatever
// the file-creation mask of the station that makes them: stations logged
// in as different users of the folder's group share them.
TEST(SideFiles, TakeTheFolderGroupAndPermissions) {
    TempCompany tc;
    makeTable("PROVA");
    dbf::closeAll();
    const std::string folder = tc.company().string();
    gid_t group = 4321;   // a group this process is not in (root may give it)
    if (::chown(folder.c_str(), uid_t(-1), group) != 0) group = ::getegid();
    ASSERT_EQ(::chmod(folder.c_str(), 0770), 0);   // no set-group-id: the group is given, not inherited
    const mode_t mask = ::umask(077);
    // The intent log and the station slots: made at the entry into the company.
    (void)tables::recoverCompany(ctb::absolutePath("."));
    tables::enterStation(folder);
    // The queue: made by a station that finds the numbering lock held.
    const std::string table = (tc.company() / "PROVA.DBF").string();
    const pid_t holder = holderStation(table, 0.6);
    ASSERT_TRUE(waitForFile("HELD.TST", 10));
    {
        NumberingLock lock;
        EXPECT_FALSE(lock.acquire(table, RetryRule{false, 0.2, 0.002}));
    }
    EXPECT_EQ(waitFor(holder), 0);
    ::umask(mask);
    for (const char* side : {"INTENTI.LOG", "POSTAZIONI.LCK", "PROVA.TKT"}) {
        struct stat st {};
        ASSERT_EQ(::stat((tc.company() / side).c_str(), &st), 0) << side;
        EXPECT_EQ(st.st_gid, group) << side;
        EXPECT_EQ(st.st_mode & 07777, 0660u) << side;
    }
    tables::leaveStation();
    tables::leaveCompany();
}
