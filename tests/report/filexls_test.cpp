// The spreadsheet writer: header, cell and setting records byte for byte,
// the writer's limits and errors, and files that LibreOffice reads back.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <sstream>

#include "kit/shell.h"
#include "report/filexls.h"
#include "rt/codepage.h"
#include "rt/paths.h"
#include "support/csv.h"
#include "xls_util.h"

namespace ctb::report {
namespace {

using namespace testing;

// This is the default font record. The header always writes four font records, and this record
// fills slot 0 and every slot that no registered font takes.
const std::string kFont0 = "31 00 0A 00 C8 00 00 00 05 41 72 69 61 6C";
// The four closing records of a file with no page breaks and no protection. Every file ends with
// these four records, which is why cells() drops the last four.
const std::string kClosing = "1B 00 02 00 00 00 1A 00 02 00 00 00 12 00 02 00 00 00 0A 00 00 00";

class FileXlsTest : public ::testing::Test {
protected:
    // The font and format registries are global, not per TFileXLS. They are cleared before and
    // after each test so that registrations never leak between tests.
    void SetUp() override {
        XLSCLSFONT();
        XLSCLSFORMAT();
    }
    void TearDown() override {
        XLSCLSFONT();
        XLSCLSFORMAT();
    }
    // Writes a file with `body` between New and End; its records.
    std::vector<Record> write(const std::function<void(TFileXLS&)>& body) {
        // Each call writes the same t.xls under the scratch folder, so a later call replaces the
        // earlier file.
        TFileXLS x;
        EXPECT_TRUE(x.New(dir.file("t.xls")));
        body(x);
        EXPECT_TRUE(x.End());
        return records(readFile(dir.file("t.xls")));
    }
    // The records a body adds after the header and before the closing records.
    std::vector<Record> cells(const std::function<void(TFileXLS&)>& body) {
        auto all = write(body);
        // The header ends with the run of format records (type 0x001E). Every header has at least
        // the General format, so the first scan stops at it and the second scan steps past the
        // whole run.
        size_t header = 0;
        while (header < all.size() && all[header].type != 0x001E) ++header;
        while (header < all.size() && all[header].type == 0x001E) ++header;
        // The last four records are the closing ones, so only the records that the body wrote are
        // left.
        return std::vector<Record>(all.begin() + header, all.end() - 4);
    }
    // Rebuilds the file bytes of the records: type then length, each as two little-endian bytes,
    // then the data. For example, type 0x001E with 8 data bytes becomes 1E 00 08 00.
    static std::string bytesOf(const std::vector<Record>& rs) {
        std::string out;
        for (const auto& r : rs) {
            out += static_cast<char>(r.type & 0xFF);
            out += static_cast<char>(r.type >> 8);
            out += static_cast<char>(r.data.size() & 0xFF);
            out += static_cast<char>(r.data.size() >> 8);
            out += r.data;
        }
        return out;
    }
    // A scratch folder. Tests that check its entries rely on it holding only what they made.
    ScratchDir dir;
};

TEST_F(FileXlsTest, HeaderAndClosingRecordsOfAnEmptySheet) {
    TFileXLS x;
    ASSERT_TRUE(x.New(dir.file("vuoto.xls")));
    ASSERT_TRUE(x.End());
    // The whole file with empty registries: header settings, four default fonts, only the General
    // format, then the closing records.
    std::string expected = hex(
        "09 00 04 00 05 00 10 00 "           // BOF
        "42 00 02 00 E4 04 "                 // CODEPAGE 1252
        "0D 00 02 00 01 00 "                 // CALCMODE automatic
        "0C 00 02 00 01 00 "                 // CALCCOUNT
        "0F 00 02 00 01 00 "                 // REFMODE
        "11 00 02 00 00 00 "                 // ITERATION off
        "10 00 08 00 FC A9 F1 D2 4D 62 50 3F "  // DELTA 0.001
        "0E 00 02 00 01 00 "                 // PRECISION
        "22 00 02 00 00 00 "                 // 1900 dates
        "25 00 02 00 FF 80 " +
        kFont0 + " " + kFont0 + " " + kFont0 + " " + kFont0 +
        " 40 00 02 00 00 00 "                // BACKUP
        "1F 00 02 00 01 00 "                 // BUILTINFMTCOUNT
        "1E 00 08 00 07 47 65 6E 65 72 61 6C " + kClosing);
    EXPECT_EQ(toHex(readFile(dir.file("vuoto.xls"))), toHex(expected));
}

TEST_F(FileXlsTest, CalculationSettingsFontsAndFormatsOfTheHeader) {
    // Registration returns 1-based indexes, because slot 0 is the default font.
    EXPECT_EQ(XLSFONT("Arial", 10, true), 1);
    EXPECT_EQ(XLSFONT("Lucida Console", 14, false, true), 2);
    EXPECT_EQ(XLSFONT("Arial", 10, true), 1);   // an equal entry is found again
    // Formats are numbered from 1 as well, because General is written before them.
    EXPECT_EQ(XLSFORMAT("#,##0.00"), 1);
    EXPECT_EQ(XLSFORMAT("dd/mm/yyyy"), 2);
    EXPECT_EQ(XLSFORMAT("#,##0.00"), 1);
    TFileXLS x;
    // Passing false turns automatic calculation off, and 5 becomes the iteration count that the
    // checks below read back.
    ASSERT_TRUE(x.New(dir.file("h.xls"), false, 5));
    ASSERT_TRUE(x.End());
    auto rs = records(readFile(dir.file("h.xls")));
    // Guards the indexes read below: settings at 0–9, fonts at 10–13, and the General format at 16
    // followed by the registered formats.
    ASSERT_GE(rs.size(), 21u);
    EXPECT_EQ(toHex(rs[2].data), "00 00");   // CALCMODE manual
    EXPECT_EQ(toHex(rs[3].data), "05 00");   // CALCCOUNT = iterations
    EXPECT_EQ(toHex(rs[5].data), "01 00");   // ITERATION on
    // Slot 0 is the default font, then the two registered fonts in registration order. The fourth
    // slot, left unused, gets the default font.
    EXPECT_EQ(toHex(bytesOf({rs[10], rs[11], rs[12], rs[13]})),
              toHex(hex(kFont0 + " 31 00 0A 00 C8 00 01 00 05 41 72 69 61 6C"
                                 " 31 00 13 00 18 01 02 00 0E 4C 75 63 69 64 61 20 43 6F 6E 73 6F 6C 65 " +
                        kFont0)));
    EXPECT_EQ(rs[16].data, std::string("\x07General", 8));
    EXPECT_EQ(rs[17].type, 0x001E);
    EXPECT_EQ(rs[17].data, std::string("\x08#,##0.00"));
    EXPECT_EQ(rs[18].data, std::string("\x0A" "dd/mm/yyyy"));
}

TEST_F(FileXlsTest, OnlyTheFirstThreeRegisteredFontsReachTheFile) {
    XLSFONT("Arial", 8);
    XLSFONT("Arial", 9);
    XLSFONT("Arial", 11);
    // The fourth registered font still gets index 4, but the file has only slots 0–3.
    EXPECT_EQ(XLSFONT("Arial", 12), 4);
    auto c = cells([](TFileXLS& x) { x.Blank(1, 1, {.font = 4}); });
    ASSERT_EQ(c.size(), 1u);
    // The font sits in the top two bits of the attribute byte, so index 4 is held at 3 and gives
    // 0xC0.
    EXPECT_EQ(toHex(c[0].data), "00 00 00 00 00 C0 00");   // shown as font 3
}

struct CellCase {
    const char* what;
    std::function<void(TFileXLS&)> write;
    // The expected bytes start with the record's type and length, exactly as bytesOf() rebuilds
    // them.
    const char* bytes;   // the whole record
};

TEST_F(FileXlsTest, CellRecordsAndAttributePacking) {
    // Rows and columns are 1-based in the API and 0-based in the file: Say(3, 2) writes 02 00 01
    // 00. A whole value from 0 to 65535 uses the short integer record. A fraction, a negative or a
    // larger value uses the 8-byte floating one, and a date follows the same rule on its day
    // number. In the attributes, the second byte is font << 6 | format & 63, so format 70 keeps 6.
    // The third byte is 128 when shaded, plus borders and alignment: 128 + (8|64) + 3 = 0xCB.
    const std::vector<CellCase> cases = {
        {"whole number", [](TFileXLS& x) { x.Say(3, 2, Value(5)); }, "02 00 09 00 02 00 01 00 00 00 00 05 00"},
        {"whole number with decimals 5.00", [](TFileXLS& x) { x.Say(3, 2, Value(*Decimal::parse("5.00"))); },
         "02 00 09 00 02 00 01 00 00 00 00 05 00"},
        {"fraction", [](TFileXLS& x) { x.Say(3, 2, Value(*Decimal::parse("5.5"))); },
         "03 00 0F 00 02 00 01 00 00 00 00 00 00 00 00 00 00 16 40"},
        {"negative", [](TFileXLS& x) { x.Say(3, 2, Value(-5)); },
         "03 00 0F 00 02 00 01 00 00 00 00 00 00 00 00 00 00 14 C0"},
        {"beyond a word", [](TFileXLS& x) { x.Say(3, 2, Value(65536)); },
         "03 00 0F 00 02 00 01 00 00 00 00 00 00 00 00 00 00 F0 40"},
        {"largest word", [](TFileXLS& x) { x.Say(1, 1, Value(65535)); }, "02 00 09 00 00 00 00 00 00 00 00 FF FF"},
        {"date 1-1-2012", [](TFileXLS& x) { x.Say(1, 1, Value(Date::fromYmd(2012, 1, 1))); },
         "02 00 09 00 00 00 00 00 00 00 00 CD 9F"},
        {"date 4-6-2079, the last day number", [](TFileXLS& x) { x.Say(1, 1, Value(Date::fromYmd(2079, 6, 4))); },
         "02 00 09 00 00 00 00 00 00 00 00 FF FF"},
        {"date 5-6-2079 as a number", [](TFileXLS& x) { x.Say(1, 1, Value(Date::fromYmd(2079, 6, 5))); },
         "03 00 0F 00 00 00 00 00 00 00 00 00 00 00 00 00 00 F0 40"},
        {"date 29-12-1899 as a number", [](TFileXLS& x) { x.Say(1, 1, Value(Date::fromYmd(1899, 12, 29))); },
         "03 00 0F 00 00 00 00 00 00 00 00 00 00 00 00 00 00 F0 BF"},
        {"empty date", [](TFileXLS& x) { x.Say(1, 1, Value(Date())); }, "01 00 07 00 00 00 00 00 00 00 00"},
        {"true", [](TFileXLS& x) { x.Say(1, 1, Value(true)); }, "05 00 09 00 00 00 00 00 00 00 00 01 00"},
        {"false", [](TFileXLS& x) { x.Say(1, 1, Value(false)); }, "05 00 09 00 00 00 00 00 00 00 00 00 00"},
        {"error value", [](TFileXLS& x) { x.Error(1, 1, 7); }, "05 00 09 00 00 00 00 00 00 00 00 07 01"},
        {"nil", [](TFileXLS& x) { x.Say(2, 3, Value()); }, "01 00 07 00 01 00 02 00 00 00 00"},
        {"callback", [](TFileXLS& x) { x.Say(1, 1, Value([](std::span<const Value>) { return Value("A"); })); },
         "04 00 09 00 00 00 00 00 00 00 00 01 41"},
        {"text of the program (code page 850)",
         [](TFileXLS& x) { x.Say(1, 1, Value(cp850("Città perché"))); },
         "04 00 14 00 00 00 00 00 00 00 00 0C 43 69 74 74 E0 20 70 65 72 63 68 E9"},
        {"text held in Windows-1252",
         [](TFileXLS& x) {
             // Changes the code page that the writer treats the program's texts as being in. It
             // must be set before the Say it should affect.
             x.nCodePage = 1252;
             x.Say(1, 1, Value(cp1252("Città")));
         },
         "04 00 0D 00 00 00 00 00 00 00 00 05 43 69 74 74 E0"},
        {"hidden and locked", [](TFileXLS& x) { x.Blank(1, 1, {.hidden = true, .locked = true}); },
         "01 00 07 00 00 00 00 00 C0 00 00"},
        {"font 1, format 5", [](TFileXLS& x) { x.Blank(1, 1, {.font = 1, .format = 5}); },
         "01 00 07 00 00 00 00 00 00 45 00"},
        {"font 2", [](TFileXLS& x) { x.Blank(1, 1, {.font = 2}); }, "01 00 07 00 00 00 00 00 00 80 00"},
        {"format 70 masked to 6 bits", [](TFileXLS& x) { x.Blank(1, 1, {.font = 3, .format = 70}); },
         "01 00 07 00 00 00 00 00 00 C6 00"},
        {"shaded, left and bottom border, right-aligned",
         [](TFileXLS& x) { x.Blank(1, 1, {.shaded = true, .border = 8 | 64, .align = 3}); },
         "01 00 07 00 00 00 00 00 00 00 CB"},
        {"all borders, centred", [](TFileXLS& x) { x.Blank(1, 1, {.border = 120, .align = 2}); },
         "01 00 07 00 00 00 00 00 00 00 7A"},
        {"note", [](TFileXLS& x) { x.Note(2, 2, "Nota"); }, "1C 00 0A 00 01 00 01 00 04 00 4E 6F 74 61"},
        {"column width 10.71", [](TFileXLS& x) { x._Col(1); }, "24 00 04 00 00 00 6E 0B"},
        {"hidden columns 2-4", [](TFileXLS& x) { x._Col(2, 4, 5, true); }, "24 00 04 00 01 03 00 00"},
        {"row height 12.75", [](TFileXLS& x) { x._Row(5); },
         "08 00 10 00 04 00 00 00 00 00 FF 00 00 00 00 00 00 00 00 00"},
        {"formula 1+2 worth 3", [](TFileXLS& x) { x.Formula(2, 1, 3.0, true, "1 + 2"); },
         "06 00 18 00 01 00 00 00 00 00 00 00 00 00 00 00 00 08 40 02 07 1E 01 00 1E 02 00 03"},
        {"formula not recalculated", [](TFileXLS& x) { x.Formula(1, 1, 0.5, false, "_PI()"); },
         "06 00 13 00 00 00 00 00 00 00 00 00 00 00 00 00 00 E0 3F 00 02 41 13"},
        {"display with the defaults", [](TFileXLS& x) { x.SetDisplay(); },
         "3D 00 09 00 00 00 00 00 84 17 B4 0F 00 "
         "3E 00 0E 00 00 01 01 00 01 00 00 00 00 01 00 00 00 00"},
        {"display with formulas, no grid, zeros hidden",
         [](TFileXLS& x) { x.SetDisplay(10, 5, 20, 25, true, true, false, false, true); },
         "3D 00 09 00 64 00 C8 00 A4 01 DC 00 01 "
         "3E 00 0E 00 01 00 00 00 00 00 00 00 00 01 00 00 00 00"},
        {"print settings",
         [](TFileXLS& x) { x.SetPrinter("Titolo", "", 0.5, 0.5, 1, 1, true, false); },
         "14 00 07 00 06 54 69 74 6F 6C 6F 15 00 00 00 "
         "26 00 08 00 00 00 00 00 00 00 E0 3F 27 00 08 00 00 00 00 00 00 00 E0 3F "
         "28 00 08 00 00 00 00 00 00 00 F0 3F 29 00 08 00 00 00 00 00 00 00 F0 3F "
         "2A 00 02 00 01 00 2B 00 02 00 00 00"},
    };
    // Each case gets a fresh file through cells(). The case name is printed when its bytes differ.
    for (const auto& c : cases) {
        auto rs = cells(c.write);
        EXPECT_EQ(toHex(bytesOf(rs)), toHex(hex(c.bytes))) << c.what;
    }
}

TEST_F(FileXlsTest, LongTextsAreCutTo255BytesWithTheRecordLengthToMatch) {
    std::string longText(300, 'x');
    auto c = cells([&](TFileXLS& x) {
        // String() takes the text as it is. Only its first 255 bytes reach the cell.
        x.String(1, 1, longText);
        x.Say(1, 2, Value("fine"));
    });
    ASSERT_EQ(c.size(), 2u);   // the reading did not lose step
    // The data holds row, column and attributes (7 bytes), one length byte, then the 255 text
    // bytes.
    EXPECT_EQ(c[0].data.size(), 8u + 255u);
    EXPECT_EQ(static_cast<unsigned char>(c[0].data[7]), 255);
    // Offset 7 skips row, column and attributes, leaving the length byte 4 followed by the text.
    EXPECT_EQ(c[1].data.substr(7), std::string("\x04" "fine"));

    // The same 255-byte limit applies to format strings. The record then holds one length byte
    // plus 255 bytes.
    XLSFORMAT(std::string(300, '0'));
    auto all = write([](TFileXLS&) {});
    const Record* format = nullptr;
    // The loop keeps the last format record, which is the registered one, because General comes
    // first.
    for (const auto& r : all)
        if (r.type == 0x001E) format = &r;
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format->data.size(), 256u);
    EXPECT_EQ(static_cast<unsigned char>(format->data[0]), 255);
}

TEST_F(FileXlsTest, PageBreaksAreKeptSortedWithoutDuplicates) {
    auto all = write([](TFileXLS& x) {
        const int rows[] = {40, 10, 40};
        const int more[] = {25, 10};
        const int cols[] = {3};
        // A break list without a kind counts as horizontal. The lists 40, 10, 40 and 25, 10 merge
        // to 10, 25, 40 and are written 0-based as 9, 24, 39.
        x.AddBreak(rows);
        x.AddBreak("HORIZONTAL", more);
        x.AddBreak("VERTICAL", cols);
        x.AddBreak("DIAGONALE", cols);   // any other kind does nothing
        // The protection flag is read only when End writes the closing records, so setting it
        // after the cells still counts.
        x.lProtect = true;
    });
    ASSERT_GE(all.size(), 4u);
    std::vector<Record> last(all.end() - 4, all.end());
    EXPECT_EQ(toHex(bytesOf(last)),
              "1B 00 08 00 03 00 09 00 18 00 27 00 1A 00 04 00 01 00 02 00 12 00 02 00 01 00 0A 00 00 00");
}

TEST_F(FileXlsTest, UnsupportedValuesAndCellsOutsideTheSheetAreWarnedAndSkipped) {
    ErrorRecorder errors;
    auto c = cells([](TFileXLS& x) {
        // Arrays have no cell record, so this call raises an error and writes nothing.
        x.Say(1, 1, Value::array(2));
        // Row 70000 and column 257 are beyond the sheet. Each raises an error that allows a
        // default, and writing goes on with the next cell.
        x.Say(70000, 1, Value(1));
        x.Say(1, 257, Value(1));
        x.Say(2, 2, Value(1));
    });
    ASSERT_EQ(c.size(), 1u);
    // Three errors match the three skipped calls. Only the cell at (2, 2) reaches the file.
    ASSERT_EQ(errors.errors.size(), 3u);
    EXPECT_EQ(errors.errors[0].subSystem, "FileXLS");
    EXPECT_EQ(errors.errors[0].subCode, 3);
    EXPECT_EQ(errors.errors[0].description, "Data type XLS no support");
    // The operation text names the rejected value's type letter.
    EXPECT_EQ(errors.errors[0].operation, "\r\nType: A");
    EXPECT_EQ(errors.errors[0].severity, 1);
    EXPECT_TRUE(errors.errors[0].canDefault);
    EXPECT_EQ(errors.errors[1].subCode, kXlsOutOfSheet);
    EXPECT_TRUE(errors.errors[1].canDefault);
}

TEST_F(FileXlsTest, MoreThan63FormatsRefuseTheFile) {
    // Together with General, these 63 formats fill numbers 1–63, the most that the 6-bit format
    // field of a cell can hold.
    for (int i = 1; i <= 63; ++i) XLSFORMAT("0." + std::string(i, '0'));
    {
        TFileXLS x;   // 63 formats fit: numbers 1-63
        ASSERT_TRUE(x.New(dir.file("ok.xls")));
        x.Blank(1, 1, {.format = 63});
        ASSERT_TRUE(x.End());
    }
    // The 64th registered format makes New fail with one error. The later Say and End then do
    // nothing, End returns false, and no file is left.
    XLSFORMAT("dd/mm/yyyy");
    ErrorRecorder errors;
    TFileXLS x;
    EXPECT_FALSE(x.New(dir.file("troppi.xls")));
    x.Say(1, 1, Value(1));
    EXPECT_FALSE(x.End());
    ASSERT_EQ(errors.errors.size(), 1u);
    EXPECT_EQ(errors.errors[0].subCode, kXlsTooManyFormats);
    EXPECT_FALSE(std::filesystem::exists(dir.file("troppi.xls")));
}

TEST_F(FileXlsTest, ACreateFailureRaisesTheErrorAndRetryTriesAgain) {
    // The folder does not exist, so creating the file fails and the error handler is raised.
    std::string missing = dir.file("manca/stampa.xls");
    int calls = 0;
    auto prev = setErrorHandler([&](ErrorObject& e) {
        ++calls;
        EXPECT_EQ(e.subSystem, "FileXLS");
        EXPECT_EQ(e.genCode, gencode::kCreate);
        EXPECT_EQ(e.fileName, missing);
        EXPECT_TRUE(e.canRetry);
        // The first answer creates the folder and asks to retry, so New succeeds with a single
        // call to the handler.
        if (calls == 1) {   // the user makes the folder and retries
            std::filesystem::create_directory(dir.file("manca"));
            return ErrorAnswer::Retry;
        }
        return ErrorAnswer::Default;
    });
    TFileXLS x;
    EXPECT_TRUE(x.New(missing));
    EXPECT_TRUE(x.End());
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(std::filesystem::exists(missing));
    // With the folder gone again, the next failure is answered Default, so New returns false after
    // the second call.
    std::filesystem::remove_all(dir.file("manca"));
    TFileXLS y;
    EXPECT_FALSE(y.New(missing));
    EXPECT_EQ(calls, 2);
    // Restores the previous handler so later tests see the usual error handling.
    setErrorHandler(prev);
}

TEST_F(FileXlsTest, NoPartialFileUnderTheFinalName) {
    // An old file of the same name stays whole until the new one is complete.
    {
        std::ofstream(dir.file("r.xls")) << "old";
    }
    {
        // The writer works on a file other than the final name. The final name is replaced only
        // when End completes.
        TFileXLS x;
        ASSERT_TRUE(x.New(dir.file("r.xls")));
        for (int r = 1; r <= 5000; ++r) x.Say(r, 1, Value(r));
        // Midway through 5000 rows, the old content is still whole.
        EXPECT_EQ(readFile(dir.file("r.xls")), "old");
    }   // abandoned without End
    EXPECT_EQ(readFile(dir.file("r.xls")), "old");
    // Abandoning without End leaves no working file behind.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"r.xls"});

    // A write failure (the file-size limit) raises the error and removes the
    // unfinished file.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Ignoring SIGXFSZ makes a write beyond the limit fail with an error instead of ending the
        // child.
        signal(SIGXFSZ, SIG_IGN);
        // 20000 bytes is reached well before the end: each 1.5 is a 19-byte floating record, and
        // 20000 rows come to about 380000 bytes.
        rlimit lim{20000, 20000};
        setrlimit(RLIMIT_FSIZE, &lim);
        int writeErrors = 0;
        setErrorHandler([&](ErrorObject& e) {
            if (e.genCode == gencode::kWrite && e.subSystem == "FileXLS") ++writeErrors;
            return ErrorAnswer::Default;
        });
        TFileXLS x;
        // _exit codes tell the parent what went wrong: 10 means New failed, 11 means End wrongly
        // succeeded, 12 means the write error was not raised exactly once. Only 0 passes.
        if (!x.New(dir.file("grande.xls"))) _exit(10);
        for (int r = 1; r <= 20000; ++r) x.Say(r, 1, Value(*Decimal::parse("1.5")));
        bool ended = x.End();
        _exit(ended ? 11 : writeErrors == 1 ? 0 : 12);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Neither the unfinished file nor the working file is left in the folder.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"r.xls"});
}

