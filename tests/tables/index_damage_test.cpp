// Damaged index files: found at the start (the program folder's tables and
// the company's open) or by a read, built again from their tables where
// the table can be had alone, otherwise named with what to do; "Verifica
// Archivi" checks every key against its record before it rebuilds and says
// what it found.  Never the engine's error box, never a table changed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "company/azisel.h"
#include "tables/genarc.h"
#include "tables/intent.h"
#include "tables/stations.h"
#include "dbf/engine.h"
#include "rt/codepage.h"
#include "rt/error.h"
#include "support/file_bytes.h"
#include "support/answers.h"
#include "support/seeded_company.h"

using namespace ctb;
using namespace ctb::company;
using namespace ctb::tables;
using namespace ctb::testing;
namespace fs = std::filesystem;

namespace {

// A table's file but bytes 20-27 of its header (the index's change counter
// and update sequence the engine keeps there): its layout and records.
std::string tableBytes(const fs::path& p) {
    std::string b = bytesOf(p);
    return b.size() < 28 ? b : b.substr(0, 20) + b.substr(28);
}

std::string noticesOf(const Told& t) {
    std::string all;
    for (const Notice& n : t.notices) all += cp1252ToUtf8(n.text) + "\n";
    return all;
}

// Counts the engine's errors instead of showing them.
struct EngineErrors {
    std::vector<std::string> seen;
    EngineErrors() {
        setErrorHandler([this](ErrorObject& e) {
            seen.push_back(e.description);
            return ErrorAnswer::Default;
        });
    }
    ~EngineErrors() { setErrorHandler({}); }
};

// Offset of the first leaf page holding keys that is not the tag list's
// (pages past the file header: attribute 2 or 3, a key count above 0).
size_t firstKeyLeaf(const std::string& cdx) {
    const auto u16 = [&](size_t at) { return size_t(uint8_t(cdx[at])) | size_t(uint8_t(cdx[at + 1])) << 8; };
    const size_t tagList = u16(0) | u16(2) << 16;
    for (size_t off = 1024; off + 512 <= cdx.size(); off += 512) {
        if (off == tagList) continue;
        const size_t attr = u16(off), count = u16(off + 2);
        if ((attr == 2 || attr == 3) && count > 0 && count < 200) return off;
    }
    return 0;
}

struct Damage {
    const char* name;
    bool foundAtStart;   // else seen by "Verifica Archivi"
    std::function<void(const fs::path&)> apply;
};

const Damage kDamages[] = {
    {"cut inside a page", true, [](const fs::path& p) { fs::resize_file(p, fs::file_size(p) / 2 + 100); }},
    {"last page cut", true, [](const fs::path& p) { fs::resize_file(p, fs::file_size(p) - 512); }},
    {"header zeroed", true,
     [](const fs::path& p) {
         std::string b = bytesOf(p);
         std::fill(b.begin(), b.begin() + 512, '\0');
         writeBytes(p, b);
     }},
    {"a key byte flipped", false,
     [](const fs::path& p) {
         std::string b = bytesOf(p);
         const size_t leaf = firstKeyLeaf(b);
         ASSERT_GT(leaf, 0u) << p;
         b[leaf + 511] = char(b[leaf + 511] ^ 0x01);   // the first key's last stored byte
         writeBytes(p, b);
     }},
};

// Every table of both folders with records and its index.
void fillEveryTable(const TempCompany& tc) {
    prepareProgramTables(true);
    const std::string prg = tc.program().string() + "/";
    addRecord(prg + "AZIENDE", {{"CODAZI", Value(1)}, {"DESAZI", Value("PROVA SRL")}});
    addRecord(prg + "COMUNI", {{"CODICE", Value("H501")}, {"COMUNE", Value("ROMA")}, {"PROV", Value("RM")}});
    addRecord(prg + "IMPEGNI", {{"SCADENZA", Value(Date::fromYmd(2026, 7, 16))}, {"DES1", Value("F24")}});
    addRecord("PRGIVA", {{"PRGANNO", Value(2026)}, {"CRE1", Value(100)}});
    addRecord("CESPITI", {{"CODCES", Value(4)}, {"DESCES", Value("FURGONE")}});
    for (int i = 1; i <= 3; ++i) {
        const Value day(Date::fromYmd(2026, 5, i));
        addRecord("PRINOTA", {{"PNTNUM", Value(i)}, {"PNTDEL", day}, {"CODCAU", Value(kCauGiroconto)}});
        addRecord("PRINOTA2", {{"PNTNUM", Value(i)}, {"PNTDEL", day}, {"CONTO", Value(kCassa)}});
    }
    dbf::closeAll();
    leaveCompany();
    leaveStation();
}

// The folders of `tc` as `from` holds them: new files, as a copy of the company.
void restoreFolders(const TempCompany& tc, const fs::path& from) {
    dbf::closeAll();
    leaveCompany();
    leaveStation();
    for (const fs::path& dir : {tc.program(), tc.company()}) {
        fs::remove_all(dir);
        fs::copy(from / dir.filename(), dir, fs::copy_options::recursive);
    }
}

fs::path folderOf(const TempCompany& tc, const TableDef& t) {
    return t.group == Group::Program ? tc.program() : tc.company();
}

// The table's index holds every record's keys, in order, and nothing else.
std::vector<std::string> indexProblems(const TempCompany& tc, const TableDef& t) {
    dbf::Area a = dbf::open((folderOf(tc, t) / t.file).string());
    if (!a.used()) return {"non si apre"};
    auto p = a.checkIndexes();
    a.close();
    return p;
}

uint32_t recordsOf(const TempCompany& tc, const TableDef& t) {
    dbf::Area a = dbf::open((folderOf(tc, t) / t.file).string(), {.openIndex = false});
    const uint32_t n = a.used() ? a.recCount() : 0;
    a.close();
    return n;
}

}  // namespace

