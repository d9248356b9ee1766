// The ledger and the open items over the generated company: the ledger of
// the busiest account and of an ordinary one (all rows, and one month with
// its opening row), one customer's ledger on the control account, one
// customer's open items (by the journal's tag on account and counterpart,
// and walking the control account without it), the summary of every customer, and a collection of
// a customer's open documents posted and its open items rebuilt.  Best of
// five rounds each (the collection: one round per customer, the median).
//
//     bench_ledger [entries = 100000] [program folder = /tmp/ctb-gen-ledger]
//
// CTB_BENCH_ONLY=busiest runs the busiest ledger alone, forty times: computed
// (the figures of every row), then computed and laid out (the texts and
// amounts of every print line, as the print makes them); =computed runs the
// first of the two alone (for `perf stat`); =customer runs the ledger of the
// busiest customer on the control account and its open items alone, two
// hundred times each, then every other customer's once; =first runs the
// ledger of customer 1 alone, once, as the first read of the process, then
// customer 2's;
// =collection runs the collections alone.
// The folder is generated when it holds no company yet and kept.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "company/azisel.h"
#include "company/context.h"
#include "tables/fields.h"
#include "tables/schema.h"
#include "dbf/engine.h"
#include "bench_util.h"
#include "gen_company.h"
#include "journal/pnota.h"
#include "ledger/incassi.h"
#include "ledger/mastrino.h"
#include "ledger/partite.h"
#include "rt/globals.h"
#include "rt/prompt.h"
#include "rt/settings.h"
#include "rt/text.h"

using namespace ctb;
using namespace ctb::ledger;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using bench::best;
using bench::need;

namespace {
double seconds(const std::function<void()>& fn) {
    auto t0 = Clock::now();
    fn();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}
}  // namespace

