// Exclusive work on a shared folder: a table held exclusively on one mount
// sees what another mount wrote before, and the other mounts see what it
// wrote as soon as it is let go; the year-end closing of a company on the
// share ends as on a local disk.  Run by tests/journal/glusterfs_share.sh, which mounts one volume
// three times and names the mounts in CTB_SHARE_DIRS ("first:second:fresh");
// skipped without it.  The same company is closed on the local disk and on
// the first mount (where the closing works its tables as its own); what the
// share holds afterwards is read through the third mount, which cached
// nothing: the archive, the company's journal with its openings, every
// index whole, the closing date, no work folder left.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <sstream>

#include "closing_fixture.h"
#include "dbf/helpers.h"
#include "journal/closedyear.h"
#include "support/share_dirs.h"

namespace ctb::testing {
namespace {

namespace fs = std::filesystem;

// What a closed company folder holds: the journal of the company and of its
// archive record by record, every table's index checked, the closing date,
// what is left of the work.
std::map<std::string, std::vector<std::string>> snapshot(const fs::path& company) {
    std::map<std::string, std::vector<std::string>> s;
    for (const fs::path& dir : {company, company / "2026"}) {
        const std::string at = dir.filename().string() + "/";
        for (const char* t : {"PRINOTA", "PRINOTA2"}) s[at + t] = liveRecords(dir, t);
        for (auto& e : fs::directory_iterator(dir)) {
            if (e.path().extension() != ".DBF") continue;
            dbf::Area a = dbf::open(e.path().string());
            s[at + "indice " + e.path().filename().string()] =
                a.used() ? a.checkIndexes() : std::vector<std::string>{"non aperto"};
            a.close();
        }
    }
    auto closed = journal::lastClosingDate(company);
    s["chiusura"] = {closed ? closed->dtos() : std::string("nessuna")};
    for (const char* w : {closing::kStateFile, closing::kArchiveWork, closing::kCompanyWork})
        if (fs::exists(company / w)) s["lavoro"].push_back(w);
    return s;
}

// Each record's code and text as a shared area of another mount reads
// them ("-" for a deleted record), with the index's problems.
std::vector<std::string> tableSeen(const std::string& path) {
    std::vector<std::string> out;
    dbf::Area a = dbf::open(path);
    EXPECT_TRUE(a.used()) << path;
    dbf::setDeletedHidden(false);
    for (uint32_t r = 1; r <= a.recCount(); ++r) {
        EXPECT_TRUE(a.goTo(r));
        out.push_back(a.deleted() ? "-" : a.get("CODICE").asDecimal().toString() + rtrim(a.get("DESCR").asText()));
    }
    dbf::setDeletedHidden(true);
    for (const std::string& p : a.checkIndexes()) out.push_back("indice: " + p);
    a.close();
    dbf::closeAll();   // nothing kept open for the next open
    return out;
}

TEST(ShareClosing, ExclusiveWorkSeesAndIsSeenByTheOtherMounts) {
    const std::vector<std::string> dirs = shareDirs();
    if (dirs.size() < 3) GTEST_SKIP() << "CTB_SHARE_DIRS non impostata (tests/journal/glusterfs_share.sh)";
    const fs::path rel = "exclusive" + std::to_string(getpid());
    fs::create_directories(fs::path(dirs[0]) / rel);
    auto at = [&](int mount) { return (fs::path(dirs[size_t(mount)]) / rel / "T.DBF").string(); };
    ASSERT_TRUE(dbf::createTable(at(0), std::vector<dbf::FieldInfo>{{"CODICE", 'N', 6, 0}, {"DESCR", 'C', 10, 0}}));
    const std::vector<dbf::IndexDef> tags = {{1, "CODICE", std::nullopt}};
    ASSERT_GE(dbf::packAndReindex(at(0), tags, "prova"), 0);
    {
        // Another station appends through the second mount.
        dbf::Area a = dbf::open(at(1));
        ASSERT_TRUE(a.used());
        for (int i = 1; i <= 300; ++i) {
            ASSERT_TRUE(a.append());
            ASSERT_TRUE(a.put("CODICE", Value(int64_t(i))));
            ASSERT_TRUE(a.put("DESCR", Value("B" + std::to_string(i))));
        }
        a.close();
        dbf::closeAll();
    }
    // The first mount reads the table, then the other station changes a
    // record: the first mount's client caches hold the record as it was.
    ASSERT_EQ(tableSeen(at(0)).size(), 300u);
    {
        dbf::Area a = dbf::open(at(1));
        ASSERT_TRUE(a.goTo(1) && a.lock());
        ASSERT_TRUE(a.put("DESCR", Value("B1 nuovo")));
        a.close();
        dbf::closeAll();
    }
    std::vector<std::string> want;
    {
        // Held exclusively through the first mount: every record of the
        // other station there; changed in place, deleted, appended.
        dbf::Area a = dbf::open(at(0), dbf::OpenOptions{.mode = dbf::OpenMode::Exclusive});
        ASSERT_TRUE(a.used());
        ASSERT_EQ(a.recCount(), 300u);
        for (uint32_t r = 1; r <= 300; ++r) {
            ASSERT_TRUE(a.goTo(r));
            ASSERT_EQ(rtrim(a.get("DESCR").asText()), r == 1 ? "B1 nuovo" : "B" + std::to_string(r));
            if (r % 3 == 0) {
                ASSERT_TRUE(a.deleteRecord());
                want.push_back("-");
            } else {
                ASSERT_TRUE(a.put("DESCR", Value("X" + std::to_string(r))));
                want.push_back(std::to_string(r) + "X" + std::to_string(r));
            }
        }
        for (int i = 301; i <= 320; ++i) {
            ASSERT_TRUE(a.append());
            ASSERT_TRUE(a.put("CODICE", Value(int64_t(i))));
            ASSERT_TRUE(a.put("DESCR", Value("N" + std::to_string(i))));
            want.push_back(std::to_string(i) + "N" + std::to_string(i));
        }
        a.close();
    }
    EXPECT_EQ(tableSeen(at(2)), want);   // the mount that cached nothing
    EXPECT_EQ(tableSeen(at(1)), want);   // the mount that wrote before
    std::error_code ec;
    fs::remove_all(fs::path(dirs[0]) / rel, ec);
}

TEST(ShareClosing, ClosedOnTheShareAsOnALocalDisk) {
    const std::vector<std::string> dirs = shareDirs();
    if (dirs.size() < 3) GTEST_SKIP() << "CTB_SHARE_DIRS non impostata (tests/journal/glusterfs_share.sh)";
    ClosingCompany c;
    c.postYear();
    // Entries enough for tables of several pieces and index pages.
    for (int i = 1; i <= 300; ++i)
        post(c.context(), freeEntry(c.context(), Date::fromYmd(2026, 1 + i % 12, 1 + i % 28),
                       {{kClienti, kRicavi, 7, "10.00"}, {kBanca, kCassa, 0, "1.50"}}));
    dbf::closeAll();
    const fs::path rel = "closing" + std::to_string(getpid());
    const fs::path root = fs::path(dirs[0]) / rel;
    fs::copy(c.root(), root, fs::copy_options::recursive);

    Status st = closing::closeYear(c.context(), kClosing);
    ASSERT_TRUE(st.ok()) << st.message;
    const auto local = snapshot(c.company());
    ASSERT_EQ(local.at("2026/PRINOTA").size(), 303u);
    ASSERT_EQ(local.at("chiusura"), std::vector<std::string>{"20261231"});
    {
        // The copy on the share, its own company for the closing.
        ScopedProgramSettings prg((root / "prog").string() + "/");
        const company::Company there = c.context().inFolder(root / "AZ1");
        CurrentCompany current(there);
        st = closing::closeYear(there, kClosing);
        dbf::closeAll();
    }
    ASSERT_TRUE(st.ok()) << st.message;
    EXPECT_EQ(snapshot(fs::path(dirs[2]) / rel / "AZ1"), local);
    dbf::closeAll();
    std::error_code ec;
    fs::remove_all(root, ec);
}

}  // namespace
}  // namespace ctb::testing