// Every index of the program folder and of the company, cut (inside a page
// and at a page), its header zeroed, a key byte flipped, each on a fresh
// copy of the company.  The start never shows the engine's error and never
// changes a table: a damaged index is found there and built again from its
// table, told; a changed key is not seen by the start (keys are not checked
// as they are read) but "Verifica Archivi" finds it, rebuilds and says so.
TEST(IndexDamage, EveryIndexDamagedIsFoundRebuiltAndTold) {
    SeededCompany tc;
    fillEveryTable(tc);
    const fs::path pristine = tc.root() / "pristine";
    fs::create_directories(pristine);
    for (const fs::path& dir : {tc.program(), tc.company()})
        fs::copy(dir, pristine / dir.filename(), fs::copy_options::recursive);

    for (const TableDef& t : allTables()) {
        for (const Damage& d : kDamages) {
            SCOPED_TRACE(t.file + ".CDX, " + d.name);
            restoreFolders(tc, pristine);
            const fs::path table = folderOf(tc, t) / (t.file + ".DBF");
            const fs::path index = folderOf(tc, t) / (t.file + ".CDX");
            d.apply(index);
            const std::string tableBefore = tableBytes(table);
            const uint32_t records = recordsOf(tc, t);
            ASSERT_GT(records, 0u);

            EngineErrors errors;
            const Told started = t.group == Group::Program ? restoreLastCompany() : prepareCompanyTables(tc.company());
            EXPECT_TRUE(started.ok()) << noticesOf(started);
            EXPECT_TRUE(errors.seen.empty()) << errors.seen.front();
            const std::string said = noticesOf(started);
            if (d.foundAtStart) {
                EXPECT_NE(said.find("L'indice " + t.file + ".CDX"), std::string::npos) << said;
                EXPECT_NE(said.find("era danneggiato"), std::string::npos) << said;
                EXPECT_NE(said.find("È stato ricostruito"), std::string::npos) << said;
                EXPECT_TRUE(tableBytes(table) == tableBefore);   // only the index replaced
            } else {
                EXPECT_EQ(said.find(t.file + ".CDX"), std::string::npos) << said;
                Answers yes(true);
                const Told checked = verifyArchives(tc.company(), 1, {.confirm = yes.ask()});
                EXPECT_TRUE(checked.ok()) << checked.status.message;
                const std::string found = noticesOf(checked);
                EXPECT_NE(found.find("- " + t.file + ".CDX: "), std::string::npos) << found;
                EXPECT_NE(found.find("sono stati ricostruiti"), std::string::npos) << found;
                EXPECT_EQ(recordsOf(tc, t), records);
            }
            EXPECT_TRUE(errors.seen.empty()) << errors.seen.front();
            EXPECT_EQ(indexProblems(tc, t), std::vector<std::string>{});
        }
    }
}

