// The statutory books over the generated company: the general journal book
// of the whole year, the year's sales VAT register and a month's journal
// listing, each computed with its pages written (the pages handed on one by
// one and dropped).  Then the journal book recorded into the preview's page
// files on a fake 600 dpi printer (the offscreen platform), its first pages
// written to PDF.  Time and resident memory.
//
//     bench_books [entries = 100000] [program folder = /tmp/ctb-gen-books] [PDF pages = 500]
//
// CTB_BENCH_ONLY=record runs the recording and the PDF alone (for `perf
// record`); CTB_BENCH_THREADED=1 runs with a second thread started first.
// The folder is generated when it holds no company yet and kept.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

#include "books/journalbook.h"
#include "books/ui/books.h"
#include "controls/image.h"
#include "kit/printer.h"
#include "kit/window.h"
#include "print/pdf.h"
#include "print/printer.h"
#include "books/listing.h"
#include "books/vatregister.h"
#include "company/context.h"
#include "tables/genarc.h"
#include "bench_util.h"
#include "gen_company.h"

using namespace ctb;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using bench::peakKb;
using bench::rssKb;
using bench::since;

// The print items of a page folded into an FNV-1a sum (to compare builds).
void itemsSum(std::uint64_t& sum, const vat::PrintPage& p) {
    auto add = [&sum](const void* data, size_t n) {
        for (size_t i = 0; i < n; ++i) sum = (sum ^ static_cast<const unsigned char*>(data)[i]) * 1099511628211ull;
    };
    for (const vat::PrintItem& it : p.items) {
        const double nums[] = {it.row, it.col, it.row2, it.col2, it.clip};
        const int ints[] = {int(it.kind), int(it.align), it.font, it.corner};
        add(nums, sizeof nums);
        add(ints, sizeof ints);
        add(it.text.data(), it.text.size() + 1);
    }
}

