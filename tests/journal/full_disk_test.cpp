// A posting on a disk that fills up (a small file system of its own, made
// in a child's mount namespace): refused with the cause in Italian and the
// space the operation needs, the journal as before; on a disk mounted read
// only: refused as such.  No engine code, no system text in English.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tables/intent.h"
#include "journal_fixture.h"
#include "rt/codepage.h"
#include "support/fork.h"
#include "support/small_disk.h"

namespace ctb::testing {
namespace {

using namespace ctb::journal;
namespace fs = std::filesystem;

const Date kDay = Date::fromYmd(2026, 5, 4);

// The live entries of the journal, read without writing anything (the
// disk may be read only).
int liveEntries() {
    dbf::Area a = dbf::open("PRINOTA", {.readOnly = true, .openIndex = false});
    int n = 0;
    for (uint32_t r = 1; a.used() && r <= a.recCount(); ++r) n += a.goTo(r) && !a.deleted() ? 1 : 0;
    a.close();
    return n;
}

std::string result(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// What the user reads: the cause in Italian, never the engine's code or
// the system's English text.
void expectItalian(const std::string& said) {
    for (const char* never : {"Error", "DBFCDX", "No space", "Read-only", "device", "file system"})
        EXPECT_EQ(said.find(never), std::string::npos) << never << " in: " << said;
}

// Postings go on until the disk is full; the one refused says so with the
// room a posting needs, and leaves the journal whole: every entry written
// before it is there, nothing of it.
TEST(FullDisk, APostingIsRefusedWithTheSpaceItNeedsAndTheJournalStaysWhole) {
    char tmpl[] = "/tmp/ctbfullXXXXXX";
    const std::string dir = ::mkdtemp(tmpl);
    const fs::path out = dir + ".txt";
    for (const bool readOnly : {false, true}) {
        SCOPED_TRACE(readOnly ? "a disk mounted read only" : "a disk that fills up");
        const int rc = waitFor(spawn([&] {
            if (!smallDisk(dir, 4096)) return kNoSmallDisk;
            JournalCompany co(dir);
            ProgressBoxes prompts;
            EntryBuffer first = freeRowEntry(kDay, kCassa, kRicavi, 0, "10.00");
            if (!postEntry(co.context(), PostMode::New, first)) return 3;
            dbf::closeAll();
            tables::leaveCompany();
            if (readOnly && !readOnlyDisk(dir)) return kNoSmallDisk;
            if (!readOnly && !fillUntil(dir, 0)) return 4;
            std::string said = "nessun rifiuto";
            int written = 1;
            for (; written < 400; ++written) {
                EntryBuffer e = freeRowEntry(kDay, kCassa, kRicavi, 0, "20.00");
                Status r = postEntry(co.context(), PostMode::New, e);
                if (!r) {
                    said = r.message;
                    break;
                }
            }
            dbf::closeAll();
            if (liveEntries() != written) said += " [entries: " + std::to_string(liveEntries()) + "]";
            std::ofstream(out, std::ios::binary) << said;
            return 0;
        }));
        if (rc == kNoSmallDisk) GTEST_SKIP() << "no file system of its own can be made here";
        ASSERT_EQ(rc, 0);
        const std::string said = result(out);
        expectItalian(said);
        EXPECT_EQ(said.find("[entries"), std::string::npos) << said;
        if (readOnly) {
            EXPECT_NE(said.find("sola lettura"), std::string::npos) << said;
        } else {
            EXPECT_EQ(said.rfind(cp1252("Registrazione non eseguita:\rspazio su disco esaurito: la registrazione richiede "
                                        "almeno 64 KB liberi, sul disco ne restano "), 0), 0u) << said;
            EXPECT_NE(said.find("Liberare spazio sul disco e ripetere"), std::string::npos) << said;
        }
    }
    fs::remove(out);
    fs::remove(dir);
}

}  // namespace
}  // namespace ctb::testing
