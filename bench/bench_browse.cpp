// The list browse over a large table: opening it and jumping to the end,
// offscreen.  The scroll bar is scaled to 10,000 positions, so neither step
// should depend on the number of records.
//
//     bench_browse [records = 1000000] [folder]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_util.h"
#include "browse/wbrowse.h"
#include "kit/window.h"

using namespace ctb;
using Clock = std::chrono::steady_clock;

namespace {
// Elapsed time between two time points in milliseconds, as a double so sub-millisecond steps still
// show.
double ms(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}
// Any failed setup step ends the process with status 1, naming the step, so no timing is printed
// over a broken table.
void need(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "bench_browse: %s failed\n", what);
    std::exit(1);
}
}  // namespace

int main(int argc, char** argv) {
    // The last argument 0 keeps a platform the caller already set; otherwise the browse runs
    // offscreen.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    long records = argc > 1 ? std::atol(argv[1]) : 1000000;
    std::filesystem::path dir = argc > 2 ? std::filesystem::path(argv[2])
                                         : std::filesystem::temp_directory_path() / "ctb-bench-browse";
    std::filesystem::create_directories(dir);
    std::string file = (dir / "RIGHE").string();
    // The table is built only when RIGHE.DBF is missing; an existing one is reused whatever the
    // records argument says, and the printed nLen shows its real size.
    if (!std::filesystem::exists(file + ".DBF")) {
        auto t0 = Clock::now();
        std::vector<dbf::FieldInfo> fields{{"CODICE", 'C', 8, 0}, {"DESCR", 'C', 30, 0}, {"IMPORTO", 'N', 12, 2}};
        need(dbf::createTable(file, fields), "create table");
        dbf::OpenOptions o;
        o.mode = dbf::OpenMode::Exclusive;
        dbf::Area a = dbf::open(file, o);
        char code[24];
        for (long i = 0; i < records; ++i) {
            // Codes are scattered so the CODICE order differs from the record order; with records
            // = 10, record i = 1 gets 7919 % 10 = 9, so "00000009".
            std::snprintf(code, sizeof code, "%08ld", (i * 7919) % records);
            need(a.append() && a.put(0, Value(std::string(code))) &&
                     a.put(1, Value("Riga " + std::to_string(i))) && a.put(2, Value(i)),
                 "append");
        }
        // The tag is built once after all appends rather than kept up during them.
        need(a.createTag("CODICE", "CODICE"), "index");
        a.close();
        std::printf("table of %ld records made in %.0f ms\n", records, ms(t0, Clock::now()));
    }

    auto parent = bench::offscreenParent();

    // Each run reopens the table and makes a new browse, so later runs show the cost with warm
    // caches.
    for (int run = 0; run < 3; ++run) {
        auto t0 = Clock::now();
        dbf::Area a = dbf::open(file);
        need(a.setOrder(1), "open");
        a.goTop();
        dbf::select(a);
        browse::TWBrowse::NewArgs b;
        b.oWnd = parent.get();
        b.lPixel = true;
        b.nWidth = 700;
        b.nHeight = 500;
        auto br = browse::TWBrowse::New(b);
        // t1 splits the browse's opening from the jump to the end timed next.
        auto t1 = Clock::now();
        br->GoBottom();
        auto t2 = Clock::now();
        std::printf("run %d: %ld records, %d rows shown: open %.2f ms, end %.2f ms, total %.2f ms (row %ld, bar %d of %d)\n",
                    run + 1, br->nLen, br->nRowCount(), ms(t0, t1), ms(t1, t2), ms(t0, t2), br->VGetPos(),
                    kit::GetScrollPos(br->hWnd, kit::SB_VERT), br->VGetMax());
        // The browse window and the area are released each run so the next run starts from
        // nothing.
        kit::DestroyWindow(br->hWnd);
        a.close();
    }
    kit::DestroyWindow(parent->hWnd);
    return 0;
}
