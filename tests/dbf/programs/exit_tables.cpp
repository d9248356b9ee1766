// A process that ends with tables open, run by exit_tables.sh under a memory
// checker: several areas, writes not yet on the files (a changed key, an
// append inside a batch, a memo text, a record appended in shared use), the
// mappings and index pages of closed tables kept for their next open.
//
//   exit_tables FOLDER make            the four tables, 40 records each
//   exit_tables FOLDER return|exit|error
//                                      the work above, then the end: a return
//                                      from main or exit() with the tables
//                                      open, or the tables closed and exit()
//                                      from the error handler in the middle
//                                      of an operation that failed
//   exit_tables FOLDER check           the writes are on the files, the
//                                      indexes agree with the records
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dbf/engine.h"
#include "rt/error.h"
#include "rt/value.h"

using namespace ctb;
using namespace ctb::dbf;

namespace {

const std::vector<FieldInfo> kFields = {
    {"CODICE", 'C', 6, 0},
    {"DESCR", 'C', 20, 0},
    {"IMPORTO", 'N', 12, 2},
    {"NOTE", 'M', 10, 0},
};
const char* const kTables[] = {"ALFA", "BETA", "GAMMA", "DELTA"};
constexpr int kRows = 40;

int failures = 0;
void expect(bool ok, const std::string& what) {
    if (ok) return;
    std::fprintf(stderr, "exit_tables: %s\n", what.c_str());
    ++failures;
}

std::string code(int i) {
    char b[8];
    std::snprintf(b, sizeof b, "K%05d", i);
    return b;
}

std::string text(const Value& v) { return v.isText() ? v.asText() : std::string(); }

Area shared(const std::string& dir, const char* name) {
    Area a = open(dir + "/" + name);
    expect(a.used(), std::string("open ") + name);
    return a;
}

void make(const std::string& dir) {
    for (const char* name : kTables) {
        const std::string path = dir + "/" + name;
        expect(createTable(path, kFields), std::string("create ") + name);
        OpenOptions o;
        o.mode = OpenMode::Exclusive;
        Area a = open(path, o);
        for (int i = 1; i <= kRows; ++i) {
            expect(a.append() && a.put("CODICE", code(i)) && a.put("DESCR", "RIGA") && a.put("IMPORTO", i),
                   "append");
        }
        expect(a.createTag("CODICE", "CODICE"), "tag");
        a.close();
    }
}

// Reads through the index, so that its pages are decoded and kept at the close.
void look(Area& a) {
    expect(a.setOrder("CODICE"), "order");
    for (int i = 1; i <= kRows; i += 7) expect(a.seek(code(i)) && a.found(), "seek " + code(i));
}

void work(const std::string& dir) {
    // Closed tables leave their mapping and index pages behind: ALFA's are
    // taken again by its next open, DELTA's are still kept when the process ends.
    for (const char* name : {"ALFA", "DELTA"}) {
        Area a = shared(dir, name);
        look(a);
        a.close();
    }
    Area alfa = shared(dir, "ALFA");
    look(alfa);
    Area beta = shared(dir, "BETA");
    Area gamma = shared(dir, "GAMMA");

    // ALFA: a key changed under the record's lock, neither committed nor unlocked.
    expect(alfa.seek(code(5)) && alfa.lock(), "ALFA lock");
    expect(alfa.put("CODICE", "NUOVO5") && alfa.put("IMPORTO", 555), "ALFA put");
    // BETA: a record appended inside a batch that never ends.
    expect(beta.beginBatch(), "BETA batch");
    expect(beta.append() && beta.put("CODICE", "BATCH1") && beta.put("NOTE", "nota del lotto"), "BETA append");
    // GAMMA: a record appended in shared use and a memo text, left locked.
    expect(gamma.append() && gamma.put("CODICE", "APPESO") && gamma.put("NOTE", std::string(300, 'x')),
           "GAMMA append");
    select(gamma);
}

void check(const std::string& dir) {
    Area alfa = shared(dir, "ALFA");
    expect(alfa.setOrder("CODICE"), "order");
    expect(alfa.seek("NUOVO5") && alfa.found() && alfa.recNo() == 5 && alfa.get("IMPORTO") == Value(555),
           "ALFA: the changed key is not on the file");
    expect(!(alfa.seek(code(5)) && alfa.found()), "ALFA: the old key is still indexed");
    Area beta = shared(dir, "BETA");
    expect(beta.recCount() == kRows + 1, "BETA: the batch's record is missing");
    expect(beta.setOrder("CODICE") && beta.seek("BATCH1") && beta.found() &&
               text(beta.get("NOTE")) == "nota del lotto",
           "BETA: the batch's record is not indexed or has no memo");
    Area gamma = shared(dir, "GAMMA");
    expect(gamma.recCount() == kRows + 1, "GAMMA: the appended record is missing");
    expect(gamma.setOrder("CODICE") && gamma.seek("APPESO") && gamma.found() &&
               text(gamma.get("NOTE")) == std::string(300, 'x'),
           "GAMMA: the appended record is not indexed or has no memo");
    for (const char* name : kTables) {
        Area a = shared(dir, name);
        for (const std::string& p : a.checkIndexes()) expect(false, std::string(name) + ": " + p);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "uso: exit_tables CARTELLA make|return|exit|error|check\n");
        return 2;
    }
    const std::string dir = argv[1], mode = argv[2];
    setErrorHandler([](ErrorObject& e) -> ErrorAnswer {
        std::fprintf(stderr, "exit_tables: %s\n", errorMessage(e).c_str());
        // As the error box's "TERMINA" ends the program: the tables closed
        // first, in the middle of the operation that failed.
        closeAll();
        std::exit(3);
    });
    if (mode == "make") {
        make(dir);
    } else if (mode == "check") {
        check(dir);
    } else if (mode == "return" || mode == "exit" || mode == "error") {
        work(dir);
        if (failures) return 1;
        if (mode == "exit") std::exit(0);
        if (mode == "error") (void)current().eval("NOFIELD + 1");   // ends in the handler
    } else {
        return 2;
    }
    return failures ? 1 : 0;
}
