/*
 * Holds the runtime, program and session settings in function-local statics and mirrors each
 * change into the shared Globals table under fixed names, so typed readers and name-based
 * expressions see the same values. Each setter first writes its typed slot and then publishes it.
 * declareGlobals fills in a default only where a name has no global yet, and always rewrites the
 * picture masks. initProgram resets the runtime settings and creates the data folder, and
 * loadMenuOptions reads CONFIG.MEM into the menu options.
 */
#include "rt/settings.h"

#include <cstdlib>
#include <system_error>

#include "rt/clock.h"
#include "rt/codepage.h"
#include "rt/globals.h"
#include "rt/paths.h"

namespace ctb {

RuntimeSettings& runtimeSettings() {
    static RuntimeSettings s;
    return s;
}

namespace {
ProgramSettings& programSlot() {
    static ProgramSettings s;
    return s;
}
}  // namespace

const ProgramSettings& programSettings() { return programSlot(); }

void setProgramSettings(ProgramSettings s) {
    Globals& g = globals();
    auto publish = [&g](const char* name, const std::string& value) {
        if (value.empty()) g.remove(name);
        else g.set(name, Value(value));
    };
    publish("PRG_DIR", s.folder);
    publish("PRG_TIT", s.title);
    // The values are published before the slot is replaced, because s is moved from here and the
    // lambda reads its members.
    programSlot() = std::move(s);
}

namespace {
SessionSettings& sessionSlot() {
    static SessionSettings s;
    return s;
}

// The menu options: the name each is published under, its setting in
// CONFIG.MEM.
const struct {
    const char* name;
    // The options are held as pointers to members, so one table drives publishing
    // (setMenuOptions), defaulting (declareGlobals) and reading CONFIG.MEM (loadMenuOptions).
    bool MenuOptions::* option;
    const char* setting;
} kMenuOptions[] = {
    {"EXP_IPS", &MenuOptions::ipsoaExport, "C_EXPIPS"},
    {"MEN_CES", &MenuOptions::assets, "C_MENCES"},
    {"MEN_RIT", &MenuOptions::withholding, "C_MENRIT"},
};
}  // namespace

const SessionSettings& sessionSettings() { return sessionSlot(); }

void setWorkDate(Date d) {
    sessionSlot().workDate = d;
    globals().set("PRG_DATA", Value(d));
}

void setScreenSize(int width, int height) {
    sessionSlot().screenWidth = width;
    sessionSlot().screenHeight = height;
    globals().set("PRG_WDT", Value(width));
    globals().set("PRG_HGH", Value(height));
}

void setMenuOptions(const MenuOptions& m) {
    sessionSlot().menus = m;
    for (const auto& o : kMenuOptions) globals().set(o.name, Value(m.*o.option));
}

void setExportDestination(std::string folder) { sessionSlot().exportDestination = std::move(folder); }

namespace {
std::string gError;

// Any value already published is kept, so declareGlobals does not overwrite values that were set
// before it runs.
void setIfAbsent(std::string_view name, Value v) {
    if (!globals().has(name)) globals().set(name, std::move(v));
}

std::string blanks(size_t n) { return std::string(n, ' '); }

struct Def {
    const char* name;
    // Defaults are produced by functions rather than stored, so AZI_DBF reads programDir() at the
    // moment a default is needed.
    Value (*make)();
};

// Company, accounting and collection/payment values with their defaults.
const Def kCompany[] = {
    {"AZI_COD", [] { return Value(0); }},
    {"AZI_DES", [] { return Value("Nessuna Azienda Selezionata"); }},
    {"AZI_VIA", [] { return Value(""); }},
    {"AZI_CIT", [] { return Value(""); }},
    {"AZI_PIVA", [] { return Value(""); }},
    {"AZI_CF", [] { return Value(""); }},
    {"AZI_DBF", [] { return Value(programDir().string()); }},
    {"CNT_GSIVA", [] { return Value(blanks(1)); }},
    {"CNT_IVNON", [] { return Value(0); }},
    {"CNT_IVMIN", [] { return Value(0); }},
    {"CNT_TPCNT", [] { return Value(blanks(1)); }},
    {"CNT_TPLIQ", [] { return Value(blanks(1)); }},
    {"CNT_TPCOR", [] { return Value(blanks(1)); }},
    {"CNT_CONCLI", [] { return Value(blanks(6)); }},
    {"CNT_CONFOR", [] { return Value(blanks(6)); }},
    {"CNT_CONIVA", [] { return Value(blanks(6)); }},
    {"CNT_CONIVV", [] { return Value(blanks(6)); }},
    {"CNT_CONCOR", [] { return Value(blanks(6)); }},
    {"CNT_CONRIT", [] { return Value(blanks(6)); }},
    {"CNT_MASCAS", [] { return Value(blanks(3)); }},
    {"CNT_MASBAN", [] { return Value(blanks(3)); }},
    {"CNT_PRORAT", [] { return Value(blanks(6)); }},
    {"CNT_RATPER", [] { return Value(0); }},
    {"CNT_APERIS", [] { return Value(blanks(6)); }},
    {"CNT_APECNT", [] { return Value(blanks(6)); }},
    {"CNT_APECAU", [] { return Value(0); }},
    {"CNT_APEDCA", [] { return Value(blanks(40)); }},
    {"PAP_CAUINC", [] { return Value(0); }},
    {"PAP_DESINC", [] { return Value(blanks(40)); }},
    {"PAP_CONACL", [] { return Value(blanks(6)); }},
    {"PAP_CONCCL", [] { return Value(blanks(6)); }},
    {"PAP_CAUPAG", [] { return Value(0); }},
    {"PAP_DESPAG", [] { return Value(blanks(40)); }},
    {"PAP_CONAFR", [] { return Value(blanks(6)); }},
    {"PAP_CONCFR", [] { return Value(blanks(6)); }},
};

// The layout pictures, by the names they are published under.
const struct {
    const char* name;
    std::string LayoutPictures::*picture;
} kMasks[] = {
    {"PC_COD", &LayoutPictures::code},   {"PZ_COD", &LayoutPictures::codeOrBlank},
    {"PC_IMP", &LayoutPictures::amount}, {"PZ_IMP", &LayoutPictures::amountOrBlank},
    {"PC_QTA", &LayoutPictures::quantity},
};

Value monthNames() {
    Array a;
    for (int m = 1; m <= 12; ++m) a.emplace_back(monthName(m));
    return Value(std::move(a));
}

}  // namespace

std::string programNameAndRelease() { return cp1252("Contabilità") + kReleaseText; }

std::string monthName(int month) {
    static const char* const names[] = {"Gennaio", "Febbraio", "Marzo",     "Aprile",  "Maggio",   "Giugno",
                                        "Luglio",  "Agosto",   "Settembre", "Ottobre", "Novembre", "Dicembre"};
    // Month 1 maps to names[0]; 0, 13 or a negative month gives an empty text instead of reading
    // outside the array.
    return month >= 1 && month <= 12 ? names[month - 1] : std::string();
}

std::filesystem::path programDir() {
    namespace fs = std::filesystem;
    fs::path p;
    // A variable that is set but empty counts as unset, so the lookup falls through to the next
    // candidate.
    if (const char* home = std::getenv("CONTABILITA_HOME"); home && *home) p = home;
    else if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) p = fs::path(xdg) / "contabilita";
    else {
        const char* user = std::getenv("HOME");
        p = fs::path(user && *user ? user : ".") / ".local" / "share" / "contabilita";
    }
    std::string s = p.string();
    // The path always ends in '/'; for example HOME=/home/u gives
    // /home/u/.local/share/contabilita/, so callers can append file names directly.
    if (s.empty() || s.back() != '/') s.push_back('/');
    return s;
}