TEST_F(FileXlsTest, TheFinishedFileIsOpenedWithItsProgram) {
    std::vector<std::vector<std::string>> started;
    // The runner records the command instead of starting a program, and reports success.
    kit::setProgramRunner([&](const std::vector<std::string>& argv) {
        started.push_back(argv);
        return 0;
    });
    TFileXLS x;
    // The fifth argument asks the writer to open the finished file. The last command-line argument
    // is expected to be the file's path.
    ASSERT_TRUE(x.New(dir.file("apri.xls"), true, 0, false, true));
    ASSERT_TRUE(x.End());
    kit::setProgramRunner(nullptr);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].back(), dir.file("apri.xls"));
}

TEST_F(FileXlsTest, AnEmptyNameIsATemporaryXlsFile) {
    TFileXLS x;
    // With no name, New picks a temporary path that ends in .xls and stores it in cName.
    ASSERT_TRUE(x.New());
    ASSERT_TRUE(x.End());
    EXPECT_EQ(x.cName.substr(x.cName.size() - 4), ".xls");
    EXPECT_TRUE(std::filesystem::exists(x.cName));
    std::filesystem::remove(x.cName);
}

// A name without a folder is a file of the data folder (the open company's),
// never of the folder the program was started in.
TEST_F(FileXlsTest, ANameWithoutAFolderIsAFileOfTheDataFolder) {
    // The data folder is global, so it is saved here and restored before any assertion can end the
    // test.
    const std::filesystem::path before = ctb::dataFolder();
    ctb::setDataFolder(dir.file(""));
    TFileXLS x;
    // End runs only if New succeeded, and both run while the scratch folder is the data folder.
    const bool made = x.New("NUDO.xls") && x.End();
    ctb::setDataFolder(before);
    ASSERT_TRUE(made);
    // cName holds the full path inside the data folder, not the bare name.
    EXPECT_EQ(std::filesystem::path(x.cName), std::filesystem::path(dir.file("NUDO.xls")));
    EXPECT_TRUE(std::filesystem::exists(dir.file("NUDO.xls")));
    EXPECT_FALSE(std::filesystem::exists("NUDO.xls"));
}

