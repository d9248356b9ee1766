/*
 * Reads and writes the installation configuration as named entries of a MEM file. Two tables map
 * each entry name to an InstallConfig member by pointer-to-member, and the text entries carry a
 * fixed width, so the defaults, the read and the write all walk the same lists. readConfig starts
 * from blank-padded defaults and overwrites only the entries whose name and value type match.
 * startRule turns the read's outcome into how the start password is asked. writeConfig hashes a
 * new or clear password before rewriting the whole file.
 */
#include "app/config.h"

#include "rt/codepage.h"
#include "rt/password.h"
#include "rt/paths.h"
#include "rt/settings.h"

namespace ctb::app {

namespace {

// Strips only spaces, not tabs. An empty or all-blank string gives an empty one: "  AB  " has b=2
// and last=3, so substr(2, 2) gives "AB".
std::string trimmed(const std::string& s) {
    size_t b = s.find_first_not_of(' ');
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// Cuts the string to width, then pads it with blanks, so every text entry is written at exactly
// its field width: "Roma" at width 5 becomes "Roma ".
std::string padded(const std::string& s, size_t width) {
    std::string out = s.substr(0, width);
    out.resize(width, ' ');
    return out;
}

// One text entry: its name in the file, the member it fills, and the fixed width it is padded to
// on write and on default.
struct TextField {
    const char* name;
    std::string InstallConfig::*member;
    size_t width;
};

// writeConfig emits the text entries in this order, ahead of the password and the flags.
constexpr TextField kTexts[] = {
    {"C_RAG1", &InstallConfig::rag1, 50},  {"C_RAG2", &InstallConfig::rag2, 50},
    {"C_VIA", &InstallConfig::via, 50},    {"C_CAP", &InstallConfig::cap, 5},
    {"C_CITTA", &InstallConfig::citta, 30}, {"C_PROV", &InstallConfig::prov, 4},
    {"C_PIVA", &InstallConfig::piva, 11},  {"C_CF", &InstallConfig::cf, 16},
    {"C_TEL", &InstallConfig::tel, 50},    {"C_FAX", &InstallConfig::fax, 50},
    {"C_EMAIL", &InstallConfig::email, 50}, {"C_WEB", &InstallConfig::web, 50},
};

struct FlagField {
    const char* name;
    bool InstallConfig::*member;
};

// Only the read goes through this table; writeConfig writes the flags one by one, placing C_PASS
// after C_PSWD.
constexpr FlagField kFlags[] = {
    {"C_PSWD", &InstallConfig::askPassword},
    {"C_MENCES", &InstallConfig::menCes},
    {"C_MENRIT", &InstallConfig::menRit},
    {"C_EXPIPS", &InstallConfig::expIps},
};

// Each text member starts as blanks of its width; the flags start false and the password empty.
InstallConfig defaults() {
    InstallConfig c;
    for (const TextField& f : kTexts) c.*f.member = std::string(f.width, ' ');
    return c;
}

}  // namespace

std::filesystem::path configFile() { return programFolder() / "CONFIG.MEM"; }

InstallConfig readConfig(MemResult* result) {
    InstallConfig c = defaults();
    std::filesystem::path file = resolvePath(configFile());
    std::error_code ec;
    MemResult r;
    // The error_code overload does not throw. A missing file leaves r untouched and c at its
    // defaults, which is the fresh installation.
    const bool exists = std::filesystem::exists(file, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) {
        // Cannot be told from a damaged file: never taken as missing.
        r.ok = false;
        r.error = cp1252("Impossibile leggere il file " + file.filename().string() + ".");
    } else if (exists) {
        // The callback runs once per entry. An unknown name, or a value of the wrong type, is
        // skipped and keeps its default. A repeated name ends with its last value. Whatever
        // entries arrived before a fault stay in c.
        r = readMemFile(file, [&](MemEntry&& e) {
            for (const TextField& f : kTexts)
                if (e.name == f.name && e.value.isText()) c.*f.member = e.value.asText();
            for (const FlagField& f : kFlags)
                if (e.name == f.name && e.value.isLogical()) c.*f.member = e.value.asBool();
            if (e.name == "C_PASS" && e.value.isText()) c.password = e.value.asText();
        });
    }
    // The caller gets the outcome even when the file is missing; c is returned in every case.
    if (result) *result = r;
    return c;
}

StartRule startRule(const InstallConfig& cfg, const MemResult& read) {
    StartRule rule;
    // A clean read follows the stored flag alone; no damage text is set.
    if (read) {
        rule.ask = cfg.askPassword ? StartRule::Ask::Start : StartRule::Ask::No;
        return rule;
    }
    std::string text = "Il file di configurazione " + resolvePath(configFile()).string() +
                       " è danneggiato o illeggibile";
    // The error is kept in the Windows code page. It is turned into UTF-8 to join the UTF-8 text,
    // and the whole message goes back to cp1252 at the end.
    const std::string cause = cp1252ToUtf8(read.error);
    if (!cause.empty()) text += "\r(" + cause + ")";
    text += ".\r\r";
    // A hashed C_PASS means the password entry was read before the fault, so the start password
    // can still be checked.
    if (isHashedPassword(cfg.password)) {
        rule.ask = StartRule::Ask::Start;
        text += "La password di avvio viene chiesta comunque. Salvare di nuovo la Configurazione "
                "(menu Utility) per ripararlo.";
    } else if (storedAdminPassword()) {
        rule.ask = StartRule::Ask::Admin;
        text += "Non si può sapere se la password di avvio è attiva: per entrare è richiesta la "
                "password di amministratore. Salvare poi di nuovo la Configurazione (menu Utility) "
                "per ripararlo.";
    } else {
        rule.ask = StartRule::Ask::Refuse;
        text += "Non si può sapere se la password di avvio è attiva e non c'è una password di "
                "amministratore: il programma non si avvia. Ripristinare il file da una copia di "
                "sicurezza, oppure cancellarlo (il programma partirà senza password di avvio, da "
                "impostare di nuovo in Configurazione).";
    }
    rule.damage = cp1252(text);
    return rule;
}

MemResult hashClearPassword(const InstallConfig& cfg) {
    // A hashed or blank password needs no rewrite and returns a default result without touching
    // the file.
    if (isHashedPassword(cfg.password) || normalizePassword(cfg.password).empty()) return {};
    return writeConfig(cfg);   // stores the hash of the clear value
}

// There are three cases. A given password that normalises to empty (for example "   ") clears the
// stored one. Any other given password is hashed anew. Without one, a stored clear value is hashed
// and a hash is written back as it was.
MemResult writeConfig(const InstallConfig& cfg, const std::optional<std::string>& newPassword) {
    std::string stored = cfg.password;
    if (newPassword) {
        if (normalizePassword(*newPassword).empty()) {
            stored.clear();
        } else {
            std::optional<std::string> h = hashPassword(*newPassword);
            // A failed hash returns before anything is written, so the file keeps its previous
            // content.
            if (!h) return MemResult{false, "Impossibile cifrare la password: configurazione non salvata.", 0};
            stored = *h;
        }
    } else if (!isHashedPassword(stored) && !normalizePassword(stored).empty()) {
        // An older file held the password in clear: store its hash from now on.
        std::optional<std::string> h = hashPassword(stored);
        if (!h) return MemResult{false, "Impossibile cifrare la password: configurazione non salvata.", 0};
        stored = *h;
    }
    // Twelve text entries, then C_PSWD, C_PASS and three flags: seventeen in all.
    std::vector<MemEntry> entries;
    for (const TextField& f : kTexts) entries.push_back({f.name, Value(padded(cfg.*f.member, f.width))});
    entries.push_back({"C_PSWD", Value(cfg.askPassword)});
    entries.push_back({"C_PASS", Value(stored)});
    entries.push_back({"C_MENCES", Value(cfg.menCes)});
    entries.push_back({"C_MENRIT", Value(cfg.menRit)});
    entries.push_back({"C_EXPIPS", Value(cfg.expIps)});
    return writeMemFile(configFile(), entries);
}

std::string listHeading() {
    std::error_code ec;
    // A missing file yields a single blank without reading anything.
    if (!std::filesystem::exists(resolvePath(configFile()), ec)) return " ";
    InstallConfig c = readConfig();
    // The outer trim drops the joining blank when rag2 is empty. With rag1 "Alfa   ", an empty
    // rag2 and via "Via Roma", the result is "Alfa - Via Roma".
    std::string line = trimmed(trimmed(c.rag1) + " " + trimmed(c.rag2));
    if (!trimmed(c.via).empty()) line += " - " + trimmed(c.via);
    if (!trimmed(c.citta).empty()) line += " - " + trimmed(c.citta);
    return line;
}

}  // namespace ctb::app
