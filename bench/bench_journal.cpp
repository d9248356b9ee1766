// The journal at the keyboard over the generated company: the journal list
// opened and painted, the entry dialog opened (a new entry, a stored sales
// invoice shown), what the dialog does at each key of a grid cell (the
// totals from the rows the engine writes, the grid painted again), the
// balance of the busiest account (shown when an account is accepted), a
// confirmed entry saved (with its fsync) and deleted again, the integrity
// check ("Verifica") with its progress, the deferred-VAT list.
//
//     bench_journal [entries = 100000] [program folder = /tmp/ctb-gen-h32]
//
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

#include "bench_util.h"
#include "tables/fields.h"
#include "core/window.h"
#include "dbf/engine.h"
#include "gen_company.h"
#include "grid/xbrowse.h"
#include "journal/causale.h"
#include "journal/entrycalc.h"
#include "journal/journalcheck.h"
#include "journal/pnota.h"
#include "journal/ui/pnotabrw.h"
#include "journal/ui/pnotaget.h"
#include "kit/testing.h"
#include "registers/xbrw.h"
#include "rt/globals.h"
#include "rt/prompt.h"
#include "rt/text.h"

using namespace ctb;
using namespace ctb::journal;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using bench::need;

namespace {
double ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }
double best(int rounds, const std::function<double()>& fn) {
    double b = 1e12;
    for (int k = 0; k < rounds; ++k) b = std::min(b, fn());
    return b;
}
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Opens the entry dialog and closes it as soon as it is up ("&ESCI"): the
// milliseconds until it was up.
double openDialog(kit::testing::Harness& h, const std::function<void()>& open) {
    Clock::time_point t0 = Clock::now(), up;
    h.onDialog([&up](kit::HWND dlg) {
        up = Clock::now();
        kit::HWND esci = bench::childWithText(dlg, "&ESCI");
        need(esci != nullptr, "the dialog's &ESCI");
        kit::testing::click(esci, 4, 4);
    });
    open();
    return ms(t0, up);
}
}  // namespace

