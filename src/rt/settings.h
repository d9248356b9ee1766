// Program-wide settings and the catalogue of named global values with their
// defaults.  The frame, its bars and the start block belong to the window
// core; this is the data side.
// Routine codes: PRG_INIT -> initProgram, PRG_DEF -> declareGlobals.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "rt/date.h"
#include "rt/globals.h"

namespace ctb {

// Settings of the table engine and of input that the whole program follows.
struct RuntimeSettings {
    std::string driver = "DBFCDX";          // default table driver
    std::string codePage = "IT850";         // code page of the program's texts
    std::string language = "IT";            // messages and day names
    int epoch = 2000;                       // two-digit years read as 2000-2099
    std::string dateFormat = "dd-mm-yyyy";
    bool confirm = true;                    // edit fields are left only with Enter
    bool exact = true;                      // exact text comparison
    bool autoOpen = true;                   // index files open with their table
    bool exclusive = false;                 // tables open shared unless asked
    bool deletedHidden = true;              // deleted records hidden from orders and skips
    bool softSeek = true;                   // a failed seek stops on the next greater key
};

RuntimeSettings& runtimeSettings();

// The data folder of the installation, with a trailing "/":
// $CONTABILITA_HOME when set, else $XDG_DATA_HOME/contabilita/, else
// ~/.local/share/contabilita/.
std::filesystem::path programDir();
// The program folder in use: programSettings().folder once the program has
// set it, else programDir().
std::filesystem::path programFolder();

inline constexpr const char* kReleaseText = " - Release 1.29";
// "Contabilità - Release 1.29" (Windows code page): published as PRG_NAM,
// the frame's title unless the program was given another.
std::string programNameAndRelease();

// The program's own settings, typed: the program folder and the caption of
// the frame and of the boxes, the layout pictures.  The program reads them
// here; declareGlobals fills them, and they are published under the names PRG_DIR,
// PRG_TIT and PC_COD ... for the column expressions and the stored .MEM
// files, which name them.
// The layout pictures of codes, amounts and quantities.
struct LayoutPictures {
    std::string code = "@E 999,999";                    // PC_COD
    std::string codeOrBlank = "@ZE 999,999";            // PZ_COD: blank for zero
    std::string amount = "@E 999,999,999.99";           // PC_IMP
    std::string amountOrBlank = "@ZE 999,999,999.99";   // PZ_IMP: blank for zero
    std::string quantity = "@E 999999.999";             // PC_QTA
};

struct ProgramSettings {
    std::string folder;   // PRG_DIR: the program folder, with a trailing "/"
    std::string title;    // PRG_TIT: the program's name and release
    LayoutPictures pictures;   // published under their names by declareGlobals
};
const ProgramSettings& programSettings();
// Replaces them and publishes them (an empty one leaves its name unset).
void setProgramSettings(ProgramSettings s);

// The installation's menu options (C_EXPIPS, C_MENCES, C_MENRIT of
// CONFIG.MEM).
struct MenuOptions {
    bool ipsoaExport = false;   // EXP_IPS: "Export dati IPSOA"
    bool assets = false;        // MEN_CES: the fixed assets
    bool withholding = false;   // MEN_RIT: the withholding taxes
};

// The program's session, typed: the working date, the desktop's size, the
// menu options, the folder the export was last copied to.  The program
// reads them here; they are published under PRG_DATA, PRG_WDT, PRG_HGH,
// EXP_IPS, MEN_CES and MEN_RIT for the column expressions and the stored
// .MEM files (the export's folder under no name), never read back by name.
struct SessionSettings {
    Date workDate;                   // PRG_DATA: set by declareGlobals (today)
    int screenWidth = 0;             // PRG_WDT (0: not known yet): declareGlobals declares
    int screenHeight = 0;            // PRG_HGH   1024 x 768, the frame puts the real one
    MenuOptions menus;
    std::string exportDestination;   // the folder the IPSOA export was copied to last
};
const SessionSettings& sessionSettings();
// Each replaces its part and publishes it.
void setWorkDate(Date d);
void setScreenSize(int width, int height);
void setMenuOptions(const MenuOptions& m);
void setExportDestination(std::string folder);

// Library start: applies the program-wide settings and makes sure the data
// folder exists.  False (with settingsError() in Italian, Windows code page)
// when the folder cannot be created.
bool initProgram();
const std::string& settingsError();

// Declares every named global value with its default: program values (the
// program settings kept when already set, filled in otherwise),
// company (AZI_), accounting (CNT_) and collection/payment (PAP_) values,
// menu options, picture masks, dialog metrics, month names.  Values already
// present are kept, except the picture masks, which are declared again.
bool declareGlobals();

// Menu options from the installation configuration file: EXP_IPS, MEN_CES
// and MEN_RIT take C_EXPIPS, C_MENCES and C_MENRIT of PRG_DIR + "CONFIG.MEM"
// (false when the file or the value is missing): sessionSettings().menus.  A damaged file keeps what
// was read before the fault and reports it in the result.
MemResult loadMenuOptions();

// The Italian name of a month, "Gennaio" .. "Dicembre" ("" outside 1-12):
// the names declareGlobals publishes as MESE_A for the column expressions.
std::string monthName(int month);

// Puts the company, accounting and collection/payment values back to their
// defaults (no company open).
void resetCompanyValues();

// The names declareGlobals declares, in catalogue order.
const std::vector<std::string>& catalogueNames();

}  // namespace ctb
