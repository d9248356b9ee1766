// The grid's spreadsheet export, offscreen: ToExcel of 100,000 rows by 6
// columns (text, number with picture, date, logical, memo-like text, a
// totalled amount), over a table and over an array.  The workbook is
// written; no program is started.
//
//     bench_grid_export [rows = 100000] [folder]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_util.h"
#include "grid/xbrowse.h"
#include "grid/xbrwexport.h"
#include "kit/window.h"

using namespace ctb;
using Clock = std::chrono::steady_clock;

namespace {

double ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

// Builds a six-field table, with put indexes following the order of fields; record i gets code i,
// a date, a logical, one of two cities and an amount.
void makeTable(const std::string& file, long rows) {
    std::vector<dbf::FieldInfo> fields{{"CODICE", 'C', 8, 0},  {"DESCR", 'C', 30, 0}, {"DATA", 'D', 8, 0},
                                       {"PAGATO", 'L', 1, 0},  {"CITTA", 'C', 20, 0}, {"IMPORTO", 'N', 12, 2}};
    (void)dbf::createTable(file, fields);   // a failure shows as an empty export
    dbf::OpenOptions o;
    o.mode = dbf::OpenMode::Exclusive;
    dbf::Area a = dbf::open(file, o);
    char code[24];
    // The month is 1 + i % 12 and the day 1 + i % 28, so every date is valid in any month; PAGATO
    // alternates true and false, and the amount's part i * 137 % 10000000 stays under ten million.
    for (long i = 0; i < rows; ++i) {
        // Zero-padded to eight digits, so i = 42 gives "00000042".
        std::snprintf(code, sizeof code, "%08ld", i);
        (void)a.append();
        (void)a.put(0, Value(std::string(code)));
        (void)a.put(1, Value("Fattura n. " + std::to_string(i) + " del mese"));
        (void)a.put(2, Value(Date::fromYmd(2026, 1 + int(i % 12), 1 + int(i % 28))));
        (void)a.put(3, Value(i % 2 == 0));
        (void)a.put(4, Value(std::string(i % 3 ? "Forl\xEC" : "Cant\xF9")));
        (void)a.put(5, Value(Decimal::fromParts(i * 137 % 10000000, 2)));
    }
    a.close();
}

// Three rounds of ToExcel, each returning the written workbook's path; the file is removed after
// it is measured, so the rounds do not leave workbooks behind.
void measure(grid::TXBrowse& b, const char* label, long rows) {
    for (int r = 0; r < 3; ++r) {
        auto t0 = Clock::now();
        std::string file = b.ToExcel();
        auto t1 = Clock::now();
        std::error_code ec;
        auto size = std::filesystem::file_size(file, ec);
        std::printf("%-6s ToExcel %ld rows x 6 columns: %.0f ms (%.1f MB)\n", label, rows, ms(t0, t1),
                    double(size) / 1e6);
        std::filesystem::remove(file, ec);
    }
}

}  // namespace

int main(int argc, char** argv) {
    long rows = argc > 1 ? std::atol(argv[1]) : 100000;
    const std::filesystem::path dir = bench::benchFolder(argc, argv, 2, "ctb-bench-export");
    std::string table = (dir / "FATTURE").string();
    // The table is made only when its DBF is missing, so a later run with another row count reuses
    // the old table, while the printed count is still the argument.
    if (!std::filesystem::exists(table + ".DBF")) makeTable(table, rows);
    grid::setXbrwExportDir((dir / "fogli").string());
    // Excel is reported present and start does nothing but return true, so ToExcel writes the
    // workbook without starting any program.
    auto& progs = grid::sheetPrograms();
    progs.excelPresent = [] { return true; };
    progs.start = [](const std::vector<std::string>&) { return true; };

    auto parent = bench::offscreenParent();

    dbf::Area a = dbf::open(table);
    dbf::select(a);
    auto b = grid::TXBrowse::New(parent.get());
    b->nRight = 700;
    b->nBottom = 500;
    b->SetRDD(true);
    // The sixth column, IMPORTO, gets a total.
    b->aCols[5]->lTotal = true;
    b->CreateFromCode();
    measure(*b, "table", rows);
    kit::DestroyWindow(b->hWnd);

    // The same rows copied into an array of six-value rows; goTop restarts from the first record,
    // and the loop stops at rows or at end of file, whichever comes first.
    auto data = std::make_shared<Array>();
    (void)a.goTop();
    for (long i = 0; i < rows && !a.eof(); ++i, a.skip(1))
        data->push_back(Value(Array{a.get(0), a.get(1), a.get(2), a.get(3), a.get(4), a.get(5)}));
    auto g = grid::TXBrowse::New(parent.get());
    g->nRight = 700;
    g->nBottom = 500;
    g->SetArray(data);
    // The array column gets an explicit edit picture; the table's columns get none here.
    g->aCols[5]->cEditPicture = "@E 999,999,999.99";
    g->aCols[5]->lTotal = true;
    g->CreateFromCode();
    measure(*g, "array", rows);
    kit::DestroyWindow(g->hWnd);
    kit::DestroyWindow(parent->hWnd);
    return 0;
}
