// Every record layout of the program against the table catalogue: each
// table mapped once, the tables the program writes mapped whole, and the
// files the program creates agreeing with the layouts field for field.
#include <gtest/gtest.h>

#include <set>

#include "accounts/causali.h"
#include "accounts/chart.h"
#include "accounts/codiva.h"
#include "accounts/regiva.h"
#include "journal_fixture.h"
#include "journal/records.h"

using namespace ctb;

namespace {

// One layout reduced to field names, so that both tests can check the six layouts without
// depending on each layout's record type.
struct LayoutInfo {
    std::string table;
    std::vector<std::string> mapped;     // in layout order
    std::vector<std::string> unmapped;
    std::vector<std::string> written;    // fields the program writes
    bool programWrites;                  // the program writes records of this table
};

// Sorts each layout field into mapped and, unless it is read-only, written. A read-only field
// carries a text, which must be longer than five characters.
template <class R>
LayoutInfo info(const tables::RecordLayout<R>& l, bool programWrites) {
    LayoutInfo i{l.table().file, {}, l.unmapped(), {}, programWrites};
    for (const auto& f : l.fields()) {
        i.mapped.emplace_back(f.def->name);
        if (!f.readOnly) i.written.emplace_back(f.def->name);
        else EXPECT_GT(std::string(f.readOnly).size(), 5u) << l.table().file << "." << f.def->name;
    }
    return i;
}

std::vector<LayoutInfo> allLayouts() {
    // Only the header, row and VAT register layouts are flagged as written by the program, so only
    // these three must map their table whole.
    return {info(journal::headerLayout(), true), info(journal::rowLayout(), true),
            info(accounts::vatRegisterLayout(), true), info(accounts::vatCodeLayout(), false),
            info(accounts::postingReasonLayout(), false), info(accounts::accountLayout(), false)};
}

}  // namespace

TEST(Layouts, EachTableOnceAndWrittenTablesWhole) {
    std::set<std::string> seen;
    for (const LayoutInfo& l : allLayouts()) {
        SCOPED_TRACE(l.table);
        // insert returns false for a table already seen, which flags a table claimed by two
        // layouts.
        EXPECT_TRUE(seen.insert(l.table).second) << "mapped twice";
        ASSERT_NE(tables::findTable(l.table), nullptr);
        if (l.programWrites) {
            // Any field of the catalogue table that the layout leaves unmapped fails this check;
            // the names are printed.
            EXPECT_TRUE(l.unmapped.empty()) << "a table the program writes is mapped whole: "
                                            << ::testing::PrintToString(l.unmapped);
            EXPECT_FALSE(l.written.empty());
        }
    }
}

TEST(Layouts, TheCreatedFilesHoldEveryMappedField) {
    // Building the company creates the table files, which are then opened as they were written.
    ctb::testing::JournalCompany company;
    for (const LayoutInfo& l : allLayouts()) {
        SCOPED_TRACE(l.table);
        dbf::Area a = dbf::open(l.table);
        ASSERT_TRUE(a.used());
        const tables::TableDef& def = *tables::findTable(l.table);
        // Compares the whole file against the catalogue, so an extra or missing field fails even
        // if it is unmapped.
        ASSERT_EQ(a.fieldCount(), static_cast<int>(def.fields.size()));
        for (const std::string& name : l.mapped) {
            const int i = a.fieldIndex(name);
            ASSERT_GE(i, 0) << name;
            const dbf::FieldInfo fi = a.fieldInfo(i);
            const tables::FieldDef* fd = nullptr;
            // If a name occurred twice in the catalogue, the last match would be the one kept.
            for (const auto& f : def.fields)
                if (name == f.name) fd = &f;
            ASSERT_NE(fd, nullptr);
            EXPECT_EQ(fi.type, fd->type) << name;
            // The file's length is compared with storedLength, not with the catalogue field's
            // declared length.
            EXPECT_EQ(static_cast<int>(fi.len), tables::storedLength(*fd)) << name;
            EXPECT_EQ(static_cast<int>(fi.dec), fd->dec) << name;
        }
        a.close();
    }
}
