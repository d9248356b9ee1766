// Builds the realistic company of gen_company.h in a program folder and
// checks it as "Verifica Archivi" does (every index rebuilt, counts, every
// entry balanced).  Exit code 0 when consistent.
//
//     gen_company [entries = 100000] [program folder = a new temporary one]
//
// The program folder is kept when given (the benchmarks reuse it), removed
// otherwise.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "company/azisel.h"
#include "tables/genarc.h"
#include "gen_company.h"
#include "rt/globals.h"
#include "rt/prompt.h"
#include "rt/settings.h"

using namespace ctb;
namespace fs = std::filesystem;

int main(int argc, char** argv) {
    const int entries = argc > 1 ? std::atoi(argv[1]) : 100'000;
    const bool keep = argc > 2;
    fs::path dir;
    if (keep) {
        dir = fs::absolute(argv[2]);
        fs::create_directories(dir);
    } else {
        char tmpl[] = "/tmp/ctbgenXXXXXX";
        dir = mkdtemp(tmpl);
    }
    // Messages of the table maintenance go to the terminal.
    prompts().stop = prompts().alert = prompts().info = [](const std::string& t, const std::string&) {
        std::fprintf(stderr, "%s\n", t.c_str());
    };
    setProgramSettings({dir.string() + "/", programSettings().title});
    declareGlobals();
    if (!company::restoreLastCompany()) return 2;

    bench::GenOptions opt;
    opt.entries = entries;
    auto r = bench::generateCompany(opt);
    if (!r) {
        std::fprintf(stderr, "gen_company: %s\n", r.message().c_str());
        return 1;
    }
    std::printf("company %ld: %d accounts, %d customers, %d suppliers, %d entries in %.2f s (posting %.2f s, %.0f entries/s)\n",
                r->code, r->accounts, opt.customers, opt.suppliers, r->posted, r->seconds, r->postingSeconds,
                r->posted / std::max(r->postingSeconds, 1e-9));
    const auto t0 = std::chrono::steady_clock::now();
    bench::Consistency c = bench::checkCompany(company::companyFolder(r->code));
    const double check = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("Verifica Archivi in %.2f s: %ld clienti, %ld fornitori, %ld conti, %ld causali, %ld codici IVA, %ld registrazioni\n",
                check, c.customers, c.suppliers, c.accounts, c.reasons, c.vatCodes, c.entries);
    bool ok = c.problems.empty() && c.customers == opt.customers && c.suppliers == opt.suppliers &&
              c.entries == r->posted && c.vatCodes == 5;
    if (!c.problems.empty()) std::fprintf(stderr, "%s", c.problems.c_str());
    if (!ok) std::fprintf(stderr, "gen_company: the company is not consistent\n");
    if (keep) std::printf("program folder %s\n", dir.c_str());
    else {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    return ok ? 0 : 1;
}
