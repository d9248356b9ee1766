// Read-only work over the generated company, for a company folder on a
// network share beside the same on the local disk (bench/bench_share.sh
// read): the ledger of the busiest account and of an ordinary one, one
// customer's open items and the summary of every customer's, the VAT
// settlement of a month and of the year, the balance the entry dialog
// shows for the busiest account, the entry dialog opened on a stored
// entry, "Verifica", the deferred-VAT list, the balance sheet, a month's
// journal listing, the general journal book of the year recorded into
// page files, the export of the year, the journal list opened and painted
// and then paged down 20 times (each page painted), the register-year read
// of a posting (the check that a VAT document's year has its register),
// and collections of a customer's open documents (posted, the statement
// rebuilt; the median over up to seven customers).  Each is run `rounds`
// times, the best printed.  First of all, before anything else is read,
// the ledger of the first customer (code 1) on the control account: what
// a process pays for its first ledger (once).  The windows run on the
// offscreen platform.
//
//     bench_share_read <entries> <program folder> [work = all] [rounds = 3]
//
// work: all, or names of the first column separated by commas (one alone:
// for strace),
// none (the set-up alone: what strace counts of it).  `collect` posts: it is
// run only when named (not by all), and last.  The folder must hold
// the generated company (gen_company).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "bench_util.h"
#include "books/journalbook.h"
#include "books/listing.h"
#include "books/ui/books.h"
#include "tables/fields.h"
#include "company/settings.h"
#include "dbf/engine.h"
#include "export/ipsoa.h"
#include "gen_company.h"
#include "journal/entrycalc.h"
#include "journal/journalcheck.h"
#include "journal/ui/pnotabrw.h"
#include "journal/ui/pnotaget.h"
#include "kit/testing.h"
#include "ledger/incassi.h"
#include "ledger/mastrino.h"
#include "ledger/partite.h"
#include "print/printer.h"
#include "registers/xbrw.h"
#include "grid/xbrowse.h"
#include "reports/balance.h"
#include "rt/globals.h"
#include "rt/prompt.h"
#include "rt/text.h"
#include "vat/settle.h"

using namespace ctb;
using bench::need;

namespace {

}  // namespace