int main(int argc, char** argv) {
    const auto [entries, dir] = bench::companyArgs(argc, argv, "/tmp/ctb-gen-books");
    // A process that has started a thread counts references atomically ever
    // after, as the program does on a display (its platform reads events
    // on a thread of its own).
    if (std::getenv("CTB_BENCH_THREADED")) std::thread([] {}).join();
    bench::installBenchPrinter();
    bench::openGeneratedCompany(dir, entries, "bench_books");
    const company::Company& co = company::current();

    auto t0 = Clock::now();
    auto numbered = books::journalNumbered(co, {});
    std::printf("line numbers checked (%s): %.3f s\n", numbered.ok() && *numbered ? "sound" : "stale", since(t0));
    if (numbered.ok() && !*numbered) {
        t0 = Clock::now();
        const bool ok = tables::numberJournalRows(co.folder()).ok();
        std::printf("renumbering (%s): %.3f s\n", ok ? "done" : "failed", since(t0));
    }

    const char* only = std::getenv("CTB_BENCH_ONLY");
    const bool all = !only || std::string(only) != "record";
    const long rss0 = rssKb();
    books::BookChoice year{books::BookKind::Journal, Date::fromYmd(2026, 1, 1), Date::fromYmd(2026, 12, 31), 1, 2026};
    if (all) {
        size_t items = 0;
        std::uint64_t bookSum = 1469598103934665603ull;
        t0 = Clock::now();
        auto book = books::printBook(co, year, [&](vat::PrintPage&& p) {
            items += p.items.size();
            itemsSum(bookSum, p);
        });
        const double tBook = since(t0);
        if (!book) {
            std::fprintf(stderr, "bench_books: %s\n", book.message().c_str());
            return 1;
        }
        std::printf("journal book of the year: %zu rows, %d pages, %zu items: %.3f s; RSS %+.1f MB (peak %.1f MB); "
                    "items' checksum %016llx\n",
                    book->lines, book->pages, items, tBook, (rssKb() - rss0) / 1024.0, peakKb() / 1024.0,
                    static_cast<unsigned long long>(bookSum));

        books::RegisterChoice reg;
        reg.D_INI = Date::fromYmd(2026, 1, 1);
        reg.D_FIN = Date::fromYmd(2026, 12, 31);
        reg.AREGTIP = "V";
        reg.AREGNUM = 1;
        reg.N_ANNO = 2026;
        int pages = 0;
        std::uint64_t regSum = 1469598103934665603ull;
        t0 = Clock::now();
        auto r = books::collectRegister(co, reg);
        if (!r) {
            std::fprintf(stderr, "bench_books: %s\n", r.message().c_str());
            return 1;
        }
        Status st = books::drawRegister(co, *r, [&](vat::PrintPage&& p) {
            ++pages;
            itemsSum(regSum, p);
        });
        std::printf("sales VAT register of the year: %zu lines, %d pages: %.3f s (%s), items' checksum %016llx\n",
                    r->lines.size(), pages, since(t0), st.ok() ? "ok" : st.message.c_str(),
                    static_cast<unsigned long long>(regSum));

        books::ListingChoice month{Date::fromYmd(2026, 3, 1), Date::fromYmd(2026, 3, 31), 1, 0, 0};
        t0 = Clock::now();
        auto l = books::buildListing(co, month);
        std::printf("journal listing of March: %zu rows: %.3f s\n", l.ok() ? l->rows.size() : 0, since(t0));
    }

    // The journal book recorded into the preview's page files, its progress
    // reported as the pages go.
    {
        const long before = rssKb();
        auto prn = print::PRINTBEGIN(books::bookTitle(year), false, true);
        const auto fonts = books::ui::printerFonts(*prn, books::bookFonts(books::BookKind::Journal));
        int recorded = 0, steps = 0;
        const double cpu0 = bench::cpuSeconds();
        t0 = Clock::now();
        auto rec = books::printBook(
            co, year, [&](vat::PrintPage&& p) {
                books::ui::playPage(*prn, std::move(p), fonts);
                ++recorded;
            },
            [&](int) { ++steps; });
        const double tRec = since(t0), cRec = bench::cpuSeconds() - cpu0;
        std::uintmax_t bytes = 0;
        std::uint64_t sum = 1469598103934665603ull;   // the page files' bytes (FNV-1a), to compare builds
        for (const auto& f : prn->aMeta) {
            bytes += fs::file_size(f);
            std::ifstream in(f, std::ios::binary);
            for (std::istreambuf_iterator<char> it(in), end; it != end; ++it)
                sum = (sum ^ static_cast<unsigned char>(*it)) * 1099511628211ull;
        }
        std::printf("page files' checksum %016llx\n", static_cast<unsigned long long>(sum));
        std::printf("journal book recorded for the preview: %d pages, %.2f s (%.0f pages/s; processor %.2f s), page "
                    "files %.1f KB each, progress steps %d, RSS %+.1f MB, peak %.1f MB (%s)\n",
                    recorded, tRec, recorded / tRec, cRec, bytes / 1024.0 / std::max(1, recorded), steps,
                    (rssKb() - before) / 1024.0, peakKb() / 1024.0, rec.ok() ? "ok" : rec.message().c_str());
        if (controls::LOADFREEIMAGE("freeimage.dll", false) <= 32) {
            std::printf("pdf: FreeImage not installed, skipped\n");
        } else {
            const int n = std::min<int>(int(prn->aMeta.size()), argc > 3 ? std::atoi(argv[3]) : 500);
            std::vector<std::string> metas(prn->aMeta.begin(), prn->aMeta.begin() + n);
            const std::string out = (fs::temp_directory_path() / ("bench_books_" + std::to_string(::getpid()) + ".pdf")).string();
            const double cpuPdf0 = bench::cpuSeconds();
            t0 = Clock::now();
            auto w = print::PDFWRITER::New(out);
            const bool ok = w && w->AddMetas(metas) && w->Close();
            const double tPdf = since(t0), cPdf = bench::cpuSeconds() - cpuPdf0;
            const double size = ok ? double(fs::file_size(out)) : 0;
            std::printf("pdf of the first %d pages: %s, %.2f s, %.1f pages/s, %.1f KB a page, processor %.1f ms a page\n",
                        n, ok ? "ok" : "FAILED", tPdf, n / tPdf, size / 1024.0 / std::max(1, n),
                        cPdf * 1000.0 / std::max(1, n));
            if (!std::getenv("CTB_BENCH_KEEP_PDF")) fs::remove(out);
            else std::printf("pdf kept: %s\n", out.c_str());
        }
        prn->End();
    }
    std::printf("peak RSS %.1f MB\n", peakKb() / 1024.0);
    return 0;
}
