// The column grid over a large table, offscreen: opening it (SetRDD,
// creation, first paint), jumping to the end and back, a key-count refresh,
// typing search on the 1,000,000-key tag (one keystroke at a time) and the
// typing filter on it.
// Each figure is also taken with a tenth of the records deleted (hidden).
//
//     bench_grid [records = 1000000] [folder]
//     CTB_BENCH_ONLY=plain|holes bench_grid ...   (one table only, for perf)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "grid/xbrowse.h"
#include "kit/window.h"

using namespace ctb;
using Clock = std::chrono::steady_clock;

namespace {

double ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

void makeTable(const std::string& file, long records, bool withDeleted) {
    auto t0 = Clock::now();
    std::vector<dbf::FieldInfo> fields{{"CODICE", 'C', 8, 0}, {"DESCR", 'C', 30, 0}, {"IMPORTO", 'N', 12, 2}};
    (void)dbf::createTable(file, fields);   // the bench reports what it measured; a failure shows as 0 rows
    dbf::OpenOptions o;
    o.mode = dbf::OpenMode::Exclusive;
    dbf::Area a = dbf::open(file, o);
    char code[24];
    for (long i = 0; i < records; ++i) {
        std::snprintf(code, sizeof code, "%08ld", (i * 7919) % records);
        (void)a.append();
        (void)a.put(0, Value(std::string(code)));
        (void)a.put(1, Value("Riga " + std::to_string(i)));
        (void)a.put(2, Value(i));
        if (withDeleted && i % 10 == 3) (void)a.deleteRecord();
    }
    (void)a.createTag("CODICE", "CODICE");
    a.close();
    std::printf("table of %ld records%s made in %.0f ms\n", records, withDeleted ? " (a tenth deleted)" : "",
                ms(t0, Clock::now()));
}

void run(const std::string& file, core::TWindow* parent, const char* label) {
    for (int r = 0; r < 3; ++r) {
        auto t0 = Clock::now();
        dbf::Area a = dbf::open(file);
        (void)a.setOrder(1);
        a.goTop();
        dbf::select(a);
        auto tOpen = Clock::now();
        (void)a.keyCount();   // the first count after the open: the deletion bytes read once
        auto tCount = Clock::now();
        auto g = grid::TXBrowse::New(parent);
        g->nRight = 699;
        g->nBottom = 499;
        g->nMarqueeStyle = 5;
        g->SetRDD(true, true);
        auto tBind = Clock::now();
        g->CreateFromCode();
        auto t1 = Clock::now();
        g->GoBottom();
        auto t2 = Clock::now();
        g->GoTop();
        auto t3 = Clock::now();
        g->Refresh();
        auto t4 = Clock::now();
        // Typing "0", "00", "004", "0042", "00421" ... on the tag.
        const std::string typed = "00421337";
        double worst = 0, total = 0;
        for (size_t k = 1; k <= typed.size(); ++k) {
            auto s0 = Clock::now();
            g->Seek(typed.substr(0, k));
            double d = ms(s0, Clock::now());
            worst = std::max(worst, d);
            total += d;
        }
        std::printf("%s run %d: %ld rows, %d shown: open %.2f ms, end %.2f ms, top %.2f ms, count refresh %.2f ms, "
                    "search %.3f ms/key (worst %.3f), found \"%s\"\n",
                    label, r + 1, g->nLen, g->nDataRows, ms(t0, t1), ms(t1, t2), ms(t2, t3), ms(t3, t4),
                    total / double(typed.size()), worst, a.get(0).asText().c_str());
        // The typing filter on the tag: "0", "00", "004", "0042" (each a
        // stretch of the index), then cleared.
        g->lIncrFilter = true;
        g->cSeek.clear();
        double fWorst = 0, fTotal = 0;
        const std::string filt = "0042";
        for (size_t k = 1; k <= filt.size(); ++k) {
            auto s0 = Clock::now();
            g->Seek(filt.substr(0, k));
            double d = ms(s0, Clock::now());
            fWorst = std::max(fWorst, d);
            fTotal += d;
        }
        long kept = g->nLen;
        auto c0 = Clock::now();
        g->Seek(std::string());
        double cleared = ms(c0, Clock::now());
        g->lIncrFilter = false;
        std::printf("    typing filter: %.3f ms/key (worst %.3f), %ld rows kept; cleared in %.2f ms\n",
                    fTotal / double(filt.size()), fWorst, kept, cleared);
        // Where a keystroke's time goes.
        auto p0 = Clock::now();
        (void)a.keyNo();
        auto p1 = Clock::now();
        (void)a.seek(Value(std::string("0042")), true);
        auto p2 = Clock::now();
        g->Display();
        auto p3 = Clock::now();
        std::printf("    open: table %.2f ms, first key count %.2f ms, bind %.2f ms, create and paint %.2f ms\n", ms(t0, tOpen),
                    ms(tOpen, tCount), ms(tCount, tBind), ms(tBind, t1));
        std::printf("    parts: key number %.2f ms, seek %.3f ms, paint %.2f ms\n", ms(p0, p1), ms(p1, p2), ms(p2, p3));
        kit::DestroyWindow(g->hWnd);
        a.close();
    }
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    long records = argc > 1 ? std::atol(argv[1]) : 1000000;
    std::filesystem::path dir =
        argc > 2 ? std::filesystem::path(argv[2]) : std::filesystem::temp_directory_path() / "ctb-bench-grid";
    std::filesystem::create_directories(dir);
    std::string plain = (dir / "RIGHE").string(), holes = (dir / "BUCHI").string();
    if (!std::filesystem::exists(plain + ".DBF")) makeTable(plain, records, false);
    if (!std::filesystem::exists(holes + ".DBF")) makeTable(holes, records, true);

    core::TWindow::NewArgs w;
    w.lPixel = true;
    w.nBottom = 600;
    w.nRight = 800;
    auto parent = core::TWindow::New(w);
    kit::ShowWindow(parent->hWnd, kit::SW_SHOWNORMAL);
    // CTB_BENCH_ONLY=plain|holes runs one of the two tables (for perf).
    const char* only = std::getenv("CTB_BENCH_ONLY");
    if (!only || std::string(only) == "plain") run(plain, parent.get(), "all records");
    if (!only || std::string(only) == "holes") run(holes, parent.get(), "deleted hidden");
    kit::DestroyWindow(parent->hWnd);
    return 0;
}