// LibreOffice reads the file back with the expected cells, accents included.
TEST_F(FileXlsTest, LibreOfficeReadsTheFile) {
    std::string soffice = kit::FindProgram("soffice");
    if (soffice.empty()) GTEST_SKIP() << "soffice (LibreOffice) non installato";
    int dateFormat = XLSFORMAT("dd/mm/yyyy");
    int amountFormat = XLSFORMAT("#,##0.00");
    XLSFONT("Arial", 10, true);
    TFileXLS x;
    ASSERT_TRUE(x.New(dir.file("prova.xls")));
    // Width 20 for column 1 keeps the long text readable in the converted file.
    x._Col(1, 1, 20);
    x.Say(1, 1, Value(cp850("Città perché")), {.font = 1});
    x.Say(1, 2, Value("Totale"));
    x.Say(2, 1, Value(Date::fromYmd(2012, 1, 1)), {.format = dateFormat});
    x.Say(2, 2, Value(*Decimal::parse("1234.5")), {.format = amountFormat});
    x.Say(3, 1, Value(true));
    x.Say(3, 2, Value(65536));
    // The formula below reads TOTALE from oValues by name.
    x.oValues.set("TOTALE", 1234.5);
    // The cached result matches the sum: B2 and B3 add to 1234.5 + 65536 = 66770.5, and TOTALE * 2
    // adds 2469, giving 69239.5.
    x.Formula(4, 2, 69239.5, true, "_SUM(2,2,3,2)+TOTALE*2");
    x.String(5, 1, std::string(300, 'x'));
    // The year 2100 is past the last day number that fits a word, so this date goes out as a
    // floating value, 73051.
    x.Say(5, 2, Value(Date::fromYmd(2100, 1, 1)), {.format = dateFormat});
    x.SetDisplay();
    ASSERT_TRUE(x.End());

    // A private profile in the scratch folder keeps the conversion away from the user's
    // LibreOffice settings.
    std::string profile = "-env:UserInstallation=file://" + dir.file("profilo");
    int code = -1;
    // soffice writes prova.csv into the scratch folder, next to the sheet.
    auto r = kit::RunProgram({soffice, profile, "--headless", "--convert-to",
                              "csv:Text - txt - csv (StarCalc):44,34,76", "--outdir", dir.path().string(),
                              dir.file("prova.xls")},
                             true, &code);
    ASSERT_EQ(r, kit::ShellResult::Ok);
    ASSERT_EQ(code, 0);
    // LibreOffice makes the number formats of a BIFF2 file only at its end
    // record, after it has styled the cells, so it may show dates and
    // amounts as plain numbers: either form is the right cell.
    auto rows = ctb::testing::parseCsv(readFile(dir.file("prova.csv")));
    ASSERT_EQ(rows.size(), 5u);
    // Accepts a cell that matches any of the listed forms.
    auto oneOf = [](const std::string& v, std::initializer_list<const char*> forms) {
        for (const char* f : forms)
            if (v == f) return true;
        return false;
    };
    // The accents written from code page 850 come back unchanged.
    EXPECT_EQ(rows[0], (std::vector<std::string>{"Città perché", "Totale"}));
    EXPECT_TRUE(oneOf(rows[1][0], {"01/01/2012", "40909"})) << rows[1][0];
    EXPECT_TRUE(oneOf(rows[1][1], {"1,234.50", "1234.5"})) << rows[1][1];
    EXPECT_TRUE(oneOf(rows[2][0], {"TRUE", "1"})) << rows[2][0];
    EXPECT_EQ(rows[2][1], "65536");
    // Row 4 has only the formula in column 2, so column 1 reads back empty.
    EXPECT_EQ(rows[3], (std::vector<std::string>{"", "69239.5"}));
    // The 300-byte text comes back cut to 255 characters.
    EXPECT_EQ(rows[4][0], std::string(255, 'x'));
    EXPECT_TRUE(oneOf(rows[4][1], {"01/01/2100", "73051"})) << rows[4][1];
}

}  // namespace
}  // namespace ctb::report
