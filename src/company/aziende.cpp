/*
 * Keeps the company list AZIENDE of the program folder together with the AZ<code> folders that
 * hold each company's tables. It creates and removes companies so that a killed run leaves work
 * the next run can finish. A creation builds its tables in a folder with the .NEW suffix, then
 * stores the record under the append lock of AZIENDE, and only then renames the folder. A removal
 * renames the folder to .DEL, then deletes the record, then erases the files and keeps any
 * sub-folders under a timestamped name. finishLocked runs under the same append lock and completes
 * or undoes each leftover folder, depending on whether its code still has a live record.
 */
#include "company/aziende.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>

#include "company/causes.h"
#include "company/context.h"
#include "tables/intent.h"
#include "tables/locking.h"
#include "tables/register.h"
#include "tables/textutil.h"
#include "tables/schema.h"
#include "dbf/locks.h"
#include "dbf/parked.h"
#include "rt/codepage.h"
#include "rt/globals.h"
#include "rt/paths.h"
#include "rt/settings.h"
#include "rt/text.h"
#include "rt/error.h"

namespace ctb::company {

namespace fs = std::filesystem;

const tables::RecordLayout<AziendaRecord>& aziendaLayout() {
    using R = AziendaRecord;
    // Built once on the first call; a member of AziendaRecord missing from this list is neither
    // read by readAzienda nor written by writeAzienda.
    static const tables::RecordLayout<R> layout("AZIENDE", {
        {"CODAZI", &R::ACODAZI},   {"DESAZI", &R::ADESAZI},     {"DESAGG", &R::ADESAGG},
        {"VIA", &R::AVIA},         {"CITTA", &R::ACITTA},       {"PROV", &R::APROV},
        {"CAP", &R::ACAP},         {"PIVA", &R::APIVA},         {"CODFISC", &R::ACODFISC},
        {"TELEFONO", &R::ATELEFONO}, {"FAX", &R::AFAX},         {"CELL", &R::ACELL},
        {"EMAIL", &R::AEMAIL},     {"WEB", &R::AWEB},           {"GESIVA", &R::AGESIVA},
        {"TIPCNT", &R::ATIPCNT},   {"TIPLIQ", &R::ATIPLIQ},     {"TIPCOR", &R::ATIPCOR},
        {"IVANON", &R::AIVANON},   {"IVAMIN", &R::AIVAMIN},     {"PRORAT", &R::APRORAT},
        {"RATPER", &R::ARATPER},   {"CONCLI", &R::ACONCLI},     {"CONFOR", &R::ACONFOR},
        {"CONIVA", &R::ACONIVA},   {"CONIVV", &R::ACONIVV},     {"CONCOR", &R::ACONCOR},
        {"CONRIT", &R::ACONRIT},   {"MASCAS", &R::AMASCAS},     {"MASBAN", &R::AMASBAN},
        {"APERIS", &R::AAPERIS},   {"APECNT", &R::AAPECNT},     {"APECAU", &R::AAPECAU},
        {"APEDCA", &R::AAPEDCA},   {"CAUINC", &R::ACAUINC},     {"DESINC", &R::ADESINC},
        {"CONACL", &R::ACONACL},   {"CONCCL", &R::ACONCCL},     {"CAUPAG", &R::ACAUPAG},
        {"DESPAG", &R::ADESPAG},   {"CONAFR", &R::ACONAFR},     {"CONCFR", &R::ACONCFR},
        {"CRAG", &R::ACRAG},       {"CNATOA", &R::ACNATOA},     {"CNATOIL", &R::ACNATOIL},
        {"CVIA", &R::ACVIA},       {"CCITTA", &R::ACCITTA},     {"CPIVA", &R::ACPIVA},
        {"CCF", &R::ACCF},
    });
    return layout;
}

const records::Register<AziendaRecord>& aziendeRegister() {
    // The register is built once on first use, so the table path taken from aziendeFile stays the
    // one in force at that moment for the rest of the process.
    static const records::Register<AziendaRecord> reg = [] {
        records::RegisterDef def;
        def.table = aziendeFile();
        def.singular = "Azienda";
        def.plural = "Aziende";
        def.feminine = true;
        def.code = {records::CodeKind::Number, 1, "CODAZI"};
        auto text = [](const char* f) {
            return [f](const dbf::Area& a) {
                Value v = a.get(f);
                return v.isText() ? rtrim(v.asText()) : std::string();
            };
        };
        def.columns = {
            {.field = "DESAZI", .heading = "Nominativo", .width = 30, .order = 2, .listWidth = 40,
             .text = [](const dbf::Area& a) {
                 Value d = a.get("DESAZI"), g = a.get("DESAGG");
                 // The outer alltrim drops the joining space when DESAGG is blank, so a name with
                 // an empty second line shows without a trailing space.
                 return alltrim(alltrim(d.isText() ? d.asText() : "") + " " + alltrim(g.isText() ? g.asText() : ""));
             }},
            {.field = "CODAZI", .heading = "Codice", .width = 6, .order = 1, .right = true, .listWidth = 8,
             .text = [](const dbf::Area& a) {
                 Value v = a.get("CODAZI");
                 // A CODAZI that is not numeric shows as the formatted code 0.
                 return tables::formatCode(v.isNumber() ? v.asDecimal().toInt64() : 0) + " ";
             }},
            {.field = "VIA", .heading = "Indirizzo", .width = 20, .order = 3, .listWidth = 28, .listLead = " ",
             .text = text("VIA")},
            {.field = "CITTA", .heading = "Citta'", .width = 20, .order = 4, .listWidth = 24, .text = text("CITTA")},
            {.field = "PROV", .heading = "Prov.", .width = 5, .order = 5, .listWidth = 5},
            {.field = "CAP", .heading = "CAP", .width = 5, .order = 6, .listWidth = 5},
            {.field = "PIVA", .heading = "Partita IVA", .width = 11, .order = 7, .listWidth = 11},
            {.field = "CODFISC", .heading = "Codice Fiscale", .width = 16, .order = 8, .listWidth = 16},
            {.field = "TELEFONO", .heading = "Telefono", .width = 20, .order = 9, .listWidth = 40},
            {.field = "FAX", .heading = "Fax", .width = 20, .order = 10, .listWidth = 40},
            {.field = "CELL", .heading = "Cellulare", .width = 20, .order = 11, .listWidth = 40},
            {.field = "EMAIL", .heading = "e-mail", .width = 20, .order = 12, .listWidth = 40},
            {.field = "WEB", .heading = "Sito Web", .width = 20, .order = 13, .listWidth = 40},
        };
        // checkAzienda becomes the register's validation, which createCompany calls through check
        // before any folder is made.
        return tables::typedRegister<AziendaRecord>(aziendaLayout(), std::move(def), checkAzienda);
    }();
    return reg;
}

std::string aziendeFile() { return programSettings().folder + "AZIENDE"; }

std::string companyFolderName(long code) { return "AZ" + std::to_string(code); }

// Ends with a slash so table names can be appended directly: code 7 gives the program folder
// followed by AZ7/.
std::string companyFolder(long code) { return programSettings().folder + companyFolderName(code) + "/"; }

AziendaRecord readAzienda(const dbf::Area& a) { return aziendaLayout().bind(a).read(a); }

Status writeAzienda(dbf::Area& a, const AziendaRecord& r) {
    auto bound = aziendaLayout().bind(a);
    if (!bound.ok())
        return Status::failed(Fail::Invalid, "L'archivio AZIENDE non ha il campo " + bound.missing());
    // Lengths are checked before anything is written, so a value too long for its field fails the
    // whole write with the layout's message converted to cp1252, and the record is left untouched.
    if (Status fit = aziendaLayout().fits(r); !fit) return Status::failed(fit.fail, cp1252(fit.message));
    if (!bound.write(a, r)) return Status::failed(Fail::Io, "Scrittura dell'archivio AZIENDE non riuscita");
    return Status::done();
}

Status checkAzienda(const AziendaRecord& r) {
    // The order of the checks decides the message shown: a blank name is reported before a bad
    // code, and both before the letter fields.
    if (isBlank(r.ADESAZI)) return Status::failed(Fail::Invalid, "RAGIONE SOCIALE non indicata !");
    if (r.ACODAZI <= 0) return Status::failed(Fail::Invalid, "CODICE azienda non valido !");
    struct Letter {
        const std::string& value;
        const char* allowed;
        const char* label;
    };
    // Each setting may be blank, or exactly one of its allowed letters after trimming: " S "
    // passes, while "SN" or "X" fails with the setting's label and the value.
    const Letter letters[] = {
        {r.AGESIVA, "SN", "Gestione contabilit\xE0 I.V.A. (S/N)"},
        {r.APRORAT, "SN", "Gestione pro-rata (S/N)"},
        {r.ATIPCNT, "SO", "Tipo di contabilit\xE0 (S/O)"},
        {r.ATIPLIQ, "TM", "Liquidazione I.V.A. (T/M)"},
        {r.ATIPCOR, "SV", "Tipo di corrispettivi (S/V)"},
    };
    for (const Letter& l : letters) {
        const std::string v = alltrim(l.value);
        if (!v.empty() && (v.size() != 1 || !std::strchr(l.allowed, v[0])))
            return Status::failed(Fail::Invalid, std::string(l.label) + ": valore \"" + v + "\" non ammesso !");
    }
    // Both limits are allowed: 0 and 100 pass, while -1 or 101 fail.
    if (r.ARATPER < 0 || r.ARATPER > 100) return Status::failed(Fail::Invalid, "% DETRAIBILITA' fuori dai limiti (0-100) !");
    return Status::done();
}

const std::vector<BaseArchive>& baseArchives() {
    static const std::vector<BaseArchive> list = {
        {"PIACON", "Piano dei Conti"}, {"CODIVA", "Codici IVA"}, {"CAUCON", "Causali Contabili"}};
    return list;
}

std::string CopyReport::text() const {
    // A source of 0 or less means no copy was asked for, so there is no text; otherwise one of
    // three messages, the last one listing the copied titles separated by ", " after a \r line
    // break.
    if (source <= 0) return {};
    const std::string n = std::to_string(source);
    if (!sourceExists) return "Nessun archivio base copiato: l'azienda " + n + " non esiste.";
    if (copied.empty()) return "Nessun archivio base copiato: l'azienda " + n + " non ha archivi base.";
    std::string list;
    for (const auto& c : copied) list += (list.empty() ? "" : ", ") + c;
    return "Sono stati copiati gli archivi base dall'azienda " + n + ":\r" + list;
}

CompanyStepHook& companyStepHook() {
    // Empty until a caller assigns it; step calls it only when it tests true, passing names such
    // as create:built between the phases of a creation or removal.
    static CompanyStepHook hook;
    return hook;
}

bool pathPresent(const fs::path& p) {
    std::error_code ec;
    // symlink_status lets a dangling link still count as present, and the error_code turns a
    // failed query into "absent" instead of an exception.
    return fs::exists(fs::symlink_status(p, ec));
}

void syncPath(const fs::path& p) {
    // A read-only descriptor is enough for fsync on Linux and also opens folders; a path that
    // cannot be opened is skipped silently.
    int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);   // best effort: a file system without fsync on folders still renames atomically
    ::close(fd);
}

