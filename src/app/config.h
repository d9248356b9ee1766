// The installation configuration: who uses the program (the heading line of
// the lists), the start password and the options that add menu items.  Kept
// in "CONFIG.MEM" of the data folder; only writeConfig (the dialog's save)
// writes it.
// Routine codes: CFG_RAG -> listHeading.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "rt/globals.h"

namespace ctb::app {

struct InstallConfig {
    std::string rag1, rag2;   // C_RAG1, C_RAG2: business name (50 each)
    std::string via;          // C_VIA (50)
    std::string cap;          // C_CAP (5)
    std::string citta;        // C_CITTA (30)
    std::string prov;         // C_PROV (4)
    std::string piva;         // C_PIVA (11)
    std::string cf;           // C_CF (16)
    std::string tel, fax, email, web;   // C_TEL, C_FAX, C_EMAIL, C_WEB (50 each)
    bool askPassword = false;   // C_PSWD: ask the start password at start-up
    std::string password;       // C_PASS: the stored form (hash, or an older plain value)
    bool menCes = false;        // C_MENCES: fixed-asset register menu item
    bool menRit = false;        // C_MENRIT: withholding-tax certificates menu item
    bool expIps = false;        // C_EXPIPS: the "Export" menu
};

// "CONFIG.MEM" of the data folder.
std::filesystem::path configFile();

// The defaults, then the values of the file when it exists.  A damaged file
// (empty, cut, unreadable) keeps what was read before the fault; `result`
// tells.  Reading never writes the file.
InstallConfig readConfig(MemResult* result = nullptr);

// How the start-up asks for the start password, from the file as read.  A
// missing file is the fresh installation: nothing asked.  A damaged one never
// lets the program open unasked: the start password when its hash was read
// before the fault, else the administrator password when one is set, else
// nobody enters until the file is restored or removed.
struct StartRule {
    enum class Ask { No, Start, Admin, Refuse };
    Ask ask = Ask::No;
    std::string damage;   // a damaged file: what to tell the user (Windows code page), naming it
};
StartRule startRule(const InstallConfig& cfg, const MemResult& read);

// After a start that let the user in: a start password still kept in clear
// (an older file) is replaced by its hash, so the clear text is never
// compared again.  Ok when there was nothing to replace.
MemResult hashClearPassword(const InstallConfig& cfg);

// Rewrites the whole file with the seventeen values.  `newPassword`, when
// given, is a password just typed: it is stored as a new salted hash (an
// empty one clears the stored password).  Without it the stored form is
// written back as it was, except an older plain value, which is hashed now.
MemResult writeConfig(const InstallConfig& cfg, const std::optional<std::string>& newPassword = {});

// The heading line of the lists: name, " - " street, " - " town, trimmed;
// a single blank without the file.
std::string listHeading();

}  // namespace ctb::app