bool initProgram() {
    // The runtime settings go back to their struct defaults on every start, and any earlier
    // changes are dropped.
    runtimeSettings() = RuntimeSettings();
    gError.clear();
    std::error_code ec;
    std::filesystem::path dir = programDir();
    // The error-code overload is used, so a failure lands in gError instead of throwing;
    // is_directory also catches a file that already exists under that name.
    std::filesystem::create_directories(dir, ec);
    if (ec || !std::filesystem::is_directory(dir)) {
        gError = cp1252("Impossibile creare la cartella dei dati " + dir.string() + ": " + ec.message());
        return false;
    }
    return true;
}

const std::string& settingsError() { return gError; }

bool declareGlobals() {
    Globals& g = globals();
    // The masks are set unconditionally from the program settings, so they replace earlier values,
    // unlike the setIfAbsent names below.
    for (const auto& m : kMasks) g.set(m.name, Value(programSettings().pictures.*m.picture));

    ProgramSettings program = programSettings();
    // The code works on a copy so the defaults are filled in before setProgramSettings publishes
    // PRG_DIR and PRG_TIT together.
    if (program.folder.empty()) program.folder = programDir().string();
    // PRG_NAM must exist before the title default, which reads it back from the globals; a PRG_NAM
    // that is already present wins.
    setIfAbsent("PRG_NAM", Value(programNameAndRelease()));
    if (program.title.empty()) program.title = g.text("PRG_NAM");
    const std::string dir = program.folder;
    setProgramSettings(std::move(program));
    setIfAbsent("PRG_ARC", Value(dir));
    // The session's values are declared with the names: a name not there
    // yet gets its default, typed and published.
    if (!g.has("PRG_DATA")) setWorkDate(today());
    setIfAbsent("PRG_GES", Value(""));
    // The desktop size; the kit puts the real one in place when it starts.
    if (!g.has("PRG_WDT") || !g.has("PRG_HGH"))
        setScreenSize(g.has("PRG_WDT") ? sessionSlot().screenWidth : 1024,
                      g.has("PRG_HGH") ? sessionSlot().screenHeight : 768);

    for (const auto& d : kCompany) {
        // AZI_DBF takes the folder chosen above instead of its table default, which would read
        // programDir().
        if (std::string_view(d.name) == "AZI_DBF") setIfAbsent(d.name, Value(dir));
        else setIfAbsent(d.name, d.make());
    }
    MenuOptions menus = sessionSlot().menus;
    bool declared = false;
    for (const auto& o : kMenuOptions)
        if (!g.has(o.name)) {
            // Only options with no global yet are reset to false; the others keep the slot's
            // value, and setMenuOptions republishes all three.
            menus.*o.option = false;
            declared = true;
        }
    if (declared) setMenuOptions(menus);

    setIfAbsent("SAY_H", Value(10));
    setIfAbsent("GET_H", Value(12));
    setIfAbsent("MESE_A", monthNames());
    return true;
}

