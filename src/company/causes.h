// The real cause of a refused whole-company operation (the year-end
// closing, the removal of a company, the index rebuild, the renumberings,
// the choice of a company or of an archived year): the folder cannot be
// written, the company is not stored, or who else is inside.
//
// Who is inside: every station that enters a company (GEN_AZIDBF) takes a
// slot of "POSTAZIONI.LCK" in the company folder and keeps it until it
// leaves: a write lock on its own byte of the file (beyond the slots'
// text) and the slot's text, written under that lock: the user, the
// computer, the program, its process number and since when.  The text of a
// slot counts only while its lock is held (a station that died let its
// lock go with its process), so a slot left by a kill is never named.
// The file holds nothing but these names: it is not one of the company's
// tables, the closing does not copy it, a company's removal erases it.
#pragma once

#include <string>
#include <vector>

namespace ctb::company {

// The station file in a company folder.
constexpr const char* kStationFile = "POSTAZIONI.LCK";

// A station inside a company, as its slot tells.
struct Station {
    std::string user;       // login name
    std::string host;       // computer name
    std::string program;    // process name
    long pid = 0;
    std::string since;      // "dd/mm/yyyy hh:mm"
    bool thisComputer = false;
};

// This process enters the company of `folder` (the slot of a company
// entered before is let go).  Best effort: a folder that cannot be written
// names nobody, and the station still works.
void enterStation(const std::string& folder);
// This process leaves the company it entered (no-op when none).
void leaveStation();

// The stations inside the company of `folder` whose slot lock is held,
// this process excluded.
std::vector<Station> stationsInside(const std::string& folder);
// "MARIO su PC-UFFICIO (contabilita, pid 4312, dalle 09:12 del 03/02/2027)";
// "questo computer" for the station's own computer.  UTF-8, as the names
// come from the system.
std::string stationText(const Station& s);
// The stations inside, joined by ", " (UTF-8); empty when nobody else is.
std::string othersInside(const std::string& folder);

// Why the folder, or one of its tables (.DBF, .CDX, .FPT), cannot be
// written: "La cartella <folder> non si pu\xF2 scrivere (<cause>)" or
// "L'archivio <file> non si pu\xF2 scrivere (<cause>)", code page text; empty
// when it can.  A folder that does not exist gives its cause as well.
std::string folderWriteProblem(const std::string& folder);

// Whether `code` is a stored company: empty when it is; otherwise the
// reason in the code page: "Azienda <code> inesistente" for a code that is
// not a company code (not above 0, beyond six digits) or names no record,
// "Azienda <code> gi\xE0 cancellata da un altro utente" only when a deleted
// record of that code is still in AZIENDE; the cause when AZIENDE cannot
// be read.
std::string companyMissing(long long code);

// A company code of AZIENDE: above 0 and at most six digits.
inline bool validCompanyCode(long long code) { return code > 0 && code <= 999999; }

}  // namespace ctb::company
