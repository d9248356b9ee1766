/*
 * Tests the .MEM variable files. saveMem writes the globals that match a mask, and loadMem reads
 * them back. writeMemFile and readMemEntries work on lists of entries directly. Each record is a
 * 32-byte header followed by its data: the name at offset 0 ending in a NUL, a type byte at 11, a
 * length at 16 and the decimals at 17. The file ends with a 0x1A byte. A damaged file keeps the
 * entries read before the fault, leaves the rest alone and reports an error that names the file.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include "rt/globals.h"

using namespace ctb;
namespace fs = std::filesystem;

namespace {

class MemFile : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep runs and tests from sharing a folder.
        dir_ = fs::temp_directory_path() / ("ctb_mem_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears anything left over by an earlier run before the folder is created again.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        globals().clear();
    }
    void TearDown() override {
        fs::remove_all(dir_);
        globals().clear();
    }
    std::string readAll(const fs::path& p) {
        std::ifstream f(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    }
    void writeAll(const fs::path& p, const std::string& s) {
        std::ofstream f(p, std::ios::binary);
        f.write(s.data(), static_cast<std::streamsize>(s.size()));
    }
    static double doubleAt(const std::string& s, size_t off) {
        double d;
        std::memcpy(&d, s.data() + off, 8);   // the test host is little-endian
        return d;
    }
    fs::path dir_;
};

}  // namespace

TEST_F(MemFile, MaskSelectsValuesAndLayoutIsExact) {
    Date d = Date::fromYmd(2024, 3, 15);
    globals().set("c_rag1", Value("ROSSI MARIO SRL"));   // 15 characters
    globals().set("C_PSWD", Value(true));
    globals().set("C_DATA", Value(d));
    globals().set("AZI_COD", Value(7));                  // outside the mask
    globals().set("C_ARR", Value::array(1));             // arrays are not written
    // Of the names that match "c_*", C_ARR is an array and is skipped. AZI_COD lies outside the
    // mask, so three records are written. The name set as "c_rag1" is stored as "C_RAG1".
    MemResult r = globals().saveMem(dir_ / "config", "c_*");
    ASSERT_TRUE(r) << r.error;
    EXPECT_EQ(r.count, 3);
    std::string f = readAll(dir_ / "config.mem");
    // Records in name order: C_DATA, C_PSWD, C_RAG1.
    ASSERT_EQ(f.size(), 32 + 8 + 32 + 1 + 32 + 16 + 1u);
    // The size is three 32-byte headers plus the data: 8 bytes for the date, 1 for the logical,
    // and 16 for the 15-character text with its NUL. One more byte holds the end mark, for 122 in
    // all.
    EXPECT_EQ(std::string(f.data(), 6), "C_DATA");
    EXPECT_EQ(f[6], '\0');
    EXPECT_EQ(static_cast<unsigned char>(f[11]), 0xC4);
    EXPECT_EQ(f[16], 1);
    EXPECT_EQ(doubleAt(f, 32), 2460385.0);   // Julian day of 15-03-2024
    // 40 is the 32-byte header plus the 8 bytes of the date.
    size_t p = 40;
    EXPECT_EQ(std::string(f.data() + p, 6), "C_PSWD");
    EXPECT_EQ(static_cast<unsigned char>(f[p + 11]), 0xCC);
    EXPECT_EQ(f[p + 16], 1);
    EXPECT_EQ(f[p + 32], 1);
    // 33 is the header plus the single logical byte.
    p += 33;
    EXPECT_EQ(std::string(f.data() + p, 6), "C_RAG1");
    EXPECT_EQ(static_cast<unsigned char>(f[p + 11]), 0xC3);
    // The length counts the trailing NUL: 15 characters plus 1.
    EXPECT_EQ(f[p + 16], 16);
    EXPECT_EQ(f[p + 17], 0);
    // Every header byte other than the name, type, length and decimals is zero.
    for (size_t i : {10, 12, 13, 14, 15, 18, 25, 31}) EXPECT_EQ(f[p + i], 0) << i;
    EXPECT_EQ(std::string(f.data() + p + 32, 16), std::string("ROSSI MARIO SRL") + '\0');
    EXPECT_EQ(static_cast<unsigned char>(f.back()), 0x1A);

    globals().clear();
    r = globals().loadMem(dir_ / "CONFIG.MEM");   // found regardless of case
    ASSERT_TRUE(r) << r.error;
    EXPECT_EQ(r.count, 3);
    EXPECT_EQ(globals().get("C_RAG1").asText(), "ROSSI MARIO SRL");
    EXPECT_TRUE(globals().get("c_pswd").asBool());
    EXPECT_EQ(globals().get("C_DATA").asDate(), d);
    EXPECT_FALSE(globals().has("AZI_COD"));
}

TEST_F(MemFile, NumbersTimestampsAndLimits) {
    // Only six of these are written, in the order given: IMP, CNT, FLD, TS, EMPTYD and MAXTEXT.
    // NOVAL has no value, BIG is one character longer than the 32766 accepted, and NAME_TOO_LONG
    // is dropped.
    std::vector<MemEntry> in = {
        {"IMP", Value::number(Decimal::parse("-1234.56").value())},
        {"CNT", Value(42)},
        {"FLD", Value::number(Decimal::parse("3.5").value(), 12, 2)},
        {"TS", Value(Timestamp{Date::fromYmd(2025, 1, 2), 12 * 3600000 + 34 * 60000})},
        {"EMPTYD", Value(Date())},
        {"NOVAL", Value()},
        {"BIG", Value(std::string(32767, 'x'))},
        {"MAXTEXT", Value(std::string(32766, 'y'))},
        {"NAME_TOO_LONG", Value("x")},
    };
    MemResult r = writeMemFile(dir_ / "v.mem", in);
    ASSERT_TRUE(r) << r.error;
    EXPECT_EQ(r.count, 6);
    std::string f = readAll(dir_ / "v.mem");
    EXPECT_EQ(static_cast<unsigned char>(f[11]), 0xCE);
    EXPECT_EQ(f[16], 7);   // "-1234.56": 4 digits, point, 2 decimals
    EXPECT_EQ(f[17], 2);
    EXPECT_EQ(doubleAt(f, 32), -1234.56);
    // 42 has 2 digits and no decimals.
    EXPECT_EQ(f[40 + 16], 2);   // 42
    EXPECT_EQ(f[40 + 17], 0);
    MemResult rr;
    auto out = readMemEntries(dir_ / "v.mem", &rr);
    ASSERT_TRUE(rr) << rr.error;
    ASSERT_EQ(out.size(), 6u);
    EXPECT_EQ(out[0].value.asDecimal(), Decimal::parse("-1234.56").value());
    EXPECT_EQ(out[0].value.decimals(), 2);
    EXPECT_EQ(out[1].value.asDecimal(), Decimal(42));
    EXPECT_EQ(out[2].value.width(), 4);    // "3.50" as the file gives it
    EXPECT_EQ(out[2].value.decimals(), 2);
    EXPECT_EQ(out[3].value.asTimestamp(), (Timestamp{Date::fromYmd(2025, 1, 2), 12 * 3600000 + 34 * 60000}));
    EXPECT_TRUE(out[4].value.asDate().empty());
    EXPECT_EQ(out[5].name, "MAXTEXT");
    EXPECT_EQ(out[5].value.asText().size(), 32766u);
}

TEST_F(MemFile, DamagedFilesKeepEarlierValuesAndFailClearly) {
    ASSERT_TRUE(writeMemFile(dir_ / "ok.mem", {{"A_ONE", Value("uno")}, {"A_TWO", Value(true)},
                                               {"A_THREE", Value("tre")}}));
    std::string good = readAll(dir_ / "ok.mem");
    // The second record starts after the first header plus "uno" and its NUL (32 + 4). The third
    // starts 33 bytes later, one header plus one logical byte.
    const size_t second = 32 + 4, third = second + 33;

    struct Case { const char* what; std::string bytes; const char* word; };
    std::string badType = good;
    badType[third + 11] = static_cast<char>(0xC1);
    std::string pastEnd = good.substr(0, good.size() - 1);   // no end mark, last text cut
    // Keeps the third header and only 2 of its 4 text bytes.
    pastEnd = good.substr(0, third + 32 + 2);
    std::string longLen = good;
    // Sets the third record's length bytes to a value far beyond the end of the file.
    longLen[third + 16] = static_cast<char>(0xFF);
    longLen[third + 17] = static_cast<char>(0x7F);
    Case cases[] = {
        {"unknown type", badType, "tipo sconosciuto 0xC1"},
        {"length past end", pastEnd, "supera la fine del file"},
        {"huge length", longLen, "supera la fine del file"},
        {"header cut", good.substr(0, third + 20), "termina"},
        {"no end mark", good.substr(0, good.size() - 1), "fine file"},
    };
    // Each case first sets A_THREE to "old". A third record that fails to load must leave that
    // value in place, while the first two records still load.
    for (auto& c : cases) {
        globals().clear();
        globals().set("A_THREE", Value("old"));
        writeAll(dir_ / "bad.mem", c.bytes);
        MemResult r = globals().loadMem(dir_ / "bad.mem");
        EXPECT_FALSE(r) << c.what;
        EXPECT_NE(r.error.find("bad.mem"), std::string::npos) << r.error;
        EXPECT_NE(r.error.find("danneggiato"), std::string::npos) << r.error;
        EXPECT_NE(r.error.find(c.word), std::string::npos) << c.what << ": " << r.error;
        EXPECT_EQ(globals().get("A_ONE").asText(), "uno") << c.what;
        EXPECT_TRUE(globals().get("A_TWO").asBool()) << c.what;
        // Only the end mark is missing here, so all three records are read. A_THREE is replaced
        // and the count is not checked.
        if (std::string(c.what) != "no end mark") {
            EXPECT_EQ(r.count, 2) << c.what;
            EXPECT_EQ(globals().get("A_THREE").asText(), "old") << c.what;
        }
    }
    MemResult missing = globals().loadMem(dir_ / "nothere.mem");
    EXPECT_FALSE(missing);
    EXPECT_NE(missing.error.find("Impossibile aprire"), std::string::npos);
    // A folder by the file's name: a read error, never an exception.
    fs::create_directories(dir_ / "folder.mem");
    MemResult unreadable = globals().loadMem(dir_ / "folder.mem");
    EXPECT_FALSE(unreadable);
    EXPECT_NE(unreadable.error.find("folder.mem"), std::string::npos) << unreadable.error;
}

TEST_F(MemFile, FilterKeepsOnlyKnownNamesAndMaskRules) {
    ASSERT_TRUE(writeMemFile(dir_ / "m", {{"C_RAG1", Value("a")}, {"OTHER", Value("b")}}));
    // The filter receives each name, and only accepted names are loaded and counted.
    MemResult r = globals().loadMem(dir_ / "m", [](std::string_view n) { return n == "C_RAG1"; });
    ASSERT_TRUE(r);
    EXPECT_EQ(r.count, 1);
    EXPECT_FALSE(globals().has("OTHER"));
    // "*" matches any run of characters and "?" one character, regardless of case. The whole name
    // must match, so "c_rag" does not match C_RAG1.
    EXPECT_TRUE(memMaskMatches("c_*", "C_RAG1"));
    EXPECT_TRUE(memMaskMatches("*", "X"));
    EXPECT_TRUE(memMaskMatches("c_?ag*", "C_RAG1"));
    EXPECT_TRUE(memMaskMatches("*1", "C_RAG1"));
    EXPECT_FALSE(memMaskMatches("c_*", "CC_RAG1"));
    EXPECT_FALSE(memMaskMatches("c_rag", "C_RAG1"));
}

TEST_F(MemFile, EveryTruncationAndByteFlipIsHandled) {
    ASSERT_TRUE(writeMemFile(dir_ / "src.mem", {{"T", Value("testo")}, {"N", Value(12)}, {"L", Value(false)},
                                                {"D", Value(Date::fromYmd(2024, 1, 1))},
                                                {"S", Value(Timestamp{Date::fromYmd(2024, 1, 1), 5})}}));
    const std::string good = readAll(dir_ / "src.mem");
    // Every prefix shorter than the file fails, the empty one included. The count always equals
    // the entries returned, so a partial read reports exactly what it gave back.
    for (size_t cut = 0; cut < good.size(); ++cut) {
        writeAll(dir_ / "cut.mem", good.substr(0, cut));
        MemResult r;
        auto got = readMemEntries(dir_ / "cut.mem", &r);
        EXPECT_FALSE(r) << "cut at " << cut;
        EXPECT_EQ(static_cast<size_t>(r.count), got.size());
    }
    // Flipping any byte yields either a clean read or a clear failure.
    for (size_t i = 0; i < good.size(); ++i) {
        // Each byte is set in turn to each of these values. The only requirement is that a failed
        // read carries a message.
        for (unsigned char x : {0x00, 0xFF, 0x80, 0x1A}) {
            std::string bad = good;
            bad[i] = static_cast<char>(x);
            writeAll(dir_ / "flip.mem", bad);
            MemResult r;
            readMemEntries(dir_ / "flip.mem", &r);
            if (!r) {
                EXPECT_FALSE(r.error.empty());
            }
        }
    }
}

TEST_F(MemFile, WindowsStyleNamesResolveInTheFolder) {
    fs::create_directories(dir_ / "az1");
    ASSERT_TRUE(writeMemFile(dir_ / "az1" / "corrispe.mem", {{"X", Value(1)}}));
    // The backslashes, the upper-case folder and the missing extension must still find
    // az1/corrispe.mem.
    std::string name = dir_.string() + "\\AZ1\\CORRISPE";
    MemResult r;
    auto got = readMemEntries(name, &r);
    ASSERT_TRUE(r) << r.error;
    ASSERT_EQ(got.size(), 1u);
    // Writing through the same name replaces that file instead of making another.
    ASSERT_TRUE(writeMemFile(name, {{"X", Value(2)}}));
    // A single file in the folder shows the write reached the existing file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "az1"), fs::directory_iterator()), 1);
    EXPECT_EQ(readMemEntries(dir_ / "az1" / "corrispe.mem")[0].value.asDecimal(), Decimal(2));
}
