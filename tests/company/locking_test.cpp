// Opening a table: a table another user holds is "busy" (waited for, the
// question asked); a refusal of the system (no permission) is said with its
// cause at once, never as busy; a damaged file is left to the engine's report.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "company/locking.h"
#include "rt/codepage.h"
#include "rt/error.h"
#include "support/fork.h"
#include "support/temp_company.h"

using namespace ctb;
using namespace ctb::company;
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
    ScriptedPrompts sp;
    sp.answer = false;   // Cancel
    dbf::Area a = openTable("PROVA", false, RetryRule{true, 0.05, 0.01});
    EXPECT_FALSE(a.used());
    EXPECT_TRUE(netErr());
    EXPECT_EQ(lastOpenFailure().kind, OpenFailure::Kind::Busy);
    ASSERT_EQ(sp.count("retryCancel"), 1);
    EXPECT_NE(sp.last("retryCancel")->text.find("occupato"), std::string::npos);
    EXPECT_EQ(sp.count("stop"), 0);
    held.close();
    a = openTable("PROVA", false, RetryRule{});
    EXPECT_TRUE(a.used());
    EXPECT_EQ(lastOpenFailure().kind, OpenFailure::Kind::None);
}

// A table the user may not write: refused at once (no waiting, no retry
// question) with "permesso negato"; the caller's text names the cause; the
// file is untouched.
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
            ScriptedPrompts sp;
            sp.answer = true;   // a retry question would be answered Retry
            dbf::Area a = openTable("PROVA", false, RetryRule{ask, 1.0, 0.01});
            const OpenFailure& f = lastOpenFailure();
            if (a.used()) r += "opened a table it may not write; ";
            if (netErr()) r += "raised the busy flag; ";
            if (f.kind != OpenFailure::Kind::Refused || f.code != EACCES) r += "wrong cause; ";
            if (f.text().find("permesso negato") == std::string::npos) r += "cause text: " + f.text() + "; ";
            if (sp.count("retryCancel")) r += "asked to retry; ";
            const auto* stop = sp.last("stop");
            if (ask && (!stop || stop->text.find("PROVA non si pu") == std::string::npos ||
                        stop->text.find("permesso negato") == std::string::npos))
                r += "box: " + (stop ? stop->text : std::string("none")) + "; ";
            if (!ask && stop) r += "a box without asking; ";
            if (stop && stop->text.find("occupato") != std::string::npos) r += "said occupato; ";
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
    ScriptedPrompts sp;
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
    EXPECT_EQ(sp.count("retryCancel"), 0);
    EXPECT_EQ(sp.count("stop"), 0);
}
