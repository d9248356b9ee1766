// The grid over a table another process writes, the engine in network mode
// (as on a shared folder): each refresh reads what it shows through one
// view, takes no record lock (a record another station holds shows all the
// same), shows no record half written, and shows what the other process
// appended or changed at the next refresh.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "dbf/engine.h"
#include "dbf/netfs.h"
#include "grid/xbrowse.h"
#include "grid_util.h"
#include "rt/text.h"
#include "support/fork.h"

using namespace ctb;
using namespace ctb::grid;
using namespace ctb::grid::testing;

namespace {

// A new folder holding the table CONTI: codes C1000 .. C1019 in records 1 ..
// 20, ordered by the tag CODICE.  Every record holds its code twice: a
// record seen half written shows two different texts.
std::filesystem::path codesTable(const char* pattern) {
    std::string tmpl = (std::filesystem::temp_directory_path() / pattern).string();
    const std::filesystem::path dir = mkdtemp(tmpl.data());
    const std::string file = (dir / "CONTI").string();
    std::vector<dbf::FieldInfo> fields{{"CODICE", 'C', 8, 0}, {"COPIA", 'C', 8, 0}};
    EXPECT_TRUE(dbf::createTable(file, fields));
    dbf::Area a = dbf::open(file, dbf::OpenOptions{.mode = dbf::OpenMode::Exclusive});
    for (int i = 0; i < 20; ++i) {
        const std::string code = "C" + std::to_string(1000 + i);
        EXPECT_TRUE(a.append() && a.put("CODICE", Value(code)) && a.put("COPIA", Value(code)));
    }
    EXPECT_TRUE(a.createTag("CODICE", "CODICE"));
    a.close();
    return dir;
}

// The grid over the table at its first row, eight rows shown.
class SharedTable : public GridFixture {
protected:
    void showTable(dbf::Area& table) {
        table.goTop();
        dbf::select(table);
        b = TXBrowse::New(parent.get());
        b->nRight = 499;
        b->SetRDD(true, true);
        b->CreateFromCode();
        sizeClient(*b, 480, heightFor(*b, 8));
        b->Refresh();
    }
};

TEST_F(SharedTable, ARefreshSeesAnotherProcesssWritesWholeAtTheNextRefresh) {
    const dbf::NetworkMode before = dbf::networkMode();
    dbf::setNetworkMode(dbf::NetworkMode::On);
    const std::filesystem::path dir = codesTable("ctb-grid-shared-XXXXXX");
    const std::string file = (dir / "CONTI").string();
    dbf::Area table = dbf::open(file);
    ASSERT_TRUE(table.used() && table.setOrder("CODICE"));
    showTable(table);
    ASSERT_EQ(b->nLen, 20);

    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t kid = ctb::testing::spawn([&] {
        ::close(ready[0]);
        dbf::Area w = dbf::open(file);
        if (!w.used() || !w.setOrder("CODICE")) return 2;
        // The first record held by this station all along (an area of its own).
        dbf::Area held = dbf::open(file, dbf::OpenOptions{.alias = "TENUTO"});
        if (!held.used() || !held.goTo(1) || !held.lockRecord(1)) return 3;
        char go = 1;
        if (::write(ready[1], &go, 1) != 1) return 4;
        for (int i = 0; i < 60; ++i) {   // appended one by one, their two fields put apart
            const std::string code = "N" + std::to_string(1000 + i);
            if (!w.append() || !w.put("CODICE", Value(code))) return 5;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            if (!w.put("COPIA", Value(code)) || !w.commit()) return 6;
        }
        for (uint32_t r = 2; r <= 11; ++r) {   // changed in place: the key moves to the end
            const std::string code = "X" + std::to_string(1000 + r);
            if (!w.goTo(r) || !w.lockRecord(r) || !w.put("CODICE", Value(code))) return 7;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            if (!w.put("COPIA", Value(code)) || !w.commit()) return 8;
            w.unlock();
        }
        if (!held.isLocked(1)) return 9;
        w.close();
        held.close();
        return 0;
    });
    ::close(ready[1]);
    char go = 0;
    ASSERT_EQ(::read(ready[0], &go, 1), 1);
    ::close(ready[0]);

    // Refreshes while the other process writes: every row shown whole, the
    // held record among them.
    auto shownWhole = [&](const char* where) {
        ASSERT_GT(b->aShown.size(), 1u) << where;
        for (size_t i = 1; i < b->aShown.size(); ++i) {
            const std::string code = rtrim(b->aShown[i][0]), copy = rtrim(b->aShown[i][1]);
            EXPECT_FALSE(code.empty()) << where << ": a blank row";
            EXPECT_EQ(code, copy) << where << ": a record half written";
        }
    };
    int status = 0, refreshes = 0;
    long lastCount = 20;
    pid_t done = 0;
    while ((done = waitpid(kid, &status, WNOHANG)) == 0) {
        b->GoTop();
        b->Refresh();
        shownWhole("top");
        EXPECT_EQ(rtrim(b->aShown[1][0]), "C1000");   // the record the other station holds
        table.goBottom();
        b->Refresh();
        shownWhole("bottom");
        EXPECT_GE(b->nLen, lastCount) << "a refresh lost records";
        lastCount = b->nLen;
        ++refreshes;
    }
    ASSERT_EQ(done, kid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_GT(refreshes, 0);

    // The next refresh: all of it.
    table.goBottom();
    b->Refresh();
    EXPECT_EQ(b->nLen, 80);
    shownWhole("after");
    EXPECT_EQ(rtrim(b->aShown.back()[0]), "X1011");
    b->GoTop();
    b->Refresh();
    EXPECT_EQ(rtrim(b->aShown[1][0]), "C1000");
    EXPECT_EQ(rtrim(b->aShown[2][0]), "C1011");   // records 2 to 11 moved to the end

    destroy(b);
    b.reset();
    table.close();
    dbf::closeAll();
    dbf::setNetworkMode(before);
    std::filesystem::remove_all(dir);
}

}  // namespace

// GoBottom after another process changed the table behind a grid that was
// refreshed before: the last screen row is the order's last record and no
// row is blank, whether the other station moved keys to the end or to the
// front, appended or deleted records.
TEST_F(SharedTable, GoBottomAfterAnotherProcessChangedTheKeysShowsTheOrdersLastRows) {
    const dbf::NetworkMode before = dbf::networkMode();
    struct Case {
        const char* name;
        bool network;
        bool fromBottom;              // the grid stands at its last row before the change
        std::function<int(dbf::Area&)> change;
        const char* last;             // the order's last key afterwards
        long count;
    };
    auto rekey = [](dbf::Area& w, uint32_t from, uint32_t to, const char* prefix) {
        for (uint32_t r = from; r <= to; ++r) {
            const std::string code = prefix + std::to_string(1000 + r);
            if (!w.goTo(r) || !w.lockRecord(r) || !w.put("CODICE", Value(code)) || !w.put("COPIA", Value(code)) ||
                !w.commit())
                return false;
            w.unlock();
        }
        return true;
    };
    auto append = [](dbf::Area& w, int n) {
        for (int i = 0; i < n; ++i) {
            const std::string code = "N" + std::to_string(1000 + i);
            if (!w.append() || !w.put("CODICE", Value(code)) || !w.put("COPIA", Value(code)) || !w.commit())
                return false;
        }
        return true;
    };
    auto erase = [](dbf::Area& w, uint32_t from, uint32_t to) {
        for (uint32_t r = from; r <= to; ++r)
            if (!w.goTo(r) || !w.lockRecord(r) || !w.deleteRecord() || !w.commit()) return false;
        w.unlock();
        return true;
    };
    const std::vector<Case> cases{
        {"keys to the end", false, false, [&](dbf::Area& w) { return rekey(w, 2, 6, "X") ? 0 : 5; }, "X1006", 20},
        {"keys to the end, shared", true, false, [&](dbf::Area& w) { return rekey(w, 2, 6, "X") ? 0 : 5; }, "X1006", 20},
        {"last keys to the front", false, true, [&](dbf::Area& w) { return rekey(w, 14, 20, "A") ? 0 : 5; }, "C1012", 20},
        {"last keys to the front, shared", true, true, [&](dbf::Area& w) { return rekey(w, 14, 20, "A") ? 0 : 5; },
         "C1012", 20},
        {"appended", false, true, [&](dbf::Area& w) { return append(w, 5) ? 0 : 6; }, "N1004", 25},
        {"appended, shared", true, false, [&](dbf::Area& w) { return append(w, 5) ? 0 : 6; }, "N1004", 25},
        {"last records deleted", false, true, [&](dbf::Area& w) { return erase(w, 15, 20) ? 0 : 7; }, "C1013", 14},
        {"last records deleted, shared", true, true, [&](dbf::Area& w) { return erase(w, 15, 20) ? 0 : 7; }, "C1013",
         14},
        {"all but two deleted", false, true, [&](dbf::Area& w) { return erase(w, 3, 20) ? 0 : 7; }, "C1001", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dbf::setNetworkMode(c.network ? dbf::NetworkMode::On : dbf::NetworkMode::Off);
        const std::filesystem::path dir = codesTable("ctb-grid-bottom-XXXXXX");
        const std::string file = (dir / "CONTI").string();
        dbf::Area table = dbf::open(file);
        ASSERT_TRUE(table.used() && table.setOrder("CODICE"));
        showTable(table);
        if (c.fromBottom) b->GoBottom();
        ASSERT_EQ(b->nLen, 20);

        const pid_t kid = ctb::testing::spawn([&] {
            dbf::Area w = dbf::open(file);
            if (!w.used() || !w.setOrder("CODICE")) return 2;
            const int rc = c.change(w);
            w.close();
            return rc;
        });
        ASSERT_EQ(ctb::testing::waitFor(kid), 0);

        // The bar's thumb dropped next to its end, the bar still scaled to
        // the count before the change: a real row is current, none blank.
        b->VScroll(kit::MAKEWPARAM(kit::SB_THUMBPOSITION, 19), 0);
        EXPECT_FALSE(table.eof()) << "thumb";
        for (size_t i = 1; i < b->aShown.size(); ++i) EXPECT_FALSE(rtrim(b->aShown[i][0]).empty()) << "thumb, row " << i;

        b->GoBottom();
        const size_t shown = std::min<size_t>(8, size_t(c.count));
        ASSERT_EQ(b->aShown.size(), shown + 1) << "the rows shown (and the header)";
        for (size_t i = 1; i < b->aShown.size(); ++i) {
            EXPECT_FALSE(rtrim(b->aShown[i][0]).empty()) << "row " << i << " blank";
            EXPECT_EQ(rtrim(b->aShown[i][0]), rtrim(b->aShown[i][1])) << "row " << i;
        }
        EXPECT_EQ(rtrim(b->aShown.back()[0]), c.last);
        EXPECT_EQ(b->nRowSel, int(shown)) << "the current row is the last one shown";
        EXPECT_EQ(rtrim(table.get("CODICE").asText()), c.last) << "the table stands at the order's last record";
        EXPECT_EQ(b->nLen, c.count);
        // Down, Page Down and End again on the last row: it stays the
        // current one, shown at the bottom (the table never left on its end).
        const std::vector<std::pair<const char*, std::function<void()>>> moves{
            {"down", [&] { b->GoDown(); }}, {"page down", [&] { b->PageDown(); }}, {"end", [&] { b->GoBottom(); }}};
        for (const auto& [move, run] : moves) {
            run();
            b->Display();
            EXPECT_EQ(rtrim(table.get("CODICE").asText()), c.last) << move;
            EXPECT_EQ(rtrim(b->aShown.back()[0]), c.last) << move;
            EXPECT_EQ(b->nRowSel, int(shown)) << move;
        }

        destroy(b);
        b.reset();
        table.close();
        dbf::closeAll();
        std::filesystem::remove_all(dir);
    }
    dbf::setNetworkMode(before);
}
