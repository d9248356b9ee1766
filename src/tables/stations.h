// Who is inside a company: the station slots of its folder.
//
// Every station that enters a company (prepareCompanyTables) takes a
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

namespace ctb::tables {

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

}  // namespace ctb::tables
