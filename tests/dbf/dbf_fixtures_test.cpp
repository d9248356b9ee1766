// Tables written by other programs: every record and memo read, every tag
// walked in key order.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "dbf/engine.h"
#include "dbf_test_util.h"
#include "support/guards.h"

namespace ctb::dbf {
namespace {

using dbftest::fixture;
using dbftest::text;

Area openRO(const std::string& path) {
    OpenOptions o;
    o.readOnly = true;
    Area a = open(path, o);
    EXPECT_TRUE(a.used()) << path;
    return a;
}

// Holds what a structure listing declares: the record count and the fields in listing order, each
// as name, type letter, length and decimals.
struct Summary {
    uint32_t records = 0;
    std::vector<FieldInfo> fields;
};

// The structure listings that come with the dBase fixtures.
Summary readSummary(const std::string& path) {
    std::ifstream in(path);
    Summary s;
    std::string line;
    bool inFields = false;
    // The count can sit anywhere on a line, while a field row must match the whole line as four
    // whitespace-separated columns: name, one upper-case type letter, length and decimals, with
    // trailing blanks allowed.
    std::regex rec("Records: (\\d+)");
    std::regex fld("^(\\S+)\\s+([A-Z])\\s+(\\d+)\\s+(\\d+)\\s*$");
    std::smatch m;
    while (std::getline(in, line)) {
        if (std::regex_search(line, m, rec)) s.records = uint32_t(std::stoul(m[1]));
        // A line starting with five dashes opens the field section and is itself skipped, so the
        // column headings above it are never parsed as fields.
        if (line.rfind("-----", 0) == 0) {
            inFields = true;
            continue;
        }
        if (inFields) {
            // A non-matching line before the first field is skipped; one after fields closes the
            // section, so later text is not read as fields unless another dash line reopens it.
            if (!std::regex_match(line, m, fld)) {
                if (!s.fields.empty()) inFields = false;
                continue;
            }
            // The type is the first character of the one-letter capture, and length and decimals
            // go through stoi, which throws on a value out of int range.
            s.fields.push_back({m[1], m[2].str()[0], std::stoi(m[3]), std::stoi(m[4])});
        }
    }
    return s;
}

TEST(DbfFixtures, StructureAndRecordCountMatchTheListings) {
    for (const char* name : {"dbase_03", "dbase_30", "dbase_83", "dbase_f5"}) {
        SCOPED_TRACE(name);
        Summary s = readSummary(fixture(std::string("dbf/") + name + "_summary.txt"));
        ASSERT_GT(s.fields.size(), 0u);
        Area a = openRO(fixture(std::string("dbf/") + name + ".dbf"));
        EXPECT_EQ(a.recCount(), s.records);
        auto st = a.structure();
        ASSERT_EQ(st.size(), s.fields.size());
        for (size_t i = 0; i < st.size(); ++i) {
            // The listing name is upper-cased before comparing, since the test expects the engine
            // to report names in upper case; a mixed-case listing name such as Point_ID must equal
            // POINT_ID.
            EXPECT_EQ(st[i].name, [&] {
                std::string u = s.fields[i].name;
                for (char& c : u) c = char(std::toupper(static_cast<unsigned char>(c)));
                return u;
            }());
            EXPECT_EQ(st[i].type, s.fields[i].type);
            EXPECT_EQ(st[i].len, s.fields[i].len);
            EXPECT_EQ(st[i].dec, s.fields[i].dec);
        }
        a.close();
    }
}

// Reads every field of every record; returns the memo texts found.
std::vector<std::string> readAll(Area& a, uint32_t expected) {
    std::vector<std::string> memos;
    uint32_t n = 0;
    auto st = a.structure();
    // The walk follows the current order and the current deleted setting, so the count checked
    // against expected is what a caller would see, not the raw record count.
    for (a.goTop(); !a.eof(); a.skip()) {
        ++n;
        for (size_t i = 0; i < st.size(); ++i) {
            // Fields are read by position, so a repeated field name is still read once per column.
            Value v = a.get(int(i));
            EXPECT_FALSE(v.isNil()) << st[i].name << " rec " << a.recNo();
            // Only non-empty memo texts are collected, so a record with a blank memo adds nothing
            // to the returned list.
            if (st[i].type == 'M' && v.isText() && !v.asText().empty()) memos.push_back(v.asText());
        }
    }
    EXPECT_EQ(n, expected);
    return memos;
}

TEST(DbfFixtures, EveryRecordAndMemoOfTheDbaseTables) {
    // Deleted records are hidden, so each expected count below is the number of visible records.
    setDeletedHidden(true);
    {
        Area a = openRO(fixture("dbf/dbase_03.dbf"));
        readAll(a, 14);
        // The name Point_ID occurs twice: the first one wins.
        a.goTop();
        EXPECT_EQ(a.fieldIndex("point_id"), 0);
        EXPECT_TRUE(a.get("Date_Visit").isDate());
        a.close();
    }
    {
        Area a = openRO(fixture("dbf/dbase_30.dbf"));   // no CDX although the flag says one
        auto memos = readAll(a, 34);
        EXPECT_EQ(a.orderCount(), 0);
        bool seen = false;
        // The memo is compared with its stored CRLF line ends, so the text must come back with no
        // line-end conversion.
        for (auto& m : memos) seen |= m == "Domestic Life\r\nWeddings\r\n";
        EXPECT_TRUE(seen);
        a.close();
    }
    {
        Area a = openRO(fixture("dbf/dbase_83.dbf"));   // dBase III memo file
        auto memos = readAll(a, 67);
        ASSERT_FALSE(memos.empty());
        EXPECT_EQ(memos.front().rfind("Our Original assortment", 0), 0u);
        a.goTop();
        EXPECT_TRUE(a.get("TAXABLE").isLogical());
        EXPECT_EQ(a.get("PRICE").asNumber().decimals, 2);
        a.close();
    }
    {
        Area a = openRO(fixture("dbf/dbase_f5.dbf"));   // 10-character memo pointers
        auto memos = readAll(a, 975);
        ASSERT_FALSE(memos.empty());
        EXPECT_EQ(memos.front().size(), 2752u);
        a.close();
    }
}

TEST(DbfFixtures, VisualFoxProTablesWithIntegerAndTimeFields) {
    Area calls = openRO(fixture("dbf/calls.dbf"));   // calls.CDX and calls.FPT in other case
    EXPECT_EQ(calls.recCount(), 16u);
    auto memos = readAll(calls, 16);
    EXPECT_FALSE(memos.empty());
    ASSERT_EQ(calls.orderCount(), 2);
    EXPECT_EQ(calls.orderName(1), "CALL_ID");
    EXPECT_EQ(calls.orderName(2), "CONTACT_ID");
    // CALL_ID in key order gives 1..16.
    ASSERT_TRUE(calls.setOrder("call_id"));
    int expect = 1;
    for (calls.goTop(); !calls.eof(); calls.skip()) {
        EXPECT_EQ(calls.get("CALL_ID").asDecimal(), Decimal(expect));
        ++expect;
    }
    EXPECT_EQ(expect, 17);
    // A numeric Value is seeked on the CALL_ID tag, so the key built from the number must match
    // the stored integer key.
    EXPECT_TRUE(calls.seek(Value(7)));
    EXPECT_EQ(calls.get("CALL_ID").asDecimal(), Decimal(7));
    EXPECT_TRUE(calls.get("CALL_DATE").isTimestamp());
    // CONTACT_ID: non-decreasing, equal keys in record order.
    EXPECT_TRUE(calls.setOrder(2));
    Decimal prev(-1);
    uint32_t prevRec = 0;
    int n = 0;
    // n is advanced in the loop step, so it counts every record visited, including the last before
    // eof.
    for (calls.goTop(); !calls.eof(); calls.skip(), ++n) {
        Decimal c = calls.get("CONTACT_ID").asDecimal();
        // Keys must rise, or repeat only with a rising record number; prev starts at -1, so the
        // first record passes whenever its id is above -1.
        EXPECT_TRUE(prev < c || (prev == c && prevRec < calls.recNo()));
        prev = c;
        prevRec = calls.recNo();
    }
    EXPECT_EQ(n, 16);
    // The file as the other program left it: pages in no tag and not in the
    // free list, which an outside checker reports as lost too.
    const auto found = calls.checkIndexes();
    // Exactly one problem is expected for this file, and its message must carry the lost-pages
    // text quoted below.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_NE(found[0].find("pagine perse"), std::string::npos) << found[0];
    calls.close();

    Area setup = openRO(fixture("dbf/setup.dbf"));
    EXPECT_TRUE(setup.setOrder(1));
    std::vector<std::string> keys;
    // Thirteen characters keep the blank padding, so CALLS and CONTACTS compare with trailing
    // spaces and CONTACT_TYPES fills the width exactly.
    for (setup.goTop(); !setup.eof(); setup.skip()) keys.push_back(text(setup.get("KEY_NAME")).substr(0, 13));
    EXPECT_EQ(keys, (std::vector<std::string>{"CALLS        ", "CONTACTS     ", "CONTACT_TYPES"}));
    // A prefix seek lands on the first key starting with the text, here CONTACTS, ahead of
    // CONTACT_TYPES.
    EXPECT_TRUE(setup.seek(Value("CONTACT")));
    EXPECT_EQ(text(setup.get("KEY_NAME")).substr(0, 8), "CONTACTS");
    setup.close();

    // A tag whose expression names a long field name of the database
    // container: read in key order, never written.
    Area contacts = openRO(fixture("dbf/contacts.dbf"));
    readAll(contacts, 5);
    ASSERT_TRUE(contacts.setOrder("TYPE_ID"));
    int m = 0;
    for (contacts.goTop(); !contacts.eof(); contacts.skip()) ++m;
    EXPECT_EQ(m, 5);
    contacts.close();

    Area types = openRO(fixture("dbf/types.dbf"));
    readAll(types, 2);
    types.close();
}

TEST(DbfFixtures, DatabaseContainerWithDeletedRecords) {
    Area a = openRO(fixture("dbf/FOXPRO-DB-TEST.DBC"));
    EXPECT_EQ(a.recCount(), 58u);
    {
        // With deleted records shown the natural-order walk sees all 58; once hidden again it sees
        // 56, and keyCount with no order set agrees.
        ctb::testing::ScopedDeletedHidden shown(false);
        readAll(a, 58);
    }
    readAll(a, 56);
    EXPECT_EQ(a.keyCount(), 56u);
    // Its index (.DCX) holds two conditional tags over 56 live records.
    ASSERT_EQ(a.orderCount(), 2);
    EXPECT_EQ(a.orderFor(1), ".NOT.DELETED()");
    {
        ctb::testing::ScopedDeletedHidden shown(false);
        // Deleted records stay shown here, yet each tag walk still yields 56 live records, because
        // the tags' condition keeps deleted records out of the index itself.
        for (int o = 1; o <= 2; ++o) {
            EXPECT_TRUE(a.setOrder(o));
            int n = 0;
            for (a.goTop(); !a.eof(); a.skip()) {
                EXPECT_FALSE(a.deleted());
                ++n;
            }
            EXPECT_EQ(n, 56);
        }
    }
    auto problems = a.checkIndexes();
    EXPECT_TRUE(problems.empty()) << problems.front();
    a.close();
}

// Record i is checked against row i-1 of the generated rows, field by field, then every tag is
// walked in both directions.
void checkCodebase(const std::string& dir) {
    auto rows = dbftest::codebaseRows(1000);
    Area a = openRO(fixture(dir + "/TEST.dbf"));
    ASSERT_EQ(a.recCount(), 1000u);
    for (uint32_t i = 1; i <= 1000; ++i) {
        ASSERT_TRUE(a.goTo(i));
        const auto& r = rows[i - 1];
        ASSERT_EQ(text(a.get("CODICE")), r.codice);
        std::string d = r.descr;
        // DESCR is a 30-character field, so the expected text is padded with blanks to that width.
        d.resize(30, ' ');
        EXPECT_EQ(text(a.get("DESCR")), d);
        EXPECT_EQ(a.get("DATA").asDate().dtos(), r.data);
        EXPECT_EQ(a.get("IMPORTO").asDecimal().toString(2), r.importo);
        EXPECT_EQ(a.get("FLAG").asBool(), r.flag);
        EXPECT_EQ(text(a.get("NOTE")), r.note) << i;
    }
    // Three tags walked in key order match the records sorted.
    ASSERT_EQ(a.orderCount(), 3);
    EXPECT_TRUE(a.setOrder("CODICE"));
    std::string prev;
    int n = 0;
    for (a.goTop(); !a.eof(); a.skip(), ++n) {
        std::string c = text(a.get("CODICE"));
        // A strict comparison also proves the codes are unique; the empty prev lets the first code
        // pass.
        EXPECT_LT(prev, c);
        prev = c;
    }
    EXPECT_EQ(n, 1000);
    EXPECT_TRUE(a.setOrder("DATACOD"));
    prev.clear();
    for (a.goTop(); !a.eof(); a.skip()) {
        // The key is rebuilt as DTOS of the date followed by the padded code, the same text the
        // DATACOD expression produces, and must rise strictly.
        std::string k = a.get("DATA").asDate().dtos() + text(a.get("CODICE"));
        EXPECT_LT(prev, k);
        prev = k;
    }
    EXPECT_TRUE(a.setOrder("IMPORTO"));
    a.goTop();
    EXPECT_EQ(a.recNo(), 59u);   // -991104.59
    a.goBottom();
    EXPECT_EQ(a.recNo(), 882u);
    // The starting value is below any amount the table holds, so the first comparison always
    // passes.
    Decimal last(-1000000000);
    for (a.goTop(); !a.eof(); a.skip()) {
        Decimal v = a.get("IMPORTO").asDecimal();
        EXPECT_LE(last, v);
        last = v;
    }
    // Backwards as well.
    n = 0;
    // Walking back from the bottom until bof must also visit all 1000 keys, once each.
    for (a.goBottom(); !a.bof(); a.skip(-1)) ++n;
    EXPECT_EQ(n, 1000);
    EXPECT_TRUE(a.seek(Value(Decimal::parse("-991104.59").value())));
    EXPECT_EQ(a.recNo(), 59u);
    EXPECT_TRUE(a.checkIndexes().empty());
    a.close();
}

// Both directories go through the same checks, each directory with its own copy of the table.
TEST(DbfFixtures, CodebaseFoxPro26Table) { checkCodebase("codebase/fox26_n1000"); }
TEST(DbfFixtures, CodebaseVisualFoxProTable) { checkCodebase("codebase/vfp30_n1000"); }

}  // namespace
}  // namespace ctb::dbf
