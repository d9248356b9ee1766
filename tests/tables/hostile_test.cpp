// Every table of the program folder and of a company, damaged one way at a
// time on a copy of a small generated company: a cut inside its records,
// a zeroed header, a byte of the header changed, a count one more and one
// less than its records.  Whatever the damage, the open never crashes,
// never makes the table worse (a file changed keeps its original beside it
// and loses no whole record) and never goes on reading records wrong: the
// table is repaired and told, or named and left exactly as it was (the
// company not entered, a program table refused where it is opened), or,
// for a byte nobody reads, read as before.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tables/damage.h"
#include "tables/genarc.h"
#include "tables/intent.h"
#include "tables/locking.h"
#include "tables/schema.h"
#include "tables/stations.h"
#include "rt/codepage.h"
#include "rt/error.h"
#include "support/file_bytes.h"
#include "support/temp_company.h"

using namespace ctb;
using namespace ctb::tables;
using namespace ctb::testing;
namespace fs = std::filesystem;

namespace {

uint32_t le(const std::string& b, size_t at, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | uint8_t(b[at + size_t(i)]);
    return v;
}

// Three records in every table, each field written; the journal as three
// balanced entries of two rows each.
void fill(const TableDef& t, const std::string& path) {
    const int n = t.file == "PRINOTA2" ? 6 : 3;
    for (int i = 1; i <= n; ++i) {
        Fields f;
        for (const FieldDef& d : t.fields) {
            switch (d.type) {
            case 'N': f.push_back({d.name, Value(i)}); break;
            case 'C': f.push_back({d.name, Value(std::string(1, char('A' + i)))}); break;
            case 'D': f.push_back({d.name, Value(Date::fromYmd(2026, 5, i))}); break;
            case 'L': f.push_back({d.name, Value(i % 2 == 0)}); break;
            default: break;
            }
        }
        if (t.file == "PRINOTA2") {
            const int entry = (i + 1) / 2;
            for (auto& [name, v] : f) {
                const std::string_view nm = name;
                if (nm == "PNTNUM") v = Value(entry);
                if (nm == "PNTDEL") v = Value(Date::fromYmd(2026, 5, entry));
                if (nm == "SEGNO") v = Value(i % 2 ? "D" : "A");
                if (nm == "IMPORTO") v = Value(100 * entry);
            }
        }
        addRecord(path, f);
    }
}

// The generated company: every table of both folders, filled, indexed.
struct Template {
    fs::path root;
    Template() {
        std::string tmpl = "/tmp/ctbhostileXXXXXX";
        root = mkdtemp(tmpl.data());
        TempCompany tc;
        ProgressBoxes sp;
        prepareProgramTables(true);
        EXPECT_TRUE(prepareCompanyTables(tc.company()));
        for (const TableDef& t : allTables()) fill(t, tablePath(t, tc.company()));
        dbf::closeAll();
        leaveStation();
        leaveCompany();
        EXPECT_TRUE(rebuildProgramIndexes());
        EXPECT_TRUE(rebuildCompanyIndexes(tc.company()));
        dbf::closeAll();
        fs::copy(tc.program(), root / "prog");
        fs::copy(tc.company(), root / "AZ1");
    }
    ~Template() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

struct Damage {
    const char* name;
    std::function<void(std::string& b)> apply;
};

std::vector<Damage> damages() {
    std::vector<Damage> out;
    auto header = [](const std::string& b) { return size_t(le(b, 8, 2)); };
    auto record = [](const std::string& b) { return size_t(le(b, 10, 2)); };
    auto count = [](std::string& b, uint32_t n) {
        for (int i = 0; i < 4; ++i) b[size_t(4 + i)] = char(n >> (8 * i));
    };
    out.push_back({"cut inside its records", [=](std::string& b) {
                       b.resize(header(b) + record(b) * (le(b, 4, 4) - 1) + record(b) / 2);
                   }});
    out.push_back({"header zeroed", [](std::string& b) { std::fill(b.begin(), b.begin() + 32, '\0'); }});
    out.push_back({"count one more", [=](std::string& b) { count(b, le(b, 4, 4) + 1); }});
    out.push_back({"count one less", [=](std::string& b) { count(b, le(b, 4, 4) - 1); }});
    // A byte of the header changed: the fixed part, the first field's
    // descriptor, the terminator.
    struct Flip {
        const char* name;
        int at;   // negative: from the header's end
    };
    for (Flip f : {Flip{"version", 0}, Flip{"date of last update", 2}, Flip{"count, low byte", 4},
                   Flip{"count, high byte", 7}, Flip{"header length", 8}, Flip{"header length, high byte", 9},
                   Flip{"record length", 10}, Flip{"record length, high byte", 11}, Flip{"reserved", 14},
                   Flip{"first field's name", 32}, Flip{"first field's type", 43}, Flip{"first field's length", 48},
                   Flip{"first field's decimals", 49}, Flip{"terminator", -1}}) {
        out.push_back({f.name, [=](std::string& b) {
                           const size_t at = f.at >= 0 ? size_t(f.at) : header(b) - size_t(-f.at);
                           b[at] = char(b[at] ^ 0x5A);
                       }});
    }
    return out;
}

// The records a table reads now, from the open area, against the original
// file's records 1..n.
void expectRecordsAsOriginal(const std::string& path, const std::string& original, uint32_t n) {
    dbf::Area a = dbf::open(path);
    ASSERT_TRUE(a.used()) << path;
    ASSERT_EQ(a.recCount(), n);
    const size_t head = le(original, 8, 2), len = le(original, 10, 2);
    for (uint32_t r = 1; r <= n; ++r) {
        ASSERT_TRUE(a.goTo(r));
        EXPECT_EQ(std::string(a.recordBytes()), original.substr(head + (r - 1) * len, len)) << "record " << r;
    }
    a.close();
}

}  // namespace

TEST(DamagedFiles, NoDamageIsMadeWorseOrReadWrong) {
    const Template tmpl;
    int errors = 0;
    const ErrorHandler saved = setErrorHandler([&errors](ErrorObject&) {
        ++errors;
        return ErrorAnswer::Default;
    });
    for (const TableDef& t : allTables()) {
        for (const Damage& dmg : damages()) {
            SCOPED_TRACE(t.file + ": " + dmg.name);
            TempCompany tc;
            ProgressBoxes sp;
            for (const char* dir : {"prog", "AZ1"})
                for (auto& e : fs::directory_iterator(tmpl.root / dir))
                    fs::copy_file(e.path(), (dir == std::string("prog") ? tc.program() : tc.company()) /
                                                e.path().filename());
            const bool program = t.group == Group::Program;
            const fs::path file = (program ? tc.program() : tc.company()) / (t.file + ".DBF");
            const std::string original = bytesOf(file);
            std::string damaged = original;
            dmg.apply(damaged);
            writeBytes(file, damaged);

            std::vector<TableDamage> asked;
            maintenanceUi().askRepair = [&asked](const TableDamage& d) {
                asked.push_back(d);
                return true;
            };
            const Told told = program ? offerRepairs(Group::Program, {}, true) : prepareCompanyTables(tc.company());
            maintenanceUi().askRepair = nullptr;
            dbf::closeAll();
            std::string said;
            for (const Notice& n : told.notices) said += n.text + "\n";
            const std::string path = tablePath(t, tc.company());
            const std::string now = bytesOf(file);
            const fs::path copy = file.string() + ".danneggiato";

            if (!told.ok()) {
                // Named and left as it is.
                EXPECT_EQ(now, damaged) << "a table left as it is";
                EXPECT_FALSE(fs::exists(copy));
                EXPECT_NE(said.find(t.file), std::string::npos) << said;
                if (program) {
                    errors = 0;
                    dbf::Area a = openTable(path, false, RetryRule{false, 0.0});
                    EXPECT_FALSE(a.used()) << "a damaged program table is refused where it is opened";
                    EXPECT_EQ(lastOpenFailure().kind, OpenFailure::Kind::Damaged);
                    a.close();
                }
            } else if (now != damaged) {
                // Repaired: the original beside it, told, no whole record lost or read wrong.
                EXPECT_EQ(bytesOf(copy), damaged) << "the copy is the damaged original";
                EXPECT_NE(said.find(t.file), std::string::npos) << said;
                const size_t head = le(original, 8, 2), len = le(original, 10, 2);
                const uint32_t whole = uint32_t(std::min<size_t>(le(original, 4, 4), (damaged.size() - head) / len));
                expectRecordsAsOriginal(path, original, whole);
                if (t.file.starts_with("PRINOTA"))
                    EXPECT_NE(said.find("Controllo di Prima Nota dopo la riparazione"), std::string::npos) << said;
            } else {
                // A byte nobody reads: the table reads as before.
                EXPECT_FALSE(fs::exists(copy));
                expectRecordsAsOriginal(path, original, le(original, 4, 4));
            }
            leaveStation();
            leaveCompany();
        }
    }
    setErrorHandler(saved);
}
