// The year-end closing of a company on a shared folder ends as on a local
// disk.  Run by tests/journal/glusterfs_share.sh, which mounts one volume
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

TEST(ShareClosing, ClosedOnTheShareAsOnALocalDisk) {
    const std::vector<std::string> dirs = shareDirs();
    if (dirs.size() < 3) GTEST_SKIP() << "CTB_SHARE_DIRS non impostata (tests/journal/glusterfs_share.sh)";
    ClosingCompany c;
    ClosingCompany::postYear();
    // Entries enough for tables of several pieces and index pages.
    for (int i = 1; i <= 300; ++i)
        post(freeEntry(Date::fromYmd(2026, 1 + i % 12, 1 + i % 28),
                       {{kClienti, kRicavi, 7, "10.00"}, {kBanca, kCassa, 0, "1.50"}}));
    dbf::closeAll();
    const fs::path rel = "closing" + std::to_string(getpid());
    const fs::path root = fs::path(dirs[0]) / rel;
    fs::copy(c.root(), root, fs::copy_options::recursive);

    Status st = closing::closeYear(kClosing);
    ASSERT_TRUE(st.ok()) << st.message;
    const auto local = snapshot(c.company());
    ASSERT_EQ(local.at("2026/PRINOTA").size(), 303u);
    ASSERT_EQ(local.at("chiusura"), std::vector<std::string>{"20261231"});
    {
        ScopedGlobal azi("AZI_DBF", Value((root / "AZ1").string() + "/"));
        ScopedGlobal arc("PRG_ARC", Value((root / "AZ1").string() + "/"));
        ScopedGlobal prg("PRG_DIR", Value((root / "prog").string() + "/"));
        fs::current_path(root / "AZ1");
        st = closing::closeYear(kClosing);
        dbf::closeAll();
        fs::current_path(c.company());
    }
    ASSERT_TRUE(st.ok()) << st.message;
    EXPECT_EQ(snapshot(fs::path(dirs[2]) / rel / "AZ1"), local);
    dbf::closeAll();
    std::error_code ec;
    fs::remove_all(root, ec);
}

}  // namespace
}  // namespace ctb::testing
