// Printing: recording pages of 60 lines into page files, the preview's
// first page, and the PDF of those pages; memory (peak RSS) beside each.
//
//     bench_print [pages = 1000]
//
// Runs on the offscreen platform with a fake 600 dpi A4 printer.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "bench_util.h"
#include "kit/emf.h"
#include "kit/gdi.h"
#include "kit/printer.h"
#include "kit/window.h"
#include "controls/image.h"
#include "print/pdf.h"
#include "print/preview.h"
#include "print/printer.h"

using namespace ctb;
using namespace ctb::print;
using Clock = std::chrono::steady_clock;
using bench::peakKb;
using bench::rssKb;
using bench::since;

namespace {

// What the preview's paint does for its left view: the page file read and
// played on a picture of the view's size.
void paintShown(TPreview& v) {
    // The picture takes the size of oMeta1's rect, each side at least 1 pixel, so a collapsed view
    // still gets a usable bitmap.
    kit::RECT r = v.oMeta1.rect;
    int w = std::max(1, int(r.right - r.left)), h = std::max(1, int(r.bottom - r.top));
    kit::HDC mem = kit::CreateCompatibleDC(nullptr);
    kit::HBITMAP b = kit::CreateCompatibleBitmap(mem, w, h);
    kit::HGDIOBJ old = kit::SelectObject(mem, static_cast<kit::HGDIOBJ>(b));
    // nPage counts from 1, so page 1 reads aMeta[0]; the page file is read again on every paint,
    // and that read is part of what each timing measures.
    kit::HENHMETAFILE mf = kit::GetEnhMetaFile(v.oDevice->aMeta[std::size_t(v.nPage - 1)]);
    kit::RECT all{0, 0, w, h};
    // Playing into {0, 0, w, h} stretches the whole page over the picture.
    kit::PlayEnhMetaFile(mem, mf, &all);
    kit::DeleteEnhMetaFile(mf);
    // The previous bitmap goes back into the DC before the new one is deleted, so the deleted
    // bitmap is no longer selected.
    kit::SelectObject(mem, old);
    kit::DeleteObject(static_cast<kit::HGDIOBJ>(b));
    kit::DeleteDC(mem);
}

// A page of the self-drawn reports' pattern: a header, 60 rows of 80
// columns, rules.
std::shared_ptr<TPrinter> record(int pages, double* seconds) {
    auto p = TPrinter::New("Registro IVA vendite", false, true);
    auto font = p->Font("Courier New", 9);
    auto bold = p->Font("Arial", 10, true);
    // Each row's height is the printable height split into 60. If nVertRes were 6000, rowUnit
    // would be 100: rows 2 to 59 print at 200 to 5900, and the closing box spans 5900 to 5998.
    const int rowUnit = p->nVertRes() / 60;
    auto t = Clock::now();
    for (int pg = 1; pg <= pages; ++pg) {
        p->StartPage();
        p->Say(0, 0, "Pagina: " + std::to_string(pg), bold);
        // The rule under the header sits 5 units above row 2, the first data row.
        p->Line(rowUnit * 2 - 5, 0, rowUnit * 2 - 5, p->nHorzRes());
        for (int r = 2; r < 60; ++r) {
            char line[96];
            // Every field is built from pg and r, so no two pages carry the same text; snprintf
            // cuts the line at 95 characters rather than overrun the buffer.
            std::snprintf(line, sizeof line, "%06d %-30s %10d,%02d %-8s %10d,%02d", pg * 100 + r,
                          "Fattura vendita cliente", pg * 7 + r, r % 100, "22%", pg + r * 3, (pg * r) % 100);
            p->Say(double(r * rowUnit), 0, line, font);
        }
        p->Box(rowUnit * 59, 0, rowUnit * 60 - 2, p->nHorzRes());
        p->EndPage();
    }
    *seconds = since(t);
    return p;
}

}  // namespace

int main(int argc, char** argv) {
    int pages = argc > 1 ? std::atoi(argv[1]) : 1000;
    bench::installBenchPrinter();
    unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    std::printf("bench_print: %d pages of 60 lines, fake printer 600 dpi A4, %u processors\n", pages, cores);

    // small document first: the preview's first page should not depend on the count
    double tSmall = 0;
    // A ten-page document is previewed first, giving a baseline for the first-page time of the
    // large document.
    auto small = record(10, &tSmall);
    auto t0 = Clock::now();
    RPREVIEW(small);
    // The last preview in OpenPreviews is taken to be the one RPREVIEW has just opened.
    auto prvSmall = OpenPreviews().back();
    paintShown(*prvSmall);
    double firstSmall = since(t0);
    prvSmall->Close();

    // Read after the small preview is closed, so the deltas below count only the large document.
    long rssBefore = rssKb();
    double tRec = 0;
    auto p = record(pages, &tRec);
    long rssRecorded = rssKb();
    std::uintmax_t bytes = 0;
    // The page file sizes are summed to report an average size per page.
    for (const auto& f : p->aMeta) bytes += std::filesystem::file_size(f);
    std::printf("recording: %.2f s, %.0f pages/s, page files %.1f KB each, RSS %+ld KB\n", tRec, pages / tRec,
                bytes / 1024.0 / pages, rssRecorded - rssBefore);

    t0 = Clock::now();
    RPREVIEW(p);
    auto prv = OpenPreviews().back();
    paintShown(*prv);
    double first = since(t0);
    t0 = Clock::now();
    // Fifty page turns, each painting its page, are averaged to give the time of one.
    for (int i = 0; i < 50; ++i) {
        prv->NextPage();
        paintShown(*prv);
    }
    double flip = since(t0) / 50;
    std::printf("preview: first page %.3f s (%d pages), %.3f s (10 pages); next page %.3f s; RSS %+ld KB\n", first,
                pages, firstSmall, flip, rssKb() - rssBefore);

    if (controls::LOADFREEIMAGE("freeimage.dll", false) <= 32) {
        std::printf("pdf: FreeImage not installed, skipped\n");
    } else {
        // The process id in the file name keeps runs that happen at the same time from writing the
        // same file.
        std::string out = std::filesystem::temp_directory_path() / ("bench_print_" + std::to_string(::getpid()) + ".pdf");
        long rssPdf = rssKb();
        t0 = Clock::now();
        auto w = PDFWRITER::New(out);
        // AddMetas runs only if a writer was created, and Close only if AddMetas succeeded.
        bool ok = w && w->AddMetas(p->aMeta) && w->Close();
        double tPdf = since(t0);
        std::printf("pdf: %s, %.2f s, %.1f pages/s, %.1f MB, RSS %+ld KB (peak %ld KB)\n", ok ? "ok" : "FAILED", tPdf,
                    pages / tPdf, ok ? std::filesystem::file_size(out) / 1048576.0 : 0.0, rssKb() - rssPdf, peakKb());
        std::filesystem::remove(out);
    }
    // The large preview stays open until this point, so its memory is still included in the PDF's
    // RSS figures.
    prv->Close();
    kit::RemoveFakePrinters();
    return 0;
}
