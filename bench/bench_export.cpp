// The export for the accountant's package over the generated company: the
// movements of the whole year (reading the journal, formatting the lines,
// writing MOVIME.TXT under its temporary name and putting it in place), the
// customers' register, and the fiscal register of 5,000 fixed assets
// (reading the table, producing its pages).  Best of three rounds each.
//
//     bench_export [entries = 100000] [program folder = /tmp/ctb-gen-export]
//
// The folder is generated when it holds no company yet and kept; export
// codes are given to every account, posting reason and VAT code that has
// none, and 5,000 assets are added once.  The year's MOVIME.TXT is kept in
// the folder as MOVIME-ANNO.TXT, to compare builds byte for byte.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "assets/cespiti.h"
#include "company/azisel.h"
#include "company/context.h"
#include "tables/fields.h"
#include "company/settings.h"
#include "dbf/engine.h"
#include "export/ipsoa.h"
#include "bench_util.h"
#include "gen_company.h"
#include "journal/pnota.h"
#include "rt/globals.h"
#include "rt/prompt.h"
#include "rt/settings.h"
#include "rt/text.h"

using namespace ctb;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using bench::best;
using bench::need;

namespace {
size_t lineCount(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    size_t n = 0;
    std::string l;
    while (std::getline(in, l)) ++n;
    return n;
}
}  // namespace

int main(int argc, char** argv) {
    const auto [entries, dir] = bench::companyArgs(argc, argv, "/tmp/ctb-gen-export");
    bench::openGeneratedCompany(dir, entries, "bench_export");
    need(bench::giveExportCodes("PIACON", "CODCON", "CONTOEXP", ""), "export codes");
    need(bench::giveExportCodes("CAUCON", "CODCAU", "CAUEXP", "C"), "export codes");
    need(bench::giveExportCodes("CODIVA", "CODIVA", "IVAEXP", ""), "export codes");

    const company::Company& co = company::current();
    ipsoa::RunRequest req;
    req.folder = dir / "IPSOA";
    req.from = Date::fromYmd(2026, 1, 1);
    req.to = Date::fromYmd(2026, 12, 31);

    // The run as the user starts it.
    auto real = ipsoa::runIpsoaExport(co, req);
    need(real.ok(), "the year's run: " + real.message());

    // The timing of the whole path, reading and writing apart.
    const ipsoa::CodeLists codes = *ipsoa::loadCodeLists(co);
    size_t movements = 0, bytes = 0;
    double readSeconds = 0;
    const double year = best([&] {
        auto t0 = Clock::now();
        auto data = ipsoa::collect(co, ipsoa::Kind::Movements, req.from, req.to, codes);
        need(data.ok(), "reading the journal: " + data.message());
        readSeconds = std::chrono::duration<double>(Clock::now() - t0).count();
        // The file written as the text is made, as the run writes it (less
        // its sync to the disk).
        std::ofstream out(req.folder / "MOVIME.TXT.NUOVO", std::ios::binary);
        bytes = 0;
        auto written = ipsoa::streamMovements(data->movements, codes, [&](std::string_view piece) {
            out.write(piece.data(), std::streamsize(piece.size()));
            bytes += piece.size();
            return out ? Status::done() : Status::failed(Fail::Io, "MOVIME.TXT.NUOVO");
        });
        need(written.ok(), "writing the movements: " + written.message);
        out.close();
        movements = data->movements.size();
        fs::rename(req.folder / "MOVIME.TXT.NUOVO", req.folder / "MOVIME.TXT");
    }, 3);
    std::printf("export of the year: %zu movements, %zu lines, %.1f MB: %.3f s (reading the journal %.3f s)\n",
                movements, lineCount(req.folder / "MOVIME.TXT"), bytes / 1e6, year, readSeconds);
    // Kept beside the company, out of the export folder (the next runs clear
    // it), to compare the year's file byte for byte across builds.
    fs::copy_file(req.folder / "MOVIME.TXT", dir / "MOVIME-ANNO.TXT", fs::copy_options::overwrite_existing);

    ipsoa::RunRequest cust = req;
    cust.kind = ipsoa::Kind::Customers;
    int customers = 0;
    const double cli = best([&] {
        auto r = ipsoa::runIpsoaExport(co, cust);
        need(r.ok(), "customers: " + r.message());
        customers = r->customers;
    }, 3);
    std::printf("customers' register: %d customers: %.3f s\n", customers, cli);

    {
        dbf::Area a = dbf::open("CESPITI");
        if (a.recCount() < 5000) {
            for (int i = int(a.recCount()) + 1; i <= 5000; ++i) {
                assets::AssetRecord r;
                r.ACODCES = i;
                r.ADESCES = padTo("IMPIANTO N. " + std::to_string(i), 50);
                r.AANNO = 2000 + i % 26;
                r.APERC1 = Decimal(10 + i % 15);
                r.AIMPACQ = Decimal(1000 + i);
                r.ATOTDAM = r.AIMPACQ;
                r.AFDOAMM = Decimal(i % 900);
                auto s = assets::assetRegister().save(a, records::kNew, r, records::Opened{});
                need(s.ok(), "adding an asset: " + s.message());
            }
        }
        a.close();
    }
    size_t pages = 0;
    const double reg = best([&] {
        auto figures = assets::fiscalRegisterFigures(co, 2026);
        need(figures.ok(), "reading the assets");
        pages = assets::fiscalRegisterPages(*figures).pages.size();
    }, 3);
    std::printf("fiscal register of 5,000 assets (read, paged): %zu pages: %.3f s\n", pages, reg);
    return 0;
}
