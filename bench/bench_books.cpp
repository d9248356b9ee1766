// The statutory books over the generated company: the general journal book
// of the whole year, the year's sales VAT register and a month's journal
// listing, each computed with its pages written (the pages handed on one by
// one and dropped, as the preview records them).  Time and resident memory.
//
//     bench_books [entries = 100000] [program folder = /tmp/ctb-gen-books]
//
// The folder is generated when it holds no company yet and kept.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "books/journalbook.h"
#include "books/listing.h"
#include "books/vatregister.h"
#include "company/genarc.h"
#include "gen_company.h"

using namespace ctb;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {
long rssKb() {
    std::ifstream f("/proc/self/status");
    std::string k;
    long v = 0;
    while (f >> k) {
        if (k == "VmRSS:") {
            f >> v;
            return v;
        }
        std::getline(f, k);
    }
    return 0;
}
long peakKb() {
    std::ifstream f("/proc/self/status");
    std::string k;
    long v = 0;
    while (f >> k) {
        if (k == "VmHWM:") {
            f >> v;
            return v;
        }
        std::getline(f, k);
    }
    return 0;
}
double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }
}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int entries = argc > 1 ? std::atoi(argv[1]) : 100000;
    const fs::path dir = argc > 2 ? fs::absolute(argv[2]) : fs::path("/tmp/ctb-gen-books");
    bench::openGeneratedCompany(dir, entries, "bench_books");

    auto t0 = Clock::now();
    auto numbered = books::journalNumbered({});
    std::printf("line numbers checked (%s): %.3f s\n", numbered.ok() && *numbered ? "sound" : "stale", since(t0));
    if (numbered.ok() && !*numbered) {
        t0 = Clock::now();
        const bool ok = company::VER_PNOTA();
        std::printf("renumbering (%s): %.3f s\n", ok ? "done" : "failed", since(t0));
    }

    const long rss0 = rssKb();
    books::BookChoice year{books::BookKind::Journal, Date::fromYmd(2026, 1, 1), Date::fromYmd(2026, 12, 31), 1, 2026};
    size_t items = 0;
    t0 = Clock::now();
    auto book = books::printBook(year, [&](vat::PrintPage&& p) { items += p.items.size(); });
    const double tBook = since(t0);
    if (!book) {
        std::fprintf(stderr, "bench_books: %s\n", book.message().c_str());
        return 1;
    }
    std::printf("journal book of the year: %zu rows, %d pages, %zu items: %.3f s; RSS %+.1f MB (peak %.1f MB)\n",
                book->lines, book->pages, items, tBook, (rssKb() - rss0) / 1024.0, peakKb() / 1024.0);

    books::RegisterChoice reg;
    reg.D_INI = Date::fromYmd(2026, 1, 1);
    reg.D_FIN = Date::fromYmd(2026, 12, 31);
    reg.AREGTIP = "V";
    reg.AREGNUM = 1;
    reg.N_ANNO = 2026;
    int pages = 0;
    t0 = Clock::now();
    auto r = books::collectRegister(reg, false);
    if (!r) {
        std::fprintf(stderr, "bench_books: %s\n", r.message().c_str());
        return 1;
    }
    Status st = books::drawRegister(*r, reg, [&](vat::PrintPage&&) { ++pages; });
    std::printf("sales VAT register of the year: %zu lines, %d pages: %.3f s (%s)\n", r->lines.size(), pages,
                since(t0), st.ok() ? "ok" : st.message.c_str());

    books::ListingChoice month{Date::fromYmd(2026, 3, 1), Date::fromYmd(2026, 3, 31), 1, 0, 0};
    t0 = Clock::now();
    auto l = books::buildListing(month);
    std::printf("journal listing of March: %zu rows: %.3f s\n", l.ok() ? l->rows.size() : 0, since(t0));
    std::printf("peak RSS %.1f MB\n", peakKb() / 1024.0);
    return 0;
}
