/*
 * Checks the table catalogue against fixed figures: each table's record length, field and tag
 * counts, unique field names of at most ten characters, and tags numbered in order. It also pins
 * the creation order of both groups, the journal's tag names and keys, the stored width of dates,
 * and the text helpers.
 */
#include <gtest/gtest.h>

#include <set>

#include "tables/schema.h"
#include "tables/textutil.h"

using namespace ctb::tables;

TEST(Schema, RecordLengthsOfEveryTable) {
    struct Case {
        const char* file;
        int length;
        size_t fields;
        size_t tags;
    };
    const Case cases[] = {
        {"COMUNI", 50, 7, 7},    {"AZIENDE", 955, 49, 13}, {"IMPEGNI", 110, 4, 2},
        {"CLIENTI", 518, 17, 13}, {"FORNITO", 513, 17, 13}, {"PIACON", 132, 11, 9},
        {"CAUCON", 258, 39, 2},  {"CODIVA", 65, 6, 4},     {"REGIVA", 14, 4, 1},
        {"PRGIVA", 761, 55, 1},  {"CESPITI", 133, 9, 2},   {"PRINOTA", 168, 18, 9},
        {"PRINOTA2", 148, 20, 3},
    };
    // The catalogue must hold exactly the tables listed, so a table added without a row here
    // fails.
    EXPECT_EQ(allTables().size(), std::size(cases));
    for (auto& c : cases) {
        const TableDef* t = findTable(c.file);
        ASSERT_NE(t, nullptr) << c.file;
        EXPECT_EQ(t->recordLength(), c.length) << c.file;
        EXPECT_EQ(t->fields.size(), c.fields) << c.file;
        EXPECT_EQ(t->tags.size(), c.tags) << c.file;
        std::set<std::string> names;
        for (auto& f : t->fields) {
            // insert's second is false for a name already in the set, catching a field declared
            // twice in one table.
            EXPECT_TRUE(names.insert(f.name).second) << c.file << " " << f.name;
            EXPECT_LE(std::string(f.name).size(), 10u);
        }
        // Tag orders start at 1 and follow position, so tags[i] is the tag of order i + 1.
        for (size_t i = 0; i < t->tags.size(); ++i) EXPECT_EQ(t->tags[i].order, int(i + 1));
    }
    // The lower-case name is still found.
    EXPECT_TRUE(findTable("prinota")->hasMemo());
    EXPECT_FALSE(findTable("PRINOTA2")->hasMemo());
}

TEST(Schema, GroupsInCreationOrder) {
    auto names = [](Group g) {
        std::string s;
        // Each name is followed by a space, hence the trailing blank in the expected strings.
        for (auto* t : groupTables(g)) s += t->file + " ";
        return s;
    };
    EXPECT_EQ(names(Group::Program), "COMUNI AZIENDE IMPEGNI ");
    EXPECT_EQ(names(Group::Company),
              "CLIENTI FORNITO PIACON CAUCON CODIVA REGIVA PRGIVA CESPITI PRINOTA PRINOTA2 ");
}

TEST(Schema, KeysAndTagNamesOfTheJournal) {
    auto* p = findTable("PRINOTA");
    EXPECT_EQ(p->tags[0].name, "KEYTAG001");
    EXPECT_EQ(p->tags[0].key, "DTOS(PNTDEL)-Str(PNTNUM,6)");
    EXPECT_EQ(p->tags[8].name, "KEYTAG009");
    EXPECT_EQ(p->tags[8].key, "PROTNUM");
    auto* r = findTable("PRINOTA2");
    EXPECT_EQ(r->tags[1].key, "CONTO-DTOS(PNTDEL)-Str(PROTNUM,6)");
    EXPECT_EQ(r->tags[2].name, "KEYTAG003");
    EXPECT_EQ(r->tags[2].key, "CONTO+Str(CLIFOR,6)+DTOS(PNTDEL)+Str(PROTNUM,6)");
    auto* pia = findTable("PIACON");
    EXPECT_EQ(pia->tags[6].name, "RICDES7");
    EXPECT_FALSE(pia->tags[6].forExpr.empty());
    EXPECT_EQ(findTable("REGIVA")->tags[0].key, "Str(REGANNO,4)-Str(REGNUM,2)-REGTIP");
    // Dates declared 10 are stored 8 wide.
    EXPECT_EQ(storedLength(p->fields[3]), 8);
}

TEST(TextUtil, ThousandsAndTrims) {
    EXPECT_EQ(formatThousands(0), "0");
    EXPECT_EQ(formatThousands(1234567), "1.234.567");
    EXPECT_EQ(formatThousands(-1234), "-1.234");
    // Codes are padded to seven characters: 12345 becomes "12.345" plus one leading space, and 7
    // gets six.
    EXPECT_EQ(formatCode(12345), " 12.345");
    EXPECT_EQ(formatCode(7), "      7");
    EXPECT_EQ(ctb::alltrim("  ab  "), "ab");
    // padTo cuts a longer string as well as padding a shorter one.
    EXPECT_EQ(ctb::padTo("abc", 2), "ab");
    EXPECT_EQ(ctb::padTo("a", 3), "a  ");
    // Only trailing blanks are ignored, so "AB" matches "AB   " but not "ABC".
    EXPECT_TRUE(ctb::sameText("AB", "AB   "));
    EXPECT_FALSE(ctb::sameText("AB", "ABC"));
}
