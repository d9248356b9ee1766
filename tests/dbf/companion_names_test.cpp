// A new table's memo file and production index are named like the table,
// their extensions in the letter case of the table's.
#include <gtest/gtest.h>

#include <filesystem>

#include "dbf/engine.h"
#include "dbf_test_util.h"

namespace ctb::dbf {
namespace {

TEST(CompanionNames, MemoAndIndexTakeTheTablesLetterCase) {
    const std::vector<FieldInfo> fields = {{"CODICE", 'C', 6, 0}, {"NOTE", 'M', 10, 0}};
    for (auto [table, memo, index] : {std::tuple{"t.dbf", "t.fpt", "t.cdx"}, std::tuple{"U.DBF", "U.FPT", "U.CDX"}}) {
        dbftest::Scratch dir;
        ASSERT_TRUE(createTable(dir / table, fields));
        EXPECT_TRUE(std::filesystem::exists(dir / memo)) << memo;
        Area a = open(dir / table, dbftest::exclusive());
        ASSERT_TRUE(a.used());
        ASSERT_TRUE(a.createTag("CODICE", "CODICE"));
        ASSERT_TRUE(a.append());
        ASSERT_TRUE(a.put("NOTE", Value(std::string("testo"))));
        a.close();
        EXPECT_TRUE(std::filesystem::exists(dir / index)) << index;
        size_t files = 0;
        for (auto& e : std::filesystem::directory_iterator(dir.path)) files += e.is_regular_file();
        EXPECT_EQ(files, 3u);   // no second memo or index under another spelling
    }
}

}  // namespace
}  // namespace ctb::dbf
