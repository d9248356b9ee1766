#include "company/azisel.h"

#include <cerrno>
#include <filesystem>
#include <utility>

#include "company/causes.h"
#include "company/comunidata.h"
#include "company/context.h"
#include "tables/genarc.h"
#include "tables/intent.h"
#include "tables/locking.h"
#include "tables/textutil.h"
#include "rt/codepage.h"
#include "rt/globals.h"
#include "rt/paths.h"
#include "rt/routines.h"
#include "rt/settings.h"
#include "rt/text.h"

namespace ctb::company {

namespace fs = std::filesystem;

CompanyUi& companyUi() {
    static CompanyUi ui;
    return ui;
}

namespace {

bool fileThere(const std::string& path) {
    std::error_code ec;
    return fs::exists(resolvePath(std::string_view(path)), ec);
}

void eraseMem() {
    std::error_code ec;
    fs::remove(resolvePath(std::string_view(aziendaMemFile())), ec);
}

void showCompany(long code, const std::string& name, const std::string& folder) {
    if (companyUi().showCompany) companyUi().showCompany(companyLabel(code, name), folder);
}

void showCurrent() { showCompany(current().code(), current().settings().name, current().home()); }

// The company `code` in `dir` (named so: its home) made current with
// `settings`: false (errno set) when the folder cannot be worked in.
bool enterFolder(long code, const std::string& dir, CompanySettings settings) {
    if (const int err = folderUnusable(fs::path(dir)); err != 0) {
        errno = err;
        return false;
    }
    makeCurrent(Company(code, resolvePath(std::string_view(dir)), std::move(settings), dir));
    if (companyUi().useFolder) companyUi().useFolder(current().folder());
    return true;
}

// The current company's settings with `name` (the name the selection was
// given, until the record is read).
CompanySettings namedSettings(const std::string& name) {
    CompanySettings s = current().settings();
    s.name = name;
    return s;
}

Value arg(std::span<const Value> a, size_t i) { return i < a.size() ? a[i] : Value(); }
long argNum(std::span<const Value> a, size_t i) {
    Value v = arg(a, i);
    return v.isNumber() ? static_cast<long>(v.asDecimal().toInt64()) : 0;
}
std::string argText(std::span<const Value> a, size_t i) {
    Value v = arg(a, i);
    return v.isText() ? v.asText() : std::string();
}

}  // namespace

std::string aziendaMemFile() { return programSettings().folder + "AZIENDA.MEM"; }

std::string companyLabel(long code, const std::string& name) {
    if (code <= 0) return "Nessuna Azienda Selezionata";
    return alltrim(tables::formatCode(code) + " - " + name);
}

std::string currentPartyKind(const std::string& account1, const std::string& account2) {
    const records::AccountCode &cli = current().settings().customersAccount,
                               &forn = current().settings().suppliersAccount;
    const records::AccountCode first(account1), second(account2);
    if (first == cli || second == cli) return "CLI";
    if (first == forn || second == forn) return "FOR";
    return "NOP";
}

std::string companyName(const AziendaRecord& r) { return alltrim(alltrim(r.ADESAZI) + " " + alltrim(r.ADESAGG)); }

void loadCompanyGlobals(const AziendaRecord& r) { updateCurrentSettings(settingsOf(r)); }

void noCompany() {
    tables::leaveCompany();
    tables::leaveStation();
    resetCompanyValues();
    const std::string prg = programSettings().folder;
    globals().set("AZI_DBF", Value(prg));
    // The program folder was usable at start: nothing else to fall back on.
    (void)enterFolder(0, prg, CompanySettings{});
    eraseMem();
    showCurrent();
}

Told openCompany(long code, const std::string& name) {
    tables::leaveCompany();   // the company held so far is let go
    tables::leaveStation();
    Globals& g = globals();
    const std::string prg = programSettings().folder;
    const std::string folder = code > 0 ? companyFolder(code) : prg;
    g.set("AZI_COD", Value(static_cast<int64_t>(code)));
    g.set("AZI_DES", Value(name));
    g.set("AZI_DBF", Value(folder));
    Told told;
    MemResult saved = writeMemFile(aziendaMemFile(), {{"AZI_COD", Value(static_cast<int64_t>(code))}});
    if (!saved)
        told.notices.push_back({Notice::Kind::Alert,
                                "L'azienda scelta non potr\xE0 essere riaperta al prossimo avvio:\r" + saved.error,
                                programSettings().title});
    showCompany(code, name, folder);
    if (companyUi().closeAllWindows) companyUi().closeAllWindows();
    if (!enterFolder(code, folder, namedSettings(name))) {
        const int err = errno;
        noCompany();
        told.status = Status::failed(Fail::Io, "La cartella " + folder + " non si pu\xF2 aprire (" +
                                                   cp1252(tables::fileErrorText(err)) + "):\rnessuna azienda selezionata.");
        return told;
    }
    if (code > 0) {
        Told opened = tables::prepareCompanyTables(current().folder());
        told.notices.insert(told.notices.end(), opened.notices.begin(), opened.notices.end());
        if (!opened) {
            // A damaged table left as it is (the notices say which): not entered.
            noCompany();
            told.status = Status::failed(Fail::Invalid, "L'azienda " + std::to_string(code) +
                                                            " non \xE8 stata aperta: nessuna azienda selezionata.");
        }
    }
    return told;
}

namespace {

// The program folder's tables: a damaged one offered its repair, COMUNI and
// AZIENDE made, the municipalities filled, what a killed creation or
// removal of a company left finished.
Told checkProgramTables() {
    // A damaged program table is offered its repair before anything opens
    // it; damage the repair cannot mend is told by the start.
    Told told = tables::offerRepairs(tables::Group::Program, {}, false);
    // A damaged index is built again before anything reads it, or named.
    Told indexes = tables::rebuildDamagedIndexes(tables::Group::Program, {});
    told.notices.insert(told.notices.end(), indexes.notices.begin(), indexes.notices.end());
    told.status = Status::done();   // the start goes on: a table left damaged is refused where it is opened
    // COMUNI and AZIENDE with their index files, silently.
    for (const char* table : {"COMUNI", "AZIENDE"}) {
        const tables::TableDef* t = tables::findTable(table);
        if (tables::createTable(*t, {}, true) > 0 && !fileThere(tables::tablePath(*t, {}) + ".CDX"))
            (void)tables::rebuildIndex(*t, {});   // fails when busy: whoever holds it has its index
    }
    // An empty municipalities table gets Italy's municipalities.  A data
    // file that cannot be used leaves it empty: the users can still type
    // their towns, and the start goes on.
    (void)fillComuni(comuniDataFile());
    (void)finishCompanyFolders();   // what a killed creation or removal left
    return told;
}

// The company `code` entered as the start enters it: its record's
// settings, its picture, its folder; no company for a code not above 0 or
// a folder without CLIENTI.DBF.
void enterCompanyOf(long code) {
    Globals& g = globals();
    g.set("AZI_COD", Value(static_cast<int64_t>(code)));
    g.set("AZI_DBF", Value(code > 0 ? companyFolder(code) : programSettings().folder));
    if (code <= 0 || !fileThere(companyFolder(code) + "CLIENTI.DBF")) {
        noCompany();
        return;
    }
    const std::string picture = programSettings().folder + "SFONDO" + std::to_string(code) + ".BMP";
    if (companyUi().background && fileThere(picture))
        companyUi().background(resolvePath(std::string_view(picture)).string());
    // An index left damaged (the start named it) is not read: the record is
    // looked for along the table.
    const bool indexed = dbf::indexFoundDamaged(aziendeFile()).empty();
    dbf::Area a = tables::openTable(aziendeFile(), false, tables::RetryRule{false, 5.0, 0.05}, indexed);
    if (a.used()) {
        const Value wanted(static_cast<int64_t>(code));
        bool found = false;
        if (indexed)
            found = a.setOrder(1) && a.seek(wanted, false) && !a.eof();
        else
            for (uint32_t r = 1; !found && r <= a.recCount(); ++r)
                found = a.goTo(r) && !a.deleted() && a.get("CODAZI").isNumber() &&
                        a.get("CODAZI").asDecimal().toInt64() == code;
        if (found) loadCompanyGlobals(readAzienda(a));
        a.close();
    }
    if (!enterFolder(code, companyFolder(code), current().settings())) {
        noCompany();
        return;
    }
    showCurrent();
}

}  // namespace

Told restoreLastCompany() {
    Told told = checkProgramTables();
    const std::string mem = aziendaMemFile();
    if (!fileThere(mem)) return told;
    long code = 0;
    MemResult read = readMemFile(mem, [&code](MemEntry&& e) {
        if (e.name == "AZI_COD" && e.value.isNumber()) code = static_cast<long>(e.value.asDecimal().toInt64());
    });
    if (!read) code = 0;   // a damaged file names no company
    enterCompanyOf(code);
    return told;
}

std::string missingSettings() {
    const CompanySettings& s = current().settings();
    const std::pair<const char*, bool> checks[] = {
        {"Gestione Contabilità IVA, non impostata", !s.vatManaged.has_value()},
        {"Tipo di Contabilità Semplificata/Ordinaria, non impostata", s.accountingKind == AccountingKind::NotSet},
        {"Tipo di Liquidazione IVA Trimestrale/Mensile, non impostata",
         s.settlementFrequency == SettlementFrequency::NotSet},
        {"Tipo di Corrispettivi Scorporo/Ventilazione, non impostato", s.receiptsMode == ReceiptsMode::NotSet},
        {"Conto Clienti, non impostato", s.customersAccount.empty()},
        {"Conto Fornitori, non impostato", s.suppliersAccount.empty()},
        {"Conto IVA Acquisti, non impostato", s.purchaseVatAccount.empty()},
        {"Conto IVA Vendite, non impostato", s.salesVatAccount.empty()},
        {"Causale Apertura Conti in chiusura gestione, non impostata", s.openingReason == 0},
        {"Conto Apertura Conti in chiusura gestione, non impostato", s.openingAccount.empty()},
        {"Conto Utile/Perdita in chiusura gestione, non impostato", s.resultAccount.empty()},
    };
    std::string out;
    for (const auto& [line, missing] : checks)
        if (missing) out += std::string(line) + "\r";
    return out;
}

Told checkCompanySettings() {
    Told told;
    const long code = current().code();
    if (code <= 0) {
        told.status = Status::failed(Fail::Invalid, {});   // no company: nothing to tell
        return told;
    }
    const std::string lines = missingSettings();
    if (!lines.empty())
        told.notices.push_back({Notice::Kind::Alert,
                                "ATTENZIONE: Codice Azienda " + std::to_string(code) + "\r" +
                                    current().settings().name + "\r\r" + cp1252(lines),
                                programSettings().title});
    return told;
}

Told selectCompany(long code, const std::string& name) {
    // A code that is not a stored company is never made current (its folder
    // would be created empty, or a removed company's leftovers entered).
    Told told;
    if (Status stored = companyStored(code); !stored) {
        told.status = Status::failed(stored.fail, stored.message + ": nessuna azienda selezionata.");
        return told;
    }
    told = openCompany(code, name);
    if (!told) return told;
    // The chosen company with its record's settings, as the start enters
    // it; not the code "AZIENDA.MEM" holds, which is an earlier one when the
    // file could not be written.
    Told program = checkProgramTables();
    enterCompanyOf(code);
    for (const Told& more : {program, checkCompanySettings()})   // checkCompanySettings fails only without a company
        told.notices.insert(told.notices.end(), more.notices.begin(), more.notices.end());
    // The data in view is the new company's current year: an archive of the
    // previous company is no longer open.
    globals().set("PRG_GES", Value(""));
    globals().set("PRG_ARC", Value(current().home()));
    return told;
}

Result<std::string> removeCompany(long code) {
    const bool open = current().code() == code;
    // Windows over the company's own tables go before their files do.
    if (open && companyUi().closeCompanyWindows) companyUi().closeCompanyWindows();
    auto r = deleteCompany(code, open ? current().folder() : fs::path());
    if (!r) return r.status();
    noCompany();
    std::string text = "Azienda Cancellata !";
    if (!r->kept.empty())
        text += "\rGli archivi degli anni precedenti sono stati conservati nella cartella " + r->kept;
    return text;
}

void registerCompanyRoutines() {
    registerRoutine("AZI_INFO", [](std::span<const Value> a) { return Value(companyLabel(argNum(a, 0), argText(a, 1))); });
    registerRoutine("AZI_CF", [](std::span<const Value> a) {
        return Value(currentPartyKind(argText(a, 0), argText(a, 1)));
    });
}

}  // namespace ctb::company
