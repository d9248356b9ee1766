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

TEST_F(GridFixture, ARefreshSeesAnotherProcesssWritesWholeAtTheNextRefresh) {
    const dbf::NetworkMode before = dbf::networkMode();
    dbf::setNetworkMode(dbf::NetworkMode::On);
    std::string tmpl = (std::filesystem::temp_directory_path() / "ctb-grid-shared-XXXXXX").string();
    const std::filesystem::path dir = mkdtemp(tmpl.data());
    const std::string file = (dir / "CONTI").string();
    // Every record holds its code twice: a record seen half written shows two different texts.
    std::vector<dbf::FieldInfo> fields{{"CODICE", 'C', 8, 0}, {"COPIA", 'C', 8, 0}};
    ASSERT_TRUE(dbf::createTable(file, fields));
    {
        dbf::Area a = dbf::open(file, dbf::OpenOptions{.mode = dbf::OpenMode::Exclusive});
        for (int i = 0; i < 20; ++i) {
            const std::string code = "C" + std::to_string(1000 + i);
            ASSERT_TRUE(a.append() && a.put("CODICE", Value(code)) && a.put("COPIA", Value(code)));
        }
        ASSERT_TRUE(a.createTag("CODICE", "CODICE"));
        a.close();
    }
    dbf::Area table = dbf::open(file);
    ASSERT_TRUE(table.used() && table.setOrder("CODICE"));
    table.goTop();
    dbf::select(table);
    b = TXBrowse::New(parent.get());
    b->nRight = 499;
    b->SetRDD(true, true);
    b->CreateFromCode();
    sizeClient(*b, 480, heightFor(*b, 8));
    b->Refresh();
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
