// The municipalities list shipped with the program: reading the data file,
// filling an empty COMUNI with it (records, then the seven index tags), and
// the city lookup's exact-name seek over the full table.
//
//     bench_comuni [data file = share/comuni.csv of the source tree]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "company/comunidata.h"
#include "tables/genarc.h"
#include "tables/schema.h"
#include "rt/globals.h"
#include "rt/settings.h"

using namespace ctb;
using namespace ctb::company;
using namespace ctb::tables;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {
double ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }
}  // namespace

int main(int argc, char** argv) {
    const fs::path data = argc > 1 ? fs::path(argv[1]) : fs::path(__FILE__).parent_path() / ".." / "share" / "comuni.csv";
    char tmpl[] = "/tmp/ctbcomuniXXXXXX";
    const fs::path dir = mkdtemp(tmpl);
    setProgramSettings({dir.string() + "/", programSettings().title});
    const TableDef* t = findTable("COMUNI");
    if (createTable(*t, {}, true) < 1 || rebuildIndex(*t, {}).value_or(-1L) != 0) {
        std::fprintf(stderr, "bench_comuni: COMUNI not created in %s\n", dir.c_str());
        return 1;
    }
    auto t0 = Clock::now();
    auto rows = readComuniData(data.string());
    auto t1 = Clock::now();
    if (!rows) {
        std::fprintf(stderr, "bench_comuni: %s\n", rows.message().c_str());
        return 1;
    }
    auto filled = fillComuni(data.string());
    auto t2 = Clock::now();
    if (!filled) {
        std::fprintf(stderr, "bench_comuni: %s\n", filled.message().c_str());
        return 1;
    }
    // Every municipality looked up by its exact name, as a city field does.
    long found = 0;
    for (const ComuneBuffer& b : *rows) found += findCity(b.ACOMUNE).has_value() ? 1 : 0;
    auto t3 = Clock::now();
    std::printf("read %zu municipalities: %.1f ms\n", rows->size(), ms(t0, t1));
    std::printf("fill (read, %ld records, 7 tags): %.1f ms\n", *filled, ms(t1, t2));
    std::printf("exact-name lookups: %ld of %zu found, %.1f us each\n", found, rows->size(),
                1000.0 * ms(t2, t3) / double(rows->size()));
    fs::remove_all(dir);
    return 0;
}