int main(int argc, char** argv) {
    const auto [entries, dir] = bench::companyArgs(argc, argv, "/tmp/ctb-gen-ledger");
    bench::openGeneratedCompany(dir, entries, "bench_ledger");
    prompts().info = [](const std::string&, const std::string&) {};
    prompts().noYes = prompts().yesNo = [](const std::string&, const std::string&) { return true; };
    const company::Company& co = company::current();
    const char* only = std::getenv("CTB_BENCH_ONLY");
    if (only && std::string(only) == "first") {
        // The first customer's ledger of the process on the control account:
        // nothing of the journal read before it (run it several times).
        LedgerSelection s{.ACODCON = co.settings().customersAccount.padded(records::kAccountCodeWidth),
                          .ACODCF = 1, .NPER = 1, .AANNO = 2026};
        size_t n = 0;
        const double t = seconds([&] {
            Result<LedgerResult> r = buildLedger(co, s);
            need(r.ok(), "the first ledger: " + r.message());
            n = r->rows.size();
        });
        std::printf("the first customer's ledger of the process (customer 1, %zu rows): %.1f ms\n", n, t * 1000);
        s.ACODCF = 2;
        const double t2 = seconds([&] {
            Result<LedgerResult> r = buildLedger(co, s);
            need(r.ok(), "the second ledger: " + r.message());
            n = r->rows.size();
        });
        std::printf("the next one (customer 2, %zu rows): %.1f ms\n", n, t2 * 1000);
        return 0;
    }
    // The open items of a customer; a journal that cannot be read ends the run.
    auto openItems = [&co](int code, Date at) {
        Result<OpenItems> r = buildOpenItems(co, 1, code, "", at);
        need(r.ok(), "open items: " + r.message());
        return std::move(*r);
    };

    // Rows per account and per customer on the control account.
    const std::string control = co.settings().customersAccount.text();
    auto [perAccount, perCustomer] = bench::journalRowCounts(control);
    need(!perCustomer.empty(), "customers on the control account");
    std::string busiest, ordinary;
    for (auto& [acc, n] : perAccount) {
        if (acc == control) continue;
        if (busiest.empty() || n > perAccount[busiest]) busiest = acc;
    }
    std::vector<std::pair<long, std::string>> byCount;
    for (auto& [acc, n] : perAccount) byCount.emplace_back(n, acc);
    std::sort(byCount.begin(), byCount.end());
    // An ordinary account: the busiest of those with at most 1 % of the rows.
    long total = 0;
    for (auto& [n, acc] : byCount) total += n;
    for (auto& [n, acc] : byCount)
        if (n * 100 <= total) ordinary = acc;
    if (ordinary.empty()) ordinary = byCount.front().second;
    int customer = perCustomer.begin()->first;
    for (auto& [code, n] : perCustomer)
        if (code != 0 && n > perCustomer[customer]) customer = code;

    auto ledgerOf = [&](const std::string& acc, int kind, int code) {
        LedgerSelection s{.ACODCON = acc, .ACODCF = code, .NPER = kind, .AMESE = 6, .AANNO = 2026};
        size_t n = 0;
        const double t = best([&] { n = buildLedger(co, s)->rows.size(); });
        std::printf("ledger of %s%s, %s (%ld rows of the account): %.1f ms, %zu rows shown\n", acc.c_str(),
                    code ? (" customer " + std::to_string(code)).c_str() : "", kind == 1 ? "all rows" : "June",
                    perAccount[acc], t * 1000, n);
    };
    if (only && (std::string(only) == "busiest" || std::string(only) == "computed")) {
        // the busiest ledger alone, many times (for `perf record`)
        LedgerSelection s{.ACODCON = busiest, .NPER = 1, .AANNO = 2026};
        size_t n = 0, lines = 0;
        const double t = best([&] { n = buildLedger(co, s)->rows.size(); }, 40);
        std::printf("ledger of %s, all rows, computed: best %.1f ms, %zu rows shown, %.2f us a row\n", busiest.c_str(),
                    t * 1000, n, t * 1e6 / double(std::max<size_t>(n, 1)));
        if (std::string(only) == "computed") return 0;
        const double tl = best([&] { lines = ledgerLines(*buildLedger(co, s)).size(); }, 40);
        std::printf("ledger of %s, all rows, computed and laid out: best %.1f ms, %zu print lines, %.2f us a row\n",
                    busiest.c_str(), tl * 1000, lines, tl * 1e6 / double(std::max<size_t>(n, 1)));
        return 0;
    }
    if (only && std::string(only) == "customer") {
        // one customer's ledger and open items alone, many times (for `perf record`)
        LedgerSelection s{.ACODCON = control, .ACODCF = customer, .NPER = 1, .AANNO = 2026};
        size_t n = 0, items = 0;
        const double t = best([&] { n = buildLedger(co, s)->rows.size(); }, 200);
        const double ti = best([&] { items = openItems(customer, Date::fromYmd(2026, 12, 31)).all.size(); }, 200);
        std::printf("ledger of %s customer %d (%ld rows): best %.2f ms, %zu rows shown; open items: best %.2f ms, "
                    "%zu rows\n",
                    control.c_str(), customer, perCustomer[customer], t * 1000, n, ti * 1000, items);
        // Every other customer's ledger and open items once: rows and headers
        // this process has not read before (the median of each, not the best
        // of many runs).
        std::vector<double> tl, to;
        size_t otherRows = 0;
        for (auto& [code, rowsOf] : perCustomer) {
            if (code == 0 || code == customer) continue;
            LedgerSelection o{.ACODCON = control, .ACODCF = code, .NPER = 1, .AANNO = 2026};
            auto t0 = Clock::now();
            otherRows += buildLedger(co, o)->rows.size();
            tl.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
            t0 = Clock::now();
            (void)openItems(code, Date::fromYmd(2026, 12, 31));
            to.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
        }
        auto median = [](std::vector<double>& v) {
            if (v.empty()) return 0.0;
            std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
            return v[v.size() / 2];
        };
        const size_t others = tl.size();
        std::printf("each other customer once (%zu, %.0f rows on average): ledger %.2f ms, open items %.2f ms "
                    "(medians)\n",
                    others, double(otherRows) / double(std::max<size_t>(others, 1)), median(tl) * 1000,
                    median(to) * 1000);
        return 0;
    }
    const Date end = Date::fromYmd(2026, 12, 31);
    if (!only || std::string(only) != "collection") {
        ledgerOf(busiest, 1, 0);
        ledgerOf(busiest, 2, 0);
        ledgerOf(ordinary, 1, 0);
        ledgerOf(ordinary, 2, 0);
        ledgerOf(control, 1, customer);

        size_t rowsShown = 0;
        double t = best([&] { rowsShown = openItems(customer, end).all.size(); });
        std::printf("open items of customer %d (%ld rows on the control account of %ld): %.1f ms, %zu rows\n", customer,
                    perCustomer[customer], perAccount[control], t * 1000, rowsShown);
        // The same by the walk over the whole control account, as with an index
        // that lacks the tag by account and counterpart (made by an earlier
        // version): the index rebuilt without it for the measure, then as the
        // catalogue has it.
        {
            const tables::TableDef& table = *tables::findTable("PRINOTA2");
            auto indexWith = [&](size_t tags) {
                dbf::Area rows = dbf::open("PRINOTA2", dbf::OpenOptions{.mode = dbf::OpenMode::Exclusive});
                std::vector<dbf::TagSpec> specs;
                for (size_t i = 0; i < tags; ++i) specs.push_back({table.tags[i].name, table.tags[i].key});
                need(rows.rebuildIndex(specs, false), "the journal's index rebuilt");
                rows.close();
            };
            indexWith(table.tags.size() - 1);
            size_t walked = 0;
            const double tw = best([&] { walked = openItems(customer, end).all.size(); });
            need(walked == rowsShown, "the same open items by the walk");
            std::printf("open items of customer %d walking the control account (index without the counterpart tag): "
                        "%.1f ms, %zu rows\n",
                        customer, tw * 1000, walked);
            ledgerOf(control, 1, customer);
            indexWith(table.tags.size());
        }
        size_t counterparts = 0;
        t = best([&] { counterparts = buildSummary(co, 1, end)->all.size(); });
        std::printf("summary of every customer (%zu): %.1f ms\n", counterparts, t * 1000);
    }

    // Collections: each round a customer's open documents, all of them.
    std::vector<double> times, rereads;
    int posted = 0;
    for (auto& [code, n] : perCustomer) {
        if (code == 0) continue;
        if (times.size() == 7) break;
        const OpenItems statement = openItems(code, end);
        std::vector<OpenDocument> docs = openDocuments(statement);
        if (docs.empty()) continue;
        bool any = false;
        for (size_t i = 0; i < docs.size(); ++i) {
            toggleDocument(docs, i);
            any = any || docs[i].selected;
        }
        if (!any) continue;   // only documents paid beyond their amount
        CollectionForm f = collectionDefaults(co, 1, end);
        if (f.ACODCAU == 0 || isBlank(f.ACONCAS)) {
            std::printf("collection: the company has no collection settings (PAP_CAUINC, PAP_CONCCL)\n");
            break;
        }
        OpenItems after;
        times.push_back(seconds([&] {
            CollectionOptions confirmed;
            confirmed.confirm = [](const std::string&) { return true; };
            auto r = postCollection(co, docs, 1, code, "", f, confirmed);
            need(r.ok(), "collection: " + r.message());
            posted += r->entries;
            // The statement rebuilt as the dialog rebuilds it: from the rows
            // read under the numbering lock and those written.
            after = statementAfter(statement, r->rows);
        }));
        // The same statement read again from the journal, for comparison.
        OpenItems read;
        rereads.push_back(seconds([&] { read = openItems(code, end); }));
        need(read.balance == after.balance && read.all.size() == after.all.size(),
             "the statement after the collection is the journal's");
    }
    if (!times.empty()) {
        std::sort(times.begin(), times.end());
        std::printf("collection of a customer's open documents, posted and rebuilt (%zu customers, %d entries): "
                    "median %.1f ms\n",
                    times.size(), posted, times[times.size() / 2] * 1000);
        std::sort(rereads.begin(), rereads.end());
        std::printf("the same statements read again from the journal instead: median %.1f ms\n",
                    rereads[rereads.size() / 2] * 1000);
    }
    return 0;
}