int main(int argc, char** argv) {
    const auto [entries, dir] = bench::companyArgs(argc, argv, "/tmp/ctb-gen-share-read");
    const std::string work = argc > 3 ? argv[3] : "all";
    const int rounds = argc > 4 ? std::atoi(argv[4]) : 3;
    bench::installBenchPrinter();
    bench::openGeneratedCompany(dir, entries, "bench_share_read");
    journal::ui::registerJournalListRoutines();
    auto parent = bench::offscreenParent();
    kit::testing::Harness harness([](const std::string& s) { std::fprintf(stderr, "unexpected: %s\n", s.c_str()); });
    prompts().info = [](const std::string&, const std::string&) {};
    auto wanted = [&](const char* name) {
        return work == "all" || ("," + work + ",").find("," + std::string(name) + ",") != std::string::npos;
    };
    const std::string control = alltrim(globals().text("CNT_CONCLI"));
    if (wanted("firstledger")) {
        const auto t0 = bench::Clock::now();
        ledger::LedgerSelection s{.ACODCON = control, .ACODCF = 1, .NPER = 1};
        const Result<ledger::LedgerResult> r = ledger::buildLedger(company::current(), s);
        const double t = bench::since(t0);
        need(r && !r->rows.empty(), "the ledger of the first customer");
        std::printf("%-10s %-60s %10.1f ms\n", "firstledger",
                    ("first ledger of the process: customer 1 (" + std::to_string(r->rows.size()) + " rows)").c_str(),
                    t * 1000);
    }
    if (wanted("export")) {
        need(bench::giveExportCodes("PIACON", "CODCON", "CONTOEXP", ""), "export codes");
        need(bench::giveExportCodes("CAUCON", "CODCAU", "CAUEXP", "C"), "export codes");
        need(bench::giveExportCodes("CODIVA", "CODIVA", "IVAEXP", ""), "export codes");
    }

    auto [perAccount, perCustomer] = bench::journalRowCounts(control);
    std::string busiest, ordinary;
    long total = 0;
    for (auto& [acc, n] : perAccount) {
        total += n;
        if (acc != control && (busiest.empty() || n > perAccount[busiest])) busiest = acc;
    }
    for (auto& [acc, n] : perAccount)   // the busiest of those with at most 1 % of the rows
        if (acc != control && n * 100 <= total && (ordinary.empty() || n > perAccount[ordinary])) ordinary = acc;
    int customer = 0;
    for (auto& [code, n] : perCustomer)
        if (code != 0 && (customer == 0 || n > perCustomer[customer])) customer = code;
    need(!busiest.empty() && !ordinary.empty() && customer != 0, "accounts and a customer");
    // The last VAT entry, for the entry dialog.
    const auto vatEntry = bench::lastVatEntry();
    need(vatEntry.has_value(), "a VAT entry");
    const auto [day, number] = *vatEntry;
    const Date yearEnd = Date::fromYmd(2026, 12, 31);

    auto run = [&](const char* name, const std::string& what, const std::function<void()>& fn) {
        if (!wanted(name)) return;
        const double t = bench::best(fn, rounds);
        std::printf("%-10s %-60s %10.1f ms\n", name, what.c_str(), t * 1000);
    };
    auto ledger = [&](const std::string& acc) {
        ledger::LedgerSelection s{.ACODCON = acc, .NPER = 1};
        const Result<ledger::LedgerResult> r = ledger::buildLedger(company::current(), s);
        need(r && !r->rows.empty(), "the ledger of " + acc);
    };
    run("busiest", "ledger of " + busiest + " (" + std::to_string(perAccount[busiest]) + " rows)",
        [&] { ledger(busiest); });
    run("ordinary", "ledger of " + ordinary + " (" + std::to_string(perAccount[ordinary]) + " rows)",
        [&] { ledger(ordinary); });
    run("openitems", "open items of customer " + std::to_string(customer),
        [&] {
            const Result<ledger::OpenItems> items = ledger::buildOpenItems(company::current(), 1, customer, "", yearEnd);
            need(items && !items->all.empty(), "open items");
        });
    run("summary", "open-items summary of the customers",
        [&] {
            const Result<ledger::Summary> r = ledger::buildSummary(company::current(), 1, yearEnd);
            need(r && !r->all.empty(), "open-items summary");
        });
    const company::Company ctx = company::current();
    vat::SettlementSettings settings = vat::SettlementSettings::of(ctx.settings());
    run("vat", "VAT settlement of March", [&] {
        vat::SettlementRun r;
        r.year = r.pageYear = 2026;
        r.period = vat::regularPeriod(3);
        auto out = vat::settlePeriod(ctx, r, settings);
        need(out.ok(), "monthly settlement: " + out.message());
    });
    run("vatyear", "VAT settlement of the year", [&] {
        vat::SettlementRun r;
        r.year = r.pageYear = 2026;
        r.period = vat::regularPeriod(3);
        r.mode = vat::SettlementMode::Annual;
        auto out = vat::settleYear(ctx, r, settings);
        need(out.ok(), "annual settlement: " + out.message());
    });
    run("balance", "balance shown in the entry dialog for " + busiest,
        [&] { need(!journal::accountBalanceLabel(company::current(), busiest).empty(), "the balance label"); });
    run("dialog", "entry dialog opened on entry " + std::to_string(number), [&] {
        bool up = false;
        harness.onDialog([&up](kit::HWND dlg) {
            up = true;
            kit::HWND esci = bench::childWithText(dlg, "&ESCI");
            need(esci != nullptr, "the dialog's &ESCI");
            kit::testing::click(esci, 4, 4);
        });
        (void)journal::ui::openStoredEntry(4, day, number, "Mostra Prima Nota");
        need(up, "the entry dialog");
    });
    run("verifica", "check of the journal (Verifica)", [&] {
        auto out = journal::checkJournal(company::current());
        need(out.ok(), "Verifica: " + out.message());
    });
    run("deferred", "deferred-VAT list", [&] {
        auto out = journal::deferredVatEntries(company::current());
        need(out.ok(), "deferred VAT: " + out.message());
    });
    run("bilancio", "balance sheet and income statement of the year", [&] {
        reports::BalanceRequest b;
        b.ADATA = yearEnd;
        b.N_ANNO = 2026;
        auto out = reports::computeBalancePages(company::current(), b);
        need(out.ok(), "balance sheet: " + out.message());
    });
    run("listing", "journal listing of March", [&] {
        books::ListingChoice month{Date::fromYmd(2026, 3, 1), Date::fromYmd(2026, 3, 31), 1, 0, 0};
        auto out = books::buildListing(company::current(), month);
        need(out.ok() && !out->rows.empty(), "the listing: " + out.message());
    });
    run("book", "general journal book of the year recorded to page files", [&] {
        books::BookChoice year{books::BookKind::Journal, Date::fromYmd(2026, 1, 1), yearEnd, 1, 2026};
        auto prn = print::PRINTBEGIN(books::bookTitle(year), false, true);
        const auto fonts = books::ui::printerFonts(*prn, books::bookFonts(books::BookKind::Journal));
        auto out = books::printBook(company::current(), year,
                                    [&](vat::PrintPage&& p) { books::ui::playPage(*prn, std::move(p), fonts); });
        need(out.ok() && out->pages > 0, "the journal book: " + out.message());
        prn->End();
    });
    run("export", "export of the year (movements read and written)", [&] {
        const ipsoa::CodeLists codes = *ipsoa::loadCodeLists(company::current());
        auto data = ipsoa::collect(company::current(), ipsoa::Kind::Movements, Date::fromYmd(2026, 1, 1), yearEnd, codes);
        need(data.ok() && !data->movements.empty(), "reading the journal: " + data.message());
        auto text = ipsoa::writeMovements(data->movements, codes);
        need(text.ok(), "writing the movements: " + text.message());
    });
    run("list", "journal list opened and painted", [&] {
        need(journal::ui::journalWindow(), "the journal list");
        registers::XbrwPtr w = registers::lastXbrwWindow();
        need(w && w->grid(), "the list's grid");
        w->grid()->Refresh();
        kit::UpdateWindow(w->grid()->hWnd);
        kit::DestroyWindow(w->wnd()->hWnd);
    });
    if (wanted("list20")) {
        // The list opened and painted outside the clock, then 20 pages down,
        // each painted.
        double t = 1e12;
        for (int k = 0; k < rounds; ++k) {
            need(journal::ui::journalWindow(), "the journal list");
            registers::XbrwPtr w = registers::lastXbrwWindow();
            need(w && w->grid(), "the list's grid");
            w->grid()->Refresh();
            kit::UpdateWindow(w->grid()->hWnd);
            const auto t0 = bench::Clock::now();
            for (int i = 0; i < 20; ++i) {
                w->grid()->PageDown();
                kit::UpdateWindow(w->grid()->hWnd);
            }
            t = std::min(t, bench::since(t0));
            kit::DestroyWindow(w->wnd()->hWnd);
        }
        std::printf("%-10s %-60s %10.1f ms\n", "list20", "journal list: 20 pages down, each painted", t * 1000);
    }
    {
        // The register-year read of a posting: the check that the last VAT
        // entry's year has its register.
        journal::EntryBuffer e;
        dbf::Area a = dbf::open("PRINOTA");
        need(a.setOrder(1) && a.seek(Value(tables::entryKey(day, number))) && journal::loadEntry(company::current(), a, e).ok(), "the entry");
        a.close();
        run("regiva", "register-year read of a posting (VAT register of the year)", [&] {
            need(bool(journal::checkVatRegisterForSave(company::current(), journal::PostMode::New, e)),
                 "the register of the year");
        });
    }
    if (work != "all" && wanted("collect")) {
        // Each round a customer's open documents, all of them.
        std::vector<double> times;
        int posted = 0;
        for (auto& [code, n] : perCustomer) {
            if (code == 0) continue;
            if (times.size() == 7) break;
            const Result<ledger::OpenItems> statement = ledger::buildOpenItems(company::current(), 1, code, "", yearEnd);
            need(statement.ok(), "open items: " + statement.message());
            std::vector<ledger::OpenDocument> docs = ledger::openDocuments(*statement);
            if (docs.empty()) continue;
            bool any = false;
            for (size_t i = 0; i < docs.size(); ++i) {
                ledger::toggleDocument(docs, i);
                any = any || docs[i].selected;
            }
            if (!any) continue;   // only documents paid beyond their amount
            ledger::CollectionForm f = ledger::collectionDefaults(company::current(), 1, yearEnd);
            need(f.ACODCAU != 0 && !isBlank(f.ACONCAS), "the company's collection settings");
            const auto t0 = bench::Clock::now();
            ledger::CollectionOptions confirmed;
            confirmed.confirm = [](const std::string&) { return true; };
            auto r = ledger::postCollection(company::current(), docs, 1, code, "", f, confirmed);
            need(r.ok(), "collection: " + r.message());
            posted += r->entries;
            // The statement rebuilt as the dialog rebuilds it.
            (void)ledger::statementAfter(*statement, r->rows);
            times.push_back(bench::since(t0));
        }
        std::sort(times.begin(), times.end());
        std::printf("%-10s %-60s %10.1f ms\n", "collect",
                    ("collection posted and its statement rebuilt (" + std::to_string(times.size()) + " customers, " +
                     std::to_string(posted) + " entries), median").c_str(),
                    times.empty() ? 0.0 : times[times.size() / 2] * 1000);
    }
    dbf::closeAll();
    return 0;
}