int main(int argc, char** argv) {
    const auto [entries, dir] = bench::companyArgs(argc, argv, "/tmp/ctb-gen-h32");
    bench::openGeneratedCompany(dir, entries, "bench_journal");
    ui::registerJournalListRoutines();
    auto parent = bench::offscreenParent();
    kit::testing::Harness harness([](const std::string& s) { std::fprintf(stderr, "unexpected: %s\n", s.c_str()); });
    // The engine's messages of a confirmed entry are not looked at.
    prompts().info = [](const std::string&, const std::string&) {};
    prompts().noYes = prompts().yesNo = [](const std::string&, const std::string&) { return true; };

    // The journal list, opened in date order and painted.
    const double list = best(5, [] {
        auto t0 = Clock::now();
        need(ui::journalWindow(), "the journal list");
        registers::XbrwPtr w = registers::lastXbrwWindow();
        need(w && w->grid(), "the list's grid");
        w->grid()->Refresh();
        kit::UpdateWindow(w->grid()->hWnd);
        const double t = ms(t0, Clock::now());
        kit::DestroyWindow(w->wnd()->hWnd);
        dbf::closeAll();
        return t;
    });
    std::printf("journal list opened and painted: %.2f ms\n", list);

    // The entry dialog: a new entry, and the last sales invoice shown.
    const double fresh =
        best(5, [&harness] { return openDialog(harness, [] { (void)ui::entryDialog(1, {}, nullptr, {}); }); });
    // "ALTRA REGISTRAZIONE" is not asked: nothing was saved.
    std::printf("entry dialog opened, new entry: %.2f ms\n", fresh);
    const auto vatEntry = bench::lastVatEntry();
    need(vatEntry.has_value(), "a VAT entry");
    const auto [day, number] = *vatEntry;
    const double shown = best(5, [&harness, day, number] {
        return openDialog(harness, [day, number] { (void)ui::openStoredEntry(4, day, number, "Mostra Prima Nota"); });
    });
    std::printf("entry dialog opened, stored entry %d shown: %.2f ms\n", number, shown);

    // What each key in a grid cell recomputes: the totals of an entry
    // with 25 empty rows more, as in the dialog.
    EntryBuffer e;
    {
        dbf::Area a = dbf::open("PRINOTA");
        need(a.setOrder(1) && a.seek(Value(tables::entryKey(day, number))), "the entry");
        need(loadEntry(company::current(), a, e).ok(), "loading the entry");
        a.close();
    }
    for (int i = 0; i < 25; ++i) {
        e.CR_X.emplace_back();
        e.DA_X.emplace_back();
    }
    const BuildContext ctx = buildContext(company::current().settings());
    const int keys = 2000;
    auto t0 = Clock::now();
    for (int i = 0; i < keys; ++i) entryTotals(e, ctx);
    std::printf("totals at a key of a grid cell: %.4f ms\n", ms(t0, Clock::now()) / keys);

    // The balance label of the busiest account.
    std::map<std::string, long> perAccount;
    {
        dbf::Area rows = dbf::open("PRINOTA2");
        const int c = rows.fieldIndex("CONTO");
        for (rows.goTop(); !rows.eof(); rows.skip()) ++perAccount[tables::fText(rows, c)];
        rows.close();
    }
    auto busiest = std::max_element(perAccount.begin(), perAccount.end(),
                                    [](auto& a, auto& b) { return a.second < b.second; });
    std::string label;
    const double balance = best(5, [&] {
        auto t = Clock::now();
        label = accountBalanceLabel(company::current(), busiest->first);
        return ms(t, Clock::now());
    });
    std::printf("balance label of the busiest account %s (%ld rows): %.2f ms  [%s]\n", busiest->first.c_str(),
                busiest->second, balance, label.c_str());

    // A confirmed entry saved (synced) and deleted again, 20 times.
    std::vector<double> saves, deletes;
    for (int i = 0; i < 20; ++i) {
        EntryBuffer n = e;
        n.CR_X.resize(std::min<size_t>(n.CR_X.size(), 2));
        n.OPNTNUM = 0;
        n.OPNTDEL = Date();
        n.ADOCNUM = "BENCH" + std::to_string(i);
        entryTotals(n, ctx);
        PostOptions opt;
        opt.silent = false;
        auto s0 = Clock::now();
        Status r = saveEntry(company::current(), PostMode::New, n, opt);
        saves.push_back(ms(s0, Clock::now()));
        need(r.ok(), "saving an entry: " + r.message);
        n.OPNTDEL = n.APNTDEL;
        n.OPNTNUM = n.APNTNUM;
        s0 = Clock::now();
        r = saveEntry(company::current(), PostMode::Delete, n, opt);
        deletes.push_back(ms(s0, Clock::now()));
        need(r.ok(), "deleting the entry: " + r.message);
    }
    std::printf("confirmed entry saved: median %.2f ms; deleted: median %.2f ms (each with its fsync)\n",
                median(saves), median(deletes));

    // The integrity check and the deferred-VAT list.
    int steps = 0;
    t0 = Clock::now();
    Result<std::vector<std::string>> lines = checkJournal(company::current(), [&steps](int) { ++steps; });
    need(bool(lines), "the integrity check");
    std::printf("integrity check over %d entries: %.2f s, %zu error lines, progress moved %d times\n", entries,
                ms(t0, Clock::now()) / 1000, lines->size(), steps);
    t0 = Clock::now();
    Result<std::vector<DeferredVatLine>> deferred = deferredVatEntries(company::current());
    need(bool(deferred), "the deferred-VAT list");
    std::printf("deferred-VAT entries: %.2f s, %zu lines\n", ms(t0, Clock::now()) / 1000, deferred->size());
    dbf::closeAll();
    return 0;
}