// A damaged page below the roots is not seen at the open: the read that
// meets it fails with the engine's error naming the index and what to do,
// and the next open of the company builds the index again.
TEST(IndexDamage, DamageMetByAReadIsNamedAndRebuiltAtTheNextOpen) {
    SeededCompany tc;
    for (int i = 1; i <= 400; ++i)
        addRecord("PRINOTA2", {{"PNTNUM", Value(i)}, {"PNTDEL", Value(Date::fromYmd(2026, 1 + i % 12, 1 + i % 28))},
                               {"CONTO", Value(kCassa)}});
    dbf::closeAll();
    leaveCompany();
    const fs::path index = tc.company() / "PRINOTA2.CDX";
    {
        std::string b = bytesOf(index);
        const size_t leaf = firstKeyLeaf(b);
        ASSERT_GT(leaf, 0u);
        ASSERT_EQ(uint8_t(b[leaf]), 2u);   // a leaf below a root
        b[leaf] = '\xFF';                  // an attribute no page has
        b[leaf + 1] = '\xFF';
        writeBytes(index, b);
    }
    ASSERT_TRUE(prepareCompanyTables(tc.company()));   // the glance reads no leaf
    {
        EngineErrors errors;
        dbf::Area a = dbf::open("PRINOTA2");
        ASSERT_TRUE(a.used());
        for (int o = 1; o <= a.orderCount(); ++o) {
            ASSERT_TRUE(a.setOrder(o));
            for (a.goTop(); !a.eof(); a.skip()) {
            }
        }
        a.close();
        ASSERT_FALSE(errors.seen.empty());
        EXPECT_NE(errors.seen.front().find("PRINOTA2.CDX"), std::string::npos) << errors.seen.front();
        EXPECT_NE(errors.seen.front().find("\"Verifica Archivi\""), std::string::npos) << errors.seen.front();
    }
    dbf::closeAll();
    leaveCompany();
    const Told reopened = prepareCompanyTables(tc.company());
    ASSERT_TRUE(reopened.ok());
    EXPECT_NE(noticesOf(reopened).find("L'indice PRINOTA2.CDX dell'azienda era danneggiato"), std::string::npos)
        << noticesOf(reopened);
    EXPECT_EQ(indexProblems(tc, *findTable("PRINOTA2")), std::vector<std::string>{});
}

// The table held by another station: nothing can replace its index, so the
// index is named with what to do, no file changes and the company is not
// entered; once the table is free the next open rebuilds it.
TEST(IndexDamage, AnIndexWhoseTableIsInUseIsNamedAndTheCompanyNotEntered) {
    SeededCompany tc;
    dbf::closeAll();
    leaveCompany();
    const fs::path index = tc.company() / "CLIENTI.CDX";
    {
        std::string b = bytesOf(index);
        std::fill(b.begin(), b.begin() + 512, '\0');
        writeBytes(index, b);
    }
    dbf::Area other = dbf::open("CLIENTI", {.openIndex = false});   // the other station's open
    ASSERT_TRUE(other.used());
    const std::string before = bytesOf(index);
    EngineErrors errors;
    const Told told = prepareCompanyTables(tc.company());
    EXPECT_FALSE(told.ok());
    EXPECT_TRUE(errors.seen.empty()) << errors.seen.front();
    const std::string said = noticesOf(told);
    EXPECT_NE(said.find("L'indice CLIENTI.CDX dell'azienda è danneggiato"), std::string::npos) << said;
    EXPECT_NE(said.find("in uso da un altro utente"), std::string::npos) << said;
    EXPECT_NE(said.find("riaprirla"), std::string::npos) << said;
    EXPECT_EQ(bytesOf(index), before);
    other.close();

    const Told reopened = prepareCompanyTables(tc.company());
    EXPECT_TRUE(reopened.ok()) << noticesOf(reopened);
    EXPECT_EQ(indexProblems(tc, *findTable("CLIENTI")), std::vector<std::string>{});
}

// A key whose bytes changed: the seek by it misses, silently, until
// "Verifica Archivi" compares the keys with their records, says what it
// found and rebuilds; then the seek finds the customer.
TEST(IndexDamage, VerificaArchiviTellsAKeyUnlikeItsRecordAndMendsTheSeek) {
    SeededCompany tc;
    prepareProgramTables(true);
    dbf::closeAll();
    const fs::path index = tc.company() / "CLIENTI.CDX";
    {
        std::string b = bytesOf(index);
        const size_t leaf = firstKeyLeaf(b);   // the first tag's leaf: customer 5's code
        ASSERT_GT(leaf, 0u);
        b[leaf + 511] = char(b[leaf + 511] ^ 0x02);
        writeBytes(index, b);
    }
    auto seekCustomer = [] {
        dbf::Area a = dbf::open("CLIENTI");
        const bool found = a.setOrder(1) && a.seek(Value(5), false);
        a.close();
        return found;
    };
    EXPECT_FALSE(seekCustomer());
    Answers yes(true);
    const Told checked = verifyArchives(tc.company(), 1, {.confirm = yes.ask()});
    ASSERT_TRUE(checked.ok()) << checked.status.message;
    ASSERT_EQ(checked.notices.size(), 2u);   // what the check found, then the report
    const std::string found = cp1252ToUtf8(checked.notices.front().text);
    EXPECT_NE(found.find("- CLIENTI.CDX: tag "), std::string::npos) << found;
    EXPECT_NE(found.find("diversa dal record"), std::string::npos) << found;
    EXPECT_TRUE(seekCustomer());
}
