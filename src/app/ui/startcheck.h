// What the program checks of its data folder at start, and the boxes that
// explain a problem with the way out: a folder that cannot be created ends
// the program, a read-only one lets it go on for reading only, a damaged
// program table is named with what to do about it.  Nothing on disk is
// changed by a check.
#pragma once

#include <filesystem>
#include <string>

namespace ctb::app {

struct DataFolderCheck {
    bool usable = true;      // the folder exists (created now when it was missing)
    bool readOnly = false;   // it exists but nothing can be written in it
    std::string message;     // the explanation for the user (Windows-1252), empty when all is well
};

// Makes the folder when it is missing and tells whether it can be written.
DataFolderCheck checkDataFolder(const std::filesystem::path& dir);

// True once checkDataFolder found the folder read-only: the start block then
// creates and rebuilds nothing.
bool dataFolderReadOnly();

// The program-folder tables (AZIENDE, COMUNI, IMPEGNI) that exist but cannot
// be read, each with its cause and the way out; empty when none.
std::string damagedProgramTables(const std::string& programDir);

// The cause of a failed file operation, in Italian.
std::string causeText(int err);

// A file name (UTF-8 bytes) as the windows show text (Windows-1252).
std::string displayPath(const std::string& utf8Path);

}  // namespace ctb::app