void syncTree(const fs::path& dir) {
    std::error_code ec;
    // Only the regular files directly inside the folder are flushed, then the folder itself, so
    // both contents and names reach the disk before a later rename depends on them.
    for (auto& e : fs::directory_iterator(dir, ec))
        if (e.is_regular_file(ec)) syncPath(e.path());
    syncPath(dir);
}

namespace {

void step(const char* name) {
    if (companyStepHook()) companyStepHook()(name);
}

constexpr const char* kBuilding = ".NEW";   // a folder being built aside
constexpr const char* kRemoving = ".DEL";   // a folder taken away to be erased

// The company-open marker of the intent log: every station inside a company
// holds a read lock on it (intent.h, recoverCompany).
constexpr off_t kCompanyMarker = 0x7FFFFFFF;

std::string programDirText() { return programSettings().folder; }

fs::path programPath() {
    std::string d = programDirText();
    return resolvePath(std::string_view(d));
}

// The folder of a code as it exists (any case), or the name to create.
fs::path folderOf(long code) { return resolvePath(std::string_view(programDirText() + companyFolderName(code))); }
// The aside name is built under the program path without case resolution, which is why
// finishLocked compares names in upper case.
fs::path asideOf(long code, const char* suffix) {
    return programPath() / (companyFolderName(code) + suffix);
}

std::string errText(int err) { return cp1252(tables::fileErrorText(err)); }

// The files directly in a folder are erased (sub-folders are kept); the
// folder goes when nothing is left in it.  True when it is gone.
bool eraseTopLevel(const fs::path& dir) {
    std::error_code ec;
    for (auto& e : fs::directory_iterator(dir, ec))
        if (!e.is_directory(ec)) fs::remove(e.path(), ec);
    // The remove of the folder fails while sub-folders remain, and the result is then false; a
    // folder that vanished meanwhile counts as gone.
    return fs::remove(dir, ec) || !pathPresent(dir);
}

// A folder of year archives left by a removed company: a name no company
// folder has.
fs::path keptName(long code) {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char stamp[32];
    // The stamp runs from year to second in local time, so removals made in different seconds
    // never share a name.
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
    fs::path p = programPath() / (companyFolderName(code) + ".ARCHIVIO-" + stamp);
    // A second removal of the same code in the same second gets the suffix -2, then -3, until the
    // name is free.
    for (int i = 2; pathPresent(p); ++i) p = programPath() / (companyFolderName(code) + ".ARCHIVIO-" + stamp + "-" + std::to_string(i));
    return p;
}

// Ends the removal of a folder taken away: its files erased, its year
// archives (sub-folders) kept under a name of their own.  "" or where they are.
std::string finishRemoval(long code, const fs::path& aside) {
    // An empty answer when everything was erased; otherwise the folder moves with its sub-folders
    // to a kept name. If even that rename fails, the .DEL path is returned as it stands, and
    // finishLocked meets that folder again on its next pass.
    if (eraseTopLevel(aside)) return {};
    std::error_code ec;
    fs::path kept = keptName(code);
    fs::rename(aside, kept, ec);
    if (ec) return aside.string();
    syncPath(programPath());
    return kept.string();
}

// AZIENDE opened shared with its index; a closed area when it cannot be.
dbf::Area openAziende() { return tables::openTable(aziendeFile(), false, tables::RetryRule{false, 5.0, 0.05}); }

// The append (header) lock of AZIENDE, asked for a few seconds.
bool appendLock(dbf::Area& a) {
    // 100 tries 50 ms apart, so about five seconds before the caller reports AZIENDE as busy.
    for (int i = 0; i < 100; ++i) {
        if (a.beginBatch()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// Declared ahead because findCode falls back on it when the code order is missing.
long codeOf(const dbf::Area& a);

// The live record of a code (the area stands on it); 0 when none.
uint32_t findCode(dbf::Area& a, long code) {
    // Without the code order the table is scanned from record 1, skipping deleted records, so a
    // live code is still found, only more slowly.
    if (!a.setOrder(1)) {
        for (uint32_t r = 1, n = a.recCount(); r <= n; ++r)
            if (a.goTo(r) && !a.deleted() && codeOf(a) == code) return r;
        return 0;
    }
    // A failed seek, or a position at end of file, means the code has no record.
    if (!a.seek(Value(static_cast<int64_t>(code)), false) || a.eof()) return 0;
    return a.recNo();
}

long codeOf(const dbf::Area& a) {
    Value v = a.get("CODAZI");
    return v.isNumber() ? static_cast<long>(v.asDecimal().toInt64()) : 0;
}

// The highest code stored: by the code order, or record by record when the
// index is missing (never a code given twice).
long lastCode(dbf::Area& a) {
    // With the order, the bottom key is the highest code; an empty table gives 0, so the first
    // company gets code 1.
    if (a.setOrder(1)) return a.goBottom() && !a.eof() ? codeOf(a) : 0;
    long last = 0;
    for (uint32_t r = 1, n = a.recCount(); r <= n; ++r)
        if (a.goTo(r) && !a.deleted()) last = std::max(last, codeOf(a));
    return last;
}

// AZIENDE's files on disk before a folder is renamed after its record.
void syncAziende() {
    // Both files are flushed so that the stored or deleted record is on disk before the folder
    // rename that follows it.
    syncPath(resolvePath(std::string_view(aziendeFile() + ".DBF")));
    syncPath(resolvePath(std::string_view(aziendeFile() + ".CDX")));
}

// The company tables and indexes in a folder being built: copied ones are
// kept, missing ones created; every index file is written anew.
Status buildTables(const fs::path& dir) {
    for (const tables::TableDef* t : tables::groupTables(tables::Group::Company)) {
        const std::string path = (dir / t->file).string();
        // Tables copied by copyBase are kept with their data; only the absent ones are created
        // empty from the schema's fields and lengths.
        if (!pathPresent(resolvePath(std::string_view(path + ".DBF")))) {
            std::vector<dbf::FieldInfo> fields;
            for (auto& f : t->fields) fields.push_back({f.name, f.type, tables::storedLength(f), f.dec});
            if (!dbf::createTable(path, fields))
                return Status::failed(Fail::Io, "Creazione dell'archivio " + t->file + " non riuscita");
        }
        dbf::OpenOptions o;
        o.mode = dbf::OpenMode::Exclusive;
        o.openIndex = false;
        dbf::Area a = dbf::open(path, o);
        if (!a.used()) return Status::failed(Fail::Io, "Apertura dell'archivio " + t->file + " non riuscita");
        std::vector<dbf::TagSpec> tags;
        for (auto& tag : t->tags) tags.push_back({tag.name, tag.key, tag.forExpr});
        // Every table, copied or newly created, gets its tags rebuilt from the schema, so an index
        // copied along is written anew.
        const bool ok = a.rebuildIndex(tags, true);
        a.close();
        if (!ok) return Status::failed(Fail::Io, "Creazione dell'indice di " + t->file + " non riuscita");
    }
    return Status::done();
}

CopyReport copyBase(long source, const fs::path& dir) {
    CopyReport rep;
    rep.source = source;
    // A source of 0 or less copies nothing and leaves sourceExists false, which CopyReport::text
    // turns into no message at all.
    if (source <= 0) return rep;
    fs::path from = folderOf(source);
    std::error_code ec;
    rep.sourceExists = fs::is_directory(from, ec);
    if (!rep.sourceExists) return rep;
    for (const BaseArchive& b : baseArchives()) {
        fs::path dbfFile = resolvePath(std::string_view((from / b.table).string() + ".DBF"));
        // Each copy is attempted on its own: a missing table, or a DBF that fails to copy, is
        // skipped and left for buildTables to create. Only tables whose DBF arrived are reported,
        // and the CDX is copied only after its DBF.
        if (!pathPresent(dbfFile)) continue;   // its table is created empty
        fs::copy_file(dbfFile, dir / (std::string(b.table) + ".DBF"), ec);
        if (ec) continue;
        fs::path cdx = resolvePath(std::string_view((from / b.table).string() + ".CDX"));
        if (pathPresent(cdx)) fs::copy_file(cdx, dir / (std::string(b.table) + ".CDX"), ec);
        rep.copied.push_back(b.title);
    }
    return rep;
}

// Puts right the folders a killed creation or removal left, with the append
// lock of AZIENDE held.
std::vector<std::string> finishLocked(dbf::Area& a, long only = 0) {
    std::vector<std::string> done;
    std::error_code ec;
    std::vector<std::pair<long, fs::path>> found;
    // Only names made of AZ, 1 to 6 digits and exactly the suffix .NEW or .DEL qualify: AZ12.NEW
    // passes, while AZ.NEW and the kept AZ12.ARCHIVIO-... folders do not. With only set, other
    // codes are ignored.
    for (auto& e : fs::directory_iterator(programPath(), ec)) {
        const std::string name = e.path().filename().string();
        const std::string up = upper(name);
        if (up.size() < 7 || up.compare(0, 2, "AZ") != 0) continue;
        const size_t dot = up.find('.');
        if (dot == std::string::npos || dot == 2) continue;
        const std::string digits = up.substr(2, dot - 2), suffix = up.substr(dot);
        if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 6) continue;
        if (suffix != kBuilding && suffix != kRemoving) continue;
        const long code = std::stol(digits);
        if (only && code != only) continue;
        found.emplace_back(code, e.path());
    }
    // The folders are all collected first and acted on afterwards, so the renames and removals do
    // not happen during the directory iteration.
    for (auto& [code, path] : found) {
        const bool live = findCode(a, code) != 0;
        const std::string up = upper(path.filename().string());
        const std::string tag = companyFolderName(code) + ": ";
        if (up.ends_with(kBuilding)) {
            // A build is completed only when its record was stored and no AZ<code> folder exists
            // yet; otherwise the record never got published, or a folder already holds the name,
            // and the partial build is erased.
            if (live && !pathPresent(folderOf(code))) {
                fs::rename(path, programPath() / companyFolderName(code), ec);
                done.push_back(tag + "creazione completata");
            } else {
                fs::remove_all(path, ec);
                done.push_back(tag + "creazione annullata");
            }
        } else {
            // A live record and no folder means the removal was killed before its record went, so
            // the folder returns. Otherwise the record is gone and the removal is carried to its
            // end, with the kept sub-folders named in the report.
            if (live && !pathPresent(folderOf(code))) {
                fs::rename(path, programPath() / companyFolderName(code), ec);
                done.push_back(tag + "cancellazione annullata");
            } else {
                std::string kept = finishRemoval(code, path);
                done.push_back(tag + "cancellazione completata" + (kept.empty() ? "" : " (archivi in " + kept + ")"));
            }
        }
    }
    // The program folder is flushed only when a rename or removal happened, so the usual call
    // writes nothing.
    if (!done.empty()) syncPath(programPath());
    return done;
}

}  // namespace

// Reads AZIENDE without the append lock, so the code is only a proposal: createCompany works it
// out again under the lock. When the table cannot be opened, 1 is returned.
long nextCompanyCode() {
    dbf::Area a = openAziende();
    if (!a.used()) return 1;
    const long n = lastCode(a) + 1;
    a.close();
    return n;
}

Result<CreatedCompany> createCompany(AziendaRecord& rec, long source) {
    CreatedCompany out;
    out.proposed = rec.ACODAZI;
    dbf::Area a = openAziende();
    if (!a.used()) return tables::openFailed("L'archivio AZIENDE ", ": azienda non creata.");
    // The append lock serialises every creation, removal and leftover-folder pass across stations;
    // it is held until endBatch.
    if (!appendLock(a)) {
        a.close();
        return Result<CreatedCompany>::failed(
            Fail::Busy, "L'archivio AZIENDE \xE8 occupato da un altro utente: azienda non creata.");
    }
    // From here to the record's publication no other station creates,
    // removes or puts right a company.
    auto fail = [&](Fail f, const std::string& why, const fs::path& built = {}) {
        std::error_code ec;
        if (!built.empty()) fs::remove_all(built, ec);
        (void)a.endBatch();   // nothing appended: nothing to publish
        a.close();
        return Result<CreatedCompany>::failed(f, why);
    };
    // The code is recomputed under the lock and written into rec, replacing the caller's value;
    // the caller's value stays in out.proposed, so a code taken meanwhile can be told apart.
    const long code = lastCode(a) + 1;
    rec.ACODAZI = static_cast<int>(code);
    out.code = code;
    if (Status sound = aziendeRegister().check(rec); !sound) return fail(sound.fail, sound.message);
    (void)finishLocked(a, code);   // a killed attempt at this code first
    const fs::path target = folderOf(code);
    // Any AZ<code> folder without a record blocks the creation instead of being reused, since it
    // may hold tables that must not be overwritten.
    if (pathPresent(target))
        return fail(Fail::Taken, "La cartella " + target.string() + " esiste gi\xE0 (archivi di un'azienda cancellata o di un altro programma).\r"
                                 "L'azienda " + std::to_string(code) + " non \xE8 stata creata: spostare o rinominare la cartella e riprovare.");
    const fs::path aside = asideOf(code, kBuilding);
    // mkdir fails if the .NEW folder already exists; finishLocked has just removed any leftover
    // one for this code, because a new code has no live record.
    if (::mkdir(aside.c_str(), 0777) != 0)
        return fail(Fail::Io, "La cartella " + (programPath() / companyFolderName(code)).string() +
                                  " non si pu\xF2 creare (" + errText(errno) + "): azienda non creata.");
    // The copy runs before buildTables so that copied tables keep their data and only their
    // indexes are rebuilt.
    out.copy = copyBase(source, aside);
    try {
        if (Status s = buildTables(aside); !s) return fail(s.fail, s.message + ": azienda non creata.", aside);
    } catch (const std::exception& e) {
        return fail(Fail::Io, failureText(e) + ": azienda non creata.", aside);
    }
    // The built folder is flushed before the record is appended, so a record that reaches the disk
    // always finds its tables there after a crash.
    syncTree(aside);
    step("create:built");
    if (!a.append()) return fail(Fail::Busy, "L'archivio AZIENDE \xE8 occupato da un altro utente: azienda non creata.", aside);
    Status w = writeAzienda(a, rec);
    if (!w || !a.commit()) {
        // The blank record appended goes with the attempt.
        (void)a.deleteRecord();   // a failed write already raised its error
        (void)a.commit();
        a.unlock();
        // A write error keeps its own kind and message; a good write followed by a failed commit
        // is reported as Io.
        return fail(w ? Fail::Io : w.fail, (w ? std::string("Scrittura dell'archivio AZIENDE non riuscita") : w.message) +
                                            ": azienda non creata.", aside);
    }
    a.unlock();
    step("create:stored");
    // endBatch releases the append lock and publishes the appended record; on failure the built
    // folder is erased.
    const bool published = a.endBatch();
    a.close();
    step("create:published");
    if (!published) {
        std::error_code ec;
        fs::remove_all(aside, ec);
        return Result<CreatedCompany>::failed(Fail::Io, "Scrittura dell'archivio AZIENDE non riuscita: azienda non creata.");
    }
    syncAziende();
    // The record is stored: the folder takes its name (a station finishing a
    // killed creation meanwhile may have renamed it already).
    std::error_code ec;
    // The error of the rename is not used on its own: success is judged by the folder being
    // present, since a station finishing killed creations may already have renamed it.
    fs::rename(aside, programPath() / companyFolderName(code), ec);
    syncPath(programPath());
    if (!pathPresent(folderOf(code)))
        return Result<CreatedCompany>::failed(
            Fail::Io, "La cartella dell'azienda " + std::to_string(code) + " non ha preso il suo nome (" +
                          errText(ec.value()) + "): sar\xE0 completata al prossimo avvio.");
    return out;
}

Status updateCompany(AziendaRecord& rec, const records::Opened& opened, bool overwrite) {
    dbf::Area a = openAziende();
    if (!a.used()) return Status::failed(Fail::Busy, "L'archivio AZIENDE non si pu\xF2 aprire: modifiche non salvate.");
    records::SaveOptions opt;
    opt.overwrite = overwrite;
    // Saved through the register as a modification, compared against the state recorded in opened;
    // overwrite is passed on as it comes.
    auto saved = aziendeRegister().save(a, records::kModify, rec, opened, opt);
    a.close();
    if (!saved) return saved.status();
    return Status::done();
}

std::string companyHolders(long code) {
    fs::path log = resolvePath(std::string_view((folderOf(code) / tables::kIntentLog).string()));
    // No log, or a log that cannot be opened, gives an empty answer, the same as a marker that
    // nobody holds.
    if (!pathPresent(log)) return {};
    int fd = ::open(log.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return {};
    bool busy = false;
    try {
        // A write lock is tested so that the read lock any station inside holds on the marker
        // makes the company busy.
        busy = dbf::locks::heldElsewhere(fd, kCompanyMarker, 1, dbf::locks::Kind::Write);
    } catch (...) {
        busy = false;   // a file system without locks: nobody can be told apart
    }
    ::close(fd);
    if (!busy) return {};
    // Processes of this computer holding the marker, found among the open
    // files of the processes this user may look at (a lock of another
    // computer names nobody: "another station").
    struct stat st {};
    std::vector<std::pair<long, std::string>> who;
    std::error_code ec;
    if (::stat(log.c_str(), &st) == 0) {
        // Uses the Linux fdinfo format: the ino line picks out descriptors on the log file, and an
        // OFDLCK lock line ending with the inode and the marker offset as start and end marks a
        // holder.
        const std::string inoLine = "ino:\t" + std::to_string(st.st_ino);
        const std::string lockTail = ":" + std::to_string(st.st_ino) + " 2147483647 2147483647";
        for (auto& p : fs::directory_iterator("/proc", ec)) {
            const std::string pid = p.path().filename().string();
            // Only numeric entries are processes, and this process is skipped because it is the
            // one asking.
            if (pid.find_first_not_of("0123456789") != std::string::npos || pid == std::to_string(::getpid()))
                continue;
            bool holds = false;
            std::error_code ec2;
            for (auto& f : fs::directory_iterator(p.path() / "fdinfo", ec2)) {
                std::ifstream in(f.path());
                std::string line;
                bool same = false;
                while (std::getline(in, line)) {
                    if (line == inoLine) same = true;
                    if (same && line.rfind("lock:", 0) == 0 && line.find("OFDLCK") != std::string::npos &&
                        line.ends_with(lockTail))
                        holds = true;
                }
                if (holds) break;
            }
            if (!holds) continue;
            std::ifstream comm(p.path() / "comm");
            std::string name;
            std::getline(comm, name);
            who.emplace_back(std::stol(pid), name.empty() ? std::string("processo") : name);
        }
    }
    // The stations' own slots name user and computer (those of other
    // computers too); a process of this computer holding the marker without
    // a slot (an operation under way) is named by program and number.
    std::string s;
    std::vector<long> named;
    // Stations with slots come first, with their own user and computer text; a pid found in a slot
    // of this computer is not listed a second time.
    for (const tables::Station& st : tables::stationsInside(folderOf(code).string())) {
        s += (s.empty() ? "" : ", ") + tables::stationText(st);
        if (st.thisComputer) named.push_back(st.pid);
    }
    std::string rest;
    for (auto& [pid, name] : who)
        if (std::find(named.begin(), named.end(), pid) == named.end())
            rest += (rest.empty() ? "" : ", ") + name + " (pid " + std::to_string(pid) + ")";
    if (!rest.empty()) s += (s.empty() ? "questo computer: " : ", questo computer: ") + rest;
    // A busy marker with nobody named, such as a lock taken from another computer without a slot,
    // falls back to a generic holder.
    return s.empty() ? "un'altra postazione" : s;
}

Result<DeletedCompany> deleteCompany(long code, const fs::path& inside) {
    using R = Result<DeletedCompany>;
    DeletedCompany out;
    // A code that no company can have names no record and no folder.
    if (!validCompanyCode(code))
        return R::failed(Fail::Invalid, companyStored(code).message + ": nessuna azienda cancellata.");
    dbf::Area a = openAziende();
    if (!a.used()) return tables::openFailed("L'archivio AZIENDE ", ": azienda non cancellata.");
    const uint32_t recno = findCode(a, code);
    if (!recno) {
        a.close();
        // Removed meanwhile by another station only when its deleted record
        // says so; a code never stored (or packed away) is "inesistente".
        const Status stored = companyStored(code);
        const bool gone = stored.fail == Fail::Gone;
        return R::failed(stored ? Fail::Invalid : stored.fail,
                         (stored ? "Azienda " + std::to_string(code) + " non trovata" : stored.message) +
                             (gone ? " !" : ": nessuna azienda cancellata."));
    }
    // This process lets the company go first when it is inside it.
    if (!inside.empty()) tables::leaveCompany();
    auto reenter = [&] {
        if (!inside.empty()) (void)tables::recoverCompany(inside);   // back inside: the company stays current here
    };
    // Nobody may be inside meanwhile: the marker held for writing.
    const fs::path folder = folderOf(code);
    int marker = -1;
    if (pathPresent(folder)) {
        fs::path log = folder / tables::kIntentLog;
        // O_CREAT gives an older folder without a log a marker to lock. The descriptor is kept
        // open until the record is gone, so no station can enter meanwhile.
        marker = ::open(resolvePath(std::string_view(log.string())).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        bool free = false;
        try {
            // The write lock is granted only when no station holds its read lock on the marker.
            free = marker >= 0 && dbf::locks::tryLock(marker, kCompanyMarker, 1, dbf::locks::Kind::Write);
        } catch (...) {
            free = marker >= 0;   // a file system without locks: nothing to ask
        }
        if (!free) {
            if (marker >= 0) ::close(marker);
            a.close();
            reenter();
            std::string who = companyHolders(code);
            return R::failed(Fail::Busy, "L'azienda " + std::to_string(code) + " \xE8 aperta da " +
                                             cp1252(who.empty() ? std::string("un altro utente") : who) +
                                             ": non \xE8 stata cancellata.\rChiudere l'azienda e riprovare.");
        }
    }
    auto release = [&] {
        if (marker >= 0) ::close(marker);
        marker = -1;
    };
    // The lock order is marker, then record, then append lock; each failure releases whatever was
    // taken before it, in reverse order.
    if (!tables::lockKeeping(a, recno, tables::RetryRule{false, 2.0, 0.05})) {
        release();
        a.close();
        reenter();
        return R::failed(Fail::Busy, "Azienda in uso da un altro utente: non \xE8 stata cancellata.");
    }
    if (!appendLock(a)) {
        a.unlock();
        release();
        a.close();
        reenter();
        return R::failed(Fail::Busy, "L'archivio AZIENDE \xE8 occupato da un altro utente: azienda non cancellata.");
    }
    const fs::path aside = asideOf(code, kRemoving);
    std::error_code ec;
    if (pathPresent(folder)) {
        dbf::parked::drop();   // tables of it closed a moment ago on a share are closed for good
        fs::remove_all(aside, ec);   // a removal killed earlier, already decided
        // The folder moves to .DEL before the record is deleted, so a killed removal leaves a .DEL
        // folder that finishLocked can judge by the record.
        fs::rename(folder, aside, ec);
        if (ec) {
            (void)a.endBatch();   // nothing written
            a.unlock();
            release();
            a.close();
            reenter();
            return R::failed(Fail::Io, "La cartella " + folder.string() + " non si pu\xF2 spostare (" +
                                           errText(ec.value()) + "): azienda non cancellata.");
        }
        syncPath(programPath());
    }
    step("delete:moved");
    (void)a.goTo(recno);
    const bool deleted = a.deleteRecord() && a.commit();
    a.unlock();
    // Publication counts only when the deletion was committed and endBatch succeeded; otherwise
    // the folder is renamed back and the company stays.
    const bool published = a.endBatch() && deleted;
    a.close();
    if (!published) {
        // The record stays: the folder goes back.
        if (pathPresent(aside)) fs::rename(aside, folder, ec);
        release();
        reenter();
        return R::failed(Fail::Io, "Scrittura dell'archivio AZIENDE non riuscita: azienda non cancellata.");
    }
    syncAziende();
    step("delete:published");
    // The marker is released before the files are erased, since the descriptor points into the
    // folder being removed.
    release();
    // Kept sub-folders are reported through out.kept; an empty value means the folder was erased
    // entirely.
    if (pathPresent(aside)) out.kept = finishRemoval(code, aside);
    return out;
}

std::vector<std::string> finishCompanyFolders() {
    // Nothing to do in the common case: no folder left aside.
    std::error_code ec;
    bool any = false;
    // A scan of names alone, so the usual start with no leftover folder never opens AZIENDE or
    // waits for its lock.
    for (auto& e : fs::directory_iterator(programPath(), ec)) {
        const std::string up = upper(e.path().filename().string());
        if (up.rfind("AZ", 0) == 0 && (up.ends_with(kBuilding) || up.ends_with(kRemoving))) {
            any = true;
            break;
        }
    }
    if (!any) return {};
    dbf::Area a = openAziende();
    if (!a.used()) return {};
    // When AZIENDE cannot be opened or locked, nothing is done and the folders stay for a later
    // call.
    if (!appendLock(a)) {
        a.close();
        return {};
    }
    auto done = finishLocked(a);
    (void)a.endBatch();   // nothing appended
    a.close();
    return done;
}

}  // namespace ctb::company
