// Posting stations for the tests of several processes on one company: a
// station posts until told to stop and reports every entry it was told was
// written; what must hold once they are done.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "company/context.h"
#include "journal_fixture.h"

namespace ctb::testing {

namespace fs = std::filesystem;
using namespace ctb::journal;

inline const Date kDay = Date::fromYmd(2026, 5, 4);
// The file that tells the stations to stop, in the company's folder.
inline fs::path stopFile(const company::Company& co) { return co.path("STOP.TST"); }

// Posts into `co` until the stop file appears: in a session whose silent entries go
// in groups (odd stations) or one confirmed entry at a time (even ones);
// the number of every entry reported written goes down `fd`.  Exit code:
// the postings that failed; with `busyAllowed`, a posting refused because
// another station held the numbering beyond its wait (nothing written, the
// user told to retry) is reported but not counted.  With `refusalFd`, the
// first posting refused stops the station and its message goes down it.
inline int station(const company::Company& co, int s, int fd, bool busyAllowed = false, int refusalFd = -1) {
    int failures = 0;
    std::optional<JournalSession> session;
    if (s % 2) session.emplace(co);
    // Its name looked up once: a name not there yet is looked for in other
    // letter cases through a listing of the folder, which on a share costs
    // more than some postings' round trips.
    const fs::path stop = stopFile(co);
    for (int i = 0; !fs::exists(stop); ++i) {
        EntryBuffer e = purchaseInvoice(co, kDay, ("S" + std::to_string(s) + "/" + std::to_string(i)).c_str());
        PostOptions opt;
        opt.session = session ? &*session : nullptr;
        Status r = postEntry(co, PostMode::New, e, opt);
        if (!r) {
            if (!(busyAllowed && r.fail == Fail::Busy)) ++failures;
            std::fprintf(stderr, "station %d, posting %d: %s\n", s, i, r.message.c_str());
            if (refusalFd >= 0) {
                const std::string m = "station " + std::to_string(s) + ", posting " + std::to_string(i) + ": " + r.message;
                if (::write(refusalFd, m.data(), m.size()) < 0) _exit(97);
                return failures;
            }
            continue;
        }
        if (fd >= 0 && ::write(fd, &e.APNTNUM, sizeof e.APNTNUM) != sizeof e.APNTNUM) _exit(97);
    }
    session.reset();
    dbf::closeAll();
    return failures;
}

// What must hold at the end of every run: each entry whole (a header and
// its five rows), no entry or protocol number live twice, the numbers from
// 1 without a gap, the register past its last protocol, the indexes whole,
// every entry a station was told was written there.
inline void expectNumberedOnce(const std::vector<int>& reported, const std::string& when) {
    dbf::setDeletedHidden(true);
    std::map<std::pair<int, int>, int> rowsPer;
    {
        dbf::Area a = dbf::open("PRINOTA2");
        RowFields rf(a);
        for (a.goTop(); !a.eof(); a.skip()) {
            RowRecord r = rf.read(a);
            ++rowsPer[{r.PNTDEL.julian(), r.PNTNUM}];
        }
        a.close();
    }
    std::set<int> entries, protocols;
    for (auto& h : headers()) {
        EXPECT_TRUE(entries.insert(h.PNTNUM).second) << when << ": entry " << h.PNTNUM << " live twice";
        EXPECT_TRUE(protocols.insert(h.PROTNUM).second) << when << ": protocol " << h.PROTNUM << " live twice";
        auto it = rowsPer.find({h.PNTDEL.julian(), h.PNTNUM});
        EXPECT_TRUE(it != rowsPer.end() && it->second == 5)
            << when << ": entry " << h.PNTNUM << " with " << (it == rowsPer.end() ? 0 : it->second) << " rows";
        if (it != rowsPer.end()) rowsPer.erase(it);
    }
    EXPECT_TRUE(rowsPer.empty()) << when << ": rows without their header";
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(*entries.begin(), 1) << when;
    EXPECT_EQ(*entries.rbegin(), int(entries.size())) << when << ": a gap in the entry numbers";
    EXPECT_EQ(*protocols.rbegin() - *protocols.begin() + 1, int(protocols.size())) << when << ": a gap in the protocols";
    EXPECT_EQ(SeededCompany::nextProtocol(2026, 1, "A"), *protocols.rbegin() + 1) << when;
    for (int n : reported) EXPECT_TRUE(entries.count(n)) << when << ": entry " << n << " reported written but lost";
    for (const char* t : {"PRINOTA", "PRINOTA2", "REGIVA"}) {
        auto problems = indexProblems(t);
        EXPECT_TRUE(problems.empty()) << when << ": " << t << ": " << (problems.empty() ? "" : problems.front());
    }
}

inline std::vector<int> drain(int fd) {
    std::vector<int> out;
    for (int n; ::read(fd, &n, sizeof n) == sizeof n;) out.push_back(n);
    ::close(fd);
    return out;
}


}  // namespace ctb::testing
