#include "tables/genarc.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>

#include "tables/damage.h"
#include "tables/intent.h"
#include "tables/locking.h"
#include "tables/record.h"
#include "tables/stations.h"
#include "tables/textutil.h"
#include "dbf/dbffile.h"
#include "dbf/repair.h"
#include "rt/clock.h"
#include "rt/codepage.h"
#include "rt/error.h"
#include "rt/globals.h"
#include "rt/prompt.h"   // the wait box of a table made
#include "rt/routines.h"
#include "rt/settings.h"

namespace ctb::tables {

namespace {

bool fileExists(const std::string& base, std::string_view ext) {
    std::error_code ec;
    return std::filesystem::exists(dbf::resolveFile(base + std::string(ext)), ec);
}

std::vector<const TableDef*> byPrefix(std::string_view prefix) {
    std::vector<const TableDef*> out;
    for (auto& t : allTables())
        if (t.prefix == prefix) out.push_back(&t);
    return out;
}

// The company group in rebuild order, as the counters they feed.
struct CompanyStep {
    const char* prefix;
    long ArchiveCounts::*counter;
};
constexpr CompanyStep kCompanySteps[] = {
    {"CLI", &ArchiveCounts::clienti},       {"FOR", &ArchiveCounts::fornitori},
    {"PIA", &ArchiveCounts::pianoConti},    {"CAU", &ArchiveCounts::causali},
    {"IVA", &ArchiveCounts::codiciIva},     {"REGIVA", &ArchiveCounts::registriIva},
    {"PRGIVA", &ArchiveCounts::progressiviIva}, {"CES", &ArchiveCounts::cespiti},
    {"PNOTA", &ArchiveCounts::primaNota}};

constexpr const char* kCompanyPrefixes[] = {"CLI", "FOR", "PIA", "CAU", "IVA",
                                            "REGIVA", "PRGIVA", "CES", "PNOTA"};
constexpr const char* kProgramPrefixes[] = {"CIT", "AZI", "AGIM"};

// Progress of one table routed to the maintenance box's label and first meter.
dbf::Progress tableProgress(const MaintenanceUi& ui) { return {ui.say, ui.tableMeter}; }
dbf::Progress tableProgress() { return tableProgress(maintenanceUi()); }

void runMeter(const MaintenanceUi& ui, double v) {
    if (ui.runMeter) ui.runMeter(v);
}
void runMeter(double v) { runMeter(maintenanceUi(), v); }

// Where the tables that a rebuild could not touch are noted, while one runs.
std::vector<std::string>* g_problems = nullptr;

struct CollectProblems {
    std::vector<std::string>* saved;
    explicit CollectProblems(std::vector<std::string>& into) : saved(g_problems) { g_problems = &into; }
    ~CollectProblems() { g_problems = saved; }
};

void noteProblem(const TableDef& t, const std::string& why) {
    if (g_problems) g_problems->push_back(t.file + ": " + why);
}

// A rebuild that did not happen: its cause (UTF-8) noted for a running
// check and told in the result.
Result<long> notRebuilt(const TableDef& t, Fail f, const std::string& why) {
    noteProblem(t, why);
    return Result<long>::failed(f, cp1252(why));
}

// Where "Verifica Archivi" collects what the check of each index before its
// rebuild found; while it is set, rebuildIndex checks first.
std::vector<std::string>* g_findings = nullptr;

struct CollectFindings {
    std::vector<std::string>* saved;
    explicit CollectFindings(std::vector<std::string>& into) : saved(g_findings) { g_findings = &into; }
    ~CollectFindings() { g_findings = saved; }
};

// The engine's errors of a look at files that may be damaged, kept instead
// of shown: what the look found is told with what to do, never as the
// engine's error box.
class CapturedErrors {
public:
    CapturedErrors()
        : saved_(setErrorHandler([](ErrorObject&) { return ErrorAnswer::Default; })) {}
    ~CapturedErrors() { setErrorHandler(std::move(saved_)); }
    CapturedErrors(const CapturedErrors&) = delete;
    CapturedErrors& operator=(const CapturedErrors&) = delete;

private:
    ErrorHandler saved_;
};

// What the index of the table at `path` holds unlike its records (keys,
// their order, a record without its key in a tag) or cannot show (damage
// the open or the walk meets): "Verifica Archivi" looks before it rebuilds.
// Nothing when the table cannot be had alone now (the rebuild says why).
std::vector<std::string> indexFindings(const std::string& path) {
    if (!fileExists(path, ".CDX")) return {};
    CapturedErrors quiet;
    dbf::Area a = openTable(path, true, RetryRule{false, 0.0}, true);
    std::vector<std::string> found;
    if (a.used()) {
        found = a.checkIndexes();
        a.close();
    }
    if (std::string met = dbf::indexFoundDamaged(path); !met.empty() && found.empty()) found.push_back(met);
    return found;
}

// The damage an index showed at a glance, as the engine finds it when it
// opens the table with its index shared and reads both ends of every
// order: the glance takes no lock and on a share reads through the
// client's cache, so a writer's update half seen is no damage.  Empty when
// the engine reads it whole, or cannot open the table now.
std::string confirmIndexDamage(const std::string& path, const std::string& glanced) {
    {
        CapturedErrors quiet;
        dbf::Area a = openTable(path, false, RetryRule{false, 1.0}, true);
        for (int i = 1; a.used() && i <= a.orderCount(); ++i)
            if (a.setOrder(i)) {
                (void)a.goTop();
                (void)a.goBottom();
            }
        a.close();
    }
    return dbf::indexFoundDamaged(path).empty() ? std::string() : glanced;
}

// Why a table cannot be rebuilt here, found before anybody is asked to wait
// for it: a rebuild writes new files beside the old ones in the table's
// folder and renames them into place.  Empty when nothing stands in the way.
std::string rebuildObstacle(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path file = dbf::resolveFile(path, ".DBF");
    if (!fs::exists(file, ec)) return {};
    fs::path dir = file.has_parent_path() ? file.parent_path() : fs::path(".");
    if (::access(dir.c_str(), W_OK | X_OK) != 0)
        return "la cartella " + dir.string() + " non si può modificare (" + fileErrorText(errno) + ")";
    if (::access(file.c_str(), R_OK | W_OK) != 0)
        return "il file " + file.filename().string() + " non si può modificare (" + fileErrorText(errno) + ")";
    fs::path cdx = dbf::resolveFile(path, ".CDX");
    if (fs::exists(cdx, ec) && ::access(cdx.c_str(), R_OK | W_OK) != 0)
        return "il file " + cdx.filename().string() + " non si può modificare (" + fileErrorText(errno) + ")";
    return {};
}

// Why an exclusive open that was not refused as busy failed.
std::string openFailure(const std::string& path) {
    std::string file = dbf::resolveFile(path, ".DBF");
    try {
        dbf::DbfFile::open(file, false);
    } catch (const dbf::DbfError& e) {
        return std::string("archivio danneggiato (") + failureText(e) + ")";
    } catch (const dbf::OpenRefused& e) {
        return "non si può aprire (" + fileErrorText(e.code()) + ")";
    }
    return "non si può aprire";
}

// A table whose header was found sound, as the file was then: while the
// same file keeps its size and its times nothing was written to it, and it
// is not opened again to be checked (on a share an open and a close are
// round trips, and every entry into a company checks each table).
struct SoundFile {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{}, ctime{};
    bool same(const struct stat& st) const {
        return st.st_dev == dev && st.st_ino == ino && st.st_size == size && st.st_mtim.tv_sec == mtime.tv_sec &&
               st.st_mtim.tv_nsec == mtime.tv_nsec && st.st_ctim.tv_sec == ctime.tv_sec &&
               st.st_ctim.tv_nsec == ctime.tv_nsec;
    }
};
std::map<std::string, SoundFile>& soundFiles() {
    static std::map<std::string, SoundFile> m;
    return m;
}

bool knownSound(const std::string& file, struct stat& st) {
    if (::stat(file.c_str(), &st) != 0) return false;
    auto it = soundFiles().find(file);
    return it != soundFiles().end() && it->second.same(st);
}

// Kept only for a file not changed in the last seconds: file times are
// coarse (a write in the same tick as the last one leaves them as they
// were), and a share's server may run a little behind this clock.
void noteSound(const std::string& file, const struct stat& st) {
    constexpr time_t kSettled = 3;
    const time_t now = ::time(nullptr);
    if (st.st_mtim.tv_sec + kSettled > now) return;
    if (soundFiles().size() > 4096) soundFiles().clear();
    soundFiles()[file] = {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

// A name not taken yet for the copy a repair keeps: an earlier repair's
// copy stays as it is.
std::string copyNameFor(const std::string& file) {
    namespace fs = std::filesystem;
    std::error_code ec;
    std::string name = file + ".danneggiato";
    for (int n = 2; fs::exists(name, ec) || fs::is_symlink(name, ec); ++n) name = file + ".danneggiato" + std::to_string(n);
    return name;
}

bool journalTable(const TableDef& t) { return t.file == "PRINOTA" || t.file == "PRINOTA2"; }

// After a repair of PRINOTA or PRINOTA2: the headers checked against the
// rows and told; when rows hold numbers past the last header, the next
// entries are numbered past them (the floor written, then PRINOTA rebuilt
// so that every station reads it with the new file).
void checkJournalAfterRepair(Told& told, const std::filesystem::path& folder, const std::string& title) {
    const Result<JournalPairing> checked = checkJournalPairing(folder);
    const JournalPairing p = checked.value_or(JournalPairing{});
    if (checked && p.highestRow > p.highestHeader) {
        Status s = raiseEntryNumberFloor(folder, p.highestRow);
        if (s && findTable("PRINOTA") && !rebuildIndex(*findTable("PRINOTA"), folder).ok())
            s = Status::failed(Fail::Io, "l'indice di PRINOTA non è stato ricostruito");
        if (!s) {
            told.notices.push_back({Notice::Kind::Stop,
                                    cp1252("Le righe di Prima Nota contengono registrazioni fino al numero " +
                                           std::to_string(p.highestRow) + ", oltre l'ultima testata (" +
                                           std::to_string(p.highestHeader) +
                                           "), ma il limite della numerazione non si è potuto scrivere: " +
                                           s.message + ".\rL'azienda non viene aperta."),
                                    title});
            told.status = Status::failed(Fail::Io, {});
        }
    }
    told.notices.push_back({checked && p.lines.empty() ? Notice::Kind::Info : Notice::Kind::Alert,
                            pairingNotice(checked), title});
}

}  // namespace

std::vector<TableDamage> damagedTables(Group g, const std::filesystem::path& folder,
                                       std::vector<const TableDef*>* longer) {
    namespace fs = std::filesystem;
    std::vector<TableDamage> out;
    for (const TableDef* t : groupTables(g)) {
        const std::string base = tablePath(*t, folder);
        if (!fileExists(base, ".DBF")) continue;   // missing: created
        const std::string file = dbf::resolveFile(base, ".DBF");
        TableDamage d;
        d.table = t;
        d.folder = folder;
        struct stat before {};
        std::error_code ec;
        const std::string key = fs::absolute(file, ec).lexically_normal().string();
        if (knownSound(key, before)) continue;
        try {
            const auto table = dbf::DbfFile::open(file, false);
            // A file longer than its records and the end byte: a count short
            // of them, or what a killed write left past it.  Looked at again
            // with the table held (hiddenRecords); never noted sound.
            const uint64_t end = uint64_t(table->headerLen()) + uint64_t(table->recCount()) * table->recLen() + 1;
            if (before.st_ino != 0 && uint64_t(before.st_size) > end) {
                if (longer) longer->push_back(t);
                continue;
            }
            // Stated as it was before the open: a write since is checked next time.
            if (before.st_ino != 0) noteSound(key, before);
            // The glance at its index the entry takes next, while the table
            // is open here (kept while neither file is replaced).
            (void)dbf::glanceAtIndex(file, *table);
            continue;
        } catch (const dbf::DbfError& e) {
            d.problem = failureText(e);
        } catch (const std::exception&) {
            continue;   // not readable: said where it is opened, with its cause
        }
        if (auto c = dbf::countPastEnd(file)) {
            d.repairable = true;
            d.stated = c->stated;
            d.whole = c->whole;
            d.partial = c->partial > 0;
            d.copyName = copyNameFor(file);
        }
        out.push_back(std::move(d));
    }
    return out;
}

Status repairTable(const TableDamage& d) {
    if (!d.table || !d.repairable)
        return Status::failed(Fail::Invalid, cp1252("L'archivio non si può riparare dal programma."));
    const TableDef& t = *d.table;
    const std::string path = tablePath(t, d.folder);
    const std::string file = dbf::resolveFile(path, ".DBF");
    const dbf::CountRepair r = dbf::repairRecordCount(file, d.copyName);
    if (!r.done)
        return Status::failed(r.busy ? Fail::Busy : Fail::Io,
                              cp1252("L'archivio " + t.file + " non è stato riparato: " + r.why + "."));
    // The index may name records that are gone: built again, then checked.
    const std::string copy = std::filesystem::path(d.copyName).filename().string();
    const std::string kept = "\rL'originale è conservato come " + copy + ".";
    if (!rebuildIndex(t, d.folder).ok())
        return Status::failed(Fail::Io, cp1252("L'archivio " + t.file + " è stato riparato, ma il suo indice non è "
                                               "stato ricostruito: eseguire \"Verifica Archivi\"." + kept));
    dbf::Area a = openTable(path, false, RetryRule{false, 0.0});
    const bool sound = a.used() && a.indexProblem().empty() && a.checkIndexes().empty();
    a.close();
    if (!sound)
        return Status::failed(Fail::Io, cp1252("L'archivio " + t.file + " è stato riparato, ma il suo indice non "
                                               "risulta corretto: eseguire \"Verifica Archivi\"." + kept));
    return Status::done();
}

namespace {

// offerRepairs, noting the tables found longer than their count and
// whether a journal table was repaired.
Told offerRepairsIn(Group g, const std::filesystem::path& folder, bool others, std::vector<const TableDef*>& longer,
                    bool& journal) {
    const std::string title = programSettings().title;
    Told told;
    auto tell = [&](Notice::Kind kind, std::string text) { told.notices.push_back({kind, std::move(text), title}); };
    bool usable = true;
    for (const TableDamage& d : damagedTables(g, folder, &longer)) {
        if (!d.repairable) {
            if (others)
                tell(Notice::Kind::Stop,
                     cp1252("L'archivio " + d.table->file + " è danneggiato:\r" + d.problem +
                            "\r\rQuesto danno non si ripara dal programma: ripristinare l'archivio da una "
                            "copia di sicurezza.\rNessun file è stato modificato."));
            usable = false;
            continue;
        }
        if (!maintenanceUi().askRepair || !maintenanceUi().askRepair(d)) {
            usable = false;   // refused: every file stays as it is
            continue;
        }
        if (Status s = repairTable(d); !s) {
            tell(Notice::Kind::Stop, s.message);
            usable = false;
            continue;
        }
        tell(Notice::Kind::Info,
             cp1252("L'archivio " + d.table->file + " è stato riparato: contiene " + std::to_string(d.whole) +
                    " record e il suo indice è stato ricostruito.\rL'originale è conservato come " +
                    std::filesystem::path(d.copyName).filename().string() + "."));
        journal = journal || journalTable(*d.table);
    }
    if (!usable) told.status = Status::failed(Fail::Invalid, {});   // the notices say why
    return told;
}

void append(Told& into, Told&& from) {
    into.notices.insert(into.notices.end(), from.notices.begin(), from.notices.end());
    if (into && !from) into.status = from.status;
}

}  // namespace

Told hiddenRecords(const std::vector<const TableDef*>& tables, const std::filesystem::path& folder, bool* journal) {
    const std::string title = programSettings().title;
    Told told;
    for (const TableDef* t : tables) {
        const std::string file = dbf::resolveFile(tablePath(*t, folder), ".DBF");
        const std::optional<dbf::CountShort> c = dbf::countShort(file);
        if (!c) continue;   // what a killed write left, or somebody has it open
        const std::string copy = copyNameFor(file);
        const std::string copyShown = std::filesystem::path(copy).filename().string();
        const dbf::CountRepair r = dbf::raiseRecordCount(file, copy, *c);
        const std::string found = "L'archivio " + t->file + " contava " + std::to_string(c->stated) +
                                  " record, ma il file ne contiene " + std::to_string(c->whole) +
                                  " interi: gli ultimi erano nascosti e la prossima scrittura li avrebbe "
                                  "sovrascritti.";
        if (!r.done) {
            told.notices.push_back({Notice::Kind::Stop,
                                    cp1252(found + "\rIl numero non è stato corretto: " + r.why +
                                           ".\rNessun record è stato modificato" +
                                           (t->group == Group::Company ? " e l'azienda non viene aperta." : ".")),
                                    title});
            told.status = Status::failed(r.busy ? Fail::Busy : Fail::Io, {});
            continue;
        }
        const bool indexed = rebuildIndex(*t, folder).ok();
        told.notices.push_back(
            {Notice::Kind::Alert,
             cp1252(found + "\rIl numero è stato corretto a " + std::to_string(c->whole) +
                    (indexed ? " e l'indice è stato ricostruito."
                             : ", ma l'indice non è stato ricostruito: eseguire \"Verifica Archivi\".") +
                    "\rL'originale è conservato come " + copyShown + "."),
             title});
        if (journal) *journal = *journal || journalTable(*t);
    }
    return told;
}

namespace {

// The glance at each index of a group, taken once for an entry into its
// folder (a sound one kept by the engine reads nothing; on a share each look
// costs the stats of both files): nullopt where there is no index to look at.
using Glances = std::map<const TableDef*, std::optional<dbf::IndexGlance>>;
Glances glanceAtIndexes(Group g, const std::filesystem::path& folder) {
    Glances out;
    for (const TableDef* t : groupTables(g)) out[t] = dbf::glanceAtIndex(tablePath(*t, folder));
    return out;
}

std::vector<IndexDamage> damagedAmong(const Glances& glances, const std::filesystem::path& folder) {
    std::vector<IndexDamage> out;
    for (const auto& [t, glance] : glances) {
        const std::string path = tablePath(*t, folder);
        std::string problem = dbf::indexFoundDamaged(path);
        if (problem.empty()) {
            if (!glance || glance->damage.empty()) continue;
            problem = confirmIndexDamage(path, glance->damage);
            if (problem.empty()) continue;
        }
        out.push_back({t, problem});
    }
    return out;
}

Told rebuildDamaged(const std::vector<IndexDamage>& damaged, Group g, const std::filesystem::path& folder) {
    const std::string title = programSettings().title;
    Told told;
    const bool company = g == Group::Company;
    for (const IndexDamage& d : damaged) {
        const std::string index = d.table->file + ".CDX" + (company ? " dell'azienda" : "");
        std::vector<std::string> noted;   // told here with the index, not among a check's problems
        Result<long> rebuilt = Result<long>::failed(Fail::Failed, {});
        {
            CollectProblems collect(noted);
            rebuilt = rebuildIndex(*d.table, folder, {}, RebuildMode{false, false, 1.0});
        }
        if (rebuilt) {
            told.notices.push_back({Notice::Kind::Alert,
                                    cp1252("L'indice " + index + " era danneggiato:\r" + d.problem +
                                           "\r\rÈ stato ricostruito dall'archivio " + d.table->file +
                                           ", che non è stato modificato."),
                                    title});
            continue;
        }
        const bool busy = rebuilt.fail() == Fail::Busy;
        std::string todo;
        if (company)
            todo = busy ? "Quando nessun'altra postazione usa l'azienda, riaprirla: l'indice sarà ricostruito "
                          "all'apertura."
                        : "Rimossa la causa, riaprire l'azienda: l'indice sarà ricostruito all'apertura.";
        else
            todo = busy ? "Eseguire \"Verifica Archivi\" quando nessun'altra postazione usa il programma."
                        : "Rimossa la causa, eseguire \"Verifica Archivi\".";
        told.notices.push_back({Notice::Kind::Stop,
                                cp1252("L'indice " + index + " è danneggiato:\r" + d.problem +
                                       "\r\rNon è stato ricostruito: ") +
                                    rebuilt.message() +
                                    cp1252(".\r" + todo + "\rNessun file è stato modificato."),
                                title});
        told.status = Status::failed(Fail::Invalid, {});   // the notices say why
    }
    return told;
}

}  // namespace

std::vector<IndexDamage> damagedIndexes(Group g, const std::filesystem::path& folder) {
    return damagedAmong(glanceAtIndexes(g, folder), folder);
}

Told rebuildDamagedIndexes(Group g, const std::filesystem::path& folder) {
    return rebuildDamaged(damagedIndexes(g, folder), g, folder);
}

Told offerRepairs(Group g, const std::filesystem::path& folder, bool others) {
    std::vector<const TableDef*> longer;
    bool journal = false;
    Told told = offerRepairsIn(g, folder, others, longer, journal);
    // Nobody writes the program folder's tables under an intent: what is
    // past a count is looked at now.
    if (told && g == Group::Program) append(told, hiddenRecords(longer, folder, nullptr));
    return told;
}

std::vector<dbf::FieldInfo> engineFields(const TableDef& t) {
    std::vector<dbf::FieldInfo> out;
    out.reserve(t.fields.size());
    for (auto& f : t.fields) out.push_back({f.name, f.type, storedLength(f), f.dec});
    return out;
}

MaintenanceUi& maintenanceUi() {
    static MaintenanceUi ui;
    return ui;
}

std::string tablePath(const TableDef& t, const std::filesystem::path& folder) {
    if (t.group == Group::Program) return programSettings().folder + t.file;
    return (folder / t.file).string();
}

int createTable(const TableDef& t, const std::filesystem::path& folder, bool quiet) {
    const std::string path = tablePath(t, folder);
    int count = 0;
    if (!fileExists(path, ".DBF")) {
        if (!quiet) waitOn(t.createText, programSettings().title);
        auto fields = engineFields(t);
        bool ok = false;
        try {
            ok = dbf::createTable(path, fields);
        } catch (...) {
            if (!quiet) waitOff();
            throw;
        }
        if (!quiet) waitOff();
        if (ok) ++count;
    }
    if (!fileExists(path, ".CDX")) ++count;
    return count;
}

Result<long> rebuildIndex(const TableDef& t, const std::filesystem::path& folder, const dbf::Progress& progress,
                          const RebuildMode& mode) {
    const std::string path = tablePath(t, folder);
    // Exclusive use first: while anybody else has the table open nothing is
    // erased or packed.  The old index is not opened, so a damaged one is
    // rebuilt too.
    if (std::string why = rebuildObstacle(path); !why.empty()) return notRebuilt(t, Fail::Io, why);
    // "Verifica Archivi" first looks at what the old index holds.
    std::vector<std::string> found;
    if (g_findings) found = indexFindings(path);
    auto withFindings = [&](std::string why) {
        if (!found.empty()) why += "; il suo indice non corrisponde all'archivio: " + found.front();
        return why;
    };
    dbf::Area a = openTable(path, true, mode.ask ? RetryRule{true} : RetryRule{false, mode.wait}, false);
    if (!a.used()) {
        const bool busy = netErr();
        std::string why = busy ? std::string("in uso da un altro utente") : openFailure(path);
        if (busy && t.group == Group::Company)
            if (std::string who = othersInside(folder.string()); !who.empty())
                why += " (nell'azienda: " + who + ")";
        return notRebuilt(t, busy ? Fail::Busy : Fail::Io, withFindings(why));
    }
    if (progress.say) progress.say(t.rebuildText);
    if (progress.meter) progress.meter(0);
    // Pack and every tag in one replacement of the files: a crash leaves the
    // old table and index or the new ones, never a table without its tags.
    std::vector<dbf::TagSpec> tags;
    for (auto& tag : t.tags) tags.push_back({tag.name, tag.key, tag.forExpr});
    if (progress.meter) progress.meter(50);
    // A write refused (a full disk) leaves the old files: a failure with
    // its cause, never an error thrown at the caller (without an error
    // handler the engine raises one).
    bool rebuilt = false;
    std::string cause = mode.pack ? "compattazione non riuscita" : "ricostruzione dell'indice non riuscita";
    try {
        rebuilt = a.rebuildIndex(tags, mode.pack);
    } catch (const std::exception& e) {
        cause += std::string(": ") + failureText(e);
    }
    if (!rebuilt) {
        a.close();
        return notRebuilt(t, Fail::Io, withFindings(cause));
    }
    dbf::forgetIndexDamage(path);   // a new index: what a read met of the old one is gone
    if (g_findings)
        for (const std::string& f : found) g_findings->push_back(t.file + ".CDX: " + f);
    const long count = static_cast<long>(a.recCount());
    if (progress.meter) progress.meter(100);
    a.close();
    if (t.closeAllAfterRebuild) dbf::closeAll();
    return count;
}

int runCreate(std::string_view prefix, const std::filesystem::path& folder, bool quiet) {
    int n = 0;
    for (auto* t : byPrefix(prefix)) n += createTable(*t, folder, quiet);
    return n;
}

long runRebuild(std::string_view prefix, const std::filesystem::path& folder, const dbf::Progress& progress) {
    long first = -1;
    bool isFirst = true;
    for (auto* t : byPrefix(prefix)) {
        long n = rebuildIndex(*t, folder, progress).value_or(-1L);   // the cause is among a running check's problems
        if (isFirst) first = n;
        isFirst = false;
    }
    return first;
}

int prepareProgramTables(bool atStart) {
    int sum = 0;
    for (auto p : kProgramPrefixes) sum += runCreate(p, {}, atStart);
    bool missing = false;
    for (auto* t : groupTables(Group::Program))
        if (!fileExists(tablePath(*t, {}), ".CDX")) missing = true;
    // A table it could not rebuild was reported by the table engine.
    if (sum > 0 || missing) (void)rebuildProgramIndexes();
    return sum;
}

// A production index that lost tags (or never got them all): the catalogue
// lists more than the file holds.  `g`: the glance at it taken at the entry
// (an index rebuilt since has every tag).
bool indexIncomplete(const TableDef& t, const std::filesystem::path& folder, const std::optional<dbf::IndexGlance>& g) {
    // A glance at the files first: on a share an open of the table costs
    // a dozen round trips, and every entry into the company asks this of
    // each table.  What looks wrong is confirmed by the open below.
    if (g && g->problem.empty() && g->damage.empty() && g->tags.size() >= t.tags.size()) {
        bool same = true;
        for (size_t i = 0; same && i < t.tags.size(); ++i) same = sameText(g->tags[i], t.tags[i].name);
        if (same) return false;
    }
    dbf::Area a = openTable(tablePath(t, folder), false, RetryRule{false, 0.0});
    if (!a.used()) return false;   // busy: whoever holds it keeps it as it is
    bool bad = !a.indexProblem().empty() || a.orderCount() < static_cast<int>(t.tags.size());
    for (int i = 1; !bad && i <= static_cast<int>(t.tags.size()); ++i)
        bad = !sameText(a.orderName(i), t.tags[static_cast<size_t>(i - 1)].name);
    a.close();
    return bad;
}

Told prepareCompanyTables(const std::filesystem::path& here) {
    int sum = 0;
    for (auto p : kCompanyPrefixes) sum += runCreate(p, here);
    // A damaged table is named and, where it can be, repaired before
    // anything opens it; left as it is, the company is not entered.
    std::vector<const TableDef*> longer;
    bool journal = false;
    Told told = offerRepairsIn(Group::Company, here, true, longer, journal);
    if (!told) return told;
    // A damaged index is built again from its table before anything reads
    // it (the recovery neither); one that stays damaged keeps the company
    // closed, named with what to do.
    const Glances glances = glanceAtIndexes(Group::Company, here);
    Told indexes = rebuildDamaged(damagedAmong(glances, here), Group::Company, here);
    told.notices.insert(told.notices.end(), indexes.notices.begin(), indexes.notices.end());
    if (!indexes) {
        told.status = indexes.status;
        return told;
    }
    // What a process that died part-way left half done is finished (or
    // undone) first, while nobody else is in the company.
    RecoveryReport rep = recoverCompany(here);
    const std::string title = programSettings().title;
    if (!rep.damaged.empty()) {
        // A record of the log that does not read: its operation may be half
        // done.  Nothing changed; the company is entered only once the user
        // lets the log be set aside (kept whole beside it).
        auto& ask = maintenanceUi().askSetAsideLog;
        if (!ask || !ask(damagedLogText(rep, true))) {
            told.notices.push_back({Notice::Kind::Stop, damagedLogText(rep, false), title});
            told.status = Status::failed(Fail::Invalid, {});   // the notice says why
            return told;
        }
        rep = recoverCompany(here, true);
        if (rep.alone && rep.keptAs.empty()) {   // the copy could not be written: nothing changed
            told.notices.push_back({Notice::Kind::Stop,
                                    cp1252("Recupero dell'azienda dopo un'interruzione non completato:\r" + rep.status.message +
                                           "\rL'azienda non è stata aperta."),
                                    title});
            told.status = Status::failed(Fail::Io, {});
            return told;
        }
        if (std::string kept = setAsideNotice(rep); !kept.empty())
            told.notices.push_back({Notice::Kind::Alert, kept, title});
    }
    enterStation(here.string());   // who is inside, for the refusals of the other stations
    if (!rep.status)
        told.notices.push_back({Notice::Kind::Stop,
                                cp1252("Recupero dell'azienda dopo un'interruzione non completato:\r" + rep.status.message),
                                title});
    else if (std::string notice = recoveryNotice(rep); !notice.empty())
        told.notices.push_back({Notice::Kind::Alert, notice, title});
    // Records past a table's count, once the recovery has put right (and
    // packed) what killed operations left there: a count short of the
    // file's records, brought up.  Only with nobody else in the company:
    // beside others, what a dead station left past a count waits for them.
    if (rep.alone && rep.status && !longer.empty()) {
        append(told, hiddenRecords(longer, here, &journal));
        if (!told) return told;
    }
    // A repair of the journal's tables: the headers against the rows, told
    // before the company is used.
    if (journal) {
        checkJournalAfterRepair(told, here, title);
        if (!told) return told;
    }
    bool missing = false;
    for (auto* t : groupTables(Group::Company))
        if (!fileExists(tablePath(*t, here), ".CDX") || indexIncomplete(*t, here, glances.at(t))) missing = true;
    if (sum > 0 || missing) {
        // A table it could not rebuild was reported by the table engine; rows
        // not numbered are said.
        if (Status s = rebuildCompanyIndexes(here); !s && !s.message.empty())
            told.notices.push_back({Notice::Kind::Stop, s.message, kArchivesCaption});
    }
    // The list of the company's posting reasons; a table that cannot be
    // read is said (the company is entered, its reasons not listed).
    if (findRoutine("LOAD_CAUCON")) {
        const Value loaded = callRoutine("LOAD_CAUCON", std::vector<Value>{Value(here.string())});
        if (loaded.isText() && !loaded.asText().empty())
            told.notices.push_back(
                {Notice::Kind::Alert, "Elenco delle causali contabili non caricato:\r" + loaded.asText(), title});
    }
    return told;
}

bool rebuildProgramIndexes(ArchiveCounts* counts) {
    ArchiveCounts local;
    ArchiveCounts& c = counts ? *counts : local;
    auto& ui = maintenanceUi();
    if (ui.show) ui.show();
    runMeter(20);
    dbf::closeAll();
    runMeter(40);
    c.comuni = runRebuild("CIT", {}, tableProgress());
    runMeter(60);
    c.aziende = runRebuild("AZI", {}, tableProgress());
    runMeter(80);
    c.impegni = runRebuild("AGIM", {}, tableProgress());
    if (ui.hide) ui.hide();
    // A table that could not be rebuilt (busy, damaged, a folder nobody may
    // write) makes the whole run a failure: its cause was reported.
    return c.comuni >= 0 && c.aziende >= 0 && c.impegni >= 0;
}

Status rebuildCompanyIndexes(const std::filesystem::path& folder, ArchiveCounts* counts) {
    return rebuildCompanyIndexes(folder, counts, maintenanceUi());
}

Status rebuildCompanyIndexes(const std::filesystem::path& folder, ArchiveCounts* counts, const MaintenanceUi& ui) {
    ArchiveCounts local;
    ArchiveCounts& c = counts ? *counts : local;
    if (ui.show) ui.show();
    int k = 0;
    bool all = true;
    for (auto& step : kCompanySteps) {
        ++k;
        runMeter(ui, 100.0 * (k + 1) / 12);
        c.*step.counter = runRebuild(step.prefix, folder, tableProgress(ui));
        all = all && c.*step.counter >= 0;
    }
    runMeter(ui, 100.0 * 11 / 12);
    Status numbered = numberJournalRows(folder, tableProgress(ui));
    if (ui.hide) ui.hide();
    // A table that could not be rebuilt (busy, damaged, a folder nobody may
    // write: nothing rebuilt) is among the problems of a running check; the
    // rows not numbered say why.
    if (!numbered) return numbered;
    if (!all) return Status::failed(Fail::Io, {});
    return Status::done();
}

// The live rows of the journal in the order of its first tag, "DTOS(PNTDEL)-
// Str(PNTNUM,6)" with equal keys in record order, read without the index.
void rowsInDateOrder(dbf::Area& a, std::vector<uint32_t>& out) {
    struct Row {
        int32_t day;      // the empty date (blanks) sorts first, as in the key
        int64_t entry;
        uint32_t recno;
    };
    std::vector<Row> all;
    const uint32_t n = a.recCount();
    all.reserve(n);
    const int del = a.fieldIndex("PNTDEL"), num = a.fieldIndex("PNTNUM");
    for (uint32_t r = 1; r <= n; ++r) {
        if (!a.goTo(r) || a.deleted()) continue;
        Value d = a.get(del), e = a.get(num);
        all.push_back({d.isDate() ? d.asDate().julian() : 0,
                       e.isNumber() ? e.asDecimal().toInt64() : 0, r});
    }
    std::stable_sort(all.begin(), all.end(), [](const Row& x, const Row& y) {
        return x.day != y.day ? x.day < y.day : x.entry < y.entry;
    });
    out.clear();
    out.reserve(all.size());
    for (auto& r : all) out.push_back(r.recno);
}

// Above this many rows the numbering takes the table exclusively rather than
// locking each row (holding very many record locks in one area is slow).
constexpr uint32_t kMaxRowLocks = 20000;

uint32_t journalRowCapacity() {
    static const uint32_t capacity = [] {
        const TableDef* t = findTable("PRINOTA2");
        for (const FieldDef& f : t ? t->fields : std::vector<FieldDef>{})
            if (f.name == std::string_view("PROGNUM")) {
                uint64_t max = 1;
                for (int i = 0; i < f.len && max < (uint64_t(1) << 32); ++i) max *= 10;
                return static_cast<uint32_t>(std::min<uint64_t>(max - 1, UINT32_MAX));
            }
        return uint32_t(0);
    }();
    return capacity;
}

Status journalRowsFit(uint64_t rows) {
    if (rows <= journalRowCapacity()) return Status::done();
    const TableDef* t = findTable("PRINOTA2");
    std::string limit;
    for (const FieldDef& f : t->fields)
        if (f.name == std::string_view("PROGNUM")) limit = detail::fieldLimit(f, false);
    return Status::failed(Fail::Invalid,
                          cp1252(formatThousands(static_cast<long long>(rows)) +
                                 " righe di Prima Nota superano il limite del campo PROGNUM di PRINOTA2 (" + limit +
                                 "): eseguire Verifica Archivi per togliere le righe cancellate, o chiudere l'anno"));
}

Status numberJournalRows(const std::filesystem::path& folder, const dbf::Progress& progress) {
    if (progress.say) progress.say("Verifica Prima Nota in corso ...");
    if (progress.meter) progress.meter(0);
    const std::string table = (folder / "PRINOTA2").string();
    if (!fileExists(table, ".DBF") || !fileExists(table, ".CDX")) {
        if (progress.meter) progress.meter(100);
        return Status::done();
    }
    // The table is normally free right after the rebuild: held exclusively,
    // no row lock is needed.  Otherwise it is opened shared and every row is
    // locked before the first number is written: a row that stays busy stops
    // the numbering with nothing renumbered, so no two rows can end up with
    // the same number.  A journal too large to lock row by row in reasonable
    // time waits for exclusive use instead (the user may retry or give up).
    auto stop = [&](const std::string& why, Fail f = Fail::Io) {
        if (progress.meter) progress.meter(100);
        return Status::failed(f, cp1252("Numerazione righe di Prima Nota non eseguita:\r" + why));
    };
    // Noted among the problems of a running check, which says it.
    auto noted = [&] {
        if (progress.meter) progress.meter(100);
        return Status::failed(Fail::Io, {});
    };
    // A folder or file that cannot be written: said as it is, never as a busy table.
    if (std::string why = rebuildObstacle(table); !why.empty()) {
        if (g_problems) {
            const bool already = std::any_of(g_problems->begin(), g_problems->end(),
                                             [](const std::string& p) { return p.rfind("PRINOTA2:", 0) == 0; });
            if (!already) g_problems->push_back("PRINOTA2: " + why);
            return noted();
        }
        return stop(why);
    }
    std::vector<uint32_t> rows;
    dbf::Area a = openTable(table, true, RetryRule{false, 0.0}, false);
    if (a.used()) {
        // Held exclusively: the rows are put in the order of the first tag
        // (date, entry number, then record number) here, and the numbers are
        // written with the index closed, since no key holds them.
        rowsInDateOrder(a, rows);
    } else {
        a = openTable(table, false, RetryRule{true});
        if (a.used() && a.recCount() > kMaxRowLocks) {
            a.close();
            a = openTable(table, true, RetryRule{true}, false);
            if (a.used()) rowsInDateOrder(a, rows);
        }
    }
    if (!a.used()) {
        // Said as it is: busy (and who is inside, as far as the locks tell),
        // refused by the system, or damaged.
        const OpenFailure& f = lastOpenFailure();
        std::string why = "l'archivio delle righe " +
                          (f.kind == OpenFailure::Kind::None ? std::string("non si può aprire") : f.text());
        if (f.kind == OpenFailure::Kind::Busy)
            if (std::string who = othersInside(folder.string()); !who.empty()) why += " (nell'azienda: " + who + ")";
        return stop(why + " !", f.kind == OpenFailure::Kind::Busy ? Fail::Busy : Fail::Io);
    }
    if (!a.exclusive()) {
        if (!a.setOrder(1)) {
            a.close();
            return stop("l'indice delle righe è danneggiato !");
        }
        rows.reserve(a.recCount());
        for (a.goTop(); !a.eof(); a.skip()) rows.push_back(a.recNo());
    }
    // More rows than the number field holds: nothing renumbered.
    if (Status fit = journalRowsFit(rows.size()); !fit) {
        a.close();
        if (g_problems) {
            g_problems->push_back("PRINOTA2: " + cp1252ToUtf8(fit.message));
            return noted();
        }
        return stop(cp1252ToUtf8(fit.message), fit.fail);
    }
    if (!lockAll(a, rows, RetryRule{true, 5.0})) {
        a.close();
        return stop("una riga è occupata da un altro utente !", Fail::Busy);
    }
    // Done again whole by the recovery when this run does not finish.
    Intent intent;
    intent.rerun("VER_PNOTA");
    intent.label("numerazione delle righe di Prima Nota");
    if (Status logged = intent.begin(folder); !logged) {
        a.close();
        return stop(logged.message);
    }
    const int prognum = a.fieldIndex("PROGNUM");
    const double n = static_cast<double>(rows.size());
    uint32_t number = 1;
    bool written = true;
    for (uint32_t rec : rows) {
        if (progress.meter && (number % 1024 == 0)) progress.meter(100.0 * number / n);
        written = a.goTo(rec) && a.put(prognum, Value(static_cast<int64_t>(number))) && written;
        ++number;
    }
    written = a.commit() && written;
    a.close();
    if (!written) {
        // Run again whole by the next recovery.
        intent.leavePending();
        markForCheck(folder, {"PRINOTA2"});
        return stop("errore di scrittura sull'archivio delle righe; la numerazione sarà "
                    "completata alla prossima apertura dell'azienda !");
    }
    intent.done();
    if (progress.meter) progress.meter(100);
    return Status::done();
}

namespace {
const bool kVerPnotaRerun = [] {
    registerRerun("VER_PNOTA", [](const std::filesystem::path& folder) { return numberJournalRows(folder).ok(); });
    // Said after the engine's text of a damaged index a read met; the next
    // open of the company rebuilds it too (damagedIndexes).
    dbf::setIndexDamageAdvice("Per ricostruire l'indice eseguire \"Verifica Archivi\" quando le altre "
                              "postazioni non usano questi archivi");
    return true;
}();
}  // namespace

std::string archiveReport(const ArchiveCounts& c, long secs, long companyCode) {
    auto fmt = [](long n) { return formatThousands(n < 0 ? 0 : n); };
    char elapsed[32];
    std::snprintf(elapsed, sizeof elapsed, "%02ld:%02ld:%02ld", secs / 3600, (secs / 60) % 60,
                  secs % 60);
    std::string s = "Verifica Archivi e Ricostruzioni Indici completata in " + std::string(elapsed) +
                    " !" + "\r" + "In Archivio ci sono: \r" + fmt(c.aziende) + " AZIENDE";
    if (companyCode > 0) {
        s += "\r\rL'azienda " + std::to_string(companyCode) + " contiene:\r";
        s += fmt(c.clienti) + " CLIENTI\r";
        s += fmt(c.fornitori) + " FORNITORI\r";
        s += fmt(c.pianoConti) + " PIANO DEI CONTI\r";
        s += fmt(c.causali) + " CAUSALI CONTABILI\r";
        s += fmt(c.codiciIva) + " CODICI IVA\r";
        s += fmt(c.registriIva) + " REGISTRI IVA\r";
        s += fmt(c.progressiviIva) + " PROGRESSIVI IVA\r";
        s += fmt(c.primaNota) + " REGISTRAZIONI IN PRIMA NOTA\r";
    }
    return s;
}

Told verifyArchives(const std::filesystem::path& folder, long company, const ArchiveCheckOptions& options) {
    Told told;
    if (!options.confirm || !options.confirm("Confermi Verifica Archivi e Ricostruzione Indici ?")) return told;
    if (maintenanceUi().closeAllWindows) maintenanceUi().closeAllWindows();
    const double start = seconds();
    ArchiveCounts c;
    {
        CollectProblems collect(c.problems);
        CollectFindings findings(c.indexFindings);
        (void)rebuildProgramIndexes(&c);   // what failed is in c.problems, reported below
        // Likewise; rows not numbered for a cause of their own are said first.
        if (company > 0)
            if (Status s = rebuildCompanyIndexes(folder, &c); !s && !s.message.empty())
                told.notices.push_back({Notice::Kind::Stop, s.message, kArchivesCaption});
    }
    // What the check of the indexes found, each index rebuilt since.
    if (!c.indexFindings.empty()) {
        std::string list;
        for (auto& f : c.indexFindings) list += "- " + f + "\r";
        told.notices.push_back({Notice::Kind::Alert,
                                cp1252("Verifica Archivi ha trovato indici che non corrispondevano ai loro "
                                       "archivi:\r" + list + "\rQuesti indici sono stati ricostruiti."),
                                kArchivesCaption});
    }
    if (!c.problems.empty()) {
        // A failed check never ends with the counts: they would read as an
        // empty register.
        std::string list;
        for (auto& p : c.problems) list += "- " + p + "\r";
        told.status = Status::failed(Fail::Io, cp1252("Verifica Archivi non completata.\r\rNon è stato possibile "
                                                      "ricostruire:\r" + list +
                                                      "\rQuesti archivi non sono stati modificati."));
        return told;
    }
    told.notices.push_back(
        {Notice::Kind::Info, archiveReport(c, static_cast<long>(seconds() - start), company), kArchivesCaption});
    return told;
}

void registerArchiveRoutines() {
    auto flag = [](bool b) { return Value(b); };
    registerRoutine("GEN_DBF", [](std::span<const Value>) { return Value(prepareProgramTables()); });
    registerRoutine("GEN_CDX", [flag](std::span<const Value>) { return flag(rebuildProgramIndexes()); });
    for (const char* p : kProgramPrefixes) {
        std::string prefix = p;
        registerRoutine(prefix + "_DB", [prefix](std::span<const Value> args) {
            // CIT_DB and AZI_DB are quiet when given a start-up argument.
            bool quiet = !args.empty() && !args[0].isNil();
            return Value(runCreate(prefix, {}, quiet));
        });
        registerRoutine(prefix + "_IDX", [prefix](std::span<const Value>) {
            return Value(static_cast<int64_t>(runRebuild(prefix, {}, tableProgress())));
        });
    }
    // A company's tables: its folder first; without one nothing is done.
    for (const char* p : kCompanyPrefixes) {
        std::string prefix = p;
        registerRoutine(prefix + "_DB", [prefix](std::span<const Value> args) {
            if (args.empty() || !args[0].isText() || args[0].asText().empty()) return Value(0);
            return Value(runCreate(prefix, args[0].asText(), args.size() > 1 && !args[1].isNil()));
        });
        registerRoutine(prefix + "_IDX", [prefix](std::span<const Value> args) {
            if (args.empty() || !args[0].isText() || args[0].asText().empty()) return Value(int64_t(-1));
            return Value(static_cast<int64_t>(runRebuild(prefix, args[0].asText(), tableProgress())));
        });
    }
}

}  // namespace ctb::tables