std::filesystem::path programFolder() {
    const std::string& dir = programSettings().folder;
    if (!dir.empty()) return std::filesystem::path(dir);
    return programDir();
}

MemResult loadMenuOptions() {
    MenuOptions m;
    // The file is looked for in programDir(), not in programSettings().folder.
    std::filesystem::path file = std::filesystem::path(programDir()) / "CONFIG.MEM";
    std::error_code ec;
    // A missing file, or an error while checking for it, publishes all options as false and
    // returns an empty result without reading.
    if (!std::filesystem::exists(resolvePath(file), ec)) {
        setMenuOptions(m);
        return MemResult{};
    }
    MemResult r = readMemFile(file, [&](MemEntry&& e) {
        for (const auto& o : kMenuOptions)
            if (e.name == o.setting && e.value.isLogical()) m.*o.option = e.value.asBool();
    });
    setMenuOptions(m);
    return r;
}

void resetCompanyValues() {
    Globals& g = globals();
    for (const auto& d : kCompany) {
        if (std::string_view(d.name) == "AZI_DBF") {
            const std::string& dir = programSettings().folder;
            g.set(d.name, dir.empty() ? d.make() : Value(dir));
        } else {
            g.set(d.name, d.make());
        }
    }
}

const std::vector<std::string>& catalogueNames() {
    // The list is built once, on the first call, from the same tables declareGlobals walks, so its
    // order follows theirs.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n = {"PRG_DIR", "PRG_ARC", "PRG_DATA", "PRG_GES", "PRG_NAM",
                                      "PRG_TIT", "PRG_WDT", "PRG_HGH"};
        for (const auto& d : kCompany) n.emplace_back(d.name);
        for (const auto& o : kMenuOptions) n.emplace_back(o.name);
        for (const auto& d : kMasks) n.emplace_back(d.name);
        for (const char* x : {"SAY_H", "GET_H", "MESE_A"}) n.emplace_back(x);
        return n;
    }();
    return names;
}

}  // namespace ctb
